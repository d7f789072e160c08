// The server package vantrel on the real PostgreSQL + orafce, seen from senders and viewers in
// sessions of their own: full pipes, viewers that come and go or share a pipe, pipes nobody reads,
// and other databases of the cluster.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "test_db.h"
#include "test_env.h"

namespace {

std::string Upper(std::string text)
{
    for (char &c : text)
        c = (char)toupper((unsigned char)c);
    return text;
}

double SecondsSince(LARGE_INTEGER start)
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (double)(now.QuadPart - start.QuadPart) / (double)frequency.QuadPart;
}

LARGE_INTEGER Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

std::string Numbered(int i)
{
    return "message " + std::to_string(i) + " " + std::string(80, 'n');
}

// Every line waiting on the pipe, read by a session that stays a reader while it drains.
std::vector<std::string> Drain(TestDbSession &viewer, const std::string &pipe)
{
    std::vector<std::string> lines;
    std::string line;
    while (lines.size() < 5000 && (line = viewer.SelectText("SELECT vantrel.get(?)", {pipe})) != "<null>")
        lines.push_back(line);
    return lines;
}

// A viewer polling a pipe on a thread of its own, as Vantrel does: every period it takes what
// waits (all of it, or one message when slow), until stopped. Stopping ends the polls but keeps
// the session logged on, like a Vantrel whose Spy is off.
class PollingViewer {
public:
    PollingViewer(const std::string &pipe, DWORD period, bool slow = false)
        : pipe_(pipe), period_(period), slow_(slow)
    {
        InitializeCriticalSection(&lock_);
        stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    ~PollingViewer()
    {
        Stop();
        DeleteCriticalSection(&lock_);
    }
    // Ends the polls and returns at once after the last one has answered.
    void Stop()
    {
        if (thread_ == nullptr)
            return;
        SetEvent(stop_);
        WaitForSingleObject(thread_, 30000);
        CloseHandle(thread_);
        CloseHandle(stop_);
        thread_ = nullptr;
    }
    std::vector<std::string> Lines()
    {
        EnterCriticalSection(&lock_);
        std::vector<std::string> copy = lines_;
        LeaveCriticalSection(&lock_);
        return copy;
    }
    // When the last poll answered.
    LARGE_INTEGER LastPoll()
    {
        EnterCriticalSection(&lock_);
        LARGE_INTEGER last = lastPoll_;
        LeaveCriticalSection(&lock_);
        return last;
    }

private:
    static DWORD WINAPI Run(LPVOID parameter)
    {
        PollingViewer *self = (PollingViewer *)parameter;
        TestDbSession session;
        do {
            std::string line;
            int taken = 0;
            while ((line = session.SelectText("SELECT vantrel.get(?)", {self->pipe_})) != "<null>" && taken < 1000) {
                EnterCriticalSection(&self->lock_);
                self->lines_.push_back(line);
                LeaveCriticalSection(&self->lock_);
                taken++;
                if (self->slow_)
                    break;
            }
            EnterCriticalSection(&self->lock_);
            self->lastPoll_ = Now();
            LeaveCriticalSection(&self->lock_);
        } while (WaitForSingleObject(self->stop_, self->period_) == WAIT_TIMEOUT);
        // The session stays logged on until the test has looked at what a stopped viewer does.
        WaitForSingleObject(self->stop_, INFINITE);
        return 0;
    }

    std::string pipe_;
    DWORD period_;
    bool slow_;
    CRITICAL_SECTION lock_;
    HANDLE stop_ = nullptr;
    HANDLE thread_ = nullptr;
    std::vector<std::string> lines_;
    LARGE_INTEGER lastPoll_ = {};
};

// Fills a pipe nobody reads with numbered messages, each from the given first number.
bool FillUnread(TestDbSession &sender, const std::string &pipe, int first, int count)
{
    return sender.SelectText("SELECT count(*) FILTER (WHERE vantrel.put(?, 'message ' || i || ' ' || repeat('n', 80))) "
                             "FROM generate_series(?::int, ?::int) AS i",
                             {pipe, std::to_string(first), std::to_string(first + count - 1)}) == std::to_string(count);
}

TEST(ServerPackage, APipeNobodyReadsKeepsItsNewestMessagesAndCountsTheRestAfterTheSenderEnded)
{
    // A viewer that comes after the senders have gone is told how many older messages are gone,
    // then receives the newest in order. Nobody reading at all, and a viewer too slow for a sender
    // that does not wait (timeout 0), lose the oldest and say so in their own words (a slow viewer
    // polling late under load may count as gone for a moment, so there either may appear).
    struct Case {
        const char *what;
        bool slowViewer;
        const char *words;
    } cases[] = {
        {"nobody reading", false, "while nobody was reading pipe "},
        {"a reader too slow", true, "to make room in a full pipe "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string pipe = UniquePipeName("keep");
        const int count = 400;
        std::vector<std::string> early;
        {
            std::unique_ptr<PollingViewer> slow(c.slowViewer ? new PollingViewer(pipe, 300, true) : nullptr);
            {
                TestDbSession sender;
                if (slow != nullptr) {
                    ASSERT_TRUE(sender.WaitForReader(pipe, 5000)) << sender.LastError();
                }
                ASSERT_EQ(sender.SelectText("SELECT count(*) FILTER (WHERE vantrel.put(?, 'message ' || i || ' ' || "
                                            "repeat('n', 80), 0)) FROM generate_series(1, ?::int) AS i",
                                            {pipe, std::to_string(count)}),
                          std::to_string(count));
            }
            if (slow != nullptr) {
                slow->Stop();
                early = slow->Lines();
            }
        }
        TestDbSession viewer;
        std::vector<std::string> lines = Drain(viewer, pipe);
        lines.insert(lines.begin(), early.begin(), early.end());
        // Every message is either received, in order, or counted.
        long long counted = 0;
        int next = 0, inTheseWords = 0;
        for (const std::string &line : lines) {
            if (line.rfind("vantrel: ", 0) == 0) {
                size_t words = line.find(" older messages were discarded ");
                ASSERT_NE(words, std::string::npos) << line;
                inTheseWords += line.substr(line.size() - pipe.size() - strlen(c.words)) == c.words + Upper(pipe);
                counted += atoll(line.c_str() + 9);
                continue;
            }
            int number = atoi(line.c_str() + 8);
            ASSERT_EQ(line, Numbered(number));
            ASSERT_GT(number, next) << "out of order";
            next = number;
        }
        EXPECT_EQ(next, count) << "the newest message is missing";
        size_t received = lines.size() - (size_t)std::count_if(lines.begin(), lines.end(), [](const std::string &l) {
                              return l.rfind("vantrel: ", 0) == 0;
                          });
        EXPECT_EQ(counted + (long long)received, count);
        EXPECT_GE(inTheseWords, 1) << "no count line in the words of this case";
        if (!c.slowViewer) {
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[0].rfind("vantrel: ", 0), 0u) << "the count does not come first: " << lines[0];
            EXPECT_GE(received, 10u) << "too few of the newest were kept";
        }
        // Read to the end, the pipe and the one its count travelled in hold none of orafce's 30 names.
        EXPECT_EQ(viewer.SelectText("SELECT count(*) FROM dbms_pipe.db_pipes WHERE name LIKE ? || '@%'", {Upper(pipe)}), "0")
            << viewer.SelectText("SELECT string_agg(name || ' ' || items, ', ') FROM dbms_pipe.db_pipes");
    }
}

TEST(ServerPackage, ConcurrentSendersOnAFullPipeNobodyReadsNeverWait)
{
    // Eight sessions put at once to a full pipe that nobody reads: a probe that took the reader's
    // lock mode would make them see each other as readers and wait their 3 seconds.
    // Each puts enough that the pipe fills many times over and the senders meet one another
    // making room and counting (a count taken into a session and lost there showed in most runs
    // with 100 puts each, seldom with 25).
    constexpr int puts = 100;
    std::string pipe = UniquePipeName("crowd");
    TestDbSession first;
    ASSERT_TRUE(FillUnread(first, pipe, 1, 100));
    struct Sender {
        std::string pipe;
        int index;
        double longest;
        int sent;
        static DWORD WINAPI Run(LPVOID parameter)
        {
            Sender *self = (Sender *)parameter;
            TestDbSession session;
            for (int i = 0; i < puts; i++) {
                LARGE_INTEGER start = Now();
                std::string message = "sender " + std::to_string(self->index) + " put " + std::to_string(i);
                self->sent += session.SelectText("SELECT vantrel.put(?, ?)", {self->pipe, message}) == "1";
                double took = SecondsSince(start);
                if (took > self->longest)
                    self->longest = took;
            }
            return 0;
        }
    };
    std::vector<Sender> senders(8);
    std::vector<HANDLE> threads;
    for (int i = 0; i < 8; i++) {
        senders[i] = {pipe, i, 0.0, 0};
        threads.push_back(CreateThread(nullptr, 0, Sender::Run, &senders[i], 0, nullptr));
    }
    ASSERT_EQ(WaitForMultipleObjects(8, threads.data(), TRUE, 60000), WAIT_OBJECT_0);
    for (HANDLE thread : threads)
        CloseHandle(thread);
    for (const Sender &s : senders) {
        EXPECT_LT(s.longest, 1.0) << "sender " << s.index << " waited";
        EXPECT_EQ(s.sent, puts) << "sender " << s.index;
    }
    // The viewer gets each sender's messages in order, the newest of them last, and an exact
    // account of the rest. (Those of a sender that finished early may all have given way.)
    TestDbSession viewer;
    std::vector<std::string> lines = Drain(viewer, pipe);
    long long counted = 0, received = 0;
    std::vector<int> last(8, -1);
    for (const std::string &line : lines) {
        if (line.rfind("vantrel: ", 0) == 0) {
            counted += atoll(line.c_str() + 9);
            continue;
        }
        received++;
        if (line.rfind("sender ", 0) == 0) {
            int sender = atoi(line.c_str() + 7), put = atoi(line.c_str() + line.rfind(' ') + 1);
            EXPECT_GT(put, last[sender]) << line << " out of order";
            last[sender] = put;
        }
    }
    EXPECT_EQ(counted + received, 100 + 8 * puts);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().substr(lines.back().size() - 7), " put " + std::to_string(puts - 1)) << lines.back();
}

