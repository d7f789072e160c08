// Error numbers and their texts (db_errors.h).
#include "db_errors.h"

#include <cstdio>
#include <cstring>

namespace {

struct StateNumber {
    const char *state;                  // a full SQLSTATE, or its two-character class
    unsigned short number;
    const char *meaning;
};

// Stable numbers for servers that have no Oracle number: exact SQLSTATEs first, then classes.
// docs/DATABASE.md lists the same numbers (test_db_client.cpp checks that they agree).
const StateNumber STATE_NUMBERS[] = {
    {"08001", 30801, "the client could not connect to the server"},
    {"08003", 30803, "the connection does not exist"},
    {"08004", 30804, "the server refused the connection"},
    {"08S01", 30805, "the connection to the server was lost"},
    {"08", 30800, "connection exception"},
    {"28", 32800, "invalid authorization: user name or password not accepted"},
    {"IM002", 31002, "data source not found and no default driver"},
    {"IM", 31000, "ODBC driver manager error"},
    {"HYT00", 31100, "timeout expired"},
    {"HYT01", 31101, "connection timeout expired"},
    {"HY008", 31108, "operation cancelled"},
    {"HY", 31199, "ODBC driver error"},
    {"22001", 32201, "string data too long"},
    {"22", 32200, "data exception"},
    {"23", 32300, "integrity constraint violation"},
    {"25", 32500, "invalid transaction state"},
    {"3F000", 34205, "schema does not exist"},
    {"40", 34000, "transaction rolled back"},
    {"42501", 34201, "insufficient privilege"},
    {"42601", 34202, "syntax error"},
    {"42883", 34203, "function does not exist"},
    {"42P01", 34204, "table does not exist"},
    {"42", 34200, "syntax error or access rule violation"},
    {"53", 35300, "insufficient resources"},
    {"54", 35400, "program limit exceeded"},
    {"57014", 35701, "statement cancelled (query timeout)"},
    {"57P01", 35702, "server session ended by the administrator"},
    {"57", 35700, "operator intervention"},
    {"58", 35800, "system error outside the server"},
    {"P0001", 36001, "error raised by a server function"},
    {"P0", 36000, "PL/pgSQL error"},
    {"XX", 39900, "internal server error"},
};
const unsigned short OTHER_STATE_NUMBER = 39999;

// Oracle's numbers for a session that is gone: killed (28), not logged on (1012), immediate
// shutdown in progress (1089), instance shut down (1092), a profile limit that logs the session off
// (2390 composite, 2394 I/O, 2396 idle time, 2399 connect time), end of file or lost contact on the
// channel (3113, 3114, 3135), and the network layer's lost or refused connections (12152, 12153,
// 12170, 12537, 12541, 12547, 12560, 12571). docs/DATABASE.md names the pages of Oracle's error
// reference each rests on.
const unsigned short ORACLE_CONNECTION_LOST[] = {28,    1012,  1089,  1092,  2390,  2394,  2396,  2399,  3113,
                                                 3114,  3135,  12152, 12153, 12170, 12537, 12541, 12547, 12560,
                                                 12571};

// Texts for the client's own numbers, used when no recorded text is at hand.
const StateNumber CLIENT_NUMBERS[] = {
    {"", DB_NULL_FETCHED, "a NULL value was fetched into a bind that has no indicator"},
    {"", DB_ERROR_BLOCK_NOT_SUPPORTED, "the block is not of a form this client can run on the server"},
    {"", DB_ERROR_UNKNOWN_PLACEHOLDER, "the placeholder does not occur in the block"},
    {"", DB_ERROR_BAD_BIND, "the bind's type, buffer or length cannot be used"},
    {"", DB_ERROR_OUT_OF_ORDER, "the cursor is not open and parsed, or its logon has ended"},
    {"", DB_ERROR_VALUE_TOO_LONG, "a value is longer than the local variable holds"},
    {"", DB_ERROR_BAD_CONNECT_STRING, "the connect string cannot be used"},
    {"", DB_ERROR_NOT_BOUND, "a placeholder of the block was never bound"},
    {"", DB_ERROR_TOO_MANY_CURSORS, "too many cursors are open on this logon"},
    {"", DB_ERROR_NO_DIAGNOSTIC, "an ODBC call failed without saying why"},
    {"", DB_ERROR_NO_ANSWER, "the database did not answer in time; the connection was given up"},
};

const char *Meaning(unsigned number, const char **state)
{
    *state = "";
    for (const StateNumber &entry : CLIENT_NUMBERS)
        if (entry.number == number)
            return entry.meaning;
    for (const StateNumber &entry : STATE_NUMBERS)
        if (entry.number == number) {
            *state = entry.state;
            return entry.meaning;
        }
    return nullptr;
}

}

unsigned short DbNumberForState(const char *state)
{
    for (const StateNumber &entry : STATE_NUMBERS)
        if (strncmp(state, entry.state, strlen(entry.state)) == 0)
            return entry.number;
    return OTHER_STATE_NUMBER;
}

void DbErrorTextOf(int errorNumber, char *buffer, size_t size)
{
    if (size == 0)
        return;
    const char *state = "";
    const char *meaning = errorNumber > 0 ? Meaning((unsigned)errorNumber, &state) : nullptr;
    if (meaning && state[0])
        snprintf(buffer, size, "Database error %d: %s (SQLSTATE %s%s).", errorNumber, meaning, state,
                 strlen(state) == 2 ? "xxx" : "");
    else if (meaning)
        snprintf(buffer, size, "Database error %d: %s.", errorNumber, meaning);
    else
        snprintf(buffer, size, "Database error %d: no message is recorded for this number.", errorNumber);
}

int DbIsConnectionLost(int errorNumber)
{
    if (errorNumber == (int)DB_ERROR_NO_ANSWER)
        return 1;
    for (unsigned short number : ORACLE_CONNECTION_LOST)
        if (errorNumber == number)
            return 1;
    for (const StateNumber &entry : STATE_NUMBERS)
        if (entry.number == errorNumber && strncmp(entry.state, "08", 2) == 0)
            return 1;
    return 0;
}
