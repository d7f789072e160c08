// The Connect command against the private PostgreSQL through ODBC, with the real Connect dialog
// and real message boxes answered by the test; and the pure texts it builds.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "box_answerer.h"
#include "connect_text.h"
#include "logon.h"
#include "main_window.h"
#include "program_state.h"
#include "resource.h"
#include "settings_probe.h"
#include "status_layout.h"
#include "test_db.h"
#include "test_env.h"
#include "test_window.h"
#include "trace_poller.h"

namespace {

// Fill byte set before each call, so any byte the code under test should have left alone can be
// told apart from one it wrote.
const char GUARD = '\x7f';

// Runs DeriveDisplayName into a 300-byte buffer prefilled with GUARD, with size as its limit. It
// returns a marker if any byte from size onward changed, otherwise the text. For example, size 6
// with "scott/tiger@ORCL" must give "scott" and leave bytes 6 to 299 as GUARD.
std::string DisplayNameOf(const char *connect, size_t size)
{
    char buffer[300];
    memset(buffer, GUARD, sizeof buffer);
    DeriveDisplayName(connect, buffer, size);
    // Only bytes past the limit are checked; bytes inside it may hold anything the function chose
    // to write.
    for (size_t i = size; i < sizeof buffer; i++)
        if (buffer[i] != GUARD)
            return "<wrote past " + std::to_string(size) + " bytes>";
    // With size 0 nothing was written, so the buffer holds no terminator and must not be read as a
    // C string.
    return size == 0 ? "<untouched>" : std::string(buffer);
}

}

TEST(DisplayName, DropsThePasswordByTable)
{
    // As the table shows, text before the first slash is kept, and everything from that slash up
    // to the last at sign is dropped. The database after the last at sign is kept with its at sign
    // only when it is not empty. A slash after the at sign is left as typed.
    const struct {
        const char *connect;
        const char *expected;
    } cases[] = {
        {"U/P@D", "U@D"},
        {"U/P", "U"},
        {"U@D", "U@D"},
        {"U", "U"},
        {"/", ""},
        {"", ""},
        {"/P@D", "@D"},
        {"U/@D", "U@D"},
        // A final "@" names no database (the dialog adds one after a password holding "@").
        {"U/P@", "U"},
        {"U@", "U"},
        {"u/p@ss@", "u"},
        {"/@", ""},
        {"/@D", "@D"},
        // The log on takes the database after the last at sign: a password may hold one.
        {"scott/ti@ger@ORCL", "scott@ORCL"},
        {"scott/a/b@ORCL", "scott@ORCL"},
        {"scott@ORCL/x", "scott@ORCL/x"},
    };
    // Each case gets the full display-name size; the streamed input names a failing case.
    for (const auto &c : cases)
        EXPECT_EQ(DisplayNameOf(c.connect, DISPLAY_NAME_SIZE), c.expected) << c.connect;
}

TEST(DisplayName, NeverWritesPastItsBuffer)
{
    std::string longUser(400, 'u');
    // The long user is cut to 255 characters plus its terminator, and the password after the slash
    // never appears.
    EXPECT_EQ(DisplayNameOf((longUser + "/secret@D").c_str(), DISPLAY_NAME_SIZE), std::string(255, 'u'));
    // Six bytes hold "scott" and its terminator; seven also fit the at sign, but no part of the
    // database.
    EXPECT_EQ(DisplayNameOf("scott/tiger@ORCL", 6), "scott");
    EXPECT_EQ(DisplayNameOf("scott/tiger@ORCL", 7), "scott@");
    // One byte holds only the terminator; zero bytes leave the buffer untouched.
    EXPECT_EQ(DisplayNameOf("scott/tiger@ORCL", 1), "");
    EXPECT_EQ(DisplayNameOf("scott/tiger@ORCL", 0), "<untouched>");
    // Cutting short never lets the password in.
    for (size_t size = 1; size <= 17; size++)
        EXPECT_EQ(DisplayNameOf("scott/tiger@ORCL", size).find("tiger"), std::string::npos) << size;
}

