// Replaces the server's trace function for one test and puts the installed one back after it,
// also when the test fails. The installed function stays callable as vantrel.get_installed(text)
// meanwhile, so that a replacement can wrap it (slow it down, fail after the last message).
#ifndef VANTREL_REPLACED_GET_H
#define VANTREL_REPLACED_GET_H

#include <string>

#include "test_db.h"

class ReplacedGetFunction {
public:
    // body: the SQL body of vantrel.get(p_nam text) returns text; language is sql or plpgsql.
    explicit ReplacedGetFunction(const std::string &body, const char *language = "sql");
    ~ReplacedGetFunction();
    ReplacedGetFunction(const ReplacedGetFunction &) = delete;
    ReplacedGetFunction &operator=(const ReplacedGetFunction &) = delete;

    bool Replaced() const { return replaced_; }
    const std::string &Error() const { return admin_.LastError(); }

private:
    TestDbSession admin_{true};
    std::string original_;
    bool replaced_ = false;
};

#endif
