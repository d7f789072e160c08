// A replaced server trace function for tests.
#include "replaced_get.h"

namespace {

const char COPY_NAME[] = "vantrel.get_installed(";

}

ReplacedGetFunction::ReplacedGetFunction(const std::string &body, const char *language)
{
    original_ = admin_.SelectText("SELECT pg_get_functiondef('vantrel.get(text)'::regprocedure)");
    const std::string name = "vantrel.get(";
    size_t at = original_.find(name);
    if (original_.rfind("CREATE", 0) != 0 || at == std::string::npos)
        return;
    std::string copy = original_;
    copy.replace(at, name.size(), COPY_NAME);
    replaced_ = admin_.Exec(copy) &&
                admin_.Exec(std::string("CREATE OR REPLACE FUNCTION vantrel.get(p_nam text) RETURNS text LANGUAGE ") +
                            language + " AS $$ " + body + " $$");
}

ReplacedGetFunction::~ReplacedGetFunction()
{
    if (replaced_)
        admin_.Exec(original_);
    admin_.Exec("DROP FUNCTION IF EXISTS vantrel.get_installed(text)");
}
