// Text between a database session's encoding and the process's ANSI code page, used by the
// database client wherever text crosses ODBC. Free of windows.h like db_client.h.
#ifndef VANTREL_DB_TEXT_H
#define VANTREL_DB_TEXT_H

#include <cstddef>

// Sets the session's client encoding to the database's own, where that has a code page here, and
// returns the code page the session's text is then in, asked right after log on. Returns
// TEXT_BYTES_AS_THEY_ARE when the server does not say, names SQL_ASCII or an encoding that has no
// usable code page here. connection is the session's SQLHDBC.
unsigned LearnSessionCodePage(void *connection);

// Rewrites the terminated text in buffer (size bytes) from the session's code page into the ANSI
// code page, terminated, in at most size - 1 bytes. A character the ANSI code page lacks becomes
// its default character; nothing fails. Text that is plain ASCII is left alone.
void SessionTextToAnsi(unsigned codePage, char *buffer, size_t size);

// Gives text of length bytes in the session's code page: *converted is null when the bytes serve
// as they are, else a block made with malloc that the caller frees, holding *convertedLength
// bytes and a terminator. A character the session's encoding lacks becomes its default character.
// Returns 1, or 0 when no memory was to be had (then *converted is null and the text is sent as
// it is).
int AnsiTextToSession(unsigned codePage, const char *text, size_t length, char **converted,
                      size_t *convertedLength);

// A new connection handle (SQLHDBC) of the SQLHENV environment with the log on's login and
// connection timeouts set, or null when none could be had.
void *NewSessionConnection(void *environment);

// Connects *connection (an SQLHDBC of the SQLHENV environment) to the data source; returns the
// SQLRETURN of the attempt kept. A user name or password beyond ASCII goes first as typed, in the
// ANSI code page, as Oracle's driver takes it. psqlODBC passes the bytes on unchanged, and a
// PostgreSQL cluster in UTF-8 knows role names and passwords in UTF-8: when psqlODBC refuses the
// log on (SQLSTATE 08001), it is tried once more in UTF-8 on a new handle, which replaces
// *connection if it succeeds. When the server refuses the client encoding the driver asked for
// (no conversion between it and the database's, as for MULE_INTERNAL), the log on is tried once
// more asking for SQL_ASCII. Otherwise the first attempt's diagnostics stay on *connection.
short ConnectSession(void *environment, void **connection, const char *source, const char *user,
                     const char *password);

#endif
