// The logon's thread and what it owns: the session, and the jobs the database client hands that
// thread (db_worker.h carries them). The window's thread writes a session before it hands a job
// over and reads it after it has taken the answer back, and never touches it after giving a job
// up; the thread never sees the caller's areas, binds or windows. Free of windows.h.
#ifndef VANTREL_DB_SESSION_H
#define VANTREL_DB_SESSION_H

#include <cstddef>

#include "db_client.h"
#include "db_worker.h"

const size_t NAME_PART_SIZE = 128;      // user, password or data source name
// Room for a poll's texts; a request ends before a text could be cut.
const size_t BATCH_TEXT_SIZE = 256 * 1024;

// What a logon's thread owns: the logon's ODBC handles, kept in its own copy of the logon area,
// its own copy of each open cursor, the buffers binds are copied through, and a poll's batch.
struct DbSession {
    DbWorker *worker;
    LogonArea logon;                    // the thread's logon: handles, dialect, error texts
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
