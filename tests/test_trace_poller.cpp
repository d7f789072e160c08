// The trace poller against the private PostgreSQL through ODBC, with a real trace list, real
// spool files and real message boxes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "box_answerer.h"
#include "file_probe.h"
#include "host_server.h"
#include "logon.h"
#include "main_window.h"
#include "program_state.h"
#include "program_window.h"
#include "replaced_get.h"
#include "resource.h"
#include "test_db.h"
#include "test_env.h"
#include "test_window.h"
#include "trace_poller.h"
#include "trace_sender.h"

namespace {

// The stand-in owner hands each poll timer tick to the real window procedure, and records the
// commands sent to it. Paints are counted so a test can see the repaints the poller asks for.
struct OwnerRecord {
    WNDPROC previous = nullptr;
    std::vector<WORD> commands;     // low words of WM_COMMAND received
    LRESULT connectResult = 0;      // what the Connect command answers
    int paints = 0;
    int erases = 0;
    int ticks = 0;                  // poll timer ticks delivered
    bool ignoreTicks = false;       // the test runs poll steps itself
};
OwnerRecord owner;

LRESULT CALLBACK OwnerStandInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (wParam == TRACE_TIMER_ID) {
            owner.ticks++;
            if (owner.ignoreTicks)
                return 0;
            return MainWndProc(window, message, wParam, lParam);
        }
        break;
    case WM_COMMAND:
        owner.commands.push_back(LOWORD(wParam));
        return LOWORD(wParam) == IDM_CONNECT ? owner.connectResult : 0;
    case WM_PAINT:
        owner.paints++;
        break;
    case WM_ERASEBKGND:
        owner.erases++;
        break;
    }
    return CallWindowProcA(owner.previous, window, message, wParam, lParam);
}

void AddLines(const std::vector<std::string> &lines)
{
    for (const std::string &line : lines)
        SendMessageA(programState.listBox, LB_ADDSTRING, 0, (LPARAM)line.c_str());
}

// Runs poll steps until the list holds count lines or 10 s pass. One answer brings only what a
// batch holds; tests that are about what arrives, not about one tick, poll until it has.
void PollUntilListHolds(size_t count)
{
    DWORD start = GetTickCount();
    while ((size_t)SendMessageA(programState.listBox, LB_GETCOUNT, 0, 0) < count && GetTickCount() - start < 10000)
        if (PollAndTakeBatch() != 1)
            return;
}

// True when the poll timer was still set; kills it as a side effect.
bool PollTimerWasSet(void)
{
    return KillTimer(programState.mainWindow, TRACE_TIMER_ID) != FALSE;
}

class TracePoller : public ::testing::Test {
protected:
    void SetUp() override { Start(false); }

    void Start(bool visible)
    {
        CreateTestWindows(visible);
        owner = OwnerRecord();
        owner.previous = (WNDPROC)SetWindowLongPtrA(programState.mainWindow, GWLP_WNDPROC, (LONG_PTR)OwnerStandInProc);
        ASSERT_TRUE(sender.Connected()) << sender.LastError();
        pipe = UniquePipeName("POLLER");
        ASSERT_NO_FATAL_FAILURE(LogOnTestWindows(pipe));
    }

    void TearDown() override
    {
        if (programState.spying == 1)
            programState.spying = SetSpying(0);
        if (programState.activeSpoolFile != HFILE_ERROR)
            _lclose(programState.activeSpoolFile);
        programState.activeSpoolFile = HFILE_ERROR;
        DestroyTestWindows();
        if (!spoolPath.empty())
            DeleteFileA(spoolPath.c_str());
    }

    // Starts spying the way the Spying command does, with a period long enough that no tick
    // arrives unless the test pumps for it.
    void StartSpying(UINT interval = 60000)
    {
        programState.timerInterval = interval;
        programState.spying = SetSpying(1);
        ASSERT_EQ(programState.spying, 1);
        ASSERT_EQ(answerer.Seen().size(), 0u) << answerer.Seen()[0].text;
    }

    void Send(const std::string &message) { ASSERT_TRUE(sender.SendTrace(pipe, message)) << sender.LastError(); }

    void SpoolToNewFile(const char *name)
    {
        spoolPath = TempFilePath(name, ".txt");
        programState.activeSpoolFile = _lcreat(spoolPath.c_str(), 0);
        ASSERT_NE(programState.activeSpoolFile, HFILE_ERROR);
    }

    // Closes the spool file so its bytes can be read as another program would.
    std::string SpooledBytes(void)
    {
        if (programState.activeSpoolFile != HFILE_ERROR)
            _lclose(programState.activeSpoolFile);
        programState.activeSpoolFile = HFILE_ERROR;
        return FileBytes(spoolPath);
    }

    BoxAnswerer answerer;
    TestDbSession sender;
    std::string pipe;
    std::string spoolPath;
};

}

TEST_F(TracePoller, MessageBecomesLastLineAndIsSpooledWithCrLf)
{
    // Enough earlier lines that the list has to scroll to show the new one.
    std::vector<std::string> earlier;
    for (int i = 0; i < 80; i++)
        earlier.push_back("earlier line " + std::to_string(i));
    AddLines(earlier);
    // The user is at the last line, so the list follows the new ones.
    SendMessageA(programState.listBox, LB_SETCARETINDEX, 79, 0);
    SpoolToNewFile("poller_spool");
    StartSpying();
    EXPECT_EQ(WindowTitle(programState.mainWindow), "Vantrel *");
    EXPECT_EQ(programState.indicatorState, INDICATOR_WAITING);

    const std::string first = "first message: 'quoted', \"double\", tab\there";
    const std::string second = "second message ;-- not SQL";
    Send(first);
    Send(second);

    EXPECT_EQ(PollAndTakeBatch(), 1);
    EXPECT_EQ(programState.indicatorState, INDICATOR_RECEIVED);
    EXPECT_EQ(PollAndTakeBatch(), 1);

    std::vector<std::string> lines = TraceListLines();
    ASSERT_EQ(lines.size(), 82u);
    EXPECT_EQ(lines[80], first);
    EXPECT_EQ(lines[81], second);
    EXPECT_EQ((int)SendMessageA(programState.listBox, LB_GETCARETINDEX, 0, 0), 81);
    EXPECT_GT((int)SendMessageA(programState.listBox, LB_GETTOPINDEX, 0, 0), 0) << "the list did not scroll";

    // Empty pipe: nothing more is written anywhere.
    EXPECT_EQ(PollAndTakeBatch(), 1);
    EXPECT_EQ(TraceListLines().size(), 82u);
    EXPECT_EQ(SpooledBytes(), first + "\r\n" + second + "\r\n");
    EXPECT_EQ(answerer.Seen().size(), 0u);
    EXPECT_EQ(programState.spying, 1);
}

