// The eight database operations on ODBC; the block runner (db_runner.h) prepares and runs the
// blocks in both dialects. Wine's odbc32 lacks the "A" entry points, so only the plain ODBC names
// are called. Every ODBC call that may wait on the server runs on the logon's own thread
// (db_worker.cpp), so a silent server costs the caller the deadline at most.
#include "db_client.h"

#include "db_failures.h"
#include "db_runner.h"
#include "db_worker.h"

#include <windows.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "connect_text.h"
#include "db_errors.h"
#include "db_text.h"
#include "text_encoding.h"

namespace {

const int STRING_TYPE = 5;              // the only external type the program binds: terminated text
const size_t NAME_PART_SIZE = 128;      // user, password or data source name

// Copies the parts of "user[/password][@database]" where SplitConnectText finds them (the
// display name reads them the same way). 0 when a part does not fit, before anything is copied.
int CopyConnectParts(const char *text, size_t length, char *user, char *password, char *database)
{
    ConnectParts parts = SplitConnectText(text, length);
    // An empty user name or password is left to the driver: a data source may hold its own, or the
    // server may know the user from the operating system ("/" or "/@DSN").
    if (parts.userLength >= NAME_PART_SIZE || parts.passwordLength >= NAME_PART_SIZE ||
        parts.databaseLength >= NAME_PART_SIZE)
        return 0;
    memcpy(user, text, parts.userLength);
    user[parts.userLength] = 0;
    memcpy(password, text + parts.passwordStart, parts.passwordLength);
    password[parts.passwordLength] = 0;
    memcpy(database, text + parts.databaseStart, parts.databaseLength);
    database[parts.databaseLength] = 0;
    return 1;
}

// Releases what the cursor holds and takes it off its logon's list; the return code stays.
void ReleaseCursor(CursorArea *cursor)
{
    if (cursor->logon) {
        for (CursorArea *&open : cursor->logon->cursors)
            if (open == cursor)
                open = nullptr;
        FreeStatements(cursor);
    }
    cursor->logon = nullptr;
    cursor->isParsed = 0;
    memset(cursor->binds, 0, sizeof cursor->binds);
}

}

// What a logon's worker thread owns: the logon's ODBC handles, kept in the worker's own copy of
// the logon area, its own copy of each open cursor, and the buffers binds are copied through.
// The caller's areas and bind buffers are never seen by the worker: the window's thread copies
// into the session before a call and out of it after the answer, and touches nothing of it
// after a call it gave up (db_worker.cpp says how the two threads hand it over).
struct DbSession {
    DbWorker *worker;
    LogonArea logon;                    // the worker's logon: handles, dialect, error texts
    CursorArea cursors[DB_MAX_CURSORS]; // by the slot the caller's cursor has on its logon
    char *bindBuffers[DB_MAX_CURSORS][BLOCK_MAX_BINDS]; // as long as the caller's, made at first use
    int bindSizes[DB_MAX_CURSORS][BLOCK_MAX_BINDS];
    short indicators[DB_MAX_CURSORS][BLOCK_MAX_BINDS];
    int slot;                           // cursor of the call under way
    int runsOutput;                     // a poll's request: bind index of its output placeholder
    // Two buffers for a request's texts, made at its first use: the logon's thread fills one
    // while the window's thread shows what the other received.
    char *batchText[2];
    size_t batchSize;
    int batchFill;                      // the buffer the next request fills
    DbRuns batch;                       // what the request received, text pointing at its buffer
    DbAnswered runsAnswered;            // how a request's answer is told, kept for the rest of a batch
    void *runsContext;
    char user[NAME_PART_SIZE];          // log on only; the password is wiped once used
    char secret[NAME_PART_SIZE];
    char source[NAME_PART_SIZE];
};

