// The whole program against database faults: the server stopped or one of its processes paused
// while spying or as spying stops, a server that says nothing at log on, exit while a call waits
// on a silent server, and a spool file on a full device while a burst drains. The server is always
// running again when a test ends, even when it fails.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "box_answerer.h"
#include "connect_entry.h"
#include "db_client.h"
#include "deferred_action.h"
#include "dialog_answers.h"
#include "host_server.h"
#include "process_probe.h"
#include "logon.h"
#include "main_window.h"
#include "program_state.h"
#include "program_window.h"
#include "resource.h"
#include "settings_probe.h"
#include "test_db.h"
#include "test_env.h"
#include "trace_sender.h"

namespace {

class FaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(TestEnv("PGHOST").empty()) << "run through tools/test";
        ASSERT_TRUE(DatabaseServerAnswers()) << "the server is not running at the start";
        pipe = StartProgramOnOwnPipe("FAULT");
        ASSERT_FALSE(pipe.empty()) << "the program did not start logged on";
    }

    void TearDown() override
    {
        EndProgramWindow();
        for (const SeenBox &seen : answerer.Seen())
            EXPECT_TRUE(seen.expected) << "unexpected box \"" << seen.caption << "\": " << seen.text;
    }

    void StartSpying(UINT interval)
    {
        programState.timerInterval = interval;
        SendProgramCommand(IDM_SPYING);
        ASSERT_EQ(programState.spying, 1);
    }

    void Send(const std::string &message)
    {
        TestDbSession sender;
        ASSERT_TRUE(sender.SendTrace(pipe, message)) << sender.LastError();
    }

    bool ListReaches(int count, DWORD milliseconds)
    {
        return PumpUntil([count] { return TraceListCount() >= count; }, milliseconds);
    }

    BoxAnswerer answerer;
    std::string pipe;
};

// The server process of the program's own session: the newest one that ran the trace call.
int ProgramBackendPid(void)
{
    TestDbSession admin(true);
    std::string pid = admin.SelectText(
        "SELECT pid::text FROM pg_stat_activity WHERE usename = ? AND query LIKE '%vantrel.get%' "
        "AND pid <> pg_backend_pid() ORDER BY backend_start DESC LIMIT 1",
        {TestEnv("VANTREL_DB_USER")});
    return atoi(pid.c_str());
}

}

TEST_F(FaultTest, ServerStoppedWhileSpyingShowsOneErrorThenReconnectAndSpyAgain)
{
    ServerRestorer restorer;
    StartSpying(50);
    Send("before the stop");
    ASSERT_TRUE(ListReaches(1, 5000));

    answerer.Answer(IDOK);
    ASSERT_TRUE(StopDatabaseServer());
    DWORD stopped = GetTickCount();
    ASSERT_TRUE(PumpUntil([] { return programState.spying == 0; }, 15000)) << "still spying";
    DWORD reaction = GetTickCount() - stopped;
    // Ticks that would follow must not open more boxes.
    PumpMessages(1000);

    ASSERT_EQ(answerer.Seen().size(), 1u);
    const SeenBox &box = answerer.Seen()[0];
    EXPECT_EQ(box.caption, "Oracle Error");
    EXPECT_EQ(box.icon, "warning");
    EXPECT_EQ(box.owner, programState.mainWindow);
    // The driver's own text, with its state code.
    EXPECT_NE(box.text.find("SQLSTATE"), std::string::npos) << box.text;
    EXPECT_EQ(programState.indicatorState, INDICATOR_OFF);
    EXPECT_EQ(WindowTitle(programState.mainWindow), "Vantrel");
    EXPECT_TRUE(IsWindow(programState.mainWindow));
    EXPECT_EQ(TraceListLines(), std::vector<std::string>{"before the stop"});
    EXPECT_LT(reaction, 6000u) << "the error took " << reaction << " ms to show";
    printf("[ figure ] server stop to spying off: %lu ms; box text: %s\n", (unsigned long)reaction,
           box.text.c_str());

    // The connection was lost: the logon is closed and the program says so.
    EXPECT_EQ(programState.connected, 0);
    EXPECT_EQ(programState.logonArea.session, nullptr);

    ASSERT_TRUE(StartDatabaseServer());
    // Not connected any more, so Connect goes straight to the dialog.
    answerer.Clear();
    std::string user = TestEnv("VANTREL_DB_USER"), password = TestEnv("VANTREL_DB_PASSWORD"),
                dsn = TestEnv("VANTREL_DSN"), pipeName = pipe;
    answerer.Handle([=](HWND dialog, const SeenBox &) {
        TypeConnectEntry(dialog, {user, password, dsn, pipeName});
        BoxAnswerer::PressButton(dialog, IDOK);
    });
    EXPECT_EQ(SendProgramCommand(IDM_CONNECT), 0);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].caption, "Connect");
    ASSERT_EQ(programState.connected, 1);

    StartSpying(50);
    Send("after the restart");
    ASSERT_TRUE(ListReaches(2, 5000));
    EXPECT_EQ(TraceListLines(), (std::vector<std::string>{"before the stop", "after the restart"}));
    EXPECT_NE(programState.indicatorState, INDICATOR_OFF);
}