TEST_F(TracePoller, RealTimerDrainsMessagesWhileSpying)
{
    // The Spying command starts the poll; the timer then delivers the messages in order.
    programState.timerInterval = 20;
    SpyingCommand();
    ASSERT_EQ(programState.spying, 1);
    ASSERT_NE(programState.timerId, 0u);
    for (int i = 0; i < 5; i++)
        Send("tick message " + std::to_string(i));
    ASSERT_TRUE(PumpUntil([] { return TraceListLines().size() == 5; }, 5000)) << TraceListLines().size();
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(TraceListLines()[i], "tick message " + std::to_string(i));

    // Spying again stops it: title, indicator and timer go back to off.
    SpyingCommand();
    EXPECT_EQ(programState.spying, 0);
    EXPECT_EQ(programState.indicatorState, INDICATOR_OFF);
    EXPECT_EQ(WindowTitle(programState.mainWindow), "Vantrel");
    EXPECT_FALSE(PollTimerWasSet());
    EXPECT_EQ(answerer.Seen().size(), 0u);
}

TEST_F(TracePoller, NullAndEmptyResultsAddNothingAndTurnGreenToYellow)
{
    // The installed package answers an empty message with one space, so that it shows as a line;
    // a server function may still answer an empty text, and the program must take it for none.
    ReplacedGetFunction replaced("SELECT CASE WHEN m = ' ' THEN '' ELSE m END FROM vantrel.get_installed(p_nam) AS m");
    ASSERT_TRUE(replaced.Replaced()) << replaced.Error();
    std::string probe = UniquePipeName("POLLER_PROBE");
    ASSERT_TRUE(sender.SendTrace(probe, ""));
    ASSERT_EQ(sender.SelectText("SELECT coalesce(vantrel.get(?), '<null>')", {probe}), "");

    struct Case {
        const char *name;
        bool sendEmpty;
    } cases[] = {{"NULL result", false}, {"empty result", true}};
    SpoolToNewFile("poller_empty");
    StartSpying();
    std::string expectedSpool;
    size_t expectedLines = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Send(std::string("before ") + c.name);
        ASSERT_EQ(PollAndTakeBatch(), 1);
        expectedSpool += std::string("before ") + c.name + "\r\n";
        expectedLines++;
        ASSERT_EQ(programState.indicatorState, INDICATOR_RECEIVED);

        if (c.sendEmpty)
            Send("");
        EXPECT_EQ(PollAndTakeBatch(), 1);
        EXPECT_EQ(programState.indicatorState, INDICATOR_WAITING);
        EXPECT_EQ(TraceListLines().size(), expectedLines);
        // It stays yellow.
        EXPECT_EQ(PollAndTakeBatch(), 1);
        EXPECT_EQ(programState.indicatorState, INDICATOR_WAITING);
        EXPECT_EQ(TraceListLines().size(), expectedLines);
    }
    EXPECT_EQ(SpooledBytes(), expectedSpool);
    EXPECT_EQ(answerer.Seen().size(), 0u);
}

TEST_F(TracePoller, TwoThousandCharacterMessageArrivesWhole)
{
    std::string message;
    for (int i = 0; i < 2000; i++)
        message += (char)('A' + (i * 7) % 26);
    message[0] = '<';
    message[1999] = '>';
    SpoolToNewFile("poller_long");
    StartSpying();
    Send(message);
    ASSERT_EQ(PollAndTakeBatch(), 1);

    std::vector<std::string> lines = TraceListLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 2000u);
    EXPECT_EQ(lines[0], message);
    EXPECT_EQ(SpooledBytes(), message + "\r\n");
}

namespace {

// The real list box never refuses a line here (it took a million lines under Wine in a probe),
// so a subclass of the real list answers the first refusals itself.
struct ListRefusal {
    WNDPROC previous = nullptr;
    LRESULT answer = LB_ERRSPACE;
    int refusalsLeft = 0;
    int addCalls = 0;
};
ListRefusal refusal;

LRESULT CALLBACK RefusingListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == LB_ADDSTRING) {
        refusal.addCalls++;
        if (refusal.refusalsLeft > 0) {
            refusal.refusalsLeft--;
            return refusal.answer;
        }
    }
    return CallWindowProcA(refusal.previous, window, message, wParam, lParam);
}

}

TEST_F(TracePoller, RefusedLineDropsOldestLineAndIsTriedOnceMore)
{
    struct Case {
        const char *name;
        LRESULT answer;
        int refusals;
        std::vector<std::string> expected;
        int caret;                  // a refused line is not followed: the caret stays on "old 2"
    } cases[] = {
        {"out of space once", LB_ERRSPACE, 1, {"old 1", "old 2", "new"}, 2},
        {"error once", LB_ERR, 1, {"old 1", "old 2", "new"}, 2},
        {"refused twice: no second retry", LB_ERRSPACE, 2, {"old 1", "old 2"}, 1},
    };
    StartSpying();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SendMessageA(programState.listBox, LB_RESETCONTENT, 0, 0);
        AddLines({"old 0", "old 1", "old 2"});
        SendMessageA(programState.listBox, LB_SETCARETINDEX, 2, 0);
        SpoolToNewFile("poller_refused");
        refusal = ListRefusal();
        refusal.answer = c.answer;
        refusal.refusalsLeft = c.refusals;
        refusal.previous = (WNDPROC)SetWindowLongPtrA(programState.listBox, GWLP_WNDPROC, (LONG_PTR)RefusingListProc);

        Send("new");
        EXPECT_EQ(PollAndTakeBatch(), 1);
        SetWindowLongPtrA(programState.listBox, GWLP_WNDPROC, (LONG_PTR)refusal.previous);

        EXPECT_EQ(refusal.addCalls, 2);
        EXPECT_EQ(TraceListLines(), c.expected);
        EXPECT_EQ((int)SendMessageA(programState.listBox, LB_GETCARETINDEX, 0, 0), c.caret);
        EXPECT_EQ(programState.indicatorState, INDICATOR_RECEIVED);
        // The spool file is the complete record, refused or not.
        EXPECT_EQ(SpooledBytes(), "new\r\n");
        EXPECT_EQ(answerer.Seen().size(), 0u);
    }
}

TEST_F(TracePoller, SpoolWriteFailureClosesFileWarnsOnceAndPollingGoesOn)
{
    // A real device that is always full: _lcreat succeeds and every _lwrite fails.
    programState.activeSpoolFile = _lcreat("Z:\\dev\\full", 0);
    ASSERT_NE(programState.activeSpoolFile, HFILE_ERROR);
    StartSpying();
    Send("lost on disk, kept in list");
    Send("after the failure");
    answerer.Answer(IDOK);

    EXPECT_EQ(PollAndTakeBatch(), 1);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].caption, "Error");
    EXPECT_EQ(answerer.Seen()[0].text, "Error writing to spool file");
    EXPECT_EQ(answerer.Seen()[0].icon, "warning");
    EXPECT_EQ(answerer.Seen()[0].owner, programState.mainWindow);
    EXPECT_EQ(programState.activeSpoolFile, HFILE_ERROR);

    EXPECT_EQ(PollAndTakeBatch(), 1);
    EXPECT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(TraceListLines(), (std::vector<std::string>{"lost on disk, kept in list", "after the failure"}));
    EXPECT_EQ(programState.spying, 1);
}