TEST(ServerPackage, ASenderWhoseFullPipeAnotherIsMakingRoomInDropsTheOldestAtOnce)
{
    // Another session holds the lock under which a sender makes room in a pipe (as one that is
    // slow to finish would): a sender to the full pipe nobody reads must neither wait for it nor
    // lose its own message, and what it drops is counted exactly.
    std::string pipe = UniquePipeName("busy");
    TestDbSession first, holder, sender;
    ASSERT_TRUE(FillUnread(first, pipe, 1, 100));
    ASSERT_TRUE(holder.Exec("SELECT pg_advisory_lock(hashtext(vantrel.pipe_name(?)), -1)", {pipe})) << holder.LastError();
    // More than the pipe holds (about 53 of these), so that it is full again under the lock.
    for (int i = 101; i <= 160; i++) {
        LARGE_INTEGER start = Now();
        EXPECT_EQ(sender.SelectText("SELECT vantrel.put(?, ?)", {pipe, Numbered(i)}), "1") << i;
        EXPECT_LT(SecondsSince(start), 0.1) << "put " << i << " waited";
    }
    ASSERT_EQ(holder.SelectText("SELECT pg_advisory_unlock(hashtext(vantrel.pipe_name(?)), -1)", {pipe}), "1");
    TestDbSession viewer;
    std::vector<std::string> lines = Drain(viewer, pipe);
    long long counted = 0, received = 0;
    int next = 0;
    for (const std::string &line : lines) {
        if (line.rfind("vantrel: ", 0) == 0) {
            counted += atoll(line.c_str() + 9);
            continue;
        }
        received++;
        int number = atoi(line.c_str() + 8);
        ASSERT_EQ(line, Numbered(number));
        ASSERT_GT(number, next) << "out of order";
        next = number;
    }
    EXPECT_EQ(next, 160);
    EXPECT_EQ(counted + received, 160);
}