namespace {

// What the user guide promises, written out rather than taken from the program's constant, so
// that a change of the constant fails here until the guide changes with it: a call the server
// does not answer is given up after 5 seconds, and the box says so. A box that comes between
// 4.9 and 6 s after the server stopped answering keeps the promise on a loaded machine.
const DWORD GUIDE_DEADLINE = 5000;
const DWORD BOX_EARLIEST = 4900;
const DWORD BOX_LATEST = 6000;
const char NO_ANSWER_TEXT[] = "The database did not answer within 5 seconds; the connection was given up";

// Asks for a paint of a window from a second thread after a while, and notes when the window's
// thread answered it (its update region became empty), in milliseconds from start, or -1. Can
// post a command at the same moment, as a click on the menu would.
struct PaintProbe {
    HWND window;
    DWORD askAfter;
    DWORD start;
    volatile LONG answeredAfter;
    HANDLE thread;
    WORD command;                       // 0: none
};

DWORD WINAPI AskForPaint(LPVOID data)
{
    PaintProbe &probe = *(PaintProbe *)data;
    Sleep(probe.askAfter);
    if (probe.command != 0)
        PostMessageA(probe.window, WM_COMMAND, MAKEWPARAM(probe.command, 0), 0);
    InvalidateRect(probe.window, nullptr, FALSE);
    DWORD asked = GetTickCount();
    while (GetTickCount() - asked < 3000) {
        if (!GetUpdateRect(probe.window, nullptr, FALSE)) {
            InterlockedExchange(&probe.answeredAfter, (LONG)(GetTickCount() - probe.start));
            return 0;
        }
        Sleep(10);
    }
    return 0;
}

void StartPaintProbe(PaintProbe &probe, HWND window, DWORD askAfter, WORD command = 0)
{
    probe.command = command;
    probe.window = window;
    probe.askAfter = askAfter;
    probe.start = GetTickCount();
    probe.answeredAfter = -1;
    probe.thread = CreateThread(nullptr, 0, AskForPaint, &probe, 0, nullptr);
}

void EndPaintProbe(PaintProbe &probe)
{
    WaitForSingleObject(probe.thread, 10000);
    CloseHandle(probe.thread);
}

// Answers the next box with OK and notes when it came.
void AnswerAndNoteTime(BoxAnswerer &answerer, DWORD *shownAt)
{
    answerer.Handle([shownAt](HWND box, const SeenBox &) {
        *shownAt = GetTickCount();
        BoxAnswerer::PressButton(box, IDOK);
    });
}

}

TEST_F(FaultTest, PausedServerProcessIsGivenUpAtTheDeadlineWhileTheWindowPaintsAndNothingIsLost)
{
    StartSpying(50);
    Send("before the pause");
    ASSERT_TRUE(ListReaches(1, 5000));
    int threadsWhileConnected = ThreadCountOfThisProcess();
    int pid = ProgramBackendPid();
    ASSERT_GT(pid, 0) << "the program's server process was not found";
    ProcessResumer resumer(pid);

    DWORD boxAt = 0, aboutAt = 0;
    AnswerAndNoteTime(answerer, &boxAt);
    AnswerAndNoteTime(answerer, &aboutAt);
    ASSERT_TRUE(SignalHostProcess(pid, "STOP"));
    // The next tick's call waits on the paused process. Meanwhile a paint is asked for and About
    // is chosen from the menu: the paint is answered at once, the command waits in the queue
    // until the call has been given up (its dialog comes after the error box, not before).
    PaintProbe probe;
    StartPaintProbe(probe, programState.mainWindow, 1500, IDM_ABOUT);
    DWORD paused = probe.start;
    bool stopped = PumpUntil([] { return programState.spying == 0; }, GUIDE_DEADLINE + 10000);
    DWORD reaction = GetTickCount() - paused;
    // Ticks that would follow must not open more boxes.
    PumpMessages(1000);
    EndPaintProbe(probe);

    printf("[ figure ] server process paused: box after %lu ms, spying off after %lu ms, paint asked at %lu ms "
           "answered at %ld ms\n",
           (unsigned long)(boxAt - paused), (unsigned long)reaction, (unsigned long)probe.askAfter,
           (long)probe.answeredAfter);
    ASSERT_TRUE(stopped) << "still spying";
    ASSERT_EQ(answerer.Seen().size(), 2u);
    const SeenBox &box = answerer.Seen()[0];
    EXPECT_EQ(box.caption, "Oracle Error");
    EXPECT_EQ(box.icon, "warning");
    EXPECT_EQ(box.text, NO_ANSWER_TEXT);
    EXPECT_EQ(answerer.Seen()[1].caption, "About");
    EXPECT_GE(aboutAt, boxAt) << "the command ran while the call was out";
    // The tick's call began within a tick of the pause and was given up at the deadline.
    EXPECT_GE(boxAt - paused, BOX_EARLIEST);
    EXPECT_LT(boxAt - paused, BOX_LATEST);
    EXPECT_LT(reaction, BOX_LATEST + 1000);
    EXPECT_GE(probe.answeredAfter, 0) << "the window did not paint while the call was out";
    EXPECT_LT((DWORD)probe.answeredAfter, boxAt - paused) << "the window painted only after the call";
    // The logon is gone: the strip says so and Spy would offer to connect.
    EXPECT_EQ(programState.connected, 0);
    EXPECT_EQ(programState.logonArea.session, nullptr);
    EXPECT_EQ(programState.indicatorState, INDICATOR_OFF);
    EXPECT_EQ(WindowTitle(programState.mainWindow), "Vantrel");
    EXPECT_EQ(TraceListLines(), std::vector<std::string>{"before the pause"});

    // Once the server process runs again, the given-up call returns on its own thread, which
    // ends; a new logon has one thread again, and messages flow.
    ASSERT_TRUE(SignalHostProcess(pid, "CONT"));
    answerer.Clear();
    lstrcpynA(programState.connectString, TestConnectString().c_str(), sizeof programState.connectString);
    EXPECT_EQ(SendProgramCommand(IDM_CONNECT), 0);
    ASSERT_EQ(programState.connected, 1);
    EXPECT_TRUE(PumpUntil([threadsWhileConnected] { return ThreadCountOfThisProcess() == threadsWhileConnected; },
                                 10000))
        << "threads: " << ThreadCountOfThisProcess() << ", while connected before: " << threadsWhileConnected;
    StartSpying(50);
    Send("after the resume");
    ASSERT_TRUE(ListReaches(2, 5000));
    EXPECT_EQ(TraceListLines(), (std::vector<std::string>{"before the pause", "after the resume"}));
    EXPECT_TRUE(answerer.Seen().empty());
}

