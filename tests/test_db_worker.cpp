// The hand-over between the window's thread and a logon's thread, against the real thread code:
// jobs that answer at once, late, past the deadline or just as it passes; a given-up job's data
// released exactly once on the thread, which then ends; posted jobs and their notice; the wait's
// hook. No database: the jobs sleep in place of a server.
#include <windows.h>

#include <gtest/gtest.h>

#include "db_worker.h"
#include "process_probe.h"

namespace {

struct JobData {
    DWORD sleepMilliseconds;           // how long the job "waits on the server"
    volatile LONG runs;
    volatile LONG releases;
    volatile LONG notices;
    volatile LONG releasedAfterRun;    // 1 when release came once the job had returned
    volatile LONG busy;                // 1 while the job runs
};

void SleepingJob(void *data)
{
    JobData *job = (JobData *)data;
    InterlockedExchange(&job->busy, 1);
    Sleep(job->sleepMilliseconds);
    InterlockedIncrement(&job->runs);
    InterlockedExchange(&job->busy, 0);
}

void Release(void *data)
{
    JobData *job = (JobData *)data;
    if (InterlockedCompareExchange(&job->busy, 0, 0) == 0 && job->runs > 0)
        InterlockedExchange(&job->releasedAfterRun, 1);
    InterlockedIncrement(&job->releases);
}

void Notice(void *data)
{
    InterlockedIncrement(&((JobData *)data)->notices);
}

// Waits (without messages) until the condition holds or the time is up.
template <typename Condition> bool WaitUntil(Condition condition, DWORD milliseconds)
{
    for (DWORD start = GetTickCount(); !condition(); Sleep(5)) {
        if (GetTickCount() - start > milliseconds)
            return false;
    }
    return true;
}

}

