// Converts text crossing ODBC between the session's code page and the ANSI code page (GetACP):
// the list, the Display dialog, the clipboard and the spool file all hold ANSI text.
#include "db_text.h"

#include <windows.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db_client.h"
#include "text_encoding.h"

namespace {

// Code pages whose conversion from UTF-16 takes no flags; the others refuse "best fit" look-alikes
// (an 'a' for an alpha) and give the default character instead.
DWORD WideFlags(unsigned codePage)
{
    return codePage == CP_UTF8 || codePage == 54936 ? 0 : WC_NO_BEST_FIT_CHARS;
}

int IsPlainAscii(const char *text, size_t length)
{
    for (size_t i = 0; i < length; i++)
        if ((unsigned char)text[i] >= 0x80)
            return 0;
    return 1;
}

int NeedsConversion(unsigned codePage, const char *text, size_t length)
{
    // Every code page mapped from a server encoding keeps ASCII as ASCII.
    return codePage != TEXT_BYTES_AS_THEY_ARE && codePage != GetACP() && !IsPlainAscii(text, length);
}

// Writes the UTF-16 text as ANSI into out (room bytes, terminator not included), whole characters
// only, as many as fit. Used only when the whole text does not fit.
int FitAnsi(const wchar_t *wide, int units, char *out, int room)
{
    int used = 0;
    for (int i = 0; i < units;) {
        int step = IS_HIGH_SURROGATE(wide[i]) && i + 1 < units && IS_LOW_SURROGATE(wide[i + 1]) ? 2 : 1;
        char bytes[8];
        int n = WideCharToMultiByte(CP_ACP, WideFlags(GetACP()), wide + i, step, bytes, sizeof bytes, nullptr, nullptr);
        if (n <= 0 || used + n > room)
            break;
        memcpy(out + used, bytes, (size_t)n);
        used += n;
        i += step;
    }
    return used;
}

// The session's length bytes as UTF-16 in wide (room for length units); returns the units.
int SessionToWide(unsigned codePage, const char *text, int length, wchar_t *wide)
{
    if (!HasOwnTable(codePage))
        return MultiByteToWideChar(codePage, 0, text, length, wide, length);
    for (int i = 0; i < length; i++)
        wide[i] = (wchar_t)OwnTableUnit(codePage, (unsigned char)text[i]);
    return length;
}

// UTF-16 as the session's text in out (size bytes); with a null out, the bytes it would take.
int WideToSession(unsigned codePage, const wchar_t *wide, int units, char *out, int size)
{
    if (!HasOwnTable(codePage))
        return WideCharToMultiByte(codePage, WideFlags(codePage), wide, units, out, size, nullptr, nullptr);
    int written = 0;
    for (int i = 0; i < units && (out == nullptr || written < size); i++) {
        // A character beyond the first plane is one character the table lacks: one '?'.
        int pair = IS_HIGH_SURROGATE(wide[i]) && i + 1 < units && IS_LOW_SURROGATE(wide[i + 1]);
        if (out != nullptr)
            out[written] = pair ? '?' : (char)OwnTableByte(codePage, (unsigned short)wide[i]);
        written++;
        i += pair;
    }
    return written;
}

// The text of a one-value statement such as SHOW, or "" when the server does not answer it.
void ShowSetting(void *connection, const char *statementText, char *out, size_t size)
{
    out[0] = 0;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, (SQLHDBC)connection, &statement)))
        return;
    SQLLEN length = 0;
    if (!SQL_SUCCEEDED(SQLExecDirect(statement, (SQLCHAR *)statementText, SQL_NTS)) ||
        !SQL_SUCCEEDED(SQLFetch(statement)) ||
        !SQL_SUCCEEDED(SQLGetData(statement, 1, SQL_C_CHAR, out, (SQLLEN)size, &length)) || length <= 0)
        out[0] = 0;
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
}

