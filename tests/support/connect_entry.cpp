// The Connect dialog's fields filled by tests.
#include "connect_entry.h"

#include "resource.h"
#include "test_env.h"

ConnectEntry TestConnectEntry(const std::string &pipe)
{
    return {TestEnv("VANTREL_DB_USER"), TestEnv("VANTREL_DB_PASSWORD"), TestEnv("VANTREL_DSN"), pipe};
}

void TypeConnectEntry(HWND dialog, const ConnectEntry &entry)
{
    SetDlgItemTextA(dialog, IDC_USERNAME, entry.user.c_str());
    SetDlgItemTextA(dialog, IDC_PASSWORD, entry.password.c_str());
    SetDlgItemTextA(dialog, IDC_DATABASE, entry.database.c_str());
    SetDlgItemTextA(dialog, IDC_PIPENAME, entry.pipe.c_str());
}

bool AllZero(const char *buffer, size_t size)
{
    for (size_t i = 0; i < size; i++)
        if (buffer[i] != '\0')
            return false;
    return true;
}