TEST(ConnectText, BuildsOnlyWhatFitsAndNeverPartOfIt)
{
    // The build either writes the whole string and returns 1, or returns 0 and writes only an
    // empty string.
    char buffer[32];
    memset(buffer, GUARD, sizeof buffer);
    // "scott/tiger@ORCL" is 16 characters: 17 bytes fit, 16 do not.
    EXPECT_EQ(BuildConnectString("scott", "tiger", "ORCL", buffer, 17), 1);
    EXPECT_STREQ(buffer, "scott/tiger@ORCL");
    memset(buffer, GUARD, sizeof buffer);
    // Sixteen characters need 17 bytes, so a limit of 16 fails: only buffer[0] becomes the
    // terminator, and the loop below proves nothing else was touched.
    EXPECT_EQ(BuildConnectString("scott", "tiger", "ORCL", buffer, 16), 0);
    EXPECT_EQ(buffer[0], '\0');
    for (size_t i = 1; i < sizeof buffer; i++)
        ASSERT_EQ(buffer[i], GUARD) << i;
    // Byte 0 is already zero from the call before, so byte 1 is what shows a zero limit wrote
    // nothing.
    EXPECT_EQ(BuildConnectString("scott", "tiger", "ORCL", buffer, 0), 0);
    EXPECT_EQ(buffer[1], GUARD);

    // The dialog's longest answer fits the program's connect string.
    std::string field(63, 'x');
    char connect[CONNECT_STRING_SIZE];
    // Three 63-character fields plus the slash and the at sign make 63*3+2 = 191 characters. This
    // must fit, so CONNECT_STRING_SIZE is at least 192.
    EXPECT_EQ(BuildConnectString(field.c_str(), field.c_str(), field.c_str(), connect, sizeof connect), 1);
    EXPECT_EQ(strlen(connect), 191u);
}

TEST(ConnectText, CommandLineLosesOnePairOfSurroundingQuotes)
{
    // As the table shows, one pair of quotes around the whole line is removed, along with blanks
    // and tabs outside that pair. A line without such a pair, blanks included, is copied as typed.
    const struct {
        const char *line;
        const char *expected;
    } cases[] = {
        {"scott/tiger@ORCL", "scott/tiger@ORCL"},
        {"\"scott/p@ss w@ORCL\"", "scott/p@ss w@ORCL"},
        {"\"scott/tiger@ORCL\"   ", "scott/tiger@ORCL"},          // blanks a shortcut leaves after it
        {" \t\"scott/tiger@ORCL\"", "scott/tiger@ORCL"},
        {"\"\"scott/tiger@ORCL\"\"", "\"scott/tiger@ORCL\""},      // one pair only
        {"scott/\"p w\"@ORCL", "scott/\"p w\"@ORCL"},              // quotes inside stay
        {"\"scott/tiger@ORCL", "\"scott/tiger@ORCL"},              // no closing quote: as typed
        {"scott/tiger@ORCL\"", "scott/tiger@ORCL\""},
        {"\"\"", ""},
        {"\"", "\""},
        {"", ""},
        {"  ", "  "},
    };
    for (const auto &c : cases) {
        char out[CONNECT_STRING_SIZE];
        memset(out, GUARD, sizeof out);
        // Each case fits the full connect-string buffer and must return 1.
        EXPECT_EQ(ConnectStringFromCommandLine(c.line, out, sizeof out), 1) << c.line;
        EXPECT_STREQ(out, c.expected) << c.line;
    }

    // A line too long for the buffer is cut there, never written past, and says so.
    char small[8];
    memset(small, GUARD, sizeof small);
    // With a limit of 7, the 16 quoted characters are cut to "scott/" plus the terminator, and the
    // call returns 0. small[7] lies past the limit and keeps GUARD.
    EXPECT_EQ(ConnectStringFromCommandLine("\"scott/tiger@ORCL\"", small, 7), 0);
    EXPECT_STREQ(small, "scott/");
    EXPECT_EQ(small[7], GUARD);
    // The seven inner characters plus the terminator fill exactly 8 bytes, so this fits and
    // returns 1.
    EXPECT_EQ(ConnectStringFromCommandLine("\"scott/t\"", small, 8), 1);
    EXPECT_STREQ(small, "scott/t");
    // A zero limit returns 0 and writes nothing: small[0] still holds the 's' left by the call
    // before.
    EXPECT_EQ(ConnectStringFromCommandLine("x", small, 0), 0);
    EXPECT_EQ(small[0], 's');
}