namespace {

// A small file system of its own, filled until one page (4096 bytes) is left, so a write that
// crosses the end gets only part of its bytes: a real short write, not a failed one.
class NearlyFullFileSystem {
public:
    NearlyFullFileSystem()
    {
        folder_ = "/tmp/vantrel-small-" + std::to_string(GetCurrentProcessId());
        mounted_ = RunHostCommand("mkdir -p " + folder_ + " && mount -t tmpfs -o size=16k tmpfs " + folder_ +
                                      " && head -c 12288 /dev/zero > " + folder_ + "/filler && test $(df -B1 "
                                      "--output=avail " + folder_ + " | tail -1) -eq 4096",
                                  10000);
    }
    ~NearlyFullFileSystem() { RunHostCommand("umount " + folder_ + "; rmdir " + folder_, 10000); }
    NearlyFullFileSystem(const NearlyFullFileSystem &) = delete;
    NearlyFullFileSystem &operator=(const NearlyFullFileSystem &) = delete;

    bool Mounted() const { return mounted_; }
    std::string WindowsPath(const char *name) const
    {
        std::string path = "Z:" + folder_ + "/" + name;
        for (char &c : path)
            if (c == '/')
                c = '\\';
        return path;
    }

private:
    std::string folder_;
    bool mounted_ = false;
};

}

TEST_F(TracePoller, ShortSpoolWriteClosesTheFileAndWarnsAtThatLine)
{
    // Two full messages take 4004 of the 4096 bytes left; the third is sized so that either its
    // own text or its line ending is the write that gets only part of its bytes. Whatever the
    // device took of the third line is cut off again: the file ends on the last whole line.
    const struct {
        const char *name;
        int thirdLength;
    } cases[] = {
        {"line ending cut after one byte", 91},
        {"message cut", 200},
    };
    std::string full1(2000, 'a'), full2(2000, 'b');
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NearlyFullFileSystem device;
        ASSERT_TRUE(device.Mounted());
        std::string path = device.WindowsPath("spool.trc");
        programState.activeSpoolFile = _lcreat(path.c_str(), 0);
        ASSERT_NE(programState.activeSpoolFile, HFILE_ERROR);
        answerer.Clear();
        StartSpying();
        answerer.Answer(IDOK);
        // One message at a time: long messages fill the server's pipe pool quickly.
        for (const std::string &message : {full1, full2}) {
            Send(message);
            EXPECT_EQ(PollAndTakeBatch(), 1);
        }
        EXPECT_TRUE(answerer.Seen().empty()) << "a warning before the device was full";
        EXPECT_NE(programState.activeSpoolFile, HFILE_ERROR);
        // The line whose write came up short: warned at once, the file closed before the box.
        Send(std::string(c.thirdLength, 'c'));
        EXPECT_EQ(PollAndTakeBatch(), 1);
        ASSERT_EQ(answerer.Seen().size(), 1u);
        EXPECT_EQ(answerer.Seen()[0].caption, "Error");
        EXPECT_EQ(answerer.Seen()[0].text, "Error writing to spool file");
        EXPECT_EQ(answerer.Seen()[0].icon, "warning");
        EXPECT_EQ(programState.activeSpoolFile, HFILE_ERROR);
        EXPECT_FALSE(FileIsHeldOpen(path));
        EXPECT_EQ(FileBytes(path), full1 + "\r\n" + full2 + "\r\n");
        // Polling goes on into the list only.
        Send("after the short write");
        EXPECT_EQ(PollAndTakeBatch(), 1);
        EXPECT_EQ(answerer.Seen().size(), 1u);
        EXPECT_EQ(TraceListLines().back(), "after the short write");
        EXPECT_EQ(programState.spying, 1);
        programState.spying = SetSpying(0);
        SendMessageA(programState.listBox, LB_RESETCONTENT, 0, 0);
    }
}

TEST_F(TracePoller, PausedSpoolFileGetsNothing)
{
    spoolPath = TempFilePath("poller_paused", ".txt");
    programState.pausedSpoolFile = _lcreat(spoolPath.c_str(), 0);
    ASSERT_NE(programState.pausedSpoolFile, HFILE_ERROR);
    StartSpying();
    Send("list only");
    EXPECT_EQ(PollAndTakeBatch(), 1);
    EXPECT_EQ(TraceListLines(), std::vector<std::string>{"list only"});
    _lclose(programState.pausedSpoolFile);
    programState.pausedSpoolFile = HFILE_ERROR;
    EXPECT_EQ(FileBytes(spoolPath), "");
}

namespace {

struct ErrorBoxView {
    int spying = -1;
    std::string title;
    int ticksAtOpen = 0;
    int ticksAtClose = -1;
};
ErrorBoxView view;

// Answers a box only after many poll periods, so ticks would have time to arrive while it is up.
HWND lateBox = nullptr;
void CALLBACK PressOkLate(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    view.ticksAtClose = owner.ticks;
    BoxAnswerer::PressButton(lateBox, IDOK);
}

}

struct ServerFailure {
    const char *name;
    const char *breakIt;            // run by the superuser with the test user's name as parameter
    const char *repairIt;           // run afterwards, also when the test fails
    const char *serverText;         // part of the server's message the box must show
    int logonLost;                  // 1 when the failure ends the logon itself
    const char *orText;             // what the driver may say instead, or nullptr
};

void PrintTo(const ServerFailure &failure, std::ostream *out)
{
    *out << failure.name;
}

class TracePollerServerFailure : public TracePoller, public ::testing::WithParamInterface<ServerFailure> {
protected:
    void TearDown() override
    {
        if (GetParam().repairIt != nullptr) {
            EXPECT_TRUE(admin.Exec(GetParam().repairIt)) << admin.LastError();
        }
        TracePoller::TearDown();
    }
    TestDbSession admin{true};
};