// Runs a statement that returns no rows; what it says is not needed.
void RunStatement(void *connection, const char *statementText)
{
    SQLHSTMT statement = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, (SQLHDBC)connection, &statement)))
        return;
    SQLExecDirect(statement, (SQLCHAR *)statementText, SQL_NTS);
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
}

// The server's encoding names are letters, digits and underscores; nothing else goes into a SET.
int IsEncodingName(const char *name)
{
    if (!name[0])
        return 0;
    for (const char *c = name; *c; c++)
        if (!((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '_'))
            return 0;
    return 1;
}

// The code page of an encoding name, or TEXT_BYTES_AS_THEY_ARE when it has none this system can
// convert: such a code page is no better than the bytes themselves.
unsigned UsableCodePage(const char *name)
{
    unsigned codePage = CodePageForServerEncoding(name, strlen(name));
    if (HasOwnTable(codePage))
        return codePage;
    return codePage != TEXT_BYTES_AS_THEY_ARE && IsValidCodePage(codePage) ? codePage : TEXT_BYTES_AS_THEY_ARE;
}

}

unsigned LearnSessionCodePage(void *connection)
{
    // A driver asks for a client encoding of its own: psqlODBC on Windows takes the ANSI code
    // page's (WIN1252 and the like), on Linux the locale's (UTF8). The server then converts every
    // message after get has already taken it off the pipe, and a message is lost with an error
    // when the conversion fails (a character that encoding lacks; bytes that are not valid in the
    // database's encoding, which orafce's pipes carry from other databases) or when it grows past
    // the 2000 bytes put measured it in (1200 letters of LATIN6 take 2400 bytes in UTF-8). So the
    // session is set to the database's own encoding, every one the server has, which the server
    // never converts, and every text is converted here instead: by Windows where it has a code
    // page, by an own table for the three ISO 8859 parts it lacks, and not at all (the bytes as
    // they are) for SQL_ASCII and the multi-byte encodings Windows has no code page for.
    char server[64] = "";
    ShowSetting(connection, "SHOW server_encoding", server, sizeof server);
    if (IsEncodingName(server)) {
        char statement[96];
        snprintf(statement, sizeof statement, "SET client_encoding TO '%s'", server);
        RunStatement(connection, statement);
    }
    char name[64] = "";
    ShowSetting(connection, "SHOW client_encoding", name, sizeof name);
    // A SQL_ASCII client encoding means the server converts nothing: the bytes are the database's.
    // psqlODBC asks for it when the process's locale names no character set.
    if (strcmp(name, "SQL_ASCII") == 0)
        lstrcpynA(name, server, sizeof name);
    return UsableCodePage(name);
}

void SessionTextToAnsi(unsigned codePage, char *buffer, size_t size)
{
    size_t length = strlen(buffer);
    if (codePage == TEXT_UTF8_WHEN_VALID)
        codePage = IsValidUtf8(buffer, length) ? CODE_PAGE_UTF8 : TEXT_BYTES_AS_THEY_ARE;
    if (size < 2 || !NeedsConversion(codePage, buffer, length))
        return;
    // Never more UTF-16 units than bytes: one unit per byte at most, two for four bytes.
    wchar_t *wide = (wchar_t *)malloc(length * sizeof(wchar_t));
    if (!wide)
        return;                         // no memory: the text keeps the server's bytes
    int units = SessionToWide(codePage, buffer, (int)length, wide);
    // The ANSI text is never longer than the server's bytes, so the buffer that held those holds
    // it: a UTF-8 character takes at least as many bytes as in any ANSI code page (one byte:
    // ASCII; two: up to U+07FF, one or two in ANSI; three: the rest of the first plane, at most
    // two in ANSI; four: beyond it, one default character), a character of a double-byte encoding
    // takes at most two in ANSI, and a single-byte ANSI code page takes one byte for every
    // character. The one case that grows, a single-byte server encoding shown in a double-byte
    // code page (WIN1251 Cyrillic in code page 932), is cut after the last whole character that fits.
    int room = (int)(size - 1);
    int written = units > 0 ? WideCharToMultiByte(CP_ACP, WideFlags(GetACP()), wide, units, buffer, room, nullptr,
                                                  nullptr)
                            : 0;
    if (written <= 0 && units > 0)
        written = FitAnsi(wide, units, buffer, room);
    buffer[written > 0 ? written : 0] = 0;
    free(wide);
}