// The Connect command over a stand-in main window that routes the commands and the poll timer
// as the real one does, so Spying and Connect can call each other through window messages.
namespace {

// The main window's previous procedure, saved in SetUp when RoutingProc replaces it; every message
// RoutingProc does not handle goes on to it.
WNDPROC standInProc = nullptr;

// Connect and Spying commands go straight to their command functions, and the result becomes the
// message result. On the poll timer, a failed PollTrace switches spying off.
LRESULT CALLBACK RoutingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && LOWORD(wParam) == IDM_CONNECT)
        return ConnectCommand();
    if (message == WM_COMMAND && LOWORD(wParam) == IDM_SPYING)
        return SpyingCommand();
    if (message == WM_TIMER && wParam == TRACE_TIMER_ID) {
        if (!PollTrace())
            SetSpying(0);
        return 0;
    }
    return CallWindowProcA(standInProc, window, message, wParam, lParam);
}

// The four texts the test types into the Connect dialog's fields.
struct Entry {
    std::string user;
    std::string password;
    std::string database;
    std::string pipe;
};

std::string Title(HWND window)
{
    // Starts empty, so a failed read gives "" rather than stray bytes.
    char title[256] = "";
    GetWindowTextA(window, title, sizeof title);
    return title;
}

bool Contains(const char *buffer, size_t size, const std::string &text)
{
    // Searches the whole buffer, including bytes after the terminator, so a secret left beyond the
    // current text is still found.
    return std::string(buffer, size).find(text) != std::string::npos;
}

// Stricter than an empty string: every byte must be zero, which is what a full wipe leaves.
bool AllZero(const char *buffer, size_t size)
{
    for (size_t i = 0; i < size; i++)
        if (buffer[i] != '\0')
            return false;
    return true;
}

class LogonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(TestEnv("VANTREL_DSN").empty()) << "run through tools/test";
        // Removes stored settings, so no User, Database or Pipe from an earlier run fills the
        // dialog or changes what is stored.
        DeleteSettingsKey();
        CreateTestWindows(true);
        // Must follow window creation: it puts RoutingProc in front of the main window's
        // procedure, so commands sent to the window reach ConnectCommand and SpyingCommand.
        standInProc = (WNDPROC)SetWindowLongPtrA(programState.mainWindow, GWLP_WNDPROC, (LONG_PTR)RoutingProc);
        user = TestEnv("VANTREL_DB_USER");
        password = TestEnv("VANTREL_DB_PASSWORD");
        dsn = TestEnv("VANTREL_DSN");
        // The admin session counts the program's sessions on the server and sends traces into
        // pipes.
        ASSERT_TRUE(admin.Connected()) << admin.LastError();
        // Starting from zero sessions of the user means later counts refer only to this test's
        // logons.
        ASSERT_TRUE(SessionsBecome(0)) << "a logon of an earlier test is still open";
    }
    void TearDown() override
    {
        // Every queued answer must have been used, and every box that came must have had an answer
        // queued for it.
        EXPECT_EQ(answerer.Pending(), 0u) << "a box that was expected never came";
        for (const SeenBox &seen : answerer.Seen())
            EXPECT_TRUE(seen.expected) << "unexpected box: " << seen.caption << ": " << seen.text;
        // Spying is stopped before the windows go, and the returned state is stored back.
        if (programState.spying)
            programState.spying = SetSpying(0);
        DestroyTestWindows();
        DeleteSettingsKey();
    }

    // The environment's user, password and data source name, with the pipe defaulting to
    // "LOGONPIPE".
    Entry Good(const char *pipe = "LOGONPIPE") const { return {user, password, dsn, pipe}; }

    // Queues the answer to the next Connect dialog: type the entry, then press the button.
    void AnswerDialog(const Entry &entry, int button = IDOK)
    {
        // The entry and button are captured by value, so the handler stays valid after
        // AnswerDialog returns and runs later, while the modal dialog is up.
        answerer.Handle([entry, button](HWND dialog, const SeenBox &) {
            SetDlgItemTextA(dialog, IDC_USERNAME, entry.user.c_str());
            SetDlgItemTextA(dialog, IDC_PASSWORD, entry.password.c_str());
            SetDlgItemTextA(dialog, IDC_DATABASE, entry.database.c_str());
            SetDlgItemTextA(dialog, IDC_PIPENAME, entry.pipe.c_str());
            BoxAnswerer::PressButton(dialog, button);
        });
    }

    // Queues the answer to the next error box, noting whether the mouse was still captured and
    // whether the password was still held while the box waited for the user.
    void AnswerErrorBox()
    {
        answerer.Handle([this](HWND box, const SeenBox &) {
            // Both checks are taken while the box is still open, not after ConnectCommand returns.
            captureAtBox = GetCapture();
            secretHeldAtBox = !AllZero(programState.connectString, sizeof programState.connectString);
            BoxAnswerer::PressButton(box, IDOK);
        });
    }

    // The server's count of sessions of the program's user; backends end a moment after log off.
    bool SessionsBecome(int expected)
    {
        std::string want = std::to_string(expected);
        std::string got;
        // Polls for up to 3000 ms, keeping the last count for the failure message. A backend that
        // has just logged off may still be counted for a moment, so the first reading can be one
        // too many.
        bool reached = PumpUntil(
            [&] {
                got = admin.SelectText("SELECT count(*) FROM pg_stat_activity WHERE usename = ?", {user});
                return got == want;
            },
            3000);
        if (!reached)
            ADD_FAILURE() << "sessions of " << user << ": " << got << ", expected " << want;
        return reached;
    }

    void LogOnFromCommandLine()
    {
        // Leaves the test connect string where a command line would put it; ConnectCommand must
        // then log on without a dialog and return 0.
        lstrcpynA(programState.connectString, TestConnectString().c_str(), sizeof programState.connectString);
        ASSERT_EQ(ConnectCommand(), 0);
        ASSERT_EQ(programState.connected, 1);
    }

    // No trace of the secret anywhere the program keeps or shows text.
    void ExpectSecretGone(const std::string &secret)
    {
        // The whole connect-string buffer must be zero, not just start with a terminator.
        EXPECT_TRUE(AllZero(programState.connectString, sizeof programState.connectString))
            << "connectString not wiped";
        EXPECT_FALSE(Contains(programState.displayName, sizeof programState.displayName, secret));
        EXPECT_FALSE(Contains(programState.pipeName, sizeof programState.pipeName, secret));
        EXPECT_FALSE(SettingsKeyContains(secret));
        EXPECT_EQ(Title(programState.mainWindow).find(secret), std::string::npos);
        for (const SeenBox &seen : answerer.Seen())
            EXPECT_EQ(seen.text.find(secret), std::string::npos) << seen.caption;
    }

    BoxAnswerer answerer;
    // A separate database session from the program's own logon, used for counting and sending.
    TestDbSession admin{true};
    std::string user, password, dsn;
    // Both start at values that fail the later checks, so they pass only if the error box's
    // handler actually ran and overwrote them.
    HWND captureAtBox = (HWND)-1;
    bool secretHeldAtBox = true;
};

}