TEST_P(TracePollerServerFailure, ShowsServerTextThenSpyingIsOffWithoutNestedBoxes)
{
    ASSERT_TRUE(admin.Connected()) << admin.LastError();
    StartSpying(20);
    Send("before the failure");
    ASSERT_TRUE(PumpUntil([] { return TraceListLines().size() == 1; }, 5000));

    view = ErrorBoxView();
    answerer.Handle([](HWND box, const SeenBox &) {
        view.ticksAtOpen = owner.ticks;
        view.spying = programState.spying;
        view.title = WindowTitle(programState.mainWindow);
        // Keep the box up for many poll periods.
        lateBox = box;
        SetTimer(nullptr, 0, 300, PressOkLate);
    });
    std::vector<std::string> params;
    if (std::string(GetParam().breakIt).find('?') != std::string::npos)
        params.push_back(TestEnv("VANTREL_DB_USER"));
    ASSERT_TRUE(admin.Exec(GetParam().breakIt, params)) << admin.LastError();
    ASSERT_TRUE(PumpUntil([] { return programState.spying == 0; }, 5000));

    ASSERT_EQ(answerer.Seen().size(), 1u) << "more than one box: ticks went on while it was up";
    const SeenBox &box = answerer.Seen()[0];
    EXPECT_EQ(box.caption, "Oracle Error");
    EXPECT_EQ(box.icon, "warning");
    EXPECT_EQ(box.owner, programState.mainWindow);
    EXPECT_TRUE(box.text.find(GetParam().serverText) != std::string::npos ||
                (GetParam().orText != nullptr && box.text.find(GetParam().orText) != std::string::npos))
        << box.text;
    // The box came while spying was still on, with the timer already stopped: no tick arrived
    // while it was up.
    EXPECT_EQ(view.ticksAtClose, view.ticksAtOpen);
    EXPECT_EQ(view.spying, 1);
    EXPECT_EQ(view.title, "Vantrel *");
    // Once it is closed, spying is off.
    EXPECT_EQ(WindowTitle(programState.mainWindow), "Vantrel");
    EXPECT_EQ(programState.indicatorState, INDICATOR_OFF);
    EXPECT_FALSE(PollTimerWasSet());
    EXPECT_EQ(TraceListLines().size(), 1u);

    // A lost connection is logged off and the program says so; any other failure keeps the logon.
    EXPECT_EQ(programState.connected, GetParam().logonLost ? 0 : 1);
    EXPECT_EQ(programState.logonArea.session == nullptr, GetParam().logonLost == 1);
    EXPECT_EQ(programState.cursorArea.logon, nullptr);
    // So Spy then offers to connect instead of failing on the dead logon.
    if (GetParam().logonLost) {
        answerer.Clear();
        answerer.Answer(IDNO);
        SpyingCommand();
        ASSERT_EQ(answerer.Seen().size(), 1u);
        EXPECT_EQ(answerer.Seen()[0].caption, "Confirm");
        EXPECT_EQ(programState.spying, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RealFailures, TracePollerServerFailure,
    ::testing::Values(
        // The box must show the server's own words.
        ServerFailure{"FunctionRenamed",
                      "DROP FUNCTION IF EXISTS vantrel.get_hidden_by_test(text); "
                      "ALTER FUNCTION vantrel.get(text) RENAME TO get_hidden_by_test",
                      "DO $$BEGIN IF to_regprocedure('vantrel.get_hidden_by_test(text)') IS NOT NULL THEN "
                      "ALTER FUNCTION vantrel.get_hidden_by_test(text) RENAME TO get; END IF; END$$",
                      "function vantrel.get(text) does not exist", 0, nullptr},
        // A session ended between two calls: the server's last words wait on the socket, but the
        // next call's send meets the closed connection and the reset can discard them first, so
        // the driver then says only that the connection was closed (seen in one run in a clean
        // clone's suite, i686).
        ServerFailure{"SessionEndedByServer",
                      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = ?", nullptr,
                      "terminating connection due to administrator command", 1,
                      "server closed the connection unexpectedly"}),
    [](const ::testing::TestParamInfo<ServerFailure> &info) { return std::string(info.param.name); });

TEST_F(TracePoller, NullFetchedWithoutIndicatorIsTreatedAsSuccess)
{
    SpoolToNewFile("poller_1405");
    StartSpying();
    Send("received before");
    ASSERT_EQ(PollAndTakeBatch(), 1);
    ASSERT_EQ(programState.indicatorState, INDICATOR_RECEIVED);

    // Bound without an indicator, a NULL result makes execute fail with 1405, as the client
    // library does for a NULL it has nowhere to report.
    ASSERT_EQ(DbBindByName(&programState.cursorArea, ":retval", -1, programState.messageText,
                           (int)MESSAGE_BUFFER_SIZE, 5, -1, nullptr, nullptr, -1, -1), 0);
    // Nothing writes the state's indicator any more; it keeps the -1 of the NULL that ended the
    // last batch. Clear it as a program bound that way would leave it: only the text decides.
    programState.messageIndicator = 0;
    EXPECT_EQ(PollAndTakeBatch(), 1);
    EXPECT_EQ(programState.cursorArea.returnCode, DB_NULL_FETCHED) << "execute did not fail with 1405";
    EXPECT_EQ(answerer.Seen().size(), 0u);
    EXPECT_EQ(programState.spying, 1);
    EXPECT_EQ(programState.indicatorState, INDICATOR_WAITING);
    EXPECT_EQ(TraceListLines(), std::vector<std::string>{"received before"});

    // Polling goes on and still receives.
    Send("received after");
    EXPECT_EQ(PollAndTakeBatch(), 1);
    EXPECT_EQ(TraceListLines(), (std::vector<std::string>{"received before", "received after"}));
    EXPECT_EQ(SpooledBytes(), "received before\r\nreceived after\r\n");
}

TEST_F(TracePoller, SpyWithTheServerPackageMissingFailsAtTheFirstTickWithTheServersWordsOnceAndClosesTheCursor)
{
    // The commonest first-run mistake: the package is not in the database. psqlODBC defers the
    // prepare to the first execute and binds are the client's own, so opening the cursor (parse
    // and binds) succeeds and the server's refusal comes with the first tick: this is the poll's
    // error path, not the open's. A parse or bind refused by the server cannot be had from this
    // driver; the open's own failure is CursorThatCannotOpenShowsErrorAndLeavesSpyingOff.
    TestDbSession admin(true);
    ASSERT_TRUE(admin.Connected()) << admin.LastError();
    ASSERT_TRUE(admin.Exec("ALTER SCHEMA vantrel RENAME TO vantrel_missing_by_test")) << admin.LastError();
    programState.timerInterval = 20;
    answerer.Answer(IDOK);
    SpyingCommand();
    bool opened = programState.spying == 1 && answerer.Seen().empty();
    bool stopped = PumpUntil([] { return programState.spying == 0; }, 5000);
    PumpMessages(200);
    bool restored = admin.Exec("ALTER SCHEMA vantrel_missing_by_test RENAME TO vantrel");
    EXPECT_TRUE(restored) << admin.LastError();

    EXPECT_TRUE(opened) << "the open failed: the refusal came before any tick";
    ASSERT_TRUE(stopped) << "still spying";
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].caption, "Oracle Error");
    EXPECT_NE(answerer.Seen()[0].text.find("vantrel"), std::string::npos) << answerer.Seen()[0].text;
    EXPECT_NE(answerer.Seen()[0].text.find("does not exist"), std::string::npos) << answerer.Seen()[0].text;
    EXPECT_EQ(programState.indicatorState, INDICATOR_OFF);
    EXPECT_EQ(WindowTitle(programState.mainWindow), "Vantrel");
    EXPECT_FALSE(PollTimerWasSet());
    EXPECT_EQ(programState.cursorArea.logon, nullptr) << "the cursor was left open";
    // Not a lost connection: the logon stays, and Spy works once the package is there.
    EXPECT_EQ(programState.connected, 1);
    programState.timerInterval = 60000;
    SpyingCommand();
    EXPECT_EQ(programState.spying, 1);
    Send("after the package came back");
    EXPECT_EQ(PollAndTakeBatch(), 1);
    EXPECT_EQ(TraceListLines(), std::vector<std::string>{"after the package came back"});
}

TEST_F(TracePoller, CursorThatCannotOpenShowsErrorAndLeavesSpyingOff)
{
    // The logon is gone (the state still says connected): the cursor cannot be opened on it.
    DbLogOff(&programState.logonArea);
    answerer.Answer(IDOK);
    SpyingCommand();
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].caption, "Oracle Error");
    EXPECT_EQ(answerer.Seen()[0].icon, "warning");
    EXPECT_EQ(answerer.Seen()[0].owner, programState.mainWindow);
    EXPECT_FALSE(answerer.Seen()[0].text.empty());
    EXPECT_EQ(programState.spying, 0);
    EXPECT_EQ(programState.indicatorState, INDICATOR_OFF);
    EXPECT_EQ(WindowTitle(programState.mainWindow), "Vantrel");
    EXPECT_FALSE(PollTimerWasSet());
    programState.connected = 0;
}