namespace {

const unsigned DEADLINE_MILLISECONDS = DB_CALL_DEADLINE_SECONDS * 1000;
const unsigned LOGON_DEADLINE_MILLISECONDS = DB_LOGON_DEADLINE_SECONDS * 1000;
// Room for a request's texts; a request ends before a text could be cut.
const size_t BATCH_TEXT_SIZE = 256 * 1024;

// Takes a cursor off its logon without any ODBC call: for the caller's areas, whose statement
// handles are copies of the session's and are freed by the worker.
void ForgetCursor(CursorArea *cursor)
{
    if (cursor->logon)
        for (CursorArea *&open : cursor->logon->cursors)
            if (open == cursor)
                open = nullptr;
    memset(cursor->statements, 0, sizeof cursor->statements);
    cursor->logon = nullptr;
    cursor->isParsed = 0;
    memset(cursor->binds, 0, sizeof cursor->binds);
}

int CursorSlot(const CursorArea *cursor)
{
    for (int slot = 0; slot < DB_MAX_CURSORS; slot++)
        if (cursor->logon->cursors[slot] == cursor)
            return slot;
    return -1;
}

// Worker side. Each job works on the session alone.

void ConnectJob(void *data)
{
    DbSession *session = (DbSession *)data;
    LogonArea *logon = &session->logon;
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    int haveEnvironment = SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment));
    int haveConnection = 0;
    SQLRETURN rc = SQL_ERROR;
    if (!haveEnvironment) {
        RecordFailure(&logon->returnCode, logon, DB_ERROR_NO_DIAGNOSTIC, "The ODBC driver manager could not be started.");
    } else {
        SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
        haveConnection = SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection));
        if (!haveConnection)
            RecordOdbcFailure(&logon->returnCode, logon, SQL_HANDLE_ENV, environment, DB_DIALECT_ADAPTED);
    }
    if (haveConnection) {
        SQLSetConnectAttr(connection, SQL_ATTR_LOGIN_TIMEOUT, (SQLPOINTER)(intptr_t)DB_LOGIN_TIMEOUT_SECONDS, 0);
        SQLSetConnectAttr(connection, SQL_ATTR_CONNECTION_TIMEOUT, (SQLPOINTER)(intptr_t)DB_QUERY_TIMEOUT_SECONDS, 0);
        rc = ConnectSession(environment, (void **)&connection, session->source, session->user, session->secret);
    }
    // The password is needed by ConnectSession alone: wiped here, whichever way the job ends.
    SecureZeroMemory(session->secret, sizeof session->secret);
    if (haveConnection && !SQL_SUCCEEDED(rc)) {
        logon->textCodePage = TEXT_UTF8_WHEN_VALID;    // a refusal's text, before a session says
        RecordOdbcFailure(&logon->returnCode, logon, SQL_HANDLE_DBC, connection, DB_DIALECT_ADAPTED);
        // The driver manager's "Data source name not found" does not say which name it looked up.
        if (logon->returnCode == DbNumberForState("IM002")) {
            char *text = logon->errors[(logon->nextErrorSlot + DB_ERROR_SLOTS - 1) % DB_ERROR_SLOTS].text;
            size_t used = strlen(text);
            snprintf(text + used, DB_ERROR_TEXT_SIZE - used, "\nThe data source tried was \"%s\".", session->source);
        }
    }
    if (SQL_SUCCEEDED(rc)) {
        char dbms[64] = "";
        SQLSMALLINT dbmsLength = 0;
        SQLGetInfo(connection, SQL_DBMS_NAME, dbms, sizeof dbms, &dbmsLength);
        logon->dialect = DbDialectOf(dbms);
        // Oracle's driver hands text in the client's code page (its NLS settings): nothing to convert.
        logon->textCodePage =
            logon->dialect == DB_DIALECT_ORACLE ? TEXT_BYTES_AS_THEY_ARE : LearnSessionCodePage(connection);
        logon->environment = environment;
        logon->connection = connection;
    } else {
        if (haveConnection)
            SQLFreeHandle(SQL_HANDLE_DBC, connection);
        if (haveEnvironment)
            SQLFreeHandle(SQL_HANDLE_ENV, environment);
    }
}