TEST(ServerPackage, AViewerThatStopsPollingHoldsUpNoSenderAfterAboutItsPeriod)
{
    // Logged on but no longer spying: senders stop waiting for it within its poll period and a
    // quarter (at most 250 ms more); a full pipe then keeps its newest messages at once.
    for (DWORD period : {200u, 1000u}) {
        SCOPED_TRACE("poll period " + std::to_string(period) + " ms");
        std::string pipe = UniquePipeName("stopped");
        TestDbSession sender;
        PollingViewer viewer(pipe, period, true);
        ASSERT_TRUE(sender.WaitForReader(pipe, 5000)) << sender.LastError();
        // While it polls, a sender of long messages waits for it to take one.
        double longest = 0;
        for (int i = 0; i < 6; i++) {
            LARGE_INTEGER start = Now();
            ASSERT_EQ(sender.SelectText("SELECT vantrel.put(?, ?, 5)", {pipe, std::string(1990, 'a' + i)}), "1");
            longest = std::max(longest, SecondsSince(start));
        }
        EXPECT_GT(longest, period / 4000.0) << "nobody waited for the viewer";
        Sleep(3 * period);   // its period learnt from a few polls
        viewer.Stop();
        LARGE_INTEGER last = viewer.LastPoll();
        while (sender.SelectText("SELECT vantrel.has_reader(?)", {pipe}) == "1" && SecondsSince(last) < 10)
            Sleep(5);
        double gone = SecondsSince(last);
        printf("[ figure ] a reader polling every %lu ms no longer counts %.2f s after its last poll\n",
               (unsigned long)period, gone);
        EXPECT_LE(gone, period * 1.25 / 1000 + 0.25 + 0.1) << "still a reader after its last poll";
        LARGE_INTEGER start = Now();
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(sender.SelectText("SELECT vantrel.put(?, ?, 5)", {pipe, std::string(1990, 'z')}), "1");
        EXPECT_LT(SecondsSince(start), 1.0) << "a sender waited for a viewer that stopped";
        TestDbSession drain;
        Drain(drain, pipe);
    }
}

