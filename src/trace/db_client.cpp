// The eight database operations, and a poll's request, over the logon's thread: each checks its
// areas, copies what the call needs into the logon's session, hands the job to that thread
// (db_session.h) and waits for the answer up to its deadline, then copies the outcome back. The
// block runner (db_runner.h) does the ODBC work there, so a silent server costs the caller the
// deadline at most. Runs on the window's thread.
#include "db_client.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "connect_text.h"
#include "db_errors.h"
#include "db_failures.h"
#include "db_session.h"
#include "db_worker.h"

namespace {

const int STRING_TYPE = 5;              // the only external type the program binds: terminated text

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

const unsigned DEADLINE_MILLISECONDS = DB_CALL_DEADLINE_SECONDS * 1000;
const unsigned LOGON_DEADLINE_MILLISECONDS = DB_LOGON_DEADLINE_SECONDS * 1000;

// Takes a caller's cursor off its logon without any ODBC call: its statements are the session's,
// freed by the logon's thread.
void ForgetCursor(CursorArea *cursor)
{
    if (cursor->logon)
        for (CursorArea *&open : cursor->logon->cursors)
            if (open == cursor)
                open = nullptr;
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

// A call past the deadline: the session is the worker's now. The logon and every cursor on it
// end here, without an ODBC call, and the caller's area gets the client's own number.
void GiveUp(uint16_t *returnCode, LogonArea *logon, int deadlineSeconds)
{
    for (CursorArea *cursor : logon->cursors)
        if (cursor)
            ForgetCursor(cursor);
    memset(logon->cursors, 0, sizeof logon->cursors);
    logon->session = nullptr;
    char text[DB_ERROR_TEXT_SIZE];
    snprintf(text, sizeof text, "The database did not answer within %d seconds; the connection was given up",
             deadlineSeconds);
    RecordFailure(returnCode, logon, DB_ERROR_NO_ANSWER, text);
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
    if (logon->session)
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
    if (!logon->session) {
        RecordFailure(&cursor->returnCode, logon, DB_ERROR_OUT_OF_ORDER,
                      "A cursor was opened without a database logon.");
        return 1;
    }
    for (int slot = 0; slot < DB_MAX_CURSORS; slot++)
        if (!logon->cursors[slot]) {
            logon->cursors[slot] = cursor;
            cursor->logon = logon;
            // The worker's copy starts empty too; the worker is idle between calls.
            SessionCursor *copy = &logon->session->cursors[slot];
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
        RecordFailure(&cursor->returnCode, (LogonArea *)nullptr, DB_ERROR_OUT_OF_ORDER,
                      "A statement was parsed on a cursor that is not open.");
        return 1;
    }
    if (RefusedWhileRunsOut(&cursor->returnCode, cursor->logon))
        return 1;
    cursor->isParsed = 0;
    memset(cursor->binds, 0, sizeof cursor->binds);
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
    SessionCursor *copy = &logon->session->cursors[slot];
    copy->isParsed = 0;
    memset(copy->binds, 0, sizeof copy->binds);
    memcpy(&copy->plan, &cursor->plan, sizeof copy->plan);
    if (!RunCursorJob(cursor, PrepareJob))
        return 1;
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
    session->runsFollow = 0;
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
    if (goOn && runs->count > 0 && !runs->failed) {
        session->batchFill ^= 1;
        session->runsFollow = 1;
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