// Closes the worker's cursors and the connection, and frees the handles.
void LogOffJob(void *data)
{
    LogonArea *logon = &((DbSession *)data)->logon;
    for (CursorArea *cursor : logon->cursors)
        if (cursor)
            ReleaseCursor(cursor);
    if (logon->connection) {
        SQLDisconnect((SQLHDBC)logon->connection);
        SQLFreeHandle(SQL_HANDLE_DBC, (SQLHDBC)logon->connection);
        logon->connection = nullptr;
    }
    if (logon->environment) {
        SQLFreeHandle(SQL_HANDLE_ENV, (SQLHENV)logon->environment);
        logon->environment = nullptr;
    }
}

void FreeSession(DbSession *session)
{
    for (auto &buffers : session->bindBuffers)
        for (char *buffer : buffers)
            free(buffer);
    free(session->batchText[0]);
    free(session->batchText[1]);
    SecureZeroMemory(session->secret, sizeof session->secret);
    free(session);
}

// What the worker does with a session whose call was given up, once that call returns.
void ReleaseAbandonedSession(void *data)
{
    LogOffJob(data);
    FreeSession((DbSession *)data);
}

// Prepares the statements of the plan already copied into the worker's cursor.
void PrepareJob(void *data)
{
    DbSession *session = (DbSession *)data;
    PrepareBlock(&session->cursors[session->slot]);
}

// Runs the block once on the worker's cursor, whose binds point at the session's buffers.
void ExecuteJob(void *data)
{
    DbSession *session = (DbSession *)data;
    RunBlock(&session->cursors[session->slot]);
}

// A batch's limits are a few milliseconds: GetTickCount moves in coarser steps under Wine.
LONGLONG Now(void)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

unsigned MillisecondsSince(LONGLONG start)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return (unsigned)((Now() - start) * 1000 / frequency.QuadPart);
}

// A poll's request: runs the block again and again, keeping each text the output receives.
void RunsJob(void *data)
{
    DbSession *session = (DbSession *)data;
    CursorArea *cursor = &session->cursors[session->slot];
    const DbBind &output = cursor->binds[session->runsOutput];
    DbRuns &batch = session->batch;
    char *text = session->batchText[session->batchFill];
    batch = DbRuns();
    batch.text = text;
    size_t used = 0;
    LONGLONG start = Now(), lastArrival = start;
    for (;;) {
        MarkDbWorkerCall(session->worker);
        ExecuteJob(session);
        if (cursor->returnCode != 0 && cursor->returnCode != DB_NULL_FETCHED) {
            batch.failed = 1;
            break;
        }
        int arrived = (!output.indicator || *output.indicator != -1) && output.buffer[0] != '\0';
        if (!arrived) {
            // The sender of a burst puts its next text within a few milliseconds of the reader
            // making room: a burst ends only once the pipe has stayed empty a little while.
            if (batch.bytes < DB_RUNS_BURST_BYTES || MillisecondsSince(lastArrival) >= DB_RUNS_LINGER_MILLISECONDS) {
                batch.drained = 1;
                break;
            }
            Sleep(1);
            continue;
        }
        size_t n = strlen(output.buffer);
        memcpy(text + used, output.buffer, n + 1);
        used += n + 1;
        batch.count++;
        batch.bytes += (int)n;
        lastArrival = Now();
        if (batch.count >= DB_RUNS_MAX_LINES || session->batchSize - used < (size_t)output.bufferLength ||
            MillisecondsSince(start) >= DB_RUNS_MAX_MILLISECONDS)
            break;
    }
}

void CloseJob(void *data)
{
    DbSession *session = (DbSession *)data;
    CursorArea *cursor = &session->cursors[session->slot];
    FreeStatements(cursor);
    cursor->isParsed = 0;
}

// Window's thread side.

// A call past the deadline: the session is the worker's now. The logon and every cursor on it
// end here, without an ODBC call, and the caller's area gets the client's own number.
void GiveUp(uint16_t *returnCode, LogonArea *logon, int deadlineSeconds)
{
    for (CursorArea *cursor : logon->cursors)
        if (cursor)
            ForgetCursor(cursor);
    memset(logon->cursors, 0, sizeof logon->cursors);
    logon->session = nullptr;
    logon->connection = nullptr;
    logon->environment = nullptr;
    char text[DB_ERROR_TEXT_SIZE];
    snprintf(text, sizeof text, "The database did not answer within %d seconds; the connection was given up",
             deadlineSeconds);
    RecordFailure(returnCode, logon, DB_ERROR_NO_ANSWER, text);
}

