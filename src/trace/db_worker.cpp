// One thread per logon that carries out the database client's calls, the hand-over of a job to
// it, and the caller's bounded wait.
//
// Who touches what, and when:
// - The job's data (the client's session: ODBC handles, the worker's own records of the logon
//   and cursors, copies of the binds, a poll's batch) is touched by one thread at a time. The
//   caller writes it before it posts a job and reads it after it has taken the answer back; the
//   worker touches it only while it runs the job. The hand-over and the answer go through the
//   phase, read and written under the record's lock, which orders those accesses.
// - A job given up leaves data and this record to the worker: the caller marks the phase
//   abandoned under the lock (so the worker's answer cannot overtake it), closes only its handle
//   on the thread and forgets both pointers. The worker sees the mark when the blocked job
//   returns, calls release(data), frees the record and ends. If the program ends first, the
//   process takes the thread and whatever it holds with it.
// - Nothing else crosses threads: the worker never sees the program state, the caller's areas
//   or any window; the answered function it calls only posts a message.
#include "db_worker.h"

#include <windows.h>

#include <cstdlib>

namespace {

// The phase of the job, read and written under the record's lock. The caller moves it IDLE ->
// POSTED -> ABANDONED, or ANSWERED -> IDLE when it takes the answer; the worker moves POSTED ->
// ANSWERED.
const LONG PHASE_IDLE = 0;
const LONG PHASE_POSTED = 1;
const LONG PHASE_ANSWERED = 2;
const LONG PHASE_ABANDONED = 3;
const LONG PHASE_QUIT = 4;             // the thread is asked to end

// Set once by the program before any wait; the worker's threads never read it.
DbWaitHook waitHook = nullptr;

}

struct DbWorker {
    HANDLE thread;                      // the caller's handle; closed when it lets go
    HANDLE answeredEvent;               // auto-reset; set after every answer, for RunOnDbWorker
    SRWLOCK lock;                       // guards phase, job, answered, context
    CONDITION_VARIABLE posted;          // the worker sleeps here between jobs
    LONG phase;
    DbJob job;
    DbJob answered;                     // may be null
    void *context;
    DbJob release;
    void *data;
    volatile LONG callStartedAt;        // GetTickCount when the job last started a call
};

namespace {

void FreeWorker(DbWorker *worker)
{
    CloseHandle(worker->answeredEvent);
    free(worker);
}

DWORD WINAPI WorkerMain(LPVOID parameter)
{
    DbWorker *worker = (DbWorker *)parameter;
    for (;;) {
        AcquireSRWLockExclusive(&worker->lock);
        while (worker->phase != PHASE_POSTED && worker->phase != PHASE_QUIT)
            SleepConditionVariableSRW(&worker->posted, &worker->lock, INFINITE, 0);
        LONG phase = worker->phase;
        DbJob job = worker->job;
        ReleaseSRWLockExclusive(&worker->lock);
        if (phase == PHASE_QUIT)
            return 0;
        job(worker->data);

        AcquireSRWLockExclusive(&worker->lock);
        phase = worker->phase;
        if (phase == PHASE_POSTED)
            worker->phase = PHASE_ANSWERED;
        DbJob answered = worker->answered;
        void *context = worker->context;
        ReleaseSRWLockExclusive(&worker->lock);
        if (phase == PHASE_ABANDONED) {
            // Given up: the caller has let go of both; nobody else will free them.
            worker->release(worker->data);
            FreeWorker(worker);
            return 0;
        }
        // The caller may already have taken the answer and posted the next job: a late signal
        // only makes a waiter look at the phase again.
        SetEvent(worker->answeredEvent);
        if (answered != nullptr)
            answered(context);
    }
}

}

DbWorker *StartDbWorker(DbJob release, void *data)
{
    DbWorker *worker = (DbWorker *)calloc(1, sizeof *worker);
    if (worker == nullptr)
        return nullptr;
    InitializeSRWLock(&worker->lock);
    InitializeConditionVariable(&worker->posted);
    worker->release = release;
    worker->data = data;
    worker->answeredEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (worker->answeredEvent != nullptr)
        worker->thread = CreateThread(nullptr, 0, WorkerMain, worker, 0, nullptr);
    if (worker->thread == nullptr) {
        if (worker->answeredEvent != nullptr)
            CloseHandle(worker->answeredEvent);
        free(worker);
        return nullptr;
    }
    return worker;
}