TEST_F(LogonTest, GoodLogonThroughDialogConnectsWithSpyingOff)
{
    // Queued before the call, because the dialog is modal and is answered from inside
    // ConnectCommand.
    AnswerDialog(Good());
    EXPECT_EQ(ConnectCommand(), 0);

    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].caption, "Connect");
    EXPECT_EQ(programState.connected, 1);
    EXPECT_EQ(programState.spying, 0);
    EXPECT_EQ(programState.indicatorState, INDICATOR_OFF);
    EXPECT_STREQ(programState.displayName, (user + "@" + dsn).c_str());
    EXPECT_STREQ(programState.pipeName, "LOGONPIPE");
    // The bare title shows spying is off; while spying it ends in " *".
    EXPECT_EQ(Title(programState.mainWindow), "Vantrel");
    EXPECT_EQ(GetCapture(), nullptr);
    // User and database are stored; ExpectSecretGone shows the password is not.
    EXPECT_EQ(StoredSettingText("User"), user);
    EXPECT_EQ(StoredSettingText("Database"), dsn);
    EXPECT_TRUE(SessionsBecome(1));
    ExpectSecretGone(password);
}

TEST_F(LogonTest, CommandLineLogonSkipsDialogAndNextConnectShowsIt)
{
    LogOnFromCommandLine();
    EXPECT_TRUE(answerer.Seen().empty()) << "no box or dialog for a command-line logon";
    EXPECT_STREQ(programState.pipeName, "VANTREL");
    EXPECT_STREQ(programState.displayName, (user + "@" + dsn).c_str());
    EXPECT_TRUE(SessionsBecome(1));
    ExpectSecretGone(password);

    // The string was used up, so re-connecting asks; a cancelled dialog keeps the logon.
    answerer.Answer(IDYES);
    // The queued Yes answers the re-connect question; the dialog is then cancelled. That returns
    // CONNECT_NOT_MADE and keeps the current logon, its display name and its pipe.
    AnswerDialog(Good(), IDCANCEL);
    EXPECT_EQ(ConnectCommand(), CONNECT_NOT_MADE);
    ASSERT_EQ(answerer.Seen().size(), 2u);
    EXPECT_EQ(answerer.Seen()[1].caption, "Connect");
    EXPECT_EQ(programState.connected, 1);
    EXPECT_STREQ(programState.displayName, (user + "@" + dsn).c_str());
    EXPECT_STREQ(programState.pipeName, "VANTREL");
    EXPECT_TRUE(SessionsBecome(1));
}