// Ends a logon's session after an answered call: its thread returns and its memory goes.
void EndSession(DbSession *session)
{
    EndDbWorker(session->worker);
    FreeSession(session);
}

// Runs a job on the cursor's session; 1 when it answered, 0 after giving the logon up.
int RunCursorJob(CursorArea *cursor, DbJob job)
{
    LogonArea *logon = cursor->logon;
    DbSession *session = logon->session;
    session->slot = CursorSlot(cursor);
    session->logon.dialect = logon->dialect;        // the caller's area has the say on the dialect
    session->logon.textCodePage = logon->textCodePage;
    if (RunOnDbWorker(session->worker, job, DEADLINE_MILLISECONDS))
        return 1;
    GiveUp(&cursor->returnCode, logon, DB_CALL_DEADLINE_SECONDS);
    return 0;
}

// 1, after recording DB_ERROR_OUT_OF_ORDER, when a poll's request is out on the logon: its thread
// is busy and the session is not the caller's to touch until the answer is taken.
int RefusedWhileRunsOut(uint16_t *returnCode, LogonArea *logon)
{
    if (!logon || !DbRunsAreOut(logon))
        return 0;
    RecordFailure(returnCode, logon, DB_ERROR_OUT_OF_ORDER, "A call was made while a poll request is out on the logon.");
    return 1;
}

// Closes a caller's cursor: its statements on the worker, then its place on the logon. Returns 1,
// or 0 when the close was given up at the deadline: freeing a statement the server prepared
// talks to the server, so a silent one can hold it, and the logon is gone with it.
int CloseCursor(CursorArea *cursor)
{
    int answered = 1;
    if (RefusedWhileRunsOut(&cursor->returnCode, cursor->logon))
        return 0;
    if (cursor->logon && cursor->logon->session && CursorSlot(cursor) >= 0) {
        uint16_t returnCode = cursor->returnCode;
        answered = RunCursorJob(cursor, CloseJob);
        if (answered)
            cursor->returnCode = returnCode;    // a close that answered leaves the last failure in place
    }
    ForgetCursor(cursor);
    return answered;
}

// Copies the caller's bind values into the session's buffers and points the worker's binds
// at them. The caller's buffers are read up to their length, as an execute reads them.
int StageBinds(DbSession *session, int slot, const CursorArea *cursor)
{
    CursorArea *copy = &session->cursors[slot];
    for (int i = 0; i < cursor->plan.bindCount; i++) {
        const DbBind &bind = cursor->binds[i];
        char *&buffer = session->bindBuffers[slot][i];
        if (session->bindSizes[slot][i] < bind.bufferLength) {
            free(buffer);
            buffer = (char *)malloc((size_t)bind.bufferLength);
            session->bindSizes[slot][i] = buffer ? bind.bufferLength : 0;
            if (!buffer)
                return 0;
        }
        SQLLEN n = BoundedLength(bind.buffer, bind.bufferLength);
        memcpy(buffer, bind.buffer, (size_t)n);
        if (n < bind.bufferLength)
            buffer[n] = 0;
        copy->binds[i].buffer = buffer;
        copy->binds[i].bufferLength = bind.bufferLength;
        copy->binds[i].indicator = bind.indicator ? &session->indicators[slot][i] : nullptr;
        if (bind.indicator)
            session->indicators[slot][i] = *bind.indicator;
    }
    return 1;
}

// Copies what the execute left in the session's buffers back to the caller's binds.
void UnstageBinds(const DbSession *session, int slot, CursorArea *cursor)
{
    for (int i = 0; i < cursor->plan.bindCount; i++) {
        DbBind &bind = cursor->binds[i];
        const char *buffer = session->bindBuffers[slot][i];
        SQLLEN n = BoundedLength(buffer, bind.bufferLength);
        memcpy(bind.buffer, buffer, (size_t)n);
        if (n < bind.bufferLength)
            bind.buffer[n] = 0;
        if (bind.indicator)
            *bind.indicator = session->indicators[slot][i];
    }
}

