/* A scripted ODBC driver for the tests of the client's Oracle path: no Oracle server or driver can
 * be had on the test machines, so this library stands in for Oracle's driver behind unixODBC
 * (which Wine's odbc32 forwards to). It reports an Oracle server, records what the client sends
 * and answers each execute from a script the test writes. It knows nothing of the client; the
 * tests compare what it recorded with what the client is meant to send.
 *
 * Script and record: the directory in $VANTREL_SCRIPTED_ODBC_DIR holds, per user name given at
 * connect, "<user>.script" (read at connect) and "<user>.record" (appended to). Script lines:
 *   dbms NAME                          SQL_DBMS_NAME to report (default "Oracle")
 *   refuse-output                      SQLBindParameter refuses SQL_PARAM_OUTPUT with HY105
 *   connect-delay MILLISECONDS         SQLConnect answers only after this long (login timeout ignored)
 *   connect-error NATIVE STATE TEXT    SQLConnect fails with this diagnostic
 *   prepare-error NATIVE STATE TEXT    SQLPrepare fails with this diagnostic
 *   message TEXT                       the next execute writes TEXT to the last parameter
 *   null                               the next execute writes NULL (SQL_NULL_DATA) to it
 *   error NATIVE STATE TEXT            the next execute fails with this diagnostic
 * Executes past the script's end answer NULL. The last parameter is the one written because the
 * program's block assigns its result to its last placeholder; the others are passed back as sent.
 * Record lines: "connect DSN USER", "connect-attr N VALUE", "prepare TEXT", "stmt-attr N VALUE",
 * "bind N DIRECTION c=CTYPE sql=SQLTYPE size=COLUMNSIZE buffer=BUFFERLENGTH", "execute",
 * "in N VALUE" or "in N NULL" for each parameter whose value was sent, "disconnect".
 * Written by Vantrel's developers; plain C so that it builds for i386 and x86_64 alike. */
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <sql.h>
#include <sqlext.h>

#define EXPORT __attribute__((visibility("default")))
#define MAX_PARAMS 32
#define MAX_ANSWERS 256
#define MAX_DIAGS 4
#define TEXT_SIZE 4096

enum HandleKind { KIND_ENV = 1, KIND_DBC, KIND_STMT };

struct Diag {
    char state[6];
    SQLINTEGER native;
    char text[512];
};

struct Header {
    int kind;
    int diagCount;
    struct Diag diags[MAX_DIAGS];
};

struct Answer {
    char kind;                          /* 'm' message, 'n' null, 'e' error */
    SQLINTEGER native;
    char state[6];
    char *text;
};

struct Connection {
    struct Header header;
    char user[128];
    char dbms[64];
    int refuseOutput;
    struct Answer connectError, prepareError;
    int hasConnectError, hasPrepareError;
    struct Answer answers[MAX_ANSWERS];
    int answerCount, nextAnswer;
    int connected;
    long connectDelay;                  /* milliseconds */
    SQLINTEGER loginTimeout;            /* as the client set it before connecting */
};

struct Param {
    int bound;
    SQLSMALLINT direction, cType, sqlType;
    SQLULEN columnSize;
    SQLPOINTER buffer;
    SQLLEN bufferLength;
    SQLLEN *indicator;
};

struct Statement {
    struct Header header;
    struct Connection *connection;
    char text[TEXT_SIZE];
    int prepared;
    struct Param params[MAX_PARAMS];
    int descriptors[4];                 /* stand-ins for the implicit descriptor handles */
};

static pthread_mutex_t recordLock = PTHREAD_MUTEX_INITIALIZER;

static void Record(const struct Connection *connection, const char *format, ...)
{
    const char *dir = getenv("VANTREL_SCRIPTED_ODBC_DIR");
    if (!dir || !connection->user[0])
        return;
    char path[1024];
    snprintf(path, sizeof path, "%s/%s.record", dir, connection->user);
    pthread_mutex_lock(&recordLock);
    FILE *file = fopen(path, "ab");
    if (file) {
        va_list args;
        va_start(args, format);
        vfprintf(file, format, args);
        va_end(args);
        fputc('\n', file);
        fclose(file);
    }
    pthread_mutex_unlock(&recordLock);
}