TEST_F(LogonTest, FailedLogonShowsOracleErrorAndLeavesNotConnected)
{
    const struct {
        const char *name;
        bool connectedBefore;
        Entry entry;
        // Words from the server's or the driver manager's own message, which the error box must
        // show.
        const char *serverWords;   // from the server's or the driver manager's own message
    } cases[] = {
        {"wrong password", false, {user, "wrong-pw-1", dsn, "P"}, "password authentication failed"},
        {"unknown data source", false, {user, "any-pw-2", "NoSuchSource", "P"}, "Data source name not found"},
        {"re-connect with a wrong password", true, {user, "wrong-pw-3", dsn, "P"}, "password authentication failed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, so the last box seen belongs to this case.
        answerer.Clear();
        if (c.connectedBefore) {
            // This case starts logged on, so the re-connect question comes first and is answered
            // Yes.
            LogOnFromCommandLine();
            answerer.Answer(IDYES);
        }
        AnswerDialog(c.entry);
        AnswerErrorBox();
        // Reset per case, so a box handler that did not run fails the checks below.
        captureAtBox = (HWND)-1;
        secretHeldAtBox = true;
        EXPECT_EQ(ConnectCommand(), CONNECT_NOT_MADE);

        ASSERT_FALSE(answerer.Seen().empty());
        const SeenBox &box = answerer.Seen().back();
        EXPECT_EQ(box.caption, "Oracle Error");
        EXPECT_EQ(box.icon, "warning");
        EXPECT_NE(box.text.find(c.serverWords), std::string::npos) << box.text;
        EXPECT_EQ(box.owner, programState.mainWindow);
        EXPECT_EQ(captureAtBox, nullptr) << "mouse still captured while the box was up";
        EXPECT_FALSE(secretHeldAtBox) << "connectString still held the password while the box was up";
        EXPECT_EQ(programState.connected, 0);
        EXPECT_EQ(programState.spying, 0);
        // After a failed re-connect no session is left: the earlier logon was closed before the
        // new one was tried.
        EXPECT_TRUE(SessionsBecome(0)) << "the earlier logon must be closed";
        ExpectSecretGone(c.entry.password);
        // The command-line logon's good password must be gone as well.
        ExpectSecretGone(password);
    }
}

TEST_F(LogonTest, ReconnectAnsweredNoChangesNothing)
{
    LogOnFromCommandLine();
    // A marker that shows answering No leaves the connect string untouched.
    lstrcpynA(programState.connectString, "left as it was", sizeof programState.connectString);
    answerer.Answer(IDNO);

    // No returns 0, unlike a cancelled dialog, which returns CONNECT_NOT_MADE.
    EXPECT_EQ(ConnectCommand(), 0);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    const SeenBox &box = answerer.Seen()[0];
    EXPECT_EQ(box.caption, "Confirm");
    EXPECT_EQ(box.text, "You are already connected. Do you want to re-connect?");
    EXPECT_EQ(box.icon, "question");
    EXPECT_TRUE(box.hasYesNo);
    EXPECT_EQ(box.owner, programState.mainWindow);
    EXPECT_EQ(programState.connected, 1);
    EXPECT_STREQ(programState.connectString, "left as it was");
    EXPECT_STREQ(programState.displayName, (user + "@" + dsn).c_str());
    EXPECT_TRUE(SessionsBecome(1));
}

namespace {

int ListCount(void)
{
    return (int)SendMessageA(programState.listBox, LB_GETCOUNT, 0, 0);
}

std::string ListLine(int index)
{
    char line[MESSAGE_BUFFER_SIZE] = "";
    SendMessageA(programState.listBox, LB_GETTEXT, index, (LPARAM)line);
    return line;
}

}

TEST_F(LogonTest, ReconnectWhileSpyingStopsSpyingOnlyWhenLogonGoesAhead)
{
    LogOnFromCommandLine();
    // A pipe of its own, so lines left by other runs cannot arrive here.
    std::string pipe = UniquePipeName("RECONNECT");
    lstrcpynA(programState.pipeName, pipe.c_str(), sizeof programState.pipeName);
    programState.spying = SetSpying(1);
    ASSERT_EQ(programState.spying, 1);

    // Yes, then a cancelled dialog: the poll goes on and lines keep arriving.
    answerer.Answer(IDYES);
    AnswerDialog(Good("OTHERPIPE"), IDCANCEL);
    EXPECT_EQ(ConnectCommand(), CONNECT_NOT_MADE);
    EXPECT_EQ(programState.spying, 1);
    EXPECT_EQ(Title(programState.mainWindow), "Vantrel *");
    // A line that arrives after the cancel proves the poll timer is still running.
    ASSERT_TRUE(admin.SendTrace(pipe, "still spying")) << admin.LastError();
    ASSERT_TRUE(PumpUntil([] { return ListCount() == 1; }, 3000));
    EXPECT_EQ(ListLine(0), "still spying");

    // Yes, then OK: spying stops before the old logon closes, and the new logon leaves it off.
    answerer.Answer(IDYES);
    // The new logon's pipe must replace the old one, with spying left off.
    AnswerDialog(Good("NEWPIPE"));
    EXPECT_EQ(ConnectCommand(), 0);
    EXPECT_EQ(programState.spying, 0);
    EXPECT_EQ(programState.indicatorState, INDICATOR_OFF);
    EXPECT_EQ(programState.connected, 1);
    EXPECT_STREQ(programState.pipeName, "NEWPIPE");
    EXPECT_EQ(Title(programState.mainWindow), "Vantrel");
    EXPECT_TRUE(SessionsBecome(1)) << "the old logon must be closed, the new one open";
    ExpectSecretGone(password);
}

TEST_F(LogonTest, SpyingWhileNotConnectedStartsOnlyAfterTheDialogLogsOn)
{
    // Spy while not connected asks Confirm; Yes opens the Connect dialog, which is cancelled here.
    answerer.Answer(IDYES);
    AnswerDialog(Good(), IDCANCEL);
    // Sent through RoutingProc, so it takes the same path as the menu command.
    SendMessageA(programState.mainWindow, WM_COMMAND, IDM_SPYING, 0);
    PumpMessages(300);
    ASSERT_EQ(answerer.Seen().size(), 2u);
    EXPECT_EQ(answerer.Seen()[0].caption, "Confirm");
    EXPECT_EQ(answerer.Seen()[1].caption, "Connect");
    EXPECT_EQ(programState.connected, 0);
    EXPECT_EQ(programState.spying, 0);

    std::string pipe = UniquePipeName("SPYFIRST");
    answerer.Clear();
    answerer.Answer(IDYES);
    AnswerDialog(Good(pipe.c_str()));
    SendMessageA(programState.mainWindow, WM_COMMAND, IDM_SPYING, 0);
    // Spying may start after the send returns, so the test waits for it for up to 3000 ms.
    ASSERT_TRUE(PumpUntil([] { return programState.spying == 1; }, 3000));
    EXPECT_EQ(programState.connected, 1);
    EXPECT_STREQ(programState.pipeName, pipe.c_str());

    ASSERT_TRUE(admin.SendTrace(pipe, "hello through the logon")) << admin.LastError();
    ASSERT_TRUE(PumpUntil([] { return ListCount() == 1; }, 3000));
    EXPECT_EQ(ListLine(0), "hello through the logon");
    ExpectSecretGone(password);
}

// The whole program in this process: it logs on at start (from the command line, or through the
// Connect dialog its window opens), and after Spy a message sent to its pipe appears in the list.
namespace {

// State shared between RunDrivenProgram and the DriveProgram timer. Its step only moves forward,
// from logon to spying to the line, then done.
struct ProgramDriver {
    TestDbSession *sender = nullptr;
    std::string message;
    int step = 0;                 // 0 wait for the logon, 1 wait for spying, 2 wait for the line, 3 done
    DWORD start = 0;
    std::string connectionPane;   // the strip's connection pane once logged on
    std::string pipe;
    std::string line;
};

// Global, because a thread-timer callback gets no pointer of its own.
ProgramDriver driver;

// Builds the status strip's facts from program state and formats pane 1, the connection pane, as
// the strip would show it.
std::string ConnectionPane(void)
{
    StatusFacts facts = {};
    facts.spying = programState.spying;
    facts.connected = programState.connected;
    facts.pipeName = programState.pipeName;
    facts.displayName = programState.displayName;
    facts.spoolPath = programState.spoolPath;
    char text[512] = "";
    FormatPaneText(1, facts, text, sizeof text);
    return text;
}

// Runs inside the program's own message loop (and the Connect dialog's) as a thread timer.
void CALLBACK DriveProgram(HWND, UINT, UINT_PTR, DWORD)
{
    HWND window = programState.mainWindow;
    if (window == nullptr || driver.step == 3)
        return;
    // DWORD subtraction stays right across a tick-count wrap. After 10000 ms the program is
    // closed, so a step that never completes ends the run instead of hanging the test.
    if (GetTickCount() - driver.start > 10000) {
        driver.step = 3;
        PostMessageA(window, WM_CLOSE, 0, 0);
        return;
    }
    switch (driver.step) {
    case 0:
        // Records the pane and pipe as soon as the logon exists, then asks for Spy through the
        // window's queue.
        if (programState.connected) {
            driver.connectionPane = ConnectionPane();
            driver.pipe = programState.pipeName;
            PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDM_SPYING, 0), 0);
            driver.step = 1;
        }
        break;
    case 1:
        if (programState.spying) {
            // The message goes into the pipe only once polling has begun.
            driver.sender->SendTrace(driver.pipe, driver.message);
            driver.step = 2;
        }
        break;
    case 2:
        // The first arrived line is kept, and Exit ends the program's loop.
        if (ListCount() >= 1) {
            driver.line = ListLine(0);
            PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDM_EXIT, 0), 0);
            driver.step = 3;
        }
        break;
    }
}