// A session with its worker thread running; null when either cannot be had.
DbSession *StartSession(void)
{
    DbSession *session = (DbSession *)calloc(1, sizeof *session);
    if (session)
        session->worker = StartDbWorker(ReleaseAbandonedSession, session);
    if (session && !session->worker) {
        free(session);
        session = nullptr;
    }
    return session;
}

}

DbDialect DbDialectOf(const char *dbmsName)
{
    // Drivers name the server differently ("Oracle", "ORACLE"...): compared without case.
    char lower[64] = "";
    size_t n = 0;
    for (; dbmsName && dbmsName[n] && n < sizeof lower - 1; n++)
        lower[n] = (char)(dbmsName[n] >= 'A' && dbmsName[n] <= 'Z' ? dbmsName[n] - 'A' + 'a' : dbmsName[n]);
    lower[n] = 0;
    return strstr(lower, "oracle") != nullptr ? DB_DIALECT_ORACLE : DB_DIALECT_ADAPTED;
}

int DbLogOn(LogonArea *logon, unsigned char *hostArea, const char *connectString, int connectLength,
            const char *password, int passwordLength, int audit)
{
    (void)hostArea;
    (void)audit;
    if (logon->session || logon->connection || logon->environment)
        DbLogOff(logon);
    memset(logon, 0, sizeof *logon);

    // One way out below, so the password's copy is wiped on every path; SecureZeroMemory because the
    // compiler may drop a plain memset of a local about to die.
    int failed = 1;
    char user[NAME_PART_SIZE] = "", secret[NAME_PART_SIZE] = "", database[NAME_PART_SIZE] = "";
    size_t length = !connectString ? 0 : connectLength < 0 ? strlen(connectString) : (size_t)connectLength;
    size_t separateLength = !password ? 0 : passwordLength < 0 ? strlen(password) : (size_t)passwordLength;
    DbSession *session = nullptr;
    if (!connectString || !CopyConnectParts(connectString, length, user, secret, database)) {
        RecordFailure(&logon->returnCode, logon, DB_ERROR_BAD_CONNECT_STRING,
                      "The connect string is not user[/password][@database] with each part under 128 "
                      "characters.");
    } else if (password && separateLength >= NAME_PART_SIZE) {
        RecordFailure(&logon->returnCode, logon, DB_ERROR_BAD_CONNECT_STRING,
                      "The password is 128 characters or longer.");
    } else if ((session = StartSession()) == nullptr) {
        RecordFailure(&logon->returnCode, logon, DB_ERROR_NO_DIAGNOSTIC,
                      "The database client could not start the thread that carries out its calls.");
    } else {
        if (password) {
            memcpy(secret, password, separateLength);
            secret[separateLength] = 0;
        }
        memcpy(session->user, user, sizeof user);
        memcpy(session->secret, secret, sizeof secret);
        // An empty database means the ODBC default data source.
        memcpy(session->source, database[0] ? database : "DEFAULT", database[0] ? sizeof database : sizeof "DEFAULT");
        if (!RunOnDbWorker(session->worker, ConnectJob, LOGON_DEADLINE_MILLISECONDS)) {
            GiveUp(&logon->returnCode, logon, DB_LOGON_DEADLINE_SECONDS);   // the session is the worker's now
        } else if (!session->logon.connection) {
            TakeFailure(&logon->returnCode, logon, &session->logon, session->logon.returnCode);
            EndSession(session);
        } else {
            logon->session = session;
            logon->dialect = session->logon.dialect;
            logon->textCodePage = session->logon.textCodePage;
            logon->environment = session->logon.environment;
            logon->connection = session->logon.connection;
            failed = 0;
        }
    }
    SecureZeroMemory(secret, sizeof secret);
    return failed;
}