TEST(DbWorkerHandOver, EachJobAnswersOrIsGivenUpAndAGivenUpOneIsReleasedOnceOnItsOwnThread)
{
    const unsigned deadline = 300;
    const struct {
        const char *name;
        DWORD sleep;
        int answered;               // -1: either, decided by the race at the deadline
    } cases[] = {
        {"answers at once", 0, 1},
        {"answers after 40 ms", 40, 1},
        {"answers after the deadline", deadline + 400, 0},
        {"answers just as the deadline passes", deadline, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int threadsBefore = ThreadCountOfThisProcess();
        JobData *data = new JobData();
        data->sleepMilliseconds = c.sleep;
        DbWorker *worker = StartDbWorker(Release, data);
        ASSERT_NE(worker, nullptr);
        DWORD start = GetTickCount();
        int answered = RunOnDbWorker(worker, SleepingJob, deadline);
        DWORD took = GetTickCount() - start;
        if (c.answered >= 0) {
            EXPECT_EQ(answered, c.answered);
        }
        if (answered) {
            // The data is the caller's again: the job ran once and nothing was released.
            EXPECT_EQ(data->runs, 1);
            EXPECT_LT(took, c.sleep + 200) << "the answer was not seen at once";
            // The same worker takes the next job.
            EXPECT_EQ(RunOnDbWorker(worker, SleepingJob, c.sleep + 1000), 1);
            EXPECT_EQ(data->runs, 2);
            EndDbWorker(worker);
            EXPECT_EQ(data->releases, 0);
            delete data;
        } else {
            // Given up at the deadline, not before and not long after; the thread still owns
            // the data, releases it exactly once after the job returns, and ends.
            EXPECT_GE(took, deadline - 20);
            EXPECT_LT(took, deadline + 200);
            EXPECT_TRUE(WaitUntil([data] { return data->releases > 0; }, c.sleep + 2000));
            Sleep(50);
            EXPECT_EQ(data->runs, 1);
            EXPECT_EQ(data->releases, 1);
            EXPECT_EQ(data->releasedAfterRun, 1) << "released while the job still ran";
            delete data;
        }
        EXPECT_TRUE(WaitUntil([threadsBefore] { return ThreadCountOfThisProcess() == threadsBefore; }, 2000))
            << "the worker's thread did not end: " << ThreadCountOfThisProcess() << " threads, " << threadsBefore
            << " before";
    }
}

TEST(DbWorkerHandOver, PostedJobRunsWhileTheCallerGoesOnAndSaysOnceWhenItHasAnswered)
{
    JobData data = {};
    data.sleepMilliseconds = 100;
    DbWorker *worker = StartDbWorker(Release, &data);
    ASSERT_NE(worker, nullptr);
    DWORD start = GetTickCount();
    ASSERT_EQ(PostToDbWorker(worker, SleepingJob, Notice, &data), 1);
    EXPECT_LT(GetTickCount() - start, 50u) << "posting waited for the job";
    // At most one job out: a second post is refused, and the first is not answered yet.
    EXPECT_EQ(PostToDbWorker(worker, SleepingJob, Notice, &data), 0);
    EXPECT_EQ(DbWorkerHolds(worker, SleepingJob), 1);
    EXPECT_EQ(TakeDbWorkerAnswer(worker, SleepingJob), 0);
    ASSERT_TRUE(WaitUntil([&data] { return data.notices > 0; }, 2000));
    EXPECT_EQ(data.runs, 1) << "the notice came before the job returned";
    EXPECT_EQ(DbWorkerHolds(worker, SleepingJob), 1) << "the answer is the caller's to take";
    EXPECT_EQ(TakeDbWorkerAnswer(worker, SleepingJob), 1);
    EXPECT_EQ(TakeDbWorkerAnswer(worker, SleepingJob), 0) << "an answer taken twice";
    EXPECT_EQ(DbWorkerHolds(worker, nullptr), 0);
    // Another kind of job's answer is never taken for this one's, and giving up an answered job
    // gives up nothing: the caller keeps the worker.
    ASSERT_EQ(PostToDbWorker(worker, SleepingJob, Notice, &data), 1);
    EXPECT_EQ(GiveUpDbWorkerJob(worker, Notice), 0);
    ASSERT_TRUE(WaitUntil([&data] { return data.notices > 1; }, 2000));
    EXPECT_EQ(TakeDbWorkerAnswer(worker, Notice), 0);
    EXPECT_EQ(DbWorkerHolds(worker, Notice), 0);
    EXPECT_EQ(GiveUpDbWorkerJob(worker, SleepingJob), 0);
    EXPECT_EQ(TakeDbWorkerAnswer(worker, SleepingJob), 1);
    EndDbWorker(worker);
    Sleep(50);
    EXPECT_EQ(data.notices, 2);
    EXPECT_EQ(data.runs, 2);
    EXPECT_EQ(data.releases, 0);
}

TEST(DbWorkerHandOver, GivenUpPostedJobNeverSendsItsNoticeAndIsReleasedOnce)
{
    JobData *data = new JobData();
    data->sleepMilliseconds = 300;
    int threadsBefore = ThreadCountOfThisProcess();
    DbWorker *worker = StartDbWorker(Release, data);
    ASSERT_NE(worker, nullptr);
    ASSERT_EQ(PostToDbWorker(worker, SleepingJob, Notice, data), 1);
    // GetTickCount moves in coarse steps under Wine: after a Sleep(50) it once showed 37 ms.
    Sleep(70);
    EXPECT_GE(DbWorkerCallMilliseconds(worker), 40u);
    EXPECT_EQ(GiveUpDbWorkerJob(worker, SleepingJob), 1);
    ASSERT_TRUE(WaitUntil([data] { return data->releases > 0; }, 3000));
    Sleep(50);
    EXPECT_EQ(data->notices, 0);
    EXPECT_EQ(data->releases, 1);
    EXPECT_EQ(data->releasedAfterRun, 1);
    EXPECT_TRUE(WaitUntil([threadsBefore] { return ThreadCountOfThisProcess() == threadsBefore; }, 2000));
    delete data;
}

namespace {

struct HookRecord {
    int begins, messages, ends;
    int giveUpAfter;                    // messages seen before the hook asks to give up; -1 never
};
HookRecord hookRecord;

int RecordingHook(int event)
{
    if (event == DB_WAIT_BEGINS)
        hookRecord.begins++;
    if (event == DB_WAIT_ENDS)
        hookRecord.ends++;
    if (event != DB_WAIT_MESSAGES)
        return 1;
    hookRecord.messages++;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
    return hookRecord.giveUpAfter < 0 || hookRecord.messages < hookRecord.giveUpAfter;
}

void CALLBACK PostOneMessage(HWND, UINT, UINT_PTR, DWORD)
{
    PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
}

}

TEST(DbWorkerHandOver, WaitTakesMessagesThroughTheHookAndGivesUpAtOnceWhenItAsks)
{
    const struct {
        const char *name;
        int giveUpAfter;
        int answered;
        DWORD longest;              // the wait took less than this
    } cases[] = {
        {"messages taken, job answers", -1, 1, 1500},
        {"hook asks to give up", 2, 0, 900},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        hookRecord = HookRecord();
        hookRecord.giveUpAfter = c.giveUpAfter;
        JobData *data = new JobData();
        data->sleepMilliseconds = 1000;
        DbWorker *worker = StartDbWorker(Release, data);
        ASSERT_NE(worker, nullptr);
        UINT_PTR timer = SetTimer(nullptr, 0, 100, PostOneMessage);
        SetDbWaitHook(RecordingHook);
        DWORD start = GetTickCount();
        int answered = RunOnDbWorker(worker, SleepingJob, 5000);
        DWORD took = GetTickCount() - start;
        SetDbWaitHook(nullptr);
        KillTimer(nullptr, timer);

        EXPECT_EQ(answered, c.answered);
        EXPECT_LT(took, c.longest);
        EXPECT_EQ(hookRecord.begins, 1);
        EXPECT_EQ(hookRecord.ends, 1);
        EXPECT_GE(hookRecord.messages, 2) << "messages were not taken while the job ran";
        if (answered) {
            EndDbWorker(worker);
            delete data;
        } else {
            EXPECT_TRUE(WaitUntil([data] { return data->releases > 0; }, 3000));
            Sleep(50);
            EXPECT_EQ(data->releases, 1);
            delete data;
        }
    }
}