int AnsiTextToSession(unsigned codePage, const char *text, size_t length, char **converted, size_t *convertedLength)
{
    *converted = nullptr;
    *convertedLength = length;
    if (!NeedsConversion(codePage, text, length))
        return 1;
    wchar_t *wide = (wchar_t *)malloc(length * sizeof(wchar_t));
    if (!wide)
        return 0;
    int units = MultiByteToWideChar(CP_ACP, 0, text, (int)length, wide, (int)length);
    int needed = WideToSession(codePage, wide, units, nullptr, 0);
    char *out = (char *)malloc((size_t)(needed > 0 ? needed : 0) + 1);
    if (!out) {
        free(wide);
        return 0;
    }
    int written = WideToSession(codePage, wide, units, out, needed);
    out[written > 0 ? written : 0] = 0;
    free(wide);
    *converted = out;
    *convertedLength = (size_t)(written > 0 ? written : 0);
    return 1;
}

void *NewSessionConnection(void *environment)
{
    SQLHDBC connection = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, (SQLHENV)environment, &connection)))
        return SQL_NULL_HDBC;
    SQLSetConnectAttr(connection, SQL_ATTR_LOGIN_TIMEOUT, (SQLPOINTER)(intptr_t)DB_LOGIN_TIMEOUT_SECONDS, 0);
    SQLSetConnectAttr(connection, SQL_ATTR_CONNECTION_TIMEOUT, (SQLPOINTER)(intptr_t)DB_QUERY_TIMEOUT_SECONDS, 0);
    return connection;
}

namespace {

// 1 when the server refused the log on because it cannot convert between the client encoding the
// driver asked for at startup and the database's: PostgreSQL says so with SQLSTATE 0A000 and the
// parameter's name, which no translation of its messages changes.
int RefusedDriverEncoding(SQLHDBC connection)
{
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR message[SQL_MAX_MESSAGE_LENGTH] = "";
    SQLSMALLINT length = 0;
    return SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_DBC, connection, 1, state, &native, message, sizeof message,
                                       &length)) &&
           strcmp((const char *)state, "0A000") == 0 && strstr((const char *)message, "client_encoding") != nullptr;
}

// A name that goes into a connection string as it is: psqlODBC takes DSN and UID values
// literally, without braces, up to the next ';'.
int IsPlainAttribute(const char *text)
{
    size_t n = strlen(text);
    return strpbrk(text, ";{}") == nullptr && (n == 0 || (text[0] != ' ' && text[n - 1] != ' '));
}

// Appends text to out (size bytes, used of them taken), doubling each '}' when braced; returns 0
// when it does not fit with a terminator.
int AppendText(char *out, size_t size, size_t *used, const char *text, int braced)
{
    for (const char *c = text; *c; c++) {
        int n = braced && *c == '}' ? 2 : 1;
        if (*used + n >= size)
            return 0;
        for (int i = 0; i < n; i++)
            out[(*used)++] = *c;
    }
    out[*used] = 0;
    return 1;
}

// The connection string of the data source, user and password that asks psqlODBC for SQL_ASCII
// at startup (it takes the startup encoding from a SET client_encoding in ConnSettings). An empty
// user or password is left out, so the data source's own serves, as with SQLConnect. The password
// goes in braces: psqlODBC reads an unbraced one with %-escapes. 0 when a name cannot be written
// or the text does not fit.
int BytesConnectString(char *out, size_t size, const char *source, const char *user, const char *password)
{
    if (!IsPlainAttribute(source) || !IsPlainAttribute(user))
        return 0;
    size_t used = 0;
    return AppendText(out, size, &used, "DSN=", 0) && AppendText(out, size, &used, source, 0) &&
           (!user[0] || (AppendText(out, size, &used, ";UID=", 0) && AppendText(out, size, &used, user, 0))) &&
           (!password[0] || (AppendText(out, size, &used, ";PWD={", 0) && AppendText(out, size, &used, password, 1) &&
                             AppendText(out, size, &used, "}", 0))) &&
           AppendText(out, size, &used, ";ConnSettings={SET client_encoding TO 'SQL_ASCII'}", 0);
}