int DbLogOff(LogonArea *logon)
{
    for (CursorArea *cursor : logon->cursors)
        if (cursor && cursor->logon == logon)
            ForgetCursor(cursor);
    memset(logon->cursors, 0, sizeof logon->cursors);
    DbSession *session = logon->session;
    // A poll's request still out is given up with the logon (its thread then closes it); one
    // that has answered is taken back, its texts thrown away with the logon.
    if (session && GiveUpDbWorkerJob(session->worker, RunsJob))
        session = nullptr;
    if (session)
        TakeDbWorkerAnswer(session->worker, RunsJob);
    if (session && RunOnDbWorker(session->worker, LogOffJob, DEADLINE_MILLISECONDS))
        EndSession(session);
    logon->session = nullptr;
    logon->connection = nullptr;
    logon->environment = nullptr;
    return 0;
}

int DbOpenCursor(CursorArea *cursor, LogonArea *logon, const char *databaseName, int nameLength, int arraySize,
                 const char *userName, int userLength)
{
    (void)databaseName;
    (void)nameLength;
    (void)arraySize;
    (void)userName;
    (void)userLength;
    if (RefusedWhileRunsOut(&cursor->returnCode, logon))
        return 1;
    // Opening an open cursor starts it afresh; a close given up there has ended the logon.
    if (!CloseCursor(cursor))
        return 1;
    cursor->returnCode = 0;
    if (!logon->connection || !logon->session) {
        RecordFailure(&cursor->returnCode, logon, DB_ERROR_OUT_OF_ORDER,
                      "A cursor was opened without a database logon.");
        return 1;
    }
    for (int slot = 0; slot < DB_MAX_CURSORS; slot++)
        if (!logon->cursors[slot]) {
            logon->cursors[slot] = cursor;
            cursor->logon = logon;
            // The worker's copy starts empty too; the worker is idle between calls.
            CursorArea *copy = &logon->session->cursors[slot];
            memset(copy, 0, sizeof *copy);
            copy->logon = &logon->session->logon;
            logon->session->logon.cursors[slot] = copy;
            return 0;
        }
    RecordFailure(&cursor->returnCode, logon, DB_ERROR_TOO_MANY_CURSORS,
                  "Too many cursors are open on this logon.");
    return 1;
}

int DbParse(CursorArea *cursor, const char *statement, long length, int deferMode, unsigned long language)
{
    (void)deferMode;
    (void)language;
    if (!cursor->logon || !cursor->logon->session) {
        RecordFailure(&cursor->returnCode, nullptr, DB_ERROR_OUT_OF_ORDER,
                      "A statement was parsed on a cursor that is not open.");
        return 1;
    }
    if (RefusedWhileRunsOut(&cursor->returnCode, cursor->logon))
        return 1;
    cursor->isParsed = 0;
    memset(cursor->binds, 0, sizeof cursor->binds);
    memset(cursor->statements, 0, sizeof cursor->statements);
    if (!statement) {
        RecordFailure(&cursor->returnCode, cursor->logon, DB_ERROR_BLOCK_NOT_SUPPORTED,
                      "No statement was given to parse.");
        return 1;
    }
    size_t size = length < 0 ? strlen(statement) : (size_t)length;
    char error[BLOCK_ERROR_SIZE];
    LogonArea *logon = cursor->logon;
    int planned = logon->dialect == DB_DIALECT_ORACLE
                      ? RewritePlaceholders(statement, size, &cursor->plan, error, sizeof error)
                      : PlanAnonymousBlock(statement, size, &cursor->plan, error, sizeof error);
    if (!planned) {
        RecordFailure(&cursor->returnCode, logon, DB_ERROR_BLOCK_NOT_SUPPORTED, error);
        return 1;
    }

    int slot = CursorSlot(cursor);
    CursorArea *copy = &logon->session->cursors[slot];
    copy->isParsed = 0;
    memset(copy->binds, 0, sizeof copy->binds);
    memcpy(&copy->plan, &cursor->plan, sizeof copy->plan);
    if (!RunCursorJob(cursor, PrepareJob))
        return 1;
    memcpy(cursor->statements, copy->statements, sizeof cursor->statements);
    if (copy->returnCode != 0) {
        TakeFailure(&cursor->returnCode, logon, &logon->session->logon, copy->returnCode);
        return 1;
    }
    copy->isParsed = 1;
    cursor->isParsed = 1;
    return 0;
}