void RunDrivenProgram(TestDbSession &sender, const std::string &commandLine, const std::string &message)
{
    // A fresh driver per run, so nothing from the previous run carries over.
    driver = ProgramDriver();
    driver.sender = &sender;
    driver.message = message;
    driver.start = GetTickCount();
    // A thread timer with no window fires every 50 ms from any message loop on this thread,
    // including the Connect dialog's.
    UINT_PTR timer = SetTimer(nullptr, 0, 50, DriveProgram);
    RunProgram(GetModuleHandleA(nullptr), commandLine.c_str(), SW_SHOWNORMAL);
    KillTimer(nullptr, timer);
}

}

TEST(WholeProgram, LogsOnAtStartAndShowsPipeMessagesAfterSpy)
{
    ASSERT_FALSE(TestEnv("VANTREL_DSN").empty()) << "run through tools/test";
    std::string user = TestEnv("VANTREL_DB_USER"), password = TestEnv("VANTREL_DB_PASSWORD");
    std::string dsn = TestEnv("VANTREL_DSN");
    TestDbSession sender(true);
    ASSERT_TRUE(sender.Connected()) << sender.LastError();
    DeleteSettingsKey();

    {
        SCOPED_TRACE("command line");
        BoxAnswerer answerer;
        RunDrivenProgram(sender, TestConnectString(), "from the command-line logon");
        // The streamed text is built only on failure, so Seen()[0] is read only when a box was
        // seen.
        EXPECT_TRUE(answerer.Seen().empty()) << "no dialog or box: " << answerer.Seen()[0].caption;
        EXPECT_EQ(driver.connectionPane, "Connected to " + user + "@" + dsn);
        EXPECT_EQ(driver.pipe, "VANTREL");
        EXPECT_EQ(driver.line, "from the command-line logon");
        EXPECT_FALSE(SettingsKeyContains(password));
    }
    {
        SCOPED_TRACE("Connect dialog at start");
        std::string pipe = UniquePipeName("START");
        BoxAnswerer answerer;
        // Captures by reference, which holds because the answerer, and with it the handler, ends
        // with this scope.
        answerer.Handle([&](HWND dialog, const SeenBox &) {
            SetDlgItemTextA(dialog, IDC_USERNAME, user.c_str());
            SetDlgItemTextA(dialog, IDC_PASSWORD, password.c_str());
            SetDlgItemTextA(dialog, IDC_DATABASE, dsn.c_str());
            SetDlgItemTextA(dialog, IDC_PIPENAME, pipe.c_str());
            BoxAnswerer::PressButton(dialog, IDOK);
        });
        // An empty command line makes the program open the Connect dialog at start.
        RunDrivenProgram(sender, "", "from the dialog's logon");
        ASSERT_EQ(answerer.Seen().size(), 1u);
        EXPECT_EQ(answerer.Seen()[0].caption, "Connect");
        EXPECT_EQ(driver.connectionPane, "Connected to " + user + "@" + dsn);
        EXPECT_EQ(driver.pipe, pipe);
        EXPECT_EQ(driver.line, "from the dialog's logon");
        EXPECT_EQ(StoredSettingText("Pipe"), pipe);
        EXPECT_FALSE(SettingsKeyContains(password));
    }
    // Leaves no stored user, database or pipe for later tests.
    DeleteSettingsKey();
}
