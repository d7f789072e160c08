// The Connect dialog's four fields as a test types them, and the check that a buffer a password
// passed through has been wiped.
#ifndef VANTREL_CONNECT_ENTRY_H
#define VANTREL_CONNECT_ENTRY_H

#include <windows.h>

#include <cstddef>
#include <string>

struct ConnectEntry {
    std::string user;
    std::string password;
    std::string database;
    std::string pipe;
};

// The private test database's user, password and data source, with this pipe.
ConnectEntry TestConnectEntry(const std::string &pipe);

// Sets the Connect dialog's four fields to the entry's texts.
void TypeConnectEntry(HWND dialog, const ConnectEntry &entry);

// True when every byte of the buffer is zero.
bool AllZero(const char *buffer, size_t size);

#endif
