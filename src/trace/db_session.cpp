// The logon's thread and what it owns (db_session.h): the jobs it runs on its session (log on,
// prepare, execute, a poll's runs, close, log off) and the copies of binds in and out of it.
#include "db_session.h"

#include <windows.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db_errors.h"
#include "db_failures.h"
#include "db_runner.h"
#include "db_text.h"
#include "text_encoding.h"

namespace {

// Releases what the cursor holds and takes it off its logon's list; the return code stays.
void ReleaseCursor(SessionCursor *cursor)
{
    if (cursor->logon) {
        for (SessionCursor *&open : cursor->logon->cursors)
            if (open == cursor)
                open = nullptr;
        FreeStatements(cursor);
    }
    cursor->logon = nullptr;
    cursor->isParsed = 0;
    memset(cursor->binds, 0, sizeof cursor->binds);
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

}

// Worker side. Each job works on the session alone.

void ConnectJob(void *data)
{
    DbSession *session = (DbSession *)data;
    SessionLogon *logon = &session->logon;
    SQLHENV environment = SQL_NULL_HENV;
    SQLHDBC connection = SQL_NULL_HDBC;
    int haveEnvironment = SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment));
    int haveConnection = 0;
    SQLRETURN rc = SQL_ERROR;
    if (!haveEnvironment) {
        RecordFailure(&logon->returnCode, logon, DB_ERROR_NO_DIAGNOSTIC, "The ODBC driver manager could not be started.");
    } else {
        SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
        connection = (SQLHDBC)NewSessionConnection(environment);
        haveConnection = connection != SQL_NULL_HDBC;
        if (!haveConnection)
            RecordOdbcFailure(&logon->returnCode, logon, SQL_HANDLE_ENV, environment, DB_DIALECT_ADAPTED);
    }
    if (haveConnection)
        rc = ConnectSession(environment, (void **)&connection, session->source, session->user, session->secret);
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
    SessionLogon *logon = &((DbSession *)data)->logon;
    for (SessionCursor *cursor : logon->cursors)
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

// A poll's request: runs the block again and again, keeping each text the output receives.
void RunsJob(void *data)
{
    DbSession *session = (DbSession *)data;
    SessionCursor *cursor = &session->cursors[session->slot];
    const DbBind &output = cursor->binds[session->runsOutput];
    DbRuns &batch = session->batch;
    char *text = session->batchText[session->batchFill];
    batch = DbRuns();
    batch.text = text;
    size_t used = 0;
    LONGLONG start = Now();
    unsigned pause = 0;
    for (;;) {
        MarkDbWorkerCall(session->worker);
        ExecuteJob(session);
        if (cursor->returnCode != 0 && cursor->returnCode != DB_NULL_FETCHED) {
            batch.failed = 1;
            break;
        }
        int arrived = (!output.indicator || *output.indicator != -1) && output.buffer[0] != '\0';
        if (!arrived && session->runsFollow) {
            // The rest of a batch: more is likely to come while the traced code runs on, so the
            // pipe is watched, looked at less often while it stays empty (a pipe-full arrives in
            // far more than the longest pause), until it has stayed empty a while. What came
            // meanwhile goes to the window once the batch has run its time.
            if (MillisecondsSince(session->lastArrival) >= DB_RUNS_FOLLOW_MILLISECONDS) {
                batch.drained = 1;
                break;
            }
            if (batch.count > 0 && MillisecondsSince(start) >= DB_RUNS_MAX_MILLISECONDS)
                break;
            pause = pause == 0 ? 1 : pause * 2 > DB_RUNS_MAX_PAUSE_MILLISECONDS ? DB_RUNS_MAX_PAUSE_MILLISECONDS : pause * 2;
            Sleep(pause);
            continue;
        }
        if (!arrived) {
            // The sender of a burst puts its next text within a few milliseconds of the reader
            // making room: a burst ends only once the pipe has stayed empty a little while.
            if (batch.bytes < DB_RUNS_BURST_BYTES ||
                MillisecondsSince(session->lastArrival) >= DB_RUNS_LINGER_MILLISECONDS) {
                batch.drained = 1;
                break;
            }
            Sleep(1);
            continue;
        }
        pause = 0;
        size_t n = strlen(output.buffer);
        memcpy(text + used, output.buffer, n + 1);
        used += n + 1;
        batch.count++;
        batch.bytes += (int)n;
        session->lastArrival = Now();
        if (batch.count >= DB_RUNS_MAX_LINES || session->batchSize - used < (size_t)output.bufferLength ||
            MillisecondsSince(start) >= DB_RUNS_MAX_MILLISECONDS)
            break;
    }
}

void CloseJob(void *data)
{
    DbSession *session = (DbSession *)data;
    SessionCursor *cursor = &session->cursors[session->slot];
    FreeStatements(cursor);
    cursor->isParsed = 0;
}

// Copies the caller's bind values into the session's buffers and points the worker's binds
// at them. The caller's buffers are read up to their length, as an execute reads them.
int StageBinds(DbSession *session, int slot, const CursorArea *cursor)
{
    SessionCursor *copy = &session->cursors[slot];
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

// Ends a logon's session after an answered call: its thread returns and its memory goes.
void EndSession(DbSession *session)
{
    EndDbWorker(session->worker);
    FreeSession(session);
}