TEST_F(TracePoller, SpyingWhileNotConnectedAsksFirst)
{
    struct Case {
        const char *name;
        int answer;
        LRESULT connectResult;
        std::vector<WORD> commandsSent;   // sent at once
        bool spyingPosted;
    } cases[] = {
        {"No: nothing more", IDNO, 0, {}, false},
        {"Yes, connect cancelled", IDYES, CONNECT_NOT_MADE, {IDM_CONNECT}, false},
        {"Yes, connected", IDYES, 0, {IDM_CONNECT}, true},
    };
    DbLogOff(&programState.logonArea);
    programState.connected = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        answerer.Clear();
        owner.commands.clear();
        owner.connectResult = c.connectResult;
        answerer.Answer(c.answer);

        EXPECT_EQ(SpyingCommand(), 0);
        ASSERT_EQ(answerer.Seen().size(), 1u);
        const SeenBox &box = answerer.Seen()[0];
        EXPECT_EQ(box.caption, "Confirm");
        EXPECT_EQ(box.text, "You need to connect to a database before you can see trace messages.\n"
                            "Do you want to connect now?");
        EXPECT_EQ(box.icon, "question");
        EXPECT_TRUE(box.hasYesNo);
        EXPECT_EQ(box.owner, programState.mainWindow);
        EXPECT_EQ(owner.commands, c.commandsSent);
        MSG posted;
        bool spyingPosted = PeekMessageA(&posted, programState.mainWindow, WM_COMMAND, WM_COMMAND, PM_REMOVE) &&
                            LOWORD(posted.wParam) == IDM_SPYING;
        EXPECT_EQ(spyingPosted, c.spyingPosted);
        EXPECT_EQ(programState.spying, 0);
        EXPECT_EQ(programState.indicatorState, INDICATOR_OFF);
    }
}

TEST_F(TracePoller, RepaintsMainWindowWhenLineOrIndicatorChanged)
{
    // Paints reach only a visible window.
    TearDown();
    Start(true);
    PumpMessages(50);
    UpdateWindow(programState.mainWindow);
    owner.paints = 0;
    owner.erases = 0;
    // A tick that received comes back at the shortest period: here only the test polls.
    owner.ignoreTicks = true;
    programState.timerInterval = 60000;
    SpyingCommand();
    ASSERT_EQ(programState.spying, 1);
    // The Spying command repaints everything, background included, before it returns.
    EXPECT_GT(owner.paints, 0);
    EXPECT_GT(owner.erases, 0);

    struct Case {
        const char *name;
        const char *message;        // nullptr: empty pipe
        int indicatorBefore;
        int indicatorAfter;
        bool repainted;
    } cases[] = {
        {"message arrives", "paint me", INDICATOR_WAITING, INDICATOR_RECEIVED, true},
        {"first empty tick after a message", nullptr, INDICATOR_RECEIVED, INDICATOR_WAITING, true},
        {"empty tick while waiting", nullptr, INDICATOR_WAITING, INDICATOR_WAITING, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(programState.indicatorState, c.indicatorBefore);
        if (c.message != nullptr)
            Send(c.message);
        PumpMessages(50);
        UpdateWindow(programState.mainWindow);
        owner.paints = 0;
        owner.erases = 0;
        EXPECT_EQ(PollAndTakeBatch(), 1);
        // The repaint is done once the poll's answer has been taken in, and without erasing.
        EXPECT_EQ(owner.paints > 0, c.repainted);
        EXPECT_EQ(owner.erases, 0);
        EXPECT_EQ(programState.indicatorState, c.indicatorAfter);
    }
}

TEST_F(TracePoller, TimerThatCannotBeSetWarnsAndClosesTheCursor)
{
    // Window timers can only be set on this process's windows: with the desktop window (owned
    // by another process) as owner, the real SetTimer fails.
    HWND ownWindow = programState.mainWindow;
    programState.mainWindow = GetDesktopWindow();
    answerer.Answer(IDOK);
    programState.spying = SetSpying(1);
    programState.mainWindow = ownWindow;

    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].caption, "Error");
    EXPECT_EQ(answerer.Seen()[0].text, "Unable to set periodic timer event");
    EXPECT_EQ(answerer.Seen()[0].icon, "warning");
    EXPECT_EQ(programState.spying, 0);
    EXPECT_EQ(programState.indicatorState, INDICATOR_OFF);
    // Nothing will ever poll that cursor: it is closed at once.
    EXPECT_EQ(programState.cursorArea.logon, nullptr);
    EXPECT_NE(DbExecute(&programState.cursorArea), 0);
}

TEST(ProgramState, StartsDisconnectedNotSpyingNotSpoolingOnPipeVantrel)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    // Dirty every byte first: a reset must not depend on a fresh process.
    FillMemory(&programState, sizeof programState, 0x5A);
    EXPECT_EQ(ResetProgramState(instance, "scott/tiger@trace"), 1);

    const ProgramState &state = programState;
    EXPECT_EQ(state.instance, instance);
    EXPECT_STREQ(state.connectString, "scott/tiger@trace");
    EXPECT_STREQ(state.pipeName, "VANTREL");
    EXPECT_EQ(state.connected, 0);
    EXPECT_EQ(state.spying, 0);
    EXPECT_EQ(state.indicatorState, INDICATOR_OFF);
    EXPECT_EQ(state.timerInterval, 500u);
    EXPECT_EQ(state.timerId, 0u);
    EXPECT_EQ(state.statusHeight, 24);
    EXPECT_EQ(state.buttonSize, 22);
    EXPECT_EQ(state.activeSpoolFile, HFILE_ERROR);
    EXPECT_EQ(state.pausedSpoolFile, HFILE_ERROR);
    EXPECT_EQ(state.pipeIndicator, 0);
    EXPECT_EQ(state.messageIndicator, 0);
    EXPECT_STREQ(state.messageText, "");
    EXPECT_STREQ(state.displayName, "");
    EXPECT_STREQ(state.spoolPath, "");
    EXPECT_EQ(state.mainWindow, nullptr);
    EXPECT_EQ(state.listFont, nullptr);
    EXPECT_EQ(state.logonArea.session, nullptr);
    EXPECT_EQ(state.cursorArea.logon, nullptr);
    unsigned char zero[sizeof state.hostArea] = {};
    EXPECT_EQ(memcmp(state.hostArea, zero, sizeof zero), 0);
    OPENFILENAMEA empty = {};
    EXPECT_EQ(memcmp(&state.saveFileDialog, &empty, sizeof empty), 0);

    // The fields whose widths other parts and the database library rely on.
    EXPECT_EQ(sizeof state.pipeName, 2001u);
    EXPECT_EQ(sizeof state.messageText, 2001u);
    EXPECT_EQ(sizeof state.pipeIndicator, 2u);
    EXPECT_EQ(sizeof state.messageIndicator, 2u);
    EXPECT_EQ(sizeof state.timerInterval, 4u);
    EXPECT_EQ(sizeof state.displayName, 256u);
    EXPECT_EQ(sizeof state.hostArea, 256u);
    EXPECT_EQ(sizeof state.spoolPath, 1024u);
    EXPECT_EQ(sizeof state.spoolFileTitle, 256u);
    // displayName gets the connect string less its password: it must never be the smaller.
    EXPECT_LE(sizeof state.connectString, sizeof state.displayName);

    // A command line longer than the buffer is not kept at all (a cut one would be tried); the
    // longest that fits is kept whole.
    const struct {
        size_t length;
        int kept;
    } lines[] = {{255, 1}, {256, 0}, {600, 0}};
    for (const auto &line : lines) {
        std::string text(line.length, 'u');
        FillMemory(&programState, sizeof programState, 0x5A);
        EXPECT_EQ(ResetProgramState(instance, text.c_str()), line.kept) << line.length;
        EXPECT_EQ(std::string(state.connectString), line.kept ? text : "") << line.length;
        EXPECT_STREQ(state.pipeName, "VANTREL");
        EXPECT_EQ(state.activeSpoolFile, HFILE_ERROR);
    }
    EXPECT_EQ(ResetProgramState(instance, nullptr), 1);
    EXPECT_STREQ(state.connectString, "");
}

