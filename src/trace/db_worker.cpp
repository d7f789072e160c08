// One thread per logon that carries out the database client's calls, and the bounded wait of the
// window's thread for it.
//
// Who touches what, and when:
// - The job's data (the client's session: ODBC handles, the worker's copies of the areas and
//   binds) is touched by one thread at a time. The window's thread writes it before it hands a
//   call over and reads it after it has seen the call finish; the worker touches it only while
//   it runs the call. The hand-over and the answer go through the phase word, read and written
//   under the record's lock, which orders those accesses.
// - A call given up at the deadline leaves data and this record to the worker: the window's
//   thread marks the phase abandoned under the lock (so the worker's answer cannot overtake it),
//   closes only its handle on the thread and forgets both pointers. The worker
//   sees the mark when the blocked call returns, calls release(data), frees the record and ends.
//   If the program ends first, the process takes the thread and whatever it holds with it.
// - Nothing else crosses threads: the worker never sees the program state, the caller's areas
//   or any window, so the waiting window thread can paint while a call is out.
#include "db_worker.h"

#include <windows.h>

#include <cstdlib>

namespace {

// The phase of the call under way, read and written under the record's lock. The window's thread
// moves it IDLE -> CALLED (-> WAITED_ON) -> ABANDONED, or back to IDLE once it has seen
// ANSWERED; the worker moves CALLED or WAITED_ON -> ANSWERED.
const LONG PHASE_IDLE = 0;
const LONG PHASE_CALLED = 1;           // a call is out; the window's thread sleeps on answeredSoon
const LONG PHASE_WAITED_ON = 2;        // a call is out; the window's thread waits on the event
const LONG PHASE_ANSWERED = 3;
const LONG PHASE_ABANDONED = 4;
const LONG PHASE_QUIT = 5;             // the thread is asked to end

// A poll step's call answers in well under this on a local network. Until then the window's
// thread sleeps on a condition variable, the cheapest wake-up there is (and it leaves its core to
// the worker); only a call that takes longer pays for the wait that also watches for paints.
const DWORD QUICK_ANSWER_MILLISECONDS = 30;

// Waking a thread that sleeps costs more than a loopback round trip on some machines (a virtual
// processor that went idle must be woken too). So each side first watches the phase for a short
// while: the window's thread for an answer, the worker for the next call of a poll's batch, which
// comes within microseconds. Past these, both sleep as before.
const LONGLONG ANSWER_SPIN_MICROSECONDS = 30;
const LONGLONG NEXT_CALL_SPIN_MICROSECONDS = 50;

LONGLONG Microseconds(void)
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return now.QuadPart * 1000000 / frequency.QuadPart;
}

}

struct DbWorker {
    HANDLE thread;                      // the window's thread's handle; closed when it lets go
    HANDLE answered;                    // auto-reset; set only for a call in PHASE_WAITED_ON
    SRWLOCK lock;                       // guards phase, job and the two condition variables
    CONDITION_VARIABLE called;          // the worker sleeps here between calls
    CONDITION_VARIABLE answeredSoon;    // the window's thread sleeps here at first
    LONG phase;
    DbJob job;
    DbJob release;
    void *data;
};

