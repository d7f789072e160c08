// The thread behind one database logon. The database client hands it every call that may wait
// on the server; the window's thread waits for the answer with a deadline, keeping its windows
// painted but running nothing else, and gives the call up when the deadline passes.
// Used by db_client.cpp only. Free of windows.h.
#ifndef VANTREL_DB_WORKER_H
#define VANTREL_DB_WORKER_H

struct DbWorker;

typedef void (*DbJob)(void *data);

// Starts the thread. release(data) is what the thread does with data if a call on it is given
// up: it is called on the thread once that call returns, and the thread then ends by itself.
// Returns null when the thread cannot be started.
DbWorker *StartDbWorker(DbJob release, void *data);

// Runs job(data) on the worker and waits for it at most deadlineMilliseconds. Returns 1 when it
// finished in time. Returns 0 when it was given up: from then on the worker owns data and
// itself, and neither may be touched again (not even by EndDbWorker).
int RunOnDbWorker(DbWorker *worker, DbJob job, unsigned deadlineMilliseconds);

// Ends an idle worker: its thread returns, and its handles and record are freed.
void EndDbWorker(DbWorker *worker);

#endif