TEST_F(FaultTest, SilentServerAtLogOnGivesOneErrorWithinTheLogonDeadlineWhileTheWindowPaints)
{
    // A paused postmaster: the machine still accepts the connection, nobody answers it.
    int postmaster = DatabasePostmasterPid();
    ASSERT_GT(postmaster, 0);
    ProcessResumer resumer(postmaster);
    answerer.Answer(IDYES);                 // already connected: re-connect
    DWORD boxAt = 0;
    AnswerAndNoteTime(answerer, &boxAt);
    lstrcpynA(programState.connectString, TestConnectString().c_str(), sizeof programState.connectString);
    ASSERT_TRUE(SignalHostProcess(postmaster, "STOP"));
    PaintProbe probe;
    StartPaintProbe(probe, programState.mainWindow, 1500);
    DWORD start = probe.start;
    LRESULT result = SendProgramCommand(IDM_CONNECT);
    DWORD took = GetTickCount() - start;
    EndPaintProbe(probe);
    ASSERT_TRUE(SignalHostProcess(postmaster, "CONT"));

    ASSERT_EQ(answerer.Seen().size(), 2u);
    const SeenBox &box = answerer.Seen()[1];
    printf("[ figure ] log on to a silent server: box after %lu ms, paint answered at %ld ms; box text: %s\n",
           (unsigned long)(boxAt - start), (long)probe.answeredAfter, box.text.c_str());
    EXPECT_EQ(answerer.Seen()[0].caption, "Confirm");
    EXPECT_EQ(box.caption, "Oracle Error");
    EXPECT_FALSE(box.text.empty());
    // The guide's figure for a log on, written out like the others: the driver's login time and a
    // margin, 15 seconds, so that a slow but working logon is not given up early.
    const DWORD logonBoxLatest = 16000;
    EXPECT_LT(boxAt - start, logonBoxLatest);
    EXPECT_LT(took, logonBoxLatest + 1000);
    EXPECT_EQ(result, CONNECT_NOT_MADE);
    EXPECT_EQ(programState.connected, 0);
    EXPECT_GE(probe.answeredAfter, 0) << "the window did not paint while logging on";
    EXPECT_LT((DWORD)probe.answeredAfter, boxAt - start) << "the window painted only after the log on";

    // The server answers again: the next log on goes through.
    answerer.Clear();
    lstrcpynA(programState.connectString, TestConnectString().c_str(), sizeof programState.connectString);
    EXPECT_EQ(SendProgramCommand(IDM_CONNECT), 0);
    EXPECT_EQ(programState.connected, 1);
}