TEST(ServerPackage, TwoViewersOfOnePipeAreEachToldThatTheyShareIt)
{
    std::string pipe = UniquePipeName("shared");
    const std::string told = "vantrel: another session also reads pipe " + Upper(pipe) +
                             "; each message reaches only one of them";
    // Told once the other has gone on reading for 2 s: a session that drained the pipe once is
    // no second viewer.
    TestDbSession a, b;
    int toldA = 0, toldB = 0;
    for (int i = 0; i < 120 && (toldA == 0 || toldB == 0); i++) {
        std::string lineA = a.SelectText("SELECT vantrel.get(?)", {pipe});
        std::string lineB = b.SelectText("SELECT vantrel.get(?)", {pipe});
        ASSERT_TRUE(lineA == "<null>" || lineA == told) << lineA;
        ASSERT_TRUE(lineB == "<null>" || lineB == told) << lineB;
        toldA += lineA == told;
        toldB += lineB == told;
        Sleep(50);
    }
    EXPECT_EQ(toldA, 1);
    EXPECT_EQ(toldB, 1);
    // Told once: polling on together tells nothing more, and messages still arrive.
    TestDbSession sender;
    ASSERT_TRUE(sender.SendTrace(pipe, "one")) << sender.LastError();
    ASSERT_TRUE(sender.SendTrace(pipe, "two")) << sender.LastError();
    std::vector<std::string> got;
    for (int i = 0; i < 20; i++) {
        for (TestDbSession *viewer : {&a, &b}) {
            std::string line = viewer->SelectText("SELECT vantrel.get(?)", {pipe});
            if (line != "<null>")
                got.push_back(line);
        }
        Sleep(50);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two"}));
}

TEST(ServerPackage, ATracePutInAnotherDatabaseReachesOnlyThatDatabasesViewer)
{
    // orafce's pipes belong to the cluster; the package gives each database its own.
    std::string pipe = UniquePipeName("elsewhere");
    TestDbSession here, there(false, TestEnv("VANTREL_WIN1251_DSN"));
    ASSERT_TRUE(there.Connected());
    ASSERT_TRUE(there.SendTrace(pipe, "put in the other database")) << there.LastError();
    ASSERT_TRUE(here.SendTrace(pipe, "put here")) << here.LastError();
    EXPECT_EQ(here.SelectText("SELECT vantrel.get(?)", {pipe}), "put here");
    EXPECT_EQ(here.SelectText("SELECT vantrel.get(?)", {pipe}), "<null>");
    EXPECT_EQ(there.SelectText("SELECT vantrel.get(?)", {pipe}), "put in the other database");
    EXPECT_EQ(there.SelectText("SELECT vantrel.get(?)", {pipe}), "<null>");
}

TEST(ServerPackage, PipesNobodyReadsGiveWayToAWatchedPipe)
{
    // Pipes of this database that nobody reads hold orafce's 30 names, or its whole shared memory;
    // a put to the pipe a viewer watches still goes, without waiting its timeout.
    struct Case {
        const char *what;
        int pipes;      // unread pipes
        int messages;   // in each
    } cases[] = {{"all 30 names", 30, 1}, {"all the shared memory", 2, 40}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestDbSession admin(true), sender, filler;
        ASSERT_TRUE(admin.Exec("SELECT dbms_pipe.remove_pipe(name) FROM dbms_pipe.db_pipes"));
        std::string prefix = UniquePipeName("unread");
        for (int i = 0; i < c.pipes; i++)
            ASSERT_TRUE(FillUnread(filler, prefix + "_" + std::to_string(i), 1, c.messages));
        if (c.pipes == 30) {
            ASSERT_EQ(admin.SelectText("SELECT count(*) FROM dbms_pipe.db_pipes"), "30");
        }
        std::string pipe = UniquePipeName("watched");
        PollingViewer viewer(pipe, 100);
        ASSERT_TRUE(sender.WaitForReader(pipe, 5000)) << sender.LastError();
        LARGE_INTEGER start = Now();
        EXPECT_EQ(sender.SelectText("SELECT vantrel.put(?, 'through', 3)", {pipe}), "1");
        EXPECT_LT(SecondsSince(start), 1.0);
        for (int i = 0; i < 100 && viewer.Lines().empty(); i++)
            Sleep(20);
        EXPECT_EQ(viewer.Lines(), (std::vector<std::string>{"through"}));
        viewer.Stop();
        EXPECT_TRUE(admin.Exec("SELECT dbms_pipe.remove_pipe(name) FROM dbms_pipe.db_pipes"));
    }
}

}
