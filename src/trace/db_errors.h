// The database client's error numbers and their texts: the client's own numbers, the stable
// numbers made from a server's SQLSTATE, and which numbers mean the logon itself is gone. Pure: no
// windows.h and no ODBC, so it is built natively, tested under sanitizers and fuzzed.
#ifndef VANTREL_DB_ERRORS_H
#define VANTREL_DB_ERRORS_H

#include <cstddef>

// Error number the poller tolerates: a NULL fetched into a bind that has no indicator.
const unsigned DB_NULL_FETCHED = 1405;

// Failures this client finds itself, before or without the server (docs/DATABASE.md has the
// numbers made from a server's SQLSTATE).
const unsigned DB_ERROR_BLOCK_NOT_SUPPORTED = 30001; // parse: block outside the adapter's form
const unsigned DB_ERROR_UNKNOWN_PLACEHOLDER = 30002; // bind: name not in the block
const unsigned DB_ERROR_BAD_BIND = 30003;            // bind: type, buffer or length unusable
const unsigned DB_ERROR_OUT_OF_ORDER = 30004;        // call on a closed cursor or a lost logon
const unsigned DB_ERROR_VALUE_TOO_LONG = 30005;      // execute: value longer than a local holds
const unsigned DB_ERROR_BAD_CONNECT_STRING = 30006;  // log on: connect string unusable
const unsigned DB_ERROR_NOT_BOUND = 30007;           // execute: a placeholder was never bound
const unsigned DB_ERROR_TOO_MANY_CURSORS = 30008;    // open cursor: DB_MAX_CURSORS already open
const unsigned DB_ERROR_NO_DIAGNOSTIC = 30009;       // an ODBC call failed and said nothing
const unsigned DB_ERROR_NO_ANSWER = 30010;           // log on, parse, execute or close: past the deadline

// The number for a terminated SQLSTATE: the exact state's when it is listed, else its two-character
// class's, else 39999. docs/DATABASE.md lists them.
unsigned short DbNumberForState(const char *state);

// The text error message gives for a number when no text was recorded for it: the meaning of a
// client's or a SQLSTATE's number (with the state, a class shown as "08xxx"), or a text saying that
// none is known. Always terminated within size; nothing is written when size is 0.
void DbErrorTextOf(int errorNumber, char *buffer, size_t size);

// 1 when the error number means the logon itself is gone, so nothing more can run on it: the
// numbers made from SQLSTATE class 08 (30800, 30801, 30803, 30804, 30805), Oracle's numbers for
// the same (listed in db_errors.cpp), and DB_ERROR_NO_ANSWER, a call given up at its deadline; 0
// for any other number.
int DbIsConnectionLost(int errorNumber);

#endif