TEST_F(FaultTest, StopSpyingOnAPausedServerProcessIsGivenUpAtTheDeadlineAndTheLogonIsLost)
{
    // Closing the trace cursor talks to the server once a poll has run (psqlODBC deallocates the
    // statement it prepared), so stopping spying waits on a paused server process like a poll.
    // The period is long so that no tick of the timer's own runs into the pause first: the one
    // poll is sent here.
    StartSpying(60000);
    Send("before the pause");
    SendMessageA(programState.mainWindow, WM_TIMER, TRACE_TIMER_ID, 0);
    // The tick only asks; its line comes with the answer.
    ASSERT_TRUE(ListReaches(1, 5000));
    ASSERT_EQ(TraceListLines(), std::vector<std::string>{"before the pause"});
    int pid = ProgramBackendPid();
    ASSERT_GT(pid, 0) << "the program's server process was not found";
    ProcessResumer resumer(pid);

    DWORD boxAt = 0;
    std::string stripBehindTheBox;
    answerer.Handle([&boxAt, &stripBehindTheBox](HWND box, const SeenBox &) {
        boxAt = GetTickCount();
        char pane[256] = "";
        StatusPaneText(1, pane, sizeof pane);
        stripBehindTheBox = pane;
        BoxAnswerer::PressButton(box, IDOK);
    });
    ASSERT_TRUE(SignalHostProcess(pid, "STOP"));
    DWORD start = GetTickCount();
    SendProgramCommand(IDM_SPYING);
    DWORD took = GetTickCount() - start;
    printf("[ figure ] stop spying on a paused server process: box after %lu ms, command took %lu ms\n",
           (unsigned long)(boxAt - start), (unsigned long)took);

    ASSERT_EQ(answerer.Seen().size(), 1u) << "the given-up close was not reported";
    const SeenBox &box = answerer.Seen()[0];
    EXPECT_EQ(box.caption, "Oracle Error");
    EXPECT_EQ(box.icon, "warning");
    EXPECT_EQ(box.owner, programState.mainWindow);
    EXPECT_EQ(box.text, NO_ANSWER_TEXT);
    EXPECT_GE(boxAt - start, BOX_EARLIEST);
    EXPECT_LT(boxAt - start, BOX_LATEST);
    EXPECT_LT(took, BOX_LATEST + 1000);
    EXPECT_EQ(stripBehindTheBox, "Not connected");
    EXPECT_EQ(programState.spying, 0);
    EXPECT_EQ(programState.connected, 0);
    EXPECT_EQ(programState.logonArea.session, nullptr);
    EXPECT_EQ(programState.cursorArea.logon, nullptr);
    EXPECT_EQ(programState.indicatorState, INDICATOR_OFF);
    EXPECT_EQ(WindowTitle(programState.mainWindow), "Vantrel");

    // Spy offers to connect instead of failing on the dead logon.
    answerer.Clear();
    answerer.Answer(IDNO);
    SendProgramCommand(IDM_SPYING);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].caption, "Confirm");
    EXPECT_EQ(programState.spying, 0);

    // Once the server process runs again, a new logon spies and messages flow.
    ASSERT_TRUE(SignalHostProcess(pid, "CONT"));
    answerer.Clear();
    lstrcpynA(programState.connectString, TestConnectString().c_str(), sizeof programState.connectString);
    EXPECT_EQ(SendProgramCommand(IDM_CONNECT), 0);
    ASSERT_EQ(programState.connected, 1);
    StartSpying(50);
    Send("after the resume");
    ASSERT_TRUE(ListReaches(2, 5000));
    EXPECT_EQ(TraceListLines(), (std::vector<std::string>{"before the pause", "after the resume"}));
    EXPECT_TRUE(answerer.Seen().empty());
}

namespace {

// Starts vantrel.exe with the test's connect string on its command line.
bool StartProgram(PROCESS_INFORMATION *process)
{
    std::string program = ProgramPath();
    std::string line = "\"" + program + "\" " + TestConnectString();
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    *process = {};
    return CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          process) != 0;
}

// Ends the program if it did not end by itself, closes its handles and returns its exit code
// (1 when it had to be ended).
DWORD ReapProgram(PROCESS_INFORMATION &process, bool ended)
{
    if (!ended)
        TerminateProcess(process.hProcess, 1);
    DWORD exitCode = 99;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

struct ProgramSession {
    int pid;        // 0: the program's session was not found
    bool polling;   // it ran the trace call after Spy
};

// The program's session is the one that began after the program did (`began`, the server's
// clock); Spy is chosen in the window, and the session is watched until it runs the trace call.
ProgramSession SpyAndFindPollingSession(TestDbSession &admin, const std::string &began, HWND window)
{
    std::string user = TestEnv("VANTREL_DB_USER");
    ProgramSession session = {0, false};
    for (DWORD start = GetTickCount(); window != nullptr && session.pid == 0 && GetTickCount() - start < 15000;
         Sleep(100))
        session.pid = atoi(admin.SelectText("SELECT pid::text FROM pg_stat_activity WHERE usename = ? AND "
                                            "backend_start > ?::timestamptz ORDER BY backend_start DESC LIMIT 1",
                                            {user, began}).c_str());
    if (session.pid > 0)
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDM_SPYING, 0), 0);
    for (DWORD start = GetTickCount(); session.pid > 0 && !session.polling && GetTickCount() - start < 15000;
         Sleep(100))
        session.polling = admin.SelectText("SELECT query FROM pg_stat_activity WHERE pid = " +
                                           std::to_string(session.pid))
                              .find("vantrel.get") != std::string::npos;
    return session;
}

}