TEST_F(TracePoller, BurstInOneStatementArrivesWholeInOrderAtTheDefaultPeriod)
{
    // Far more than a pipe holds (about 50 such messages): the sender waits for the reader, the
    // reader empties the pipe on every tick. One message per tick would take 40 minutes.
    const int count = 5000, length = 100;
    SpoolToNewFile("poller_burst");
    StartSpying(DEFAULT_TIMER_INTERVAL);
    BackgroundSender burst(pipe, count, length);
    bool all = PumpUntil([count] { return TraceListLines().size() >= (size_t)count || programState.spying == 0; },
                         120000);
    ASSERT_TRUE(burst.Finish(10000)) << "put dropped or failed: " << burst.Error();
    PumpMessages(100);
    ASSERT_TRUE(all) << "lines: " << TraceListLines().size();

    std::vector<std::string> lines = TraceListLines();
    ASSERT_EQ(lines.size(), (size_t)count) << "a message arrived twice, or a dropped-count line came";
    std::string expectedSpool;
    for (int i = 0; i < count; i++) {
        std::string message = BackgroundSender::Message(i + 1, length);
        ASSERT_EQ(lines[i], message) << "line " << i;
        expectedSpool += message + "\r\n";
    }
    EXPECT_TRUE(SpooledBytes() == expectedSpool) << "the spool file differs from the messages sent";
    EXPECT_EQ(answerer.Seen().size(), 0u);
    EXPECT_EQ(programState.spying, 1);
}

TEST_F(TracePoller, PutWithNobodyReadingNeverWaitsAndThePipeKeepsItsNewestMessagesWithTheCount)
{
    // Nobody reads the pipe yet: every put returns at once and goes; the pipe keeps the newest.
    const int count = 150;
    DWORD start = GetTickCount();
    for (int i = 1; i <= count; i++) {
        std::string result = sender.SelectText("SELECT vantrel.put(?, ?)", {pipe, "unread " + std::to_string(i) + " " +
                                                                                std::string(90, 'u')});
        ASSERT_EQ(result, "1");
    }
    DWORD elapsed = GetTickCount() - start;
    printf("[ figure ] %d puts with nobody reading: %lu ms\n", count, (unsigned long)elapsed);
    // One wait for room lasts put's default 3 s: a single one fails this.
    EXPECT_LT(elapsed, 2500u) << "put waited with nobody reading";

    // The reader comes: the count of older messages first, then the newest, in order, to the last.
    StartSpying();
    PollUntilListHolds(2);
    for (int i = 0; i < 20; i++)
        PollAndTakeBatch();
    std::vector<std::string> lines = TraceListLines();
    ASSERT_GE(lines.size(), 11u);
    const std::string words = " older messages were discarded while nobody was reading pipe " + pipe;
    ASSERT_EQ(lines[0].rfind("vantrel: ", 0), 0u) << lines[0];
    ASSERT_EQ(lines[0].substr(lines[0].size() - words.size()), words) << lines[0];
    int discarded = atoi(lines[0].c_str() + 9);
    ASSERT_EQ(discarded + (int)lines.size() - 1, count);
    for (size_t i = 1; i < lines.size(); i++)
        EXPECT_EQ(lines[i], "unread " + std::to_string(discarded + (int)i) + " " + std::string(90, 'u'));
    EXPECT_EQ(answerer.Seen().size(), 0u);
}

TEST_F(TracePoller, AwkwardPutsEachShowALineWhateverTheCaseOfThePipeName)
{
    // The reader asks for the pipe in small letters; the senders use other spellings.
    std::string lower = pipe;
    for (char &c : lower)
        c = (char)tolower((unsigned char)c);
    lstrcpynA(programState.pipeName, lower.c_str(), sizeof programState.pipeName);
    struct Case {
        const char *sql;            // the pipe name is the only parameter
        const char *line;           // what the list shows
    } cases[] = {
        {"SELECT vantrel.put(upper(?), 'sent to the capital name')", "sent to the capital name"},
        {"SELECT vantrel.put(initcap(?), 'sent to a mixed-case name')", "sent to a mixed-case name"},
        {"SELECT vantrel.put(?, NULL)", "vantrel: NULL message"},
        {"SELECT vantrel.put(?, 'qty=' || NULL::integer)", "vantrel: NULL message"},
        {"SELECT vantrel.put(?, '')", " "},
    };
    SpoolToNewFile("poller_awkward");
    StartSpying();
    std::vector<std::string> expected;
    std::string expectedSpool;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        ASSERT_EQ(sender.SelectText(c.sql, {pipe}), "1");
        ASSERT_EQ(PollAndTakeBatch(), 1);
        expected.push_back(c.line);
        expectedSpool += std::string(c.line) + "\r\n";
        EXPECT_EQ(TraceListLines(), expected);
        EXPECT_EQ(programState.indicatorState, INDICATOR_RECEIVED);
    }
    EXPECT_EQ(SpooledBytes(), expectedSpool);
    EXPECT_EQ(answerer.Seen().size(), 0u);
}