static void ClearDiags(void *handle)
{
    if (handle)
        ((struct Header *)handle)->diagCount = 0;
}

static SQLRETURN Fail(void *handle, const char *state, SQLINTEGER native, const char *text)
{
    struct Header *header = (struct Header *)handle;
    if (header->diagCount < MAX_DIAGS) {
        struct Diag *diag = &header->diags[header->diagCount++];
        snprintf(diag->state, sizeof diag->state, "%s", state);
        diag->native = native;
        snprintf(diag->text, sizeof diag->text, "%s", text);
    }
    return SQL_ERROR;
}

static void CopyOut(SQLCHAR *out, SQLSMALLINT size, SQLSMALLINT *length, const char *text)
{
    size_t n = strlen(text);
    if (length)
        *length = (SQLSMALLINT)n;
    if (out && size > 0) {
        size_t m = n < (size_t)size - 1 ? n : (size_t)size - 1;
        memcpy(out, text, m);
        out[m] = 0;
    }
}

static size_t TextLength(const SQLCHAR *text, SQLINTEGER length)
{
    return !text ? 0 : length == SQL_NTS ? strlen((const char *)text) : (size_t)length;
}

/* "NATIVE STATE TEXT" after the keyword. */
static int ParseError(const char *rest, struct Answer *answer)
{
    long native = 0;
    char state[6] = "";
    int used = 0;
    if (sscanf(rest, "%ld %5s %n", &native, state, &used) < 2)
        return 0;
    answer->kind = 'e';
    answer->native = (SQLINTEGER)native;
    memcpy(answer->state, state, sizeof state);
    answer->text = strdup(rest + used);
    return answer->text != NULL;
}

static void LoadScript(struct Connection *connection)
{
    snprintf(connection->dbms, sizeof connection->dbms, "Oracle");
    const char *dir = getenv("VANTREL_SCRIPTED_ODBC_DIR");
    if (!dir)
        return;
    char path[1024];
    snprintf(path, sizeof path, "%s/%s.script", dir, connection->user);
    FILE *file = fopen(path, "rb");
    if (!file)
        return;
    char line[TEXT_SIZE];
    while (fgets(line, sizeof line, file)) {
        size_t n = strlen(line);
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = 0;
        struct Answer *next = connection->answerCount < MAX_ANSWERS ? &connection->answers[connection->answerCount] : NULL;
        if (strncmp(line, "dbms ", 5) == 0)
            snprintf(connection->dbms, sizeof connection->dbms, "%.63s", line + 5);
        else if (strncmp(line, "connect-delay ", 14) == 0)
            connection->connectDelay = strtol(line + 14, NULL, 10);
        else if (strcmp(line, "refuse-output") == 0)
            connection->refuseOutput = 1;
        else if (strncmp(line, "connect-error ", 14) == 0)
            connection->hasConnectError = ParseError(line + 14, &connection->connectError);
        else if (strncmp(line, "prepare-error ", 14) == 0)
            connection->hasPrepareError = ParseError(line + 14, &connection->prepareError);
        else if (next && strncmp(line, "message ", 8) == 0) {
            next->kind = 'm';
            next->text = strdup(line + 8);
            connection->answerCount += next->text != NULL;
        } else if (next && strcmp(line, "null") == 0) {
            next->kind = 'n';
            connection->answerCount++;
        } else if (next && strncmp(line, "error ", 6) == 0)
            connection->answerCount += ParseError(line + 6, next);
    }
    fclose(file);
}

static void FreeAnswers(struct Connection *connection)
{
    for (int i = 0; i < connection->answerCount; i++)
        free(connection->answers[i].text);
    free(connection->connectError.text);
    free(connection->prepareError.text);
    connection->answerCount = connection->nextAnswer = 0;
    connection->connectDelay = 0;
    connection->hasConnectError = connection->hasPrepareError = 0;
    connection->connectError.text = connection->prepareError.text = NULL;
}