int PostToDbWorker(DbWorker *worker, DbJob job, DbJob answered, void *context)
{
    int posted = 0;
    AcquireSRWLockExclusive(&worker->lock);
    if (worker->phase == PHASE_IDLE) {
        worker->job = job;
        worker->answered = answered;
        worker->context = context;
        InterlockedExchange(&worker->callStartedAt, (LONG)GetTickCount());
        worker->phase = PHASE_POSTED;
        posted = 1;
    }
    ReleaseSRWLockExclusive(&worker->lock);
    if (posted)
        WakeConditionVariable(&worker->posted);
    return posted;
}

int DbWorkerHolds(DbWorker *worker, DbJob job)
{
    AcquireSRWLockExclusive(&worker->lock);
    int holds = (worker->phase == PHASE_POSTED || worker->phase == PHASE_ANSWERED) && (!job || worker->job == job);
    ReleaseSRWLockExclusive(&worker->lock);
    return holds;
}

int TakeDbWorkerAnswer(DbWorker *worker, DbJob job)
{
    AcquireSRWLockExclusive(&worker->lock);
    int answered = worker->phase == PHASE_ANSWERED && worker->job == job;
    if (answered)
        worker->phase = PHASE_IDLE;
    ReleaseSRWLockExclusive(&worker->lock);
    return answered;
}

int GiveUpDbWorkerJob(DbWorker *worker, DbJob job)
{
    AcquireSRWLockExclusive(&worker->lock);
    int out = worker->phase == PHASE_POSTED && (!job || worker->job == job);
    if (out)
        worker->phase = PHASE_ABANDONED;
    ReleaseSRWLockExclusive(&worker->lock);
    if (out)
        CloseHandle(worker->thread);
    return out;
}

void MarkDbWorkerCall(DbWorker *worker)
{
    InterlockedExchange(&worker->callStartedAt, (LONG)GetTickCount());
}

unsigned DbWorkerCallMilliseconds(DbWorker *worker)
{
    return (unsigned)(GetTickCount() - (DWORD)InterlockedCompareExchange(&worker->callStartedAt, 0, 0));
}

int WaitForDbWorker(DbWorker *worker, unsigned deadlineMilliseconds)
{
    DbWaitHook hook = waitHook;
    if (hook != nullptr)
        hook(DB_WAIT_BEGINS);
    int answered = 0;
    int giveUp = 0;
    for (;;) {
        // Answered, or already taken back by the caller from inside the hook (a late notice
        // the hook ran): either way nothing is left to wait for.
        AcquireSRWLockExclusive(&worker->lock);
        answered = worker->phase == PHASE_ANSWERED || worker->phase == PHASE_IDLE;
        ReleaseSRWLockExclusive(&worker->lock);
        if (answered)
            break;
        unsigned elapsed = DbWorkerCallMilliseconds(worker);
        if (giveUp || elapsed >= deadlineMilliseconds) {
            // An answer that came in the meantime is kept rather than thrown away.
            answered = !GiveUpDbWorkerJob(worker, nullptr);
            break;
        }
        DWORD left = deadlineMilliseconds - elapsed;
        if (hook == nullptr) {
            WaitForSingleObject(worker->answeredEvent, left);
        } else if (MsgWaitForMultipleObjects(1, &worker->answeredEvent, FALSE, left, QS_ALLINPUT) ==
                   WAIT_OBJECT_0 + 1) {
            giveUp = !hook(DB_WAIT_MESSAGES);
        }
    }
    if (hook != nullptr)
        hook(DB_WAIT_ENDS);
    return answered;
}

int RunOnDbWorker(DbWorker *worker, DbJob job, unsigned deadlineMilliseconds)
{
    if (!PostToDbWorker(worker, job, nullptr, nullptr))
        return 0;
    return WaitForDbWorker(worker, deadlineMilliseconds) && TakeDbWorkerAnswer(worker, job);
}

void SetDbWaitHook(DbWaitHook hook)
{
    waitHook = hook;
}

void EndDbWorker(DbWorker *worker)
{
    AcquireSRWLockExclusive(&worker->lock);
    worker->phase = PHASE_QUIT;
    ReleaseSRWLockExclusive(&worker->lock);
    WakeConditionVariable(&worker->posted);
    WaitForSingleObject(worker->thread, INFINITE);
    CloseHandle(worker->thread);
    FreeWorker(worker);
}