TEST_F(TracePoller, LongMessagesAreCutAtACharacterWithTheCutShown)
{
    // "é" is 2 bytes, "€" 3 and U+1F600 4 in the database's UTF-8; 1994 bytes stay, then " [cut]".
    // The lines show them in code page 1252: 0xE9, 0x80, and "??" for the character it lacks.
    const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80";
    const std::string eShown = "\xE9", euroShown = "\x80", smileShown = "??";
    auto times = [](const std::string &text, int n) {
        std::string all;
        for (int i = 0; i < n; i++)
            all += text;
        return all;
    };
    struct Case {
        const char *name;
        std::string sent;
        std::string shown;
    } cases[] = {
        {"2000 ASCII bytes: whole", std::string(2000, 'a'), std::string(2000, 'a')},
        {"2001 ASCII bytes", std::string(2001, 'a'), std::string(1994, 'a') + " [cut]"},
        {"1000 two-byte characters: whole", times(e, 1000), times(eShown, 1000)},
        {"1001 two-byte characters", times(e, 1001), times(eShown, 997) + " [cut]"},
        {"odd start, two-byte characters", "a" + times(e, 1000), "a" + times(eShown, 996) + " [cut]"},
        {"three-byte characters", "a" + times(euro, 700), "a" + times(euroShown, 664) + " [cut]"},
        {"four-byte characters", times(smile, 501), times(smileShown, 498) + " [cut]"},
        {"100000 characters", std::string(100000, 'z'), std::string(1994, 'z') + " [cut]"},
    };
    SpoolToNewFile("poller_cut");
    StartSpying();
    std::string expectedSpool;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(sender.SelectText("SELECT vantrel.put(?, ?)", {pipe, c.sent}), "1") << sender.LastError();
        ASSERT_EQ(PollAndTakeBatch(), 1);
        ASSERT_EQ(answerer.Seen().size(), 0u) << answerer.Seen()[0].text;
        EXPECT_TRUE(TraceListLines().back() == c.shown) << TraceListLines().back().size() << " bytes";
        expectedSpool += c.shown + "\r\n";
    }
    EXPECT_TRUE(SpooledBytes() == expectedSpool);
}

TEST_F(TracePoller, ItemsPackedByOtherCodeShowAsLinesAndSpyingGoesOn)
{
    struct Case {
        const char *name;
        const char *pack;           // run before the send
        const char *line;
    } cases[] = {
        {"number", "SELECT dbms_pipe.pack_message(42.5::numeric)", "42.5"},
        {"date", "SELECT dbms_pipe.pack_message('2026-12-11'::date)", "2026-12-11"},
        {"number and text", "SELECT dbms_pipe.pack_message(7), dbms_pipe.pack_message('apples'::text)", "7 apples"},
        {"empty message", "SELECT 1", " "},
        {"binary", "SELECT dbms_pipe.pack_message('\\x0102ff'::bytea)", "vantrel: binary item of 3 bytes: \\x0102ff"},
        // The test cluster runs in UTC (tools/lib.sh), so the reader's session writes "+00".
        {"timestamp", "SELECT dbms_pipe.pack_message('2026-12-11 10:20:30.25+00'::timestamptz)",
         "2026-12-11 10:20:30.25+00"},
        {"timestamp and text",
         "SELECT dbms_pipe.pack_message('2026-12-11 23:59:59+00'::timestamptz), dbms_pipe.pack_message('pears'::text)",
         "2026-12-11 23:59:59+00 pears"},
    };
    StartSpying();
    std::vector<std::string> expected;
    // Each alone in the pipe, then all of them queued and drained by one poll, whose calls after
    // the first take another way in the server.
    for (int queued = 0; queued <= 1; queued++) {
        SCOPED_TRACE(queued ? "queued" : "one at a time");
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(sender.Exec("SELECT dbms_pipe.reset_buffer()"));
            ASSERT_TRUE(sender.Exec(c.pack)) << sender.LastError();
            ASSERT_EQ(sender.SelectText("SELECT dbms_pipe.send_message(vantrel.pipe_name(?), 0)", {pipe}), "0");
            if (!queued) {
                ASSERT_EQ(PollAndTakeBatch(), 1);
            }
            expected.push_back(c.line);
        }
        // Text over 2000 bytes sent around put.
        ASSERT_TRUE(sender.Exec("SELECT dbms_pipe.pack_message(repeat('w', 2500))"));
        ASSERT_EQ(sender.SelectText("SELECT dbms_pipe.send_message(vantrel.pipe_name(?), 0)", {pipe}), "0");
        ASSERT_EQ(PollAndTakeBatch(), 1);
        expected.push_back(std::string(1994, 'w') + " [cut]");
    }

    EXPECT_EQ(TraceListLines(), expected);
    EXPECT_EQ(answerer.Seen().size(), 0u);
    EXPECT_EQ(programState.spying, 1);
}

TEST_F(TracePoller, DatabaseErrorInMidBatchKeepsTheLinesReceivedBeforeIt)
{
    // The server function fails on the call after the last message: the batch that received
    // three lines ends in an error.
    ReplacedGetFunction replaced(
        "DECLARE m text := vantrel.get_installed(p_nam); BEGIN IF m IS NULL THEN "
        "RAISE EXCEPTION 'no more messages in this test'; END IF; RETURN m; END;",
        "plpgsql");
    ASSERT_TRUE(replaced.Replaced()) << replaced.Error();
    SpoolToNewFile("poller_midbatch");
    for (const char *text : {"one", "two", "three"})
        Send(text);
    StartSpying();
    answerer.Answer(IDOK);
    EXPECT_EQ(PollAndTakeBatch(), 0);

    EXPECT_EQ(TraceListLines(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(SpooledBytes(), "one\r\ntwo\r\nthree\r\n");
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].caption, "Oracle Error");
    EXPECT_NE(answerer.Seen()[0].text.find("no more messages in this test"), std::string::npos) << answerer.Seen()[0].text;
    EXPECT_EQ(programState.spying, 0);
    EXPECT_EQ(programState.indicatorState, INDICATOR_OFF);
    EXPECT_FALSE(PollTimerWasSet());
}

namespace {

// Sends WM_NULL to a window from another thread until stopped, noting the longest wait for an answer.
struct WindowProbe {
    HWND window = nullptr;
    volatile LONG stop = 0;
    DWORD longest = 0;
    int unanswered = 0;
    int answered = 0;

    static DWORD WINAPI Run(LPVOID self)
    {
        WindowProbe &probe = *(WindowProbe *)self;
        while (InterlockedCompareExchange(&probe.stop, 0, 0) == 0) {
            DWORD start = GetTickCount();
            DWORD_PTR result = 0;
            if (SendMessageTimeoutA(probe.window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result) == 0)
                probe.unanswered++;
            else
                probe.answered++;
            DWORD took = GetTickCount() - start;
            if (took > probe.longest)
                probe.longest = took;
            Sleep(5);
        }
        return 0;
    }
};

}

TEST_F(TracePoller, WindowAnswersWhileAFloodOfSlowExecutesDrains)
{
    // Each execute takes 40 ms: a tick that ran until the pipe is empty would hold the window
    // for the whole 40 messages (1.6 s).
    ReplacedGetFunction replaced("SELECT pg_sleep(0.04); SELECT vantrel.get_installed(p_nam)");
    ASSERT_TRUE(replaced.Replaced()) << replaced.Error();
    const int count = 40;
    for (int i = 0; i < count; i++)
        Send("slow " + std::to_string(i));
    WindowProbe probe;
    probe.window = programState.mainWindow;
    HANDLE thread = CreateThread(nullptr, 0, WindowProbe::Run, &probe, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    StartSpying(20);
    bool all = PumpUntil([count] { return TraceListLines().size() >= (size_t)count; }, 30000);
    InterlockedExchange(&probe.stop, 1);
    // The window's thread goes on taking messages until the probe has stopped: a probe that was
    // already waiting on the window when the lines arrived must be answered, not left to time out
    // because the test itself stopped pumping.
    EXPECT_TRUE(PumpUntil([thread] { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }, 10000));
    CloseHandle(thread);

    ASSERT_TRUE(all) << TraceListLines().size() << " lines";
    for (int i = 0; i < count; i++)
        EXPECT_EQ(TraceListLines()[i], "slow " + std::to_string(i));
    EXPECT_GT(probe.answered, 5);
    EXPECT_EQ(probe.unanswered, 0);
    EXPECT_LT(probe.longest, 1000u) << "the window did not answer for " << probe.longest << " ms";
    EXPECT_EQ(answerer.Seen().size(), 0u);
}

namespace {

// Notes, for each line the list is given, whether a poll's request was out at that moment.
WNDPROC listProcBeforeProbe = nullptr;
std::vector<int> requestOutAtLine;

LRESULT CALLBACK RequestOutProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == LB_ADDSTRING)
        requestOutAtLine.push_back(DbRunsAreOut(&programState.logonArea));
    return CallWindowProcA(listProcBeforeProbe, window, message, wParam, lParam);
}

}

