// A plain ODBC session for tests to act on the private database beside the program: send trace
// messages, drop or restore objects, end the program's server session.
#ifndef VANTREL_TEST_DB_H
#define VANTREL_TEST_DB_H

#include <string>
#include <vector>

class TestDbSession {
public:
    // Logs on as the ordinary test user, or as the superuser when asAdmin is true, through the
    // test data source or the one named.
    explicit TestDbSession(bool asAdmin = false, const std::string &dataSource = std::string());
    ~TestDbSession();
    TestDbSession(const TestDbSession &) = delete;
    TestDbSession &operator=(const TestDbSession &) = delete;

    bool Connected() const { return connection_ != nullptr; }
    // Runs a statement with text parameters bound in order; true on success.
    bool Exec(const std::string &sql, const std::vector<std::string> &params = {});
    // First column of the first row as text; "<null>" for NULL, "<error: ...>" on failure.
    std::string SelectText(const std::string &sql, const std::vector<std::string> &params = {});
    // Sends one trace message to a pipe with the server package's put; true when put sent it.
    bool SendTrace(const std::string &pipe, const std::string &message);
    // Waits until another session reads the pipe (put then waits for room instead of dropping).
    bool WaitForReader(const std::string &pipe, unsigned milliseconds);
    const std::string &LastError() const { return lastError_; }

private:
    void *environment_ = nullptr;
    void *connection_ = nullptr;
    std::string lastError_;
};

// A schema for a test's own functions, made through a superuser session and usable by every user.
// Dropped with everything in it by Drop(), or at the end of the scope when a failed test left it.
class TestSchema {
public:
    TestSchema(TestDbSession &admin, const std::string &name);
    ~TestSchema();
    TestSchema(const TestSchema &) = delete;
    TestSchema &operator=(const TestSchema &) = delete;

    bool Made() const { return made_; }
    bool Drop();

private:
    TestDbSession &admin_;
    std::string name_;
    bool made_ = false;
    bool dropped_ = false;
};

// A pipe name no other test uses: the prefix, the process id and a counter.
std::string UniquePipeName(const char *prefix);

#endif