namespace {

// Watches the phase, without the lock, until it is one of the two given or the time is spent;
// whoever goes on still takes the lock and reads the phase again.
void SpinWhilePhaseIsNot(DbWorker *worker, LONG wanted, LONG alsoWanted, LONGLONG microseconds)
{
    LONGLONG start = Microseconds();
    for (;;) {
        LONG phase = InterlockedCompareExchange(&worker->phase, 0, -1);
        if (phase == wanted || phase == alsoWanted || Microseconds() - start >= microseconds)
            return;
        YieldProcessor();
    }
}

void FreeWorker(DbWorker *worker)
{
    CloseHandle(worker->answered);
    free(worker);
}

DWORD WINAPI WorkerMain(LPVOID parameter)
{
    DbWorker *worker = (DbWorker *)parameter;
    for (;;) {
        SpinWhilePhaseIsNot(worker, PHASE_CALLED, PHASE_QUIT, NEXT_CALL_SPIN_MICROSECONDS);
        AcquireSRWLockExclusive(&worker->lock);
        while (worker->phase != PHASE_CALLED && worker->phase != PHASE_WAITED_ON && worker->phase != PHASE_QUIT)
            SleepConditionVariableSRW(&worker->called, &worker->lock, INFINITE, 0);
        LONG phase = worker->phase;
        DbJob job = worker->job;
        ReleaseSRWLockExclusive(&worker->lock);
        if (phase == PHASE_QUIT)
            return 0;
        job(worker->data);

        AcquireSRWLockExclusive(&worker->lock);
        phase = worker->phase;
        if (phase != PHASE_ABANDONED)
            worker->phase = PHASE_ANSWERED;
        ReleaseSRWLockExclusive(&worker->lock);
        if (phase == PHASE_CALLED)
            WakeConditionVariable(&worker->answeredSoon);
        else if (phase == PHASE_WAITED_ON)
            SetEvent(worker->answered);
        else {
            // Given up: the window's thread has let go of both; nobody else will free them.
            worker->release(worker->data);
            FreeWorker(worker);
            return 0;
        }
    }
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

// Waits for a call that did not answer quickly, painting meanwhile. Returns 1 when it answered,
// 0 when the deadline passed first and the call was given up.
int WaitPainting(DbWorker *worker, DWORD start, unsigned deadlineMilliseconds)
{
    for (;;) {
        DWORD elapsed = GetTickCount() - start;
        AcquireSRWLockExclusive(&worker->lock);
        LONG phase = worker->phase;
        if (phase != PHASE_ANSWERED && elapsed >= deadlineMilliseconds)
            worker->phase = PHASE_ABANDONED;
        ReleaseSRWLockExclusive(&worker->lock);
        if (phase == PHASE_ANSWERED)
            return 1;
        if (elapsed >= deadlineMilliseconds)
            return 0;
        // Reading the queue's state marks the paint requests already there as seen, so the
        // wait below wakes only for new ones; those already there are painted first.
        if (HIWORD(GetQueueStatus(QS_PAINT)) & QS_PAINT)
            PaintThreadWindows();
        if (MsgWaitForMultipleObjects(1, &worker->answered, FALSE, deadlineMilliseconds - elapsed, QS_PAINT) ==
            WAIT_OBJECT_0 + 1)
            PaintThreadWindows();
    }
}

}

DbWorker *StartDbWorker(DbJob release, void *data)
{
    DbWorker *worker = (DbWorker *)calloc(1, sizeof *worker);
    if (worker == nullptr)
        return nullptr;
    InitializeSRWLock(&worker->lock);
    InitializeConditionVariable(&worker->called);
    InitializeConditionVariable(&worker->answeredSoon);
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
    DWORD start = GetTickCount();
    AcquireSRWLockExclusive(&worker->lock);
    worker->job = job;
    worker->phase = PHASE_CALLED;
    WakeConditionVariable(&worker->called);
    ReleaseSRWLockExclusive(&worker->lock);
    SpinWhilePhaseIsNot(worker, PHASE_ANSWERED, PHASE_ANSWERED, ANSWER_SPIN_MICROSECONDS);
    AcquireSRWLockExclusive(&worker->lock);
    DWORD quick = QUICK_ANSWER_MILLISECONDS < deadlineMilliseconds ? QUICK_ANSWER_MILLISECONDS : deadlineMilliseconds;
    for (DWORD elapsed = 0; worker->phase == PHASE_CALLED && elapsed < quick; elapsed = GetTickCount() - start)
        SleepConditionVariableSRW(&worker->answeredSoon, &worker->lock, quick - elapsed, 0);
    int answered = worker->phase == PHASE_ANSWERED;
    if (!answered)
        worker->phase = PHASE_WAITED_ON;
    ReleaseSRWLockExclusive(&worker->lock);
    if (!answered) {
        answered = WaitPainting(worker, start, deadlineMilliseconds);
        if (!answered) {
            CloseHandle(worker->thread);
            return 0;
        }
    }
    AcquireSRWLockExclusive(&worker->lock);
    worker->phase = PHASE_IDLE;
    ReleaseSRWLockExclusive(&worker->lock);
    return 1;
}

void EndDbWorker(DbWorker *worker)
{
    AcquireSRWLockExclusive(&worker->lock);
    worker->phase = PHASE_QUIT;
    ReleaseSRWLockExclusive(&worker->lock);
    WakeConditionVariable(&worker->called);
    WaitForSingleObject(worker->thread, INFINITE);
    CloseHandle(worker->thread);
    FreeWorker(worker);
}
