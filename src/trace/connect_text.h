// Texts made from a logon's parts: the connect string the Connect dialog builds or the command line
// gives, and the display name the status strip shows. Pure functions, no windows.h; used by the
// dialog, the program state's start values and the logon.
#ifndef VANTREL_CONNECT_TEXT_H
#define VANTREL_CONNECT_TEXT_H

#include <cstddef>

// Copies the connect string without its password: "u/p@db" -> "u@db". Never writes past size.
// The database follows the last "@", as the log on reads it, so "u/p@ss@db" -> "u@db" and no part
// of a password that holds "@" is shown; a final "@" with no database after it is left out
// ("u/p@" -> "u"). A text that does not fit is cut at size - 1 characters.
void DeriveDisplayName(const char *connect, char *out, size_t size);

// Builds user, then "/" and the password when there is one, then "@" and the database when there
// is one. A password holding "@" with no database gets a lone "@" after it: the log on takes the
// text after the last "@" as the database, and the end of the password must not become one.
// Returns 1; returns 0 and leaves out empty (when size allows) if the text would not fit, so a
// cut-off password or database is never tried.
int BuildConnectString(const char *user, const char *password, const char *database, char *out, size_t size);

// The command line as a connect string: one pair of double quotes around the whole text, as a
// shortcut or a password holding a blank needs, is dropped with any blanks outside it; any other
// text is copied as it is. Cuts at size - 1 characters; returns 1 when all of it fit, else 0.
int ConnectStringFromCommandLine(const char *commandLine, char *out, size_t size);

#endif
