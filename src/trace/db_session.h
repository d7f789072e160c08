// The logon's thread and what it owns: the session, and the jobs the database client hands that
// thread (db_worker.h carries them). The window's thread writes a session before it hands a job
// over and reads it after it has taken the answer back, and never touches it after giving a job
// up; the thread never sees the caller's areas, binds or windows. Free of windows.h.
#ifndef VANTREL_DB_SESSION_H
#define VANTREL_DB_SESSION_H

#include <cstddef>
#include <cstdint>

#include "db_client.h"
#include "db_worker.h"

const size_t NAME_PART_SIZE = 128;      // user, password or data source name
const int DB_MAX_PARAMETERS = BLOCK_MAX_POSITIONS > BLOCK_MAX_ARGS ? BLOCK_MAX_POSITIONS : BLOCK_MAX_ARGS;

struct SessionCursor;

// How one parameter of a call step's statement is bound: where its text is, its SQL type, size
// and digits. The driver reads the text and its length at each execute, so a run whose argument
// would be bound alike again needs no new binding. text null: nothing bound.
struct ParameterBinding {
    const char *text;
    intptr_t columnSize;
    short sqlType;
    short digits;
};

// The logon's thread's own record of the logon: its ODBC handles, and a ring of failure texts
// like the caller's (TakeFailure moves a text across).
struct SessionLogon {
    uint16_t returnCode;                // error number of the last failed call
    void *environment;                  // SQLHENV
    void *connection;                   // SQLHDBC; null when not connected
    DbDialect dialect;                  // copied from the caller's area before each job
    unsigned textCodePage;
    SessionCursor *cursors[DB_MAX_CURSORS]; // by the slot the caller's cursor has on its logon
    int nextErrorSlot;
    DbErrorSlot errors[DB_ERROR_SLOTS]; // also filled by failures on this logon's cursors
};

// The logon's thread's own record of a cursor: the statements the block runs as, and the values
// one run passes between its steps.
struct SessionCursor {
    uint16_t returnCode;                // error number of the last failed call
    SessionLogon *logon;                // null when closed
    int isParsed;
    void *statements[BLOCK_MAX_STEPS];  // SQLHSTMT per call step (adapter), or [0] for a whole block
    DbBind binds[BLOCK_MAX_BINDS];      // the caller's binds, pointing at the session's buffers
    intptr_t parameterLengths[DB_MAX_PARAMETERS]; // SQLLEN of each bound parameter
    ParameterBinding bound[BLOCK_MAX_STEPS][BLOCK_MAX_ARGS]; // of each call step's statement
    char localValues[BLOCK_MAX_LOCALS][BLOCK_LOCAL_MAX + 1];
    int localIsNull[BLOCK_MAX_LOCALS];
    BlockPlan plan;                     // copied from the caller's cursor at parse
};
// Room for a poll's texts; a request ends before a text could be cut.
const size_t BATCH_TEXT_SIZE = 256 * 1024;

// What a logon's thread owns: its own records of the logon (with the ODBC handles) and of each
// open cursor (with its statements), the buffers binds are copied through, and a poll's batch.
struct DbSession {
    DbWorker *worker;
    SessionLogon logon;                 // the thread's logon: handles, dialect, error texts
    SessionCursor cursors[DB_MAX_CURSORS]; // by the slot the caller's cursor has on its logon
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
    int runsFollow;                     // the request out asks for the rest of a batch that brought lines
    long long lastArrival;              // when a request last received a text (performance counter)
    char user[NAME_PART_SIZE];          // log on only; the password is wiped once used
    char secret[NAME_PART_SIZE];
    char source[NAME_PART_SIZE];
};

// A session with its thread running; null when either cannot be had. A job given up leaves the
// session to its thread, which logs off and frees it once that job returns.
DbSession *StartSession(void);
// Ends a session after an answered call: its thread returns and its memory goes.
void EndSession(DbSession *session);

// The jobs, each run on the session's thread with the session as data. slot names the cursor of
// a cursor's job; the thread's copy of that cursor holds the plan and staged binds.
void ConnectJob(void *data);            // user, secret, source: connects; the secret is wiped
void LogOffJob(void *data);             // closes every cursor and the connection
void PrepareJob(void *data);            // prepares the cursor's plan
void ExecuteJob(void *data);            // runs the block once
void RunsJob(void *data);               // a poll's request: runs the block until a batch is made
void CloseJob(void *data);              // frees the cursor's statements

// Copies the caller's bind values into the session's buffers and points the thread's binds at
// them; the caller's buffers are read up to their length, as an execute reads them. 0 when no
// memory was to be had.
int StageBinds(DbSession *session, int slot, const CursorArea *cursor);
// Copies what the last run left in the session's buffers back to the caller's binds.
void UnstageBinds(const DbSession *session, int slot, CursorArea *cursor);

#endif