TEST(SilentServerExit, ProgramEndsWithinTheDeadlineWhileACallIsOutAndStoresItsSettings)
{
    ASSERT_FALSE(TestEnv("PGHOST").empty()) << "run through tools/test";
    DeleteSettingsKey();
    TestDbSession admin(true);
    std::string began = admin.SelectText("SELECT clock_timestamp()::text");
    PROCESS_INFORMATION process;
    ASSERT_TRUE(StartProgram(&process));
    HWND window = WaitForWindowOf(process.dwProcessId, "VANTREL32", 15000);
    // Once the program's session has run the trace call after Spy, it is paused.
    ProgramSession session = SpyAndFindPollingSession(admin, began, window);
    int pid = session.pid;
    bool polling = session.polling;
    ProcessResumer resumer(pid);
    bool paused = polling && SignalHostProcess(pid, "STOP");
    DWORD asked = 0;
    bool ended = false;
    if (paused) {
        // A tick comes every 500 ms: by now one waits on the paused process.
        Sleep(1500);
        asked = GetTickCount();
        PostMessageA(window, WM_CLOSE, 0, 0);
        ended = WaitForSingleObject(process.hProcess, GUIDE_DEADLINE + 5000) == WAIT_OBJECT_0;
    }
    DWORD took = GetTickCount() - asked;
    DWORD exitCode = ReapProgram(process, ended);

    ASSERT_NE(window, nullptr) << "the program's window never came";
    ASSERT_GT(pid, 0) << "the program's session was not found";
    ASSERT_TRUE(polling) << "the program did not start spying";
    ASSERT_TRUE(paused);
    printf("[ figure ] exit asked while a call waits on a paused server process: ended after %lu ms\n",
           (unsigned long)took);
    EXPECT_TRUE(ended) << "the program did not end";
    EXPECT_LT(took, BOX_LATEST);
    EXPECT_EQ(exitCode, 0u);
    unsigned long period = 0;
    EXPECT_TRUE(StoredSettingNumber("TimerSpeed", &period)) << "the poll period was not stored";
    EXPECT_EQ(period, DEFAULT_TIMER_INTERVAL);
}

namespace {

// Real input for the program's window through the X server, as a user gives it: keys to the
// window, or a click at a point of the screen.
bool PressKeysOnProgram(HWND window, const char *keys, std::string *output)
{
    // Keys go through XTEST to the window that has the focus, as a keyboard's would; Wine keeps
    // the X window behind each of its windows in this property, readable from any process.
    HANDLE x11 = GetPropA(window, "__wine_x11_whole_window");
    return x11 != nullptr && RunHostCommand("xdotool windowfocus --sync " +
                                                std::to_string((unsigned long)(ULONG_PTR)x11) + " key " + keys,
                                            10000, output);
}

bool ClickAt(POINT point, std::string *output)
{
    return RunHostCommand("xdotool mousemove " + std::to_string(point.x) + " " + std::to_string(point.y) +
                              " click 1",
                          10000, output);
}

// A click on the status strip of the program's main window (its client area's bottom-left corner),
// which activates the window as any click into it does.
bool ClickOnStatusStrip(HWND window, std::string *output)
{
    RECT client;
    GetClientRect(window, &client);
    POINT point = {client.left + 8, client.bottom - 8};
    ClientToScreen(window, &point);
    return ClickAt(point, output);
}

// A point on the window's close button, found by asking the window what lies under points of its
// title bar (the program answers while a call is out).
bool CloseButtonOf(HWND window, POINT *point)
{
    RECT frame;
    GetWindowRect(window, &frame);
    for (int y = frame.top + 2; y < frame.top + 40; y += 2)
        for (int x = frame.right - 2; x > frame.right - 80; x -= 2) {
            DWORD_PTR hit = 0;
            if (SendMessageTimeoutA(window, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_NORMAL, 1000, &hit) &&
                hit == HTCLOSE) {
                point->x = x;
                point->y = y;
                return true;
            }
        }
    return false;
}

}

