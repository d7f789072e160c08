// One thread per logon that carries out the database client's calls, and the bounded wait of the
// window's thread for it.
//
// Who touches what, and when:
// - The job's data (the client's session: ODBC handles, the worker's copies of the areas and
//   binds) is touched by one thread at a time. The window's thread writes it before it hands a
//   call over and reads it after it has seen the call finish; the worker touches it only while
//   it runs the call. The hand-over and the answer go through one interlocked phase word, whose
//   full barriers order those accesses.
// - A call given up at the deadline leaves data and this record to the worker: the window's
//   thread marks the phase abandoned (an interlocked exchange that the worker's own answer
//   cannot overtake), closes only its handle on the thread and forgets both pointers. The worker
//   sees the mark when the blocked call returns, calls release(data), frees the record and ends.
//   If the program ends first, the process takes the thread and whatever it holds with it.
// - Nothing else crosses threads: the worker never sees the program state, the caller's areas
//   or any window, so the waiting window thread can paint while a call is out.
#include "db_worker.h"

#include <windows.h>

#include <cstdlib>

namespace {

// The phase word. The window's thread moves it IDLE -> CALLED -> (WAITED_ON) -> ABANDONED or,
// after seeing ANSWERED, back to IDLE; the worker moves CALLED or WAITED_ON -> ANSWERED.
const LONG PHASE_IDLE = 0;
const LONG PHASE_CALLED = 1;           // a call is out; the window's thread is spinning on it
const LONG PHASE_WAITED_ON = 2;        // a call is out; the window's thread sleeps on the event
const LONG PHASE_ANSWERED = 3;
const LONG PHASE_ABANDONED = 4;
const LONG PHASE_QUIT = 5;             // the thread is asked to end

// A poll step's call answers in well under this on a local network: spinning that long spares
// every such call the cost of putting the waiting thread to sleep and waking it again.
const double SPIN_SECONDS = 0.0002;

}

struct DbWorker {
    HANDLE thread;                      // the window's thread's handle; closed when it lets go
    HANDLE answered;                    // auto-reset; set only when the window's thread sleeps
    SRWLOCK lock;                       // guards the sleep on called, nothing else
    CONDITION_VARIABLE called;
    volatile LONG phase;
    DbJob job;
    DbJob release;
    void *data;
};

namespace {

void FreeWorker(DbWorker *worker)
{
    CloseHandle(worker->answered);
    free(worker);
}

DWORD WINAPI WorkerMain(LPVOID parameter)
{
    DbWorker *worker = (DbWorker *)parameter;
    for (;;) {
        // The phase is read once per look: read twice, it could pass from ANSWERED to IDLE
        // between the reads and look like a new call.
        LONG phase;
        AcquireSRWLockExclusive(&worker->lock);
        while ((phase = worker->phase) != PHASE_CALLED && phase != PHASE_WAITED_ON && phase != PHASE_QUIT)
            SleepConditionVariableSRW(&worker->called, &worker->lock, INFINITE, 0);
        ReleaseSRWLockExclusive(&worker->lock);
        if (phase == PHASE_QUIT)
            return 0;
        worker->job(worker->data);
        // Answer: from CALLED quietly, from WAITED_ON with the event; an abandoned call is ours.
        LONG seen = InterlockedCompareExchange(&worker->phase, PHASE_ANSWERED, PHASE_CALLED);
        if (seen == PHASE_WAITED_ON)
            seen = InterlockedCompareExchange(&worker->phase, PHASE_ANSWERED, PHASE_WAITED_ON);
        if (seen == PHASE_WAITED_ON)
            SetEvent(worker->answered);
        else if (seen == PHASE_ABANDONED) {
            worker->release(worker->data);
            FreeWorker(worker);
            return 0;
        }
    }
}

void Hand(DbWorker *worker, LONG phase)
{
    AcquireSRWLockExclusive(&worker->lock);
    InterlockedExchange(&worker->phase, phase);
    ReleaseSRWLockExclusive(&worker->lock);
    WakeConditionVariable(&worker->called);
}

double Now(void)
{
    static LARGE_INTEGER frequency = {};
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (double)now.QuadPart / (double)frequency.QuadPart;
}

BOOL CALLBACK PaintThreadWindow(HWND window, LPARAM)
{
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    return TRUE;
}

// Paints what waits to be painted on this thread's windows. Only WM_PAINT and its companions are
// sent, straight to the window procedures: no message leaves the queue, so input, commands and
// timer ticks stay queued for later and nothing can start another database call meanwhile.
void PaintThreadWindows(void)
{
    EnumThreadWindows(GetCurrentThreadId(), PaintThreadWindow, 0);
}

}

DbWorker *StartDbWorker(DbJob release, void *data)
{
    DbWorker *worker = (DbWorker *)calloc(1, sizeof *worker);
    if (worker == nullptr)
        return nullptr;
    InitializeSRWLock(&worker->lock);
    InitializeConditionVariable(&worker->called);
    worker->release = release;
    worker->data = data;
    worker->answered = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (worker->answered != nullptr)
        worker->thread = CreateThread(nullptr, 0, WorkerMain, worker, 0, nullptr);
    if (worker->thread == nullptr) {
        if (worker->answered != nullptr)
            CloseHandle(worker->answered);
        free(worker);
        return nullptr;
    }
    return worker;
}

int RunOnDbWorker(DbWorker *worker, DbJob job, unsigned deadlineMilliseconds)
{
    worker->job = job;
    Hand(worker, PHASE_CALLED);

    double spinEnd = Now() + SPIN_SECONDS;
    while (worker->phase == PHASE_CALLED && Now() < spinEnd)
        YieldProcessor();
    if (InterlockedCompareExchange(&worker->phase, PHASE_WAITED_ON, PHASE_CALLED) == PHASE_CALLED) {
        DWORD start = GetTickCount();
        for (;;) {
            DWORD elapsed = GetTickCount() - start;
            if (worker->phase == PHASE_ANSWERED)
                break;
            if (elapsed >= deadlineMilliseconds) {
                if (InterlockedCompareExchange(&worker->phase, PHASE_ABANDONED, PHASE_WAITED_ON) != PHASE_WAITED_ON)
                    break;      // answered in the very last moment
                CloseHandle(worker->thread);
                return 0;
            }
            // Reading the queue's state marks the paint requests already there as seen, so the
            // wait below wakes only for new ones; those already there are painted first.
            if (HIWORD(GetQueueStatus(QS_PAINT)) & QS_PAINT)
                PaintThreadWindows();
            if (MsgWaitForMultipleObjects(1, &worker->answered, FALSE, deadlineMilliseconds - elapsed, QS_PAINT) ==
                WAIT_OBJECT_0 + 1)
                PaintThreadWindows();
        }
    }
    InterlockedExchange(&worker->phase, PHASE_IDLE);
    return 1;
}

void EndDbWorker(DbWorker *worker)
{
    Hand(worker, PHASE_QUIT);
    WaitForSingleObject(worker->thread, INFINITE);
    CloseHandle(worker->thread);
    FreeWorker(worker);
}