static const char *DirectionName(SQLSMALLINT direction)
{
    switch (direction) {
    case SQL_PARAM_INPUT: return "INPUT";
    case SQL_PARAM_INPUT_OUTPUT: return "INPUT_OUTPUT";
    case SQL_PARAM_OUTPUT: return "OUTPUT";
    default: return "OTHER";
    }
}

/* Handles */

EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE *output)
{
    void *made = NULL;
    if (type == SQL_HANDLE_ENV) {
        made = calloc(1, sizeof(struct Header));
        if (made)
            ((struct Header *)made)->kind = KIND_ENV;
    } else if (type == SQL_HANDLE_DBC) {
        struct Connection *connection = calloc(1, sizeof *connection);
        if (connection)
            connection->header.kind = KIND_DBC;
        made = connection;
    } else if (type == SQL_HANDLE_STMT) {
        struct Statement *statement = calloc(1, sizeof *statement);
        if (statement) {
            statement->header.kind = KIND_STMT;
            statement->connection = (struct Connection *)input;
        }
        made = statement;
    } else {
        return Fail(input, "HY092", 0, "[Scripted ODBC] handle type not supported");
    }
    *output = made;
    return made ? SQL_SUCCESS : SQL_ERROR;
}

EXPORT SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle)
{
    if (type == SQL_HANDLE_DBC && handle)
        FreeAnswers((struct Connection *)handle);
    free(handle);
    return SQL_SUCCESS;
}

EXPORT SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length)
{
    (void)env; (void)attribute; (void)value; (void)length;
    return SQL_SUCCESS;
}

EXPORT SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER size,
                                       SQLINTEGER *length)
{
    (void)env; (void)size; (void)length;
    if (value)
        *(SQLINTEGER *)value = attribute == SQL_ATTR_ODBC_VERSION ? SQL_OV_ODBC3 : 0;
    return SQL_SUCCESS;
}

/* Connection */

EXPORT SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length)
{
    (void)length;
    struct Connection *connection = (struct Connection *)dbc;
    ClearDiags(dbc);
    /* Kept for the record once the user is known: the client sets it before connecting. */
    if (attribute == SQL_ATTR_LOGIN_TIMEOUT)
        connection->loginTimeout = (SQLINTEGER)(intptr_t)value;
    return SQL_SUCCESS;
}

EXPORT SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER size,
                                           SQLINTEGER *length)
{
    (void)size; (void)length;
    ClearDiags(dbc);
    if (value)
        *(SQLUINTEGER *)value = attribute == SQL_ATTR_AUTOCOMMIT ? SQL_AUTOCOMMIT_ON : 0;
    return SQL_SUCCESS;
}

EXPORT SQLRETURN SQL_API SQLConnect(SQLHDBC dbc, SQLCHAR *dsn, SQLSMALLINT dsnLength, SQLCHAR *user,
                                    SQLSMALLINT userLength, SQLCHAR *password, SQLSMALLINT passwordLength)
{
    (void)password; (void)passwordLength;
    struct Connection *connection = (struct Connection *)dbc;
    ClearDiags(dbc);
    size_t n = TextLength(user, userLength);
    if (n >= sizeof connection->user)
        n = sizeof connection->user - 1;
    for (size_t i = 0; i < n; i++) {
        char c = (char)user[i];
        /* The user name names files: anything but letters, digits, '-' and '_' is left out. */
        connection->user[i] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                      c == '-' || c == '_' ? c : '_';
    }
    connection->user[n] = 0;
    FreeAnswers(connection);
    memset(connection->answers, 0, sizeof connection->answers);
    LoadScript(connection);
    Record(connection, "connect %.*s %s", (int)TextLength(dsn, dsnLength), (const char *)dsn, connection->user);
    Record(connection, "connect-attr %d %d", (int)SQL_ATTR_LOGIN_TIMEOUT, (int)connection->loginTimeout);
    /* Oracle's driver does not support the login timeout ("Using Oracle ODBC Driver", Features Not
     * Supported): a slow log on (a failover address list, a listener's redirect, Kerberos) takes
     * as long as it takes. */
    if (connection->connectDelay > 0) {
        struct timespec delay = {connection->connectDelay / 1000, (connection->connectDelay % 1000) * 1000000L};
        while (nanosleep(&delay, &delay) != 0)
            ;
    }
    if (connection->hasConnectError)
        return Fail(dbc, connection->connectError.state, connection->connectError.native,
                    connection->connectError.text);
    connection->connected = 1;
    return SQL_SUCCESS;
}

EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc)
{
    struct Connection *connection = (struct Connection *)dbc;
    ClearDiags(dbc);
    Record(connection, "disconnect");
    connection->connected = 0;
    return SQL_SUCCESS;
}

/* Microsoft's SQLGetInfo page: SQL_DBMS_NAME is "the name of the DBMS product accessed by the
 * driver"; the client chooses its dialect from it. SQL_DRIVER_ODBC_VER is what the driver manager
 * asks to know the driver's ODBC version. */
EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT size,
                                    SQLSMALLINT *length)
{
    struct Connection *connection = (struct Connection *)dbc;
    ClearDiags(dbc);
    switch (type) {
    case SQL_DBMS_NAME: CopyOut(value, size, length, connection->dbms); return SQL_SUCCESS;
    case SQL_DBMS_VER: CopyOut(value, size, length, "19.00.0000"); return SQL_SUCCESS;
    case SQL_DRIVER_ODBC_VER: CopyOut(value, size, length, "03.52"); return SQL_SUCCESS;
    case SQL_DRIVER_NAME: CopyOut(value, size, length, "libvantrel-scripted-odbc.so"); return SQL_SUCCESS;
    case SQL_DRIVER_VER: CopyOut(value, size, length, "01.00.0000"); return SQL_SUCCESS;
    case SQL_DATA_SOURCE_NAME: CopyOut(value, size, length, ""); return SQL_SUCCESS;
    default:
        /* Anything else (the driver manager asks a few things): nothing to offer. */
        if (value && size >= (SQLSMALLINT)sizeof(SQLUINTEGER))
            memset(value, 0, sizeof(SQLUINTEGER));
        if (length)
            *length = 0;
        return SQL_SUCCESS;
    }
}

EXPORT SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion)
{
    (void)type; (void)handle; (void)completion;
    return SQL_SUCCESS;
}

/* Statements */

EXPORT SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length)
{
    (void)length;
    struct Statement *statement = (struct Statement *)stmt;
    ClearDiags(stmt);
    Record(statement->connection, "stmt-attr %d %ld", (int)attribute, (long)(intptr_t)value);
    return SQL_SUCCESS;
}

EXPORT SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER size,
                                        SQLINTEGER *length)
{
    (void)size; (void)length;
    struct Statement *statement = (struct Statement *)stmt;
    ClearDiags(stmt);
    if (!value)
        return SQL_SUCCESS;
    switch (attribute) {
    case SQL_ATTR_APP_ROW_DESC: *(SQLPOINTER *)value = &statement->descriptors[0]; break;
    case SQL_ATTR_APP_PARAM_DESC: *(SQLPOINTER *)value = &statement->descriptors[1]; break;
    case SQL_ATTR_IMP_ROW_DESC: *(SQLPOINTER *)value = &statement->descriptors[2]; break;
    case SQL_ATTR_IMP_PARAM_DESC: *(SQLPOINTER *)value = &statement->descriptors[3]; break;
    default: *(SQLULEN *)value = 0; break;
    }
    return SQL_SUCCESS;
}

EXPORT SQLRETURN SQL_API SQLPrepare(SQLHSTMT stmt, SQLCHAR *text, SQLINTEGER length)
{
    struct Statement *statement = (struct Statement *)stmt;
    ClearDiags(stmt);
    size_t n = TextLength(text, length);
    if (n >= sizeof statement->text)
        n = sizeof statement->text - 1;
    memcpy(statement->text, text, n);
    statement->text[n] = 0;
    Record(statement->connection, "prepare %s", statement->text);
    struct Connection *connection = statement->connection;
    if (connection->hasPrepareError)
        return Fail(stmt, connection->prepareError.state, connection->prepareError.native, connection->prepareError.text);
    statement->prepared = 1;
    return SQL_SUCCESS;
}