TEST_F(TracePoller, TheNextBatchIsFetchedWhileTheWindowShowsTheLastInOrderEachOnce)
{
    // Each execute takes 30 ms, past a batch's time limit: every batch holds one line and ends on
    // the limit, so the rest is wanted at once. The logon's thread must already be fetching it
    // while the window appends and spools the line it has, not only once the window is done.
    ReplacedGetFunction replaced("SELECT pg_sleep(0.03); SELECT vantrel.get_installed(p_nam)");
    ASSERT_TRUE(replaced.Replaced()) << replaced.Error();
    const int count = 6;
    for (int i = 0; i < count; i++)
        Send("double " + std::to_string(i));
    SpoolToNewFile("poller_double");
    StartSpying();
    requestOutAtLine.clear();
    listProcBeforeProbe = (WNDPROC)SetWindowLongPtrA(programState.listBox, GWLP_WNDPROC, (LONG_PTR)RequestOutProbeProc);
    ASSERT_EQ(PollTrace(), 1);
    bool all = PumpUntil([count] { return TraceListLines().size() >= (size_t)count || programState.spying == 0; },
                         20000);
    // The last batch finds the pipe empty: nothing is asked for after it.
    bool settled = PumpUntil([] { return !DbRunsAreOut(&programState.logonArea); }, 5000);
    SetWindowLongPtrA(programState.listBox, GWLP_WNDPROC, (LONG_PTR)listProcBeforeProbe);

    ASSERT_TRUE(all) << TraceListLines().size() << " lines";
    EXPECT_TRUE(settled);
    std::vector<std::string> lines = TraceListLines();
    ASSERT_EQ(lines.size(), (size_t)count);
    std::string expectedSpool;
    for (int i = 0; i < count; i++) {
        EXPECT_EQ(lines[i], "double " + std::to_string(i));
        expectedSpool += "double " + std::to_string(i) + "\r\n";
    }
    EXPECT_EQ(SpooledBytes(), expectedSpool);
    ASSERT_EQ(requestOutAtLine.size(), (size_t)count);
    for (int i = 0; i < count; i++)
        EXPECT_EQ(requestOutAtLine[i], 1) << "no request was out while line " << i << " was shown";
    EXPECT_EQ(answerer.Seen().size(), 0u);
    EXPECT_EQ(programState.spying, 1);
}

TEST_F(TracePoller, AnUnreadPipeLeavesRoomForTheWatchedOne)
{
    // A pipe nobody reads is filled as far as put lets it (the old put let it take the whole
    // shared pool, and a put to the watched pipe then failed after 10 s).
    std::string stale = UniquePipeName("POLLER_STALE");
    int sent = 0;
    for (int i = 0; i < 120; i++)
        sent += sender.SelectText("SELECT vantrel.put(?, ?)", {stale, std::string(100, 's')}) == "1" ? 1 : 0;
    EXPECT_GT(sent, 0);

    const int count = 300, length = 100;
    StartSpying(20);
    BackgroundSender burst(pipe, count, length);
    bool all = PumpUntil([count] { return TraceListLines().size() >= (size_t)count; }, 60000);
    bool finished = burst.Finish(10000);
    TestDbSession cleaner;
    EXPECT_TRUE(cleaner.Exec("SELECT dbms_pipe.purge(upper(?))", {stale})) << cleaner.LastError();

    EXPECT_TRUE(finished) << burst.Error();
    ASSERT_TRUE(all) << TraceListLines().size() << " lines";
    std::vector<std::string> lines = TraceListLines();
    for (int i = 0; i < count; i++)
        ASSERT_EQ(lines[i], BackgroundSender::Message(i + 1, length)) << "line " << i;
}

TEST_F(TracePoller, PollPeriodGoesBackToTheUsersOnceTheBurstIsOverAndThePipeStaysEmpty)
{
    // A burst sets the timer to the shortest period; an idle viewer left there would poll the
    // server 100 times a second. Watched through the period in the state record and the ticks
    // the real timer delivers.
    const int count = 300, length = 100;
    StartSpying(DEFAULT_TIMER_INTERVAL);
    ASSERT_EQ(programState.pollPeriod, DEFAULT_TIMER_INTERVAL);
    BackgroundSender burst(pipe, count, length);
    int fastSinceTick = -1, fastTicks = 0;
    DWORD fastSince = 0, fastFor = 0;
    auto watch = [&] {
        bool fast = programState.pollPeriod == USER_TIMER_MINIMUM;
        if (fast && fastSinceTick < 0) {
            fastSinceTick = owner.ticks;
            fastSince = GetTickCount();
        } else if (!fast && fastSinceTick >= 0 && fastFor == 0) {
            fastTicks = owner.ticks - fastSinceTick;
            fastFor = GetTickCount() - fastSince;
        }
    };
    bool all = PumpUntil([&] {
        watch();
        return TraceListLines().size() >= (size_t)count || programState.spying == 0;
    }, 60000);
    ASSERT_TRUE(burst.Finish(10000)) << burst.Error();
    ASSERT_TRUE(all) << TraceListLines().size() << " lines";
    ASSERT_GE(fastSinceTick, 0) << "the burst never set the shortest period";

    // Nothing more is sent: the first tick past the burst's linger finds the pipe empty.
    bool back = PumpUntil([&] {
        watch();
        return programState.pollPeriod == DEFAULT_TIMER_INTERVAL;
    }, 3000);
    ASSERT_TRUE(back) << "the period stayed " << programState.pollPeriod << " ms";
    EXPECT_EQ(programState.timerId, TRACE_TIMER_ID);
    // While fast, the timer really ticked faster than the user's period would have.
    EXPECT_GT(fastTicks, (int)(fastFor / DEFAULT_TIMER_INTERVAL) + 2) << fastTicks << " ticks in " << fastFor << " ms";
    // And now it ticks at the user's period: about 3 ticks in 1.6 s, not 160.
    int before = owner.ticks;
    PumpMessages(1600);
    int ticks = owner.ticks - before;
    EXPECT_GE(ticks, 2);
    EXPECT_LE(ticks, 4);
    EXPECT_EQ(programState.pollPeriod, DEFAULT_TIMER_INTERVAL);
    EXPECT_EQ(TraceListLines().size(), (size_t)count);
    EXPECT_EQ(answerer.Seen().size(), 0u);
}