// One log on with these names. When the server refuses the client encoding the driver asked for
// (a MULE_INTERNAL database has no conversion to UTF8, the encoding psqlODBC takes from a Linux
// locale, nor to WIN1252, the one it takes on Windows), it is tried once more asking for
// SQL_ASCII, which the server converts to and from nothing and always accepts; the session then
// takes the database's own encoding like any other (LearnSessionCodePage). That retry goes
// through a connection string, which replaces the data source's own ConnSettings. On success a
// new handle replaces *connection; otherwise the refusal's diagnostics stay on it.
SQLRETURN ConnectOnce(SQLHENV environment, SQLHDBC *connection, const char *source, const char *user,
                      const char *password)
{
    SQLRETURN rc = SQLConnect(*connection, (SQLCHAR *)source, SQL_NTS, (SQLCHAR *)user, SQL_NTS,
                              (SQLCHAR *)password, SQL_NTS);
    if (SQL_SUCCEEDED(rc) || !RefusedDriverEncoding(*connection))
        return rc;
    char text[1024];
    SQLHDBC retry = SQL_NULL_HDBC;
    SQLRETURN second = SQL_ERROR;
    if (BytesConnectString(text, sizeof text, source, user, password) &&
        (retry = (SQLHDBC)NewSessionConnection(environment)) != SQL_NULL_HDBC)
        second = SQLDriverConnect(retry, nullptr, (SQLCHAR *)text, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    SecureZeroMemory(text, sizeof text);
    if (!SQL_SUCCEEDED(second)) {
        if (retry != SQL_NULL_HDBC)
            SQLFreeHandle(SQL_HANDLE_DBC, retry);
        return rc;
    }
    SQLFreeHandle(SQL_HANDLE_DBC, *connection);
    *connection = retry;
    return second;
}

}

short ConnectSession(void *environment, void **connection, const char *source, const char *user,
                     const char *password)
{
    SQLHDBC first = (SQLHDBC)*connection;
    SQLRETURN rc = ConnectOnce((SQLHENV)environment, &first, source, user, password);
    *connection = first;
    if (SQL_SUCCEEDED(rc) || (IsPlainAscii(user, strlen(user)) && IsPlainAscii(password, strlen(password))))
        return rc;
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(SQL_HANDLE_DBC, first, 1, state, &native, nullptr, 0, &length);
    if (strcmp((const char *)state, "08001") != 0)
        return rc;

    char *userText = nullptr, *passwordText = nullptr;
    size_t userLength = 0, passwordLength = 0;
    SQLHDBC second = SQL_NULL_HDBC;
    SQLRETURN retry = SQL_ERROR;
    if (AnsiTextToSession(CP_UTF8, user, strlen(user), &userText, &userLength) &&
        AnsiTextToSession(CP_UTF8, password, strlen(password), &passwordText, &passwordLength) &&
        (second = (SQLHDBC)NewSessionConnection(environment)) != SQL_NULL_HDBC)
        retry = ConnectOnce((SQLHENV)environment, &second, source, userText ? userText : user,
                            passwordText ? passwordText : password);
    if (passwordText)
        SecureZeroMemory(passwordText, passwordLength);
    free(userText);
    free(passwordText);
    if (SQL_SUCCEEDED(retry)) {
        SQLFreeHandle(SQL_HANDLE_DBC, first);
        *connection = second;
        return retry;
    }
    if (second != SQL_NULL_HDBC)
        SQLFreeHandle(SQL_HANDLE_DBC, second);
    return rc;
}