/* Microsoft's SQLBindParameter page: HY105 "Invalid parameter type" when the driver cannot take the
 * InputOutputType given; "refuse-output" plays a driver without output parameters. */
EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT direction,
                                          SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize,
                                          SQLSMALLINT digits, SQLPOINTER buffer, SQLLEN bufferLength,
                                          SQLLEN *indicator)
{
    (void)digits;
    struct Statement *statement = (struct Statement *)stmt;
    ClearDiags(stmt);
    Record(statement->connection, "bind %u %s c=%d sql=%d size=%lu buffer=%ld", (unsigned)number,
           DirectionName(direction), (int)cType, (int)sqlType, (unsigned long)columnSize, (long)bufferLength);
    if (number < 1 || number > MAX_PARAMS)
        return Fail(stmt, "07009", 0, "[Scripted ODBC] invalid parameter number");
    if (direction == SQL_PARAM_OUTPUT && statement->connection->refuseOutput)
        return Fail(stmt, "HY105", 0, "[Scripted ODBC] Invalid parameter type");
    struct Param *param = &statement->params[number - 1];
    param->bound = 1;
    param->direction = direction;
    param->cType = cType;
    param->sqlType = sqlType;
    param->columnSize = columnSize;
    param->buffer = buffer;
    param->bufferLength = bufferLength;
    param->indicator = indicator;
    return SQL_SUCCESS;
}

static int CountMarkers(const char *text)
{
    int count = 0;
    char quote = 0;
    for (const char *c = text; *c; c++) {
        if (quote) {
            if (*c == quote)
                quote = 0;
        } else if (*c == '\'' || *c == '"') {
            quote = *c;
        } else if (*c == '?') {
            count++;
        }
    }
    return count;
}

/* Writes the scripted text to an output parameter as Microsoft's SQLBindParameter page says a
 * driver returns character data: cut to BufferLength - 1 bytes and terminated, the full length in
 * *StrLen_or_IndPtr, and SQLSTATE 01004 "String data, right truncated" with SQL_SUCCESS_WITH_INFO
 * when it was cut. */
static SQLRETURN WriteOutput(struct Statement *statement, struct Param *param, const char *text)
{
    size_t n = strlen(text);
    if (param->indicator)
        *param->indicator = (SQLLEN)n;
    if (!param->buffer || param->bufferLength < 1)
        return SQL_SUCCESS;
    size_t room = (size_t)param->bufferLength - 1;
    size_t m = n < room ? n : room;
    memcpy(param->buffer, text, m);
    ((char *)param->buffer)[m] = 0;
    if (m < n) {
        Fail(statement, "01004", 0, "[Scripted ODBC] String data, right truncated");
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

static SQLRETURN Run(struct Statement *statement)
{
    struct Connection *connection = statement->connection;
    int markers = CountMarkers(statement->text);
    if (markers > MAX_PARAMS)
        markers = MAX_PARAMS;
    Record(connection, "execute");
    for (int i = 0; i < markers; i++) {
        struct Param *param = &statement->params[i];
        if (!param->bound)
            return Fail(statement, "07002", 0, "[Scripted ODBC] COUNT field incorrect");
        if (param->direction == SQL_PARAM_OUTPUT)
            continue;                   /* nothing is sent for an output parameter */
        SQLLEN length = param->indicator ? *param->indicator : SQL_NTS;
        if (length == SQL_NULL_DATA)
            Record(connection, "in %d NULL", i + 1);
        else {
            size_t n = length == SQL_NTS ? strlen((const char *)param->buffer) : (size_t)length;
            Record(connection, "in %d %.*s", i + 1, (int)n, (const char *)param->buffer);
        }
    }
    struct Answer none = {'n', 0, "", NULL};
    const struct Answer *answer =
        connection->nextAnswer < connection->answerCount ? &connection->answers[connection->nextAnswer++] : &none;
    if (answer->kind == 'e')
        return Fail(statement, answer->state, answer->native, answer->text);
    if (markers == 0)
        return SQL_SUCCESS;
    struct Param *last = &statement->params[markers - 1];
    if (last->direction == SQL_PARAM_INPUT)
        return SQL_SUCCESS;
    if (answer->kind == 'n') {
        if (last->indicator)
            *last->indicator = SQL_NULL_DATA;
        return SQL_SUCCESS;
    }
    return WriteOutput(statement, last, answer->text);
}

EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt)
{
    struct Statement *statement = (struct Statement *)stmt;
    ClearDiags(stmt);
    if (!statement->prepared)
        return Fail(stmt, "HY010", 0, "[Scripted ODBC] Function sequence error");
    return Run(statement);
}

EXPORT SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR *text, SQLINTEGER length)
{
    SQLRETURN rc = SQLPrepare(stmt, text, length);
    return SQL_SUCCEEDED(rc) ? Run((struct Statement *)stmt) : rc;
}

EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option)
{
    struct Statement *statement = (struct Statement *)stmt;
    ClearDiags(stmt);
    if (option == SQL_RESET_PARAMS)
        memset(statement->params, 0, sizeof statement->params);
    else if (option == SQL_DROP)
        free(statement);
    return SQL_SUCCESS;
}

EXPORT SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt)
{
    ClearDiags(stmt);
    return SQL_SUCCESS;
}

EXPORT SQLRETURN SQL_API SQLCancel(SQLHSTMT stmt)
{
    ClearDiags(stmt);
    return SQL_SUCCESS;
}

EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT *count)
{
    ClearDiags(stmt);
    if (count)
        *count = 0;
    return SQL_SUCCESS;
}

EXPORT SQLRETURN SQL_API SQLRowCount(SQLHSTMT stmt, SQLLEN *count)
{
    ClearDiags(stmt);
    if (count)
        *count = -1;
    return SQL_SUCCESS;
}

EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT stmt, SQLSMALLINT *count)
{
    ClearDiags(stmt);
    if (count)
        *count = (SQLSMALLINT)CountMarkers(((struct Statement *)stmt)->text);
    return SQL_SUCCESS;
}

/* Diagnostics */

EXPORT SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR *state,
                                       SQLINTEGER *native, SQLCHAR *text, SQLSMALLINT size, SQLSMALLINT *length)
{
    (void)type;
    const struct Header *header = (const struct Header *)handle;
    if (!header || record < 1 || record > header->diagCount)
        return SQL_NO_DATA;
    const struct Diag *diag = &header->diags[record - 1];
    if (state)
        memcpy(state, diag->state, 6);
    if (native)
        *native = diag->native;
    CopyOut(text, size, length, diag->text);
    return SQL_SUCCESS;
}

EXPORT SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                         SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT size, SQLSMALLINT *length)
{
    (void)type;
    const struct Header *header = (const struct Header *)handle;
    if (!header)
        return SQL_INVALID_HANDLE;
    if (field == SQL_DIAG_NUMBER) {
        if (value)
            *(SQLINTEGER *)value = header->diagCount;
        return SQL_SUCCESS;
    }
    if (field == SQL_DIAG_RETURNCODE) {
        if (value)
            *(SQLRETURN *)value = header->diagCount ? SQL_ERROR : SQL_SUCCESS;
        return SQL_SUCCESS;
    }
    if (record < 1 || record > header->diagCount)
        return SQL_NO_DATA;
    const struct Diag *diag = &header->diags[record - 1];
    switch (field) {
    case SQL_DIAG_SQLSTATE: CopyOut(value, size, length, diag->state); return SQL_SUCCESS;
    case SQL_DIAG_NATIVE:
        if (value)
            *(SQLINTEGER *)value = diag->native;
        return SQL_SUCCESS;
    case SQL_DIAG_MESSAGE_TEXT: CopyOut(value, size, length, diag->text); return SQL_SUCCESS;
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN: CopyOut(value, size, length, "ODBC 3.0"); return SQL_SUCCESS;
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME: CopyOut(value, size, length, ""); return SQL_SUCCESS;
    default: return SQL_ERROR;
    }
}