int DbBindByName(CursorArea *cursor, const char *placeholder, int placeholderLength, void *buffer,
                 int bufferLength, int externalType, int scale, short *indicator, const char *format,
                 int formatLength, int formatType)
{
    (void)scale;
    (void)format;
    (void)formatLength;
    (void)formatType;
    char text[DB_ERROR_TEXT_SIZE];
    if (!cursor->logon || !cursor->isParsed) {
        RecordFailure(&cursor->returnCode, cursor->logon, DB_ERROR_OUT_OF_ORDER,
                      "A placeholder was bound on a cursor without a parsed statement.");
        return 1;
    }
    if (externalType != STRING_TYPE || !buffer || bufferLength < 1) {
        snprintf(text, sizeof text, "Bind of type %d with a buffer of %d bytes: only terminated text (type 5) in "
                 "a buffer of at least 1 byte is supported.", externalType, buffer ? bufferLength : 0);
        RecordFailure(&cursor->returnCode, cursor->logon, DB_ERROR_BAD_BIND, text);
        return 1;
    }
    int index = placeholder ? FindBlockBind(&cursor->plan, placeholder, placeholderLength) : -1;
    if (index < 0) {
        size_t n = !placeholder ? 0 : placeholderLength < 0 ? strlen(placeholder) : (size_t)placeholderLength;
        snprintf(text, sizeof text, "Placeholder %.*s does not occur in the statement.", (int)(n > 64 ? 64 : n),
                 placeholder ? placeholder : "");
        RecordFailure(&cursor->returnCode, cursor->logon, DB_ERROR_UNKNOWN_PLACEHOLDER, text);
        return 1;
    }
    cursor->binds[index].buffer = (char *)buffer;
    cursor->binds[index].bufferLength = bufferLength;
    cursor->binds[index].indicator = indicator;
    return 0;
}

int DbExecute(CursorArea *cursor)
{
    if (!cursor->logon || !cursor->isParsed || !cursor->logon->session) {
        RecordFailure(&cursor->returnCode, cursor->logon, DB_ERROR_OUT_OF_ORDER,
                      "A statement was executed on a cursor that is not open and parsed.");
        return 1;
    }
    for (int i = 0; i < cursor->plan.bindCount; i++)
        if (!cursor->binds[i].buffer) {
            char text[DB_ERROR_TEXT_SIZE];
            snprintf(text, sizeof text, "Placeholder :%s is not bound.", cursor->plan.bindNames[i]);
            RecordFailure(&cursor->returnCode, cursor->logon, DB_ERROR_NOT_BOUND, text);
            return 1;
        }
    LogonArea *logon = cursor->logon;
    if (RefusedWhileRunsOut(&cursor->returnCode, logon))
        return 1;
    DbSession *session = logon->session;
    int slot = CursorSlot(cursor);
    if (!StageBinds(session, slot, cursor)) {
        RecordFailure(&cursor->returnCode, logon, DB_ERROR_BAD_BIND,
                      "There is no memory for a copy of a bind's buffer.");
        return 1;
    }
    if (!RunCursorJob(cursor, ExecuteJob))
        return 1;
    UnstageBinds(session, slot, cursor);
    unsigned number = session->cursors[slot].returnCode;
    if (number != 0) {
        TakeFailure(&cursor->returnCode, logon, &session->logon, number);
        return 1;
    }
    cursor->returnCode = 0;
    return 0;
}

