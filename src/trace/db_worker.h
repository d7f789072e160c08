// The thread behind one database logon. The database client hands it every call that may wait
// on the server, as a job. The window's thread either posts a job and goes on (a poll: the
// thread says when the answer is there) or waits for it with a deadline, taking its messages
// meanwhile through the wait hook; past a deadline the job is given up.
// Used by the database client only. Free of windows.h.
#ifndef VANTREL_DB_WORKER_H
#define VANTREL_DB_WORKER_H

struct DbWorker;

typedef void (*DbJob)(void *data);

// Starts the thread. release(data) is what the thread does with data if a job on it is given
// up: it is called on the thread once that job returns, and the thread then ends by itself.
// Returns null when the thread cannot be started.
DbWorker *StartDbWorker(DbJob release, void *data);

// Hands job(data) to the idle worker and returns at once. Once the job has returned, the worker
// calls answered(context) on its own thread (answered may be null; it may post a message and must
// touch nothing else) unless the job was given up first. Returns 0 when a job is still out.
int PostToDbWorker(DbWorker *worker, DbJob job, DbJob answered, void *context);

// 1 when job is out and has not been taken back (answered or not); a null job stands for any.
// A caller that has several kinds of job names the one it means, so that a late notice for one
// never takes another's answer.
int DbWorkerHolds(DbWorker *worker, DbJob job);

// Takes back job: 1 when it is the job out and has returned (data is the caller's again and the
// worker idle), 0 while it runs or when it is not out.
int TakeDbWorkerAnswer(DbWorker *worker, DbJob job);

// Gives up job if it is the one out: from then on the worker owns data and itself, and neither may
// be touched again (not even by EndDbWorker). Returns 0, giving up nothing, when the job has
// already returned (take its answer) or is not out. A null job stands for any.
int GiveUpDbWorkerJob(DbWorker *worker, DbJob job);

// Called by a job, on the worker's thread, as it starts a call that may wait on the server: the
// deadline of a job that makes many calls counts from the latest one.
void MarkDbWorkerCall(DbWorker *worker);

// Milliseconds since the job out last started a call (or was posted).
unsigned DbWorkerCallMilliseconds(DbWorker *worker);

// Runs job(data) on the worker and waits for it at most deadlineMilliseconds, running the wait
// hook meanwhile. Returns 1 when it finished in time. Returns 0 when it was given up, at the
// deadline or because the hook asked: as after GiveUpDbWorkerJob.
int RunOnDbWorker(DbWorker *worker, DbJob job, unsigned deadlineMilliseconds);

// Waits for the job out, running the wait hook meanwhile, until it answers (returns 1: take the
// answer, unless the hook's messages took it back already) or its current call has run
// deadlineMilliseconds (returns 0: given up, as above).
int WaitForDbWorker(DbWorker *worker, unsigned deadlineMilliseconds);

// What the waiting thread does while RunOnDbWorker waits. The hook is called with
// DB_WAIT_BEGINS, then with DB_WAIT_MESSAGES whenever messages arrive (it runs them and returns 0
// to have the call given up at once), then with DB_WAIT_ENDS. Without a hook the wait takes no
// message at all.
const int DB_WAIT_BEGINS = 0;
const int DB_WAIT_MESSAGES = 1;
const int DB_WAIT_ENDS = 2;
typedef int (*DbWaitHook)(int event);
void SetDbWaitHook(DbWaitHook hook);

// Ends an idle worker: its thread returns, and its handles and record are freed.
void EndDbWorker(DbWorker *worker);

#endif