TEST(SilentServerExit, ExitByRealInputEndsTheProgramAtOnceWhileACallHangs)
{
    // Two ways a call hangs: a poll waiting on the program's paused server process (the window's
    // thread does not wait on it), and a log on to a paused postmaster (the window's thread waits
    // inside the Connect command, taking its messages).
    ASSERT_FALSE(TestEnv("PGHOST").empty()) << "run through tools/test";
    const struct {
        const char *name;
        const char *keys;           // nullptr: the close button is clicked
        bool atLogOn;
    } cases[] = {
        {"File > Exit by keys, poll hangs", "alt+f x", false},
        {"Alt+F4, poll hangs", "alt+F4", false},
        {"close button, poll hangs", nullptr, false},
        {"File > Exit by keys, log on hangs", "alt+f x", true},
        {"Alt+F4, log on hangs", "alt+F4", true},
        {"close button, log on hangs", nullptr, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DeleteSettingsKey();
        TestDbSession admin(true);
        ASSERT_TRUE(admin.Connected()) << admin.LastError();
        std::string began = admin.SelectText("SELECT clock_timestamp()::text");
        int paused = c.atLogOn ? DatabasePostmasterPid() : 0;
        ProcessResumer postmasterResumer(paused);
        if (c.atLogOn) {
            ASSERT_TRUE(paused > 0 && SignalHostProcess(paused, "STOP"));
        }

        PROCESS_INFORMATION process;
        ASSERT_TRUE(StartProgram(&process));
        HWND window = WaitForWindowOf(process.dwProcessId, "VANTREL32", 15000);
        if (!c.atLogOn) {
            ProgramSession session = SpyAndFindPollingSession(admin, began, window);
            if (session.polling && SignalHostProcess(session.pid, "STOP"))
                paused = session.pid;
        }
        ProcessResumer backendResumer(c.atLogOn ? 0 : paused);
        // By now a tick's call (or the log on) waits on the paused process, well before its deadline.
        Sleep(1500);
        POINT closeButton = {};
        bool found = window != nullptr && (c.keys != nullptr || CloseButtonOf(window, &closeButton));
        std::string said;
        // A log on that waits has its connecting box up, and the box has the keys (Escape or
        // Alt+F4 there cancel the log on): for keys the user first clicks into the main window.
        bool activated = !c.atLogOn || c.keys == nullptr || (found && ClickOnStatusStrip(window, &said));
        DWORD asked = GetTickCount();
        bool sent = found && activated && paused > 0 &&
                    (c.keys ? PressKeysOnProgram(window, c.keys, &said) : ClickAt(closeButton, &said));
        bool ended = sent && WaitForSingleObject(process.hProcess, GUIDE_DEADLINE) == WAIT_OBJECT_0;
        DWORD took = GetTickCount() - asked;
        DWORD exitCode = ReapProgram(process, ended);
        if (paused > 0)
            SignalHostProcess(paused, "CONT");

        ASSERT_NE(window, nullptr) << "the program's window never came";
        ASSERT_GT(paused, 0) << "nothing was paused: the program did not log on or spy";
        ASSERT_TRUE(found) << "the close button was not found";
        ASSERT_TRUE(sent) << "xdotool failed: " << said;
        printf("[ figure ] %s: ended %lu ms after the input\n", c.name, (unsigned long)took);
        EXPECT_TRUE(ended) << "the program did not end within " << GUIDE_DEADLINE << " ms";
        EXPECT_EQ(exitCode, 0u);
        unsigned long period = 0;
        EXPECT_TRUE(StoredSettingNumber("TimerSpeed", &period)) << "the program did not end through its destroy handler";
        ASSERT_TRUE(DatabaseServerAnswers());
    }
}

namespace {

// What the user guide says of a log on that waits: a box that says it is connecting comes after
// half a second, and its Cancel gives the log on up. Written out, like the deadlines above.
const DWORD CONNECTING_BOX_SHOWS = 500;

// How a second thread meets the connecting box while the window's thread logs on.
enum class BoxInput { CLICK_CANCEL, KEY, RESUME_SERVER, NONE };

struct ConnectingWatch {
    BoxInput input;
    const char *keys;
    int postmaster;
    DWORD start;
    volatile LONG done;                 // set once the Connect command has returned
    LONG shownAfter = -1;               // ms from start when the box was first seen shown
    LONG inputAfter = -1;               // ms from start when the input was given
    std::string text;
    HWND box = nullptr;
    HWND owner = nullptr;
    bool ownerEnabled = false;
    bool sent = false;
    std::string said;
    HANDLE thread = nullptr;
};

DWORD WINAPI WatchConnecting(LPVOID data)
{
    ConnectingWatch &watch = *(ConnectingWatch *)data;
    while (watch.box == nullptr && !InterlockedCompareExchange(&watch.done, 0, 0) &&
           GetTickCount() - watch.start < 20000) {
        HWND box = FindWindowA("#32770", "Connecting");
        if (box != nullptr && IsWindowVisible(box)) {
            watch.shownAfter = (LONG)(GetTickCount() - watch.start);
            watch.box = box;
        } else {
            Sleep(5);
        }
    }
    if (watch.box == nullptr)
        return 0;
    char text[512] = "";
    GetDlgItemTextA(watch.box, IDC_CONNECTING, text, sizeof text);
    watch.text = text;
    watch.owner = GetWindow(watch.box, GW_OWNER);
    watch.ownerEnabled = IsWindowEnabled(watch.owner) != FALSE;
    // The user reads the box a moment before answering it.
    Sleep(300);
    RECT button = {};
    GetWindowRect(GetDlgItem(watch.box, IDCANCEL), &button);
    watch.inputAfter = (LONG)(GetTickCount() - watch.start);
    switch (watch.input) {
    case BoxInput::CLICK_CANCEL:
        watch.sent = ClickAt({(button.left + button.right) / 2, (button.top + button.bottom) / 2}, &watch.said);
        break;
    case BoxInput::KEY:
        watch.sent = PressKeysOnProgram(watch.box, watch.keys, &watch.said);
        break;
    case BoxInput::RESUME_SERVER:
        watch.sent = SignalHostProcess(watch.postmaster, "CONT");
        break;
    case BoxInput::NONE:
        break;
    }
    return 0;
}

}

TEST_F(FaultTest, ConnectingBoxShowsOnASlowLogOnAndItsCancelGivesTheLogOnUpAtOnce)
{
    // A paused postmaster holds the log on (the driver would give up only after 10 s). The box is
    // answered with real input, as a user would: a click on Cancel, or Escape and Enter to the box.
    const struct {
        const char *name;
        bool pause;
        BoxInput input;
        const char *keys;
    } cases[] = {
        {"click on Cancel", true, BoxInput::CLICK_CANCEL, nullptr},
        {"Escape", true, BoxInput::KEY, "Escape"},
        {"Enter", true, BoxInput::KEY, "Return"},
        {"Alt+F4 to the box", true, BoxInput::KEY, "alt+F4"},
        {"slow log on, left alone until the server answers", true, BoxInput::RESUME_SERVER, nullptr},
        {"quick log on", false, BoxInput::NONE, nullptr},
    };
    const std::string source = TestEnv("VANTREL_DSN");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(programState.connected, 1);
        int threadsWhileConnected = ThreadCountOfThisProcess();
        int postmaster = DatabasePostmasterPid();
        ASSERT_GT(postmaster, 0);
        ProcessResumer resumer(postmaster);
        answerer.Clear();
        answerer.Answer(IDYES);                 // already connected: re-connect
        lstrcpynA(programState.connectString, TestConnectString().c_str(), sizeof programState.connectString);
        if (c.pause) {
            ASSERT_TRUE(SignalHostProcess(postmaster, "STOP"));
        }
        ConnectingWatch watch;
        watch.input = c.input;
        watch.keys = c.keys;
        watch.postmaster = postmaster;
        watch.done = 0;
        watch.start = GetTickCount();
        watch.thread = CreateThread(nullptr, 0, WatchConnecting, &watch, 0, nullptr);
        LRESULT result = SendProgramCommand(IDM_CONNECT);
        DWORD returned = GetTickCount() - watch.start;
        InterlockedExchange(&watch.done, 1);
        WaitForSingleObject(watch.thread, 30000);
        CloseHandle(watch.thread);
        SignalHostProcess(postmaster, "CONT");
        printf("[ figure ] %s: box shown at %ld ms, input at %ld ms, command returned at %lu ms\n", c.name,
               (long)watch.shownAfter, (long)watch.inputAfter, (unsigned long)returned);

        ASSERT_GE(answerer.Seen().size(), 1u);
        EXPECT_EQ(answerer.Seen()[0].caption, "Confirm");
        EXPECT_EQ(programState.connectingBox, nullptr);
        if (watch.box != nullptr) {
            EXPECT_FALSE(IsWindow(watch.box)) << "the box outlived the log on";
        }
        if (!c.pause) {
            // Nothing but the wait cursor for a log on quicker than the box's delay.
            EXPECT_EQ(result, 0);
            EXPECT_EQ(programState.connected, 1);
            EXPECT_EQ(answerer.Seen().size(), 1u);
            if (returned < CONNECTING_BOX_SHOWS) {
                EXPECT_EQ(watch.shownAfter, -1) << "a quick log on flashed the box";
            }
            continue;
        }
        ASSERT_NE(watch.box, nullptr) << "no connecting box while the log on waited";
        EXPECT_GE((DWORD)watch.shownAfter, CONNECTING_BOX_SHOWS);
        EXPECT_LT((DWORD)watch.shownAfter, CONNECTING_BOX_SHOWS + 2000);
        EXPECT_EQ(watch.text, "Connecting to " + source + "...");
        // The main window stays enabled, so Exit works while the box is up.
        EXPECT_EQ(watch.owner, programState.mainWindow);
        EXPECT_TRUE(watch.ownerEnabled);
        ASSERT_TRUE(watch.sent) << "the input failed: " << watch.said;
        EXPECT_EQ(answerer.Seen().size(), 1u) << "a box after the log on";
        if (c.input == BoxInput::RESUME_SERVER) {
            // The box does not stand in the way of a log on that succeeds; the list has the keys again.
            EXPECT_EQ(result, 0);
            EXPECT_EQ(programState.connected, 1);
            EXPECT_TRUE(PumpUntil([] { return GetFocus() == programState.listBox; }, 2000));
            continue;
        }
        // Given up at once, without an error box, and left as after a failed log on.
        EXPECT_LT(returned - (DWORD)watch.inputAfter, 1000u);
        EXPECT_EQ(result, CONNECT_NOT_MADE);
        EXPECT_EQ(programState.connected, 0);
        EXPECT_EQ(programState.logonArea.session, nullptr);
        EXPECT_EQ(programState.connectString[0], '\0');
        char pane[256] = "";
        StatusPaneText(1, pane, sizeof pane);
        EXPECT_STREQ(pane, "Not connected");
        EXPECT_EQ(WindowTitle(programState.mainWindow), "Vantrel");

        // The server answers again: a new log on goes through, and the given-up one's thread has
        // ended (it closes what its late answer brought).
        answerer.Clear();
        lstrcpynA(programState.connectString, TestConnectString().c_str(), sizeof programState.connectString);
        EXPECT_EQ(SendProgramCommand(IDM_CONNECT), 0);
        EXPECT_EQ(programState.connected, 1);
        EXPECT_TRUE(answerer.Seen().empty());
        EXPECT_TRUE(PumpUntil([threadsWhileConnected] { return ThreadCountOfThisProcess() == threadsWhileConnected; },
                              15000))
            << "threads: " << ThreadCountOfThisProcess() << ", while connected before: " << threadsWhileConnected;
    }
}