int DbRequestRuns(CursorArea *cursor, const char *outputPlaceholder, DbAnswered answered, void *context)
{
    LogonArea *logon = cursor->logon;
    if (!logon || !cursor->isParsed || !logon->session) {
        RecordFailure(&cursor->returnCode, logon, DB_ERROR_OUT_OF_ORDER,
                      "A poll was asked for on a cursor that is not open and parsed.");
        return 1;
    }
    if (RefusedWhileRunsOut(&cursor->returnCode, logon))
        return 1;
    int output = outputPlaceholder ? FindBlockBind(&cursor->plan, outputPlaceholder, -1) : -1;
    for (int i = 0; i < cursor->plan.bindCount; i++)
        if (!cursor->binds[i].buffer || output < 0) {
            RecordFailure(&cursor->returnCode, logon, DB_ERROR_NOT_BOUND,
                          "The poll's output placeholder or another one of the block is not bound.");
            return 1;
        }
    DbSession *session = logon->session;
    int slot = CursorSlot(cursor);
    if (!session->batchText[0]) {
        session->batchText[0] = (char *)malloc(BATCH_TEXT_SIZE);
        session->batchText[1] = session->batchText[0] ? (char *)malloc(BATCH_TEXT_SIZE) : nullptr;
        if (!session->batchText[1]) {
            free(session->batchText[0]);
            session->batchText[0] = nullptr;
        }
        session->batchSize = session->batchText[0] ? BATCH_TEXT_SIZE : 0;
    }
    if (!session->batchText[0] || session->batchSize < (size_t)cursor->binds[output].bufferLength ||
        !StageBinds(session, slot, cursor)) {
        RecordFailure(&cursor->returnCode, logon, DB_ERROR_BAD_BIND, "There is no memory for a poll's texts.");
        return 1;
    }
    session->slot = slot;
    session->runsOutput = output;
    session->logon.dialect = logon->dialect;
    session->logon.textCodePage = logon->textCodePage;
    session->runsAnswered = answered;
    session->runsContext = context;
    PostToDbWorker(session->worker, RunsJob, answered, context);
    return 0;
}

int DbRunsAreOut(const LogonArea *logon)
{
    return logon->session && DbWorkerHolds(logon->session->worker, RunsJob) ? 1 : 0;
}

int DbTakeRuns(CursorArea *cursor, DbRuns *runs, int goOn)
{
    LogonArea *logon = cursor->logon;
    if (!logon || !logon->session || !TakeDbWorkerAnswer(logon->session->worker, RunsJob))
        return 0;
    DbSession *session = logon->session;
    int slot = session->slot;
    UnstageBinds(session, slot, cursor);
    unsigned number = session->cursors[slot].returnCode;
    if (number != 0)
        TakeFailure(&cursor->returnCode, logon, &session->logon, number);
    else
        cursor->returnCode = 0;
    *runs = session->batch;
    // The rest goes into the other buffer; the binds staged for this request still hold the
    // inputs, and the output was copied out above.
    if (goOn && !runs->drained && !runs->failed) {
        session->batchFill ^= 1;
        PostToDbWorker(session->worker, RunsJob, session->runsAnswered, session->runsContext);
    }
    return 1;
}

unsigned DbRunsWaitedMilliseconds(const LogonArea *logon)
{
    return DbRunsAreOut(logon) ? DbWorkerCallMilliseconds(logon->session->worker) : 0;
}

int DbAwaitRuns(CursorArea *cursor)
{
    LogonArea *logon = cursor->logon;
    if (!logon || !DbRunsAreOut(logon))
        return 1;
    if (WaitForDbWorker(logon->session->worker, DEADLINE_MILLISECONDS))
        return 1;
    GiveUp(&cursor->returnCode, logon, DB_CALL_DEADLINE_SECONDS);
    return 0;
}

int DbGiveUpRuns(CursorArea *cursor)
{
    LogonArea *logon = cursor->logon;
    if (!logon || !logon->session || !GiveUpDbWorkerJob(logon->session->worker, RunsJob))
        return 0;
    GiveUp(&cursor->returnCode, logon, DB_CALL_DEADLINE_SECONDS);
    return 1;
}

int DbCloseCursor(CursorArea *cursor)
{
    return CloseCursor(cursor) ? 0 : 1;
}

int DbErrorMessage(LogonArea *logon, int errorNumber, char *buffer, int bufferSize)
{
    if (!buffer || bufferSize < 1)
        return 1;
    // The newest text recorded for this number, on the logon or any of its cursors.
    const char *remembered = errorNumber > 0 ? RememberedText(logon, (unsigned)errorNumber) : nullptr;
    if (remembered) {
        CopyText(buffer, (size_t)bufferSize, remembered);
        return 0;
    }
    char text[DB_ERROR_TEXT_SIZE];
    DbErrorTextOf(errorNumber, text, sizeof text);
    CopyText(buffer, (size_t)bufferSize, text);
    return 0;
}