TEST_F(FaultTest, SpoolOnAFullDeviceWarnsOnceWhileABurstGoesOnIntoTheList)
{
    const int count = 1500, length = 100;
    // The Save dialog, then the write failure's box, which stays up a second while ticks go on.
    AnswerSaveDialog(answerer, "Z:\\dev\\full");
    SendProgramCommand(IDM_SPOOLTO);
    ASSERT_NE(programState.activeSpoolFile, HFILE_ERROR);
    int linesWhenBoxCame = -1;
    answerer.Handle([&linesWhenBoxCame](HWND box, const SeenBox &) {
        linesWhenBoxCame = TraceListCount();
        RunFromDialogLoop([box] { BoxAnswerer::PressButton(box, IDOK); }, 1000);
    });

    StartSpying(0);
    BackgroundSender sender(pipe, count, length);
    bool all = ListReaches(count, 60000);
    EXPECT_TRUE(sender.Finish(10000)) << sender.Error();
    PumpMessages(200);

    ASSERT_TRUE(all) << "lines: " << TraceListCount();
    ASSERT_EQ(answerer.Seen().size(), 2u);
    EXPECT_EQ(answerer.Seen()[1].caption, "Error");
    EXPECT_EQ(answerer.Seen()[1].text, "Error writing to spool file");
    EXPECT_EQ(answerer.Seen()[1].icon, "warning");
    EXPECT_EQ(programState.activeSpoolFile, HFILE_ERROR);
    EXPECT_EQ(programState.spying, 1);
    std::vector<std::string> lines = TraceListLines();
    ASSERT_EQ(lines.size(), (size_t)count);
    for (int i = 0; i < count; i++)
        ASSERT_EQ(lines[i], BackgroundSender::Message(i + 1, length)) << "line " << i;
    // The first line's write failed; the box came once that tick's batch was in the list, and
    // ticks went on while it was up.
    EXPECT_GE(linesWhenBoxCame, 1);
    EXPECT_LT(linesWhenBoxCame, count);
}

namespace {

// Presses Cancel on the dialog once spying has stopped, checking again from the dialog's own
// loop until then (or until the time is up).
void CancelOnceSpyingStops(HWND dialog, DWORD deadline)
{
    RunFromDialogLoop([dialog, deadline] {
        if (!IsWindow(dialog))
            return;
        if (programState.spying == 0 || GetTickCount() > deadline)
            BoxAnswerer::PressButton(dialog, IDCANCEL);
        else
            CancelOnceSpyingStops(dialog, deadline);
    }, 50);
}

}

TEST_F(FaultTest, DatabaseErrorInATickWhileAModalDialogIsOpenShowsOneBoxAndLeavesAConsistentState)
{
    TestDbSession admin(true);
    ASSERT_TRUE(admin.Connected()) << admin.LastError();
    const char *endSession = "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = ? AND "
                             "pid <> pg_backend_pid()";
    const struct {
        const char *name;
        WORD command;
        bool reconnectQuestion;    // Connect asks first while connected
        bool logonLost;
    } cases[] = {
        {"Connect dialog, session ended", IDM_CONNECT, true, true},
        {"Display dialog, session ended", IDM_DISPLAY, false, true},
        {"Spool To dialog, function gone", IDM_SPOOLTO, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        answerer.Clear();
        if (!programState.connected) {
            lstrcpynA(programState.connectString, TestConnectString().c_str(), sizeof programState.connectString);
            ASSERT_EQ(SendProgramCommand(IDM_CONNECT), 0);
            lstrcpynA(programState.pipeName, pipe.c_str(), sizeof programState.pipeName);
        }
        ASSERT_EQ(programState.connected, 1);
        StartSpying(50);
        Send(std::string("line for ") + c.name);
        ASSERT_TRUE(ListReaches(TraceListCount() + 1, 5000));

        bool lost = c.logonLost;
        std::string user = TestEnv("VANTREL_DB_USER");
        if (c.reconnectQuestion)
            answerer.Answer(IDYES);
        answerer.Handle([&admin, lost, endSession, user](HWND dialog, const SeenBox &) {
            // Break the server while the dialog is up; its loop runs the ticks.
            if (lost)
                admin.Exec(endSession, {user});
            else
                admin.Exec("ALTER FUNCTION vantrel.get(text) RENAME TO get_gone_by_test");
            CancelOnceSpyingStops(dialog, GetTickCount() + 10000);
        });
        answerer.Answer(IDOK);   // the database error, shown over the dialog
        SendProgramCommand(c.command);
        PumpMessages(300);
        if (!lost) {
            EXPECT_TRUE(admin.Exec("ALTER FUNCTION vantrel.get_gone_by_test(text) RENAME TO get")) << admin.LastError();
        }

        std::vector<std::string> captions;
        for (const SeenBox &seen : answerer.Seen())
            captions.push_back(seen.caption);
        size_t errors = 0;
        for (const std::string &caption : captions)
            errors += caption == "Oracle Error";
        EXPECT_EQ(errors, 1u) << "boxes: " << captions.size();
        EXPECT_EQ(answerer.Pending(), 0u);
        EXPECT_EQ(programState.spying, 0);
        EXPECT_EQ(programState.indicatorState, INDICATOR_OFF);
        EXPECT_EQ(WindowTitle(programState.mainWindow), "Vantrel");
        EXPECT_EQ(programState.cursorArea.logon, nullptr);
        EXPECT_EQ(programState.connected, lost ? 0 : 1);
        EXPECT_EQ(programState.logonArea.session == nullptr, lost);
        EXPECT_EQ(KillTimer(programState.mainWindow, TRACE_TIMER_ID), FALSE) << "the poll timer was still set";
        EXPECT_TRUE(IsWindow(programState.mainWindow));
    }
}
