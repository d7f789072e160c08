// Bad input through the whole program: odd bytes, line breaks and the longest messages, a server
// function that returns too much, odd pipe names, an overlong command line on the real program, a
// quoted one, damaged settings, a data source that does not exist, and connect fields holding "/"
// and "@".
// Each must be refused with a clear message or shown and spooled exactly; nothing may overflow.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "box_answerer.h"
#include "connect_dialog.h"
#include "connect_entry.h"
#include "connect_text.h"
#include "deferred_action.h"
#include "dialog_answers.h"
#include "file_probe.h"
#include "process_probe.h"
#include "program_state.h"
#include "program_window.h"
#include "replaced_get.h"
#include "resource.h"
#include "settings_probe.h"
#include "test_db.h"
#include "test_env.h"
#include "trace_sender.h"

namespace {

std::string Utf8Of(unsigned code)
{
    if (code < 0x80)
        return std::string(1, (char)code);
    return std::string{(char)(0xC0 | (code >> 6)), (char)(0x80 | (code & 0x3F))};
}

// The character in code page 1252, where every line arrives: of the controls U+0080 to U+009F it
// has only the five at its unused bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D), the rest become '?';
// every other code up to U+00FF is the byte of the same number.
std::string Cp1252Of(unsigned code)
{
    const std::string controls = "?\x81???????????\x8D?\x8F\x90????????????\x9D??";
    if (code >= 0x80 && code <= 0x9F)
        return std::string(1, controls[code - 0x80]);
    return std::string(1, (char)code);
}

// The whole program, logged on from its command line, spying on a pipe of its own.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(TestEnv("VANTREL_DSN").empty()) << "run through tools/test";
        pipe = StartProgramOnOwnPipe("BAD");
        ASSERT_FALSE(pipe.empty()) << "the program did not start logged on";
    }

    void TearDown() override
    {
        EndProgramWindow();
        EXPECT_EQ(answerer.Pending(), 0u) << "a box that was expected never came";
        for (const SeenBox &seen : answerer.Seen())
            EXPECT_TRUE(seen.expected) << "unexpected box \"" << seen.caption << "\": " << seen.text;
        if (!spoolPath.empty())
            DeleteFileA(spoolPath.c_str());
    }

    void SpoolTo(const char *name)
    {
        spoolPath = TempFilePath(name, "");
        AnswerSaveDialog(answerer, spoolPath);
        SendProgramCommand(IDM_SPOOLTO);
        ASSERT_NE(programState.activeSpoolFile, HFILE_ERROR);
    }

    void StartSpying(UINT interval = 0)
    {
        programState.timerInterval = interval;
        SendProgramCommand(IDM_SPYING);
        ASSERT_EQ(programState.spying, 1);
    }

    // Sends the messages and waits until as many lines have arrived (or spying stopped).
    void Deliver(const std::vector<std::string> &messages, DWORD milliseconds = 30000)
    {
        int before = TraceListCount();
        BackgroundSender sender(pipe, messages);
        int want = before + (int)messages.size();
        PumpUntil([want] { return TraceListCount() >= want || programState.spying == 0; }, milliseconds);
        EXPECT_TRUE(sender.Finish(15000)) << sender.Error();
        PumpMessages(100);
    }

    BoxAnswerer answerer;
    std::string pipe;
    std::string spoolPath;
};

}

TEST_F(ProgramTest, EveryCharacterLineBreaksAndLongestMessagesArriveInTheCodePageInListAndSpoolFile)
{
    // The database is UTF-8 and each message is sent in UTF-8: U+0080 to U+00FF take two bytes.
    // They arrive in code page 1252, one byte each. U+0000 cannot be sent at all (the server
    // refuses it in text).
    std::vector<std::string> messages, arrived;
    for (unsigned code = 1; code <= 255; code++) {
        messages.push_back("<" + Utf8Of(code) + ">");
        arrived.push_back("<" + Cp1252Of(code) + ">");
    }
    std::string everything, everythingArrived;
    for (unsigned code = 1; code <= 255; code++) {
        everything += Utf8Of(code);
        everythingArrived += Cp1252Of(code);
    }
    messages.push_back(everything);
    arrived.push_back(everythingArrived);
    for (const char *same : {"tab\there", "first\r\nsecond", "lone\rreturn and lone\nfeed"}) {
        messages.push_back(same);
        arrived.push_back(same);
    }
    messages.push_back(std::string(2000, 'w'));
    arrived.push_back(std::string(2000, 'w'));
    std::string twoByteCharacters;
    for (int i = 0; i < 1000; i++)
        twoByteCharacters += Utf8Of(0xE9);
    messages.push_back(twoByteCharacters);   // 1000 characters, 2000 bytes: still fits whole
    arrived.push_back(std::string(1000, '\xE9'));

    SpoolTo("bad-input.trc");
    StartSpying();
    Deliver(messages);

    EXPECT_EQ(programState.spying, 1);
    std::vector<std::string> lines = TraceListLines();
    ASSERT_EQ(lines.size(), messages.size());
    std::string expectedFile;
    for (size_t i = 0; i < messages.size(); i++) {
        EXPECT_EQ(lines[i], arrived[i]) << "message " << i;
        expectedFile += arrived[i] + "\r\n";
    }
    EndProgramWindow();   // closes the spool file
    EXPECT_TRUE(FileBytes(spoolPath) == expectedFile) << "the spool file differs from the messages sent";
}

TEST_F(ProgramTest, ServerFunctionReturningMoreThanTheBufferIsRefusedWithAClearError)
{
    const struct {
        const char *body;
        const char *what;
    } cases[] = {
        {"SELECT repeat('L', 2001)", "2001 characters"},
        {"SELECT repeat(chr(233), 1001)", "1001 characters, 2002 bytes"},
        {"SELECT repeat('L', 100000)", "100000 characters"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ReplacedGetFunction replaced(c.body);
        ASSERT_TRUE(replaced.Replaced()) << replaced.Error();
        answerer.Clear();
        answerer.Answer(IDOK);
        StartSpying(10);
        PumpUntil([] { return programState.spying == 0; }, 5000);
        EXPECT_EQ(programState.spying, 0);
        ASSERT_EQ(answerer.Seen().size(), 1u);
        EXPECT_EQ(answerer.Seen()[0].caption, "Oracle Error");
        EXPECT_FALSE(answerer.Seen()[0].text.empty());
        printf("[ text ] %s: %s\n", c.what, answerer.Seen()[0].text.c_str());
        // Nothing cut is shown as if it were the message, and the buffer kept its terminator.
        EXPECT_EQ(TraceListCount(), 0);
        EXPECT_LT(strnlen(programState.messageText, sizeof programState.messageText), sizeof programState.messageText);
    }
}

TEST_F(ProgramTest, PipeNamesOfTheLongestLengthAndWithQuotesCarryTheirOwnMessages)
{
    // Typed into the Connect dialog, whose pipe field keeps at most 63 characters in capitals.
    const std::vector<std::string> names = {
        std::string(63, 'P'),
        "O'REILLY",
        "SAY \"HI\"",
        "X'); SELECT PG_SLEEP(10); --",
        "BACK\\SLASH AND SPACE",
        "%S%S%N",
    };
    std::string user = TestEnv("VANTREL_DB_USER"), password = TestEnv("VANTREL_DB_PASSWORD"),
                dsn = TestEnv("VANTREL_DSN");
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        answerer.Clear();
        answerer.Answer(IDYES);   // already connected: re-connect
        answerer.Handle([=](HWND dialog, const SeenBox &) {
            TypeConnectEntry(dialog, {user, password, dsn, name});
            BoxAnswerer::PressButton(dialog, IDOK);
        });
        ASSERT_EQ(SendProgramCommand(IDM_CONNECT), 0);
        ASSERT_EQ(std::string(programState.pipeName), name);
        pipe = name;
        SendMessageA(programState.listBox, LB_RESETCONTENT, 0, 0);
        StartSpying();
        Deliver({"on " + name, "second on " + name}, 10000);
        EXPECT_EQ(TraceListLines(), (std::vector<std::string>{"on " + name, "second on " + name}));
        EXPECT_EQ(programState.spying, 1);
    }
    DeleteSettingsKey();
}

TEST_F(ProgramTest, DataSourcesThatDoNotExistAreReportedAndLeaveTheProgramNotConnected)
{
    std::string user = TestEnv("VANTREL_DB_USER"), password = TestEnv("VANTREL_DB_PASSWORD");
    // The driver manager takes data source names of up to 32 characters and says so for longer ones.
    // A data source that is not found is named in the box, as the program read it.
    const struct {
        std::string source;
        const char *text;
        std::string named;
    } cases[] = {
        {"NoSuchSource", "Data source name not found", "The data source tried was \"NoSuchSource\"."},
        {"Vantrel Test With Spaces", "Data source name not found",
         "The data source tried was \"Vantrel Test With Spaces\"."},
        {std::string(63, 'D'), "Invalid string or buffer length", ""},
    };
    for (const auto &c : cases) {
        const std::string &source = c.source;
        SCOPED_TRACE(source);
        answerer.Clear();
        if (programState.connected)
            answerer.Answer(IDYES);
        answerer.Answer(IDOK);
        lstrcpynA(programState.connectString, (user + "/" + password + "@" + source).c_str(),
                  sizeof programState.connectString);
        EXPECT_EQ(SendProgramCommand(IDM_CONNECT), 2);
        ASSERT_FALSE(answerer.Seen().empty());
        const SeenBox &box = answerer.Seen().back();
        EXPECT_EQ(box.caption, "Oracle Error");
        EXPECT_NE(box.text.find(c.text), std::string::npos) << box.text;
        if (!c.named.empty()) {
            EXPECT_NE(box.text.find(c.named), std::string::npos) << box.text;
        }
        EXPECT_EQ(box.text.find(password), std::string::npos);
        EXPECT_EQ(programState.connected, 0);
        EXPECT_EQ(programState.connectString[0], '\0');
    }
}

TEST(CommandLineLogon, OnePairOfQuotesIsTakenOffAndLongPasswordsWorkAndAMissingSourceIsNamed)
{
    // What a shortcut passes, or a command line whose password holds a blank: the whole connect
    // string in quotes. A password longer than the Connect dialog's 63 characters works here.
    std::string user = TestEnv("VANTREL_DB_USER"), password = TestEnv("VANTREL_DB_PASSWORD");
    std::string dsn = TestEnv("VANTREL_DSN");
    ASSERT_FALSE(dsn.empty()) << "run through tools/test";
    TestDbSession admin(true);
    ASSERT_TRUE(admin.Connected()) << admin.LastError();
    ASSERT_TRUE(admin.Exec("DROP ROLE IF EXISTS vantrel_quoted_login"));
    ASSERT_TRUE(admin.Exec("CREATE ROLE vantrel_quoted_login LOGIN PASSWORD 'p@ss w@rd'")) << admin.LastError();
    std::string longPassword = std::string(60, 'L') + "/@" + std::string(65, 'l');   // 127, the longest
    ASSERT_TRUE(admin.Exec("DROP ROLE IF EXISTS vantrel_long_login"));
    ASSERT_TRUE(admin.Exec("CREATE ROLE vantrel_long_login LOGIN PASSWORD '" + longPassword + "'"))
        << admin.LastError();
    const struct {
        std::string line;
        std::string displayName;   // "": the log on fails with a box holding boxWords
        std::string boxWords;
    } cases[] = {
        {"\"" + user + "/" + password + "@" + dsn + "\"", user + "@" + dsn, ""},
        {"\"vantrel_quoted_login/p@ss w@rd@" + dsn + "\"  ", "vantrel_quoted_login@" + dsn, ""},
        {"vantrel_long_login/" + longPassword + "@" + dsn, "vantrel_long_login@" + dsn, ""},
        {"vantrel_long_login/" + longPassword + "l@" + dsn, "", "each part under 128 characters"},
        {"\"" + user + "/" + password + "@NoSuchSource\"", "", "The data source tried was \"NoSuchSource\"."},
        {"\"" + user + "/" + password + "\"", "", "The data source tried was \"DEFAULT\"."},   // no "@"
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        BoxAnswerer answerer;
        if (c.displayName.empty())
            answerer.Answer(IDOK);
        ASSERT_NE(StartProgramWindow(c.line), nullptr);
        if (c.displayName.empty()) {
            ASSERT_EQ(answerer.Seen().size(), 1u);
            const SeenBox &box = answerer.Seen()[0];
            EXPECT_EQ(box.caption, "Oracle Error");
            EXPECT_NE(box.text.find(c.boxWords), std::string::npos) << box.text;
            EXPECT_EQ(box.text.find(password), std::string::npos) << box.text;
            EXPECT_EQ(box.text.find(std::string(30, 'l')), std::string::npos) << box.text;
            EXPECT_EQ(programState.connected, 0);
        } else {
            for (const SeenBox &seen : answerer.Seen())
                ADD_FAILURE() << "unexpected box \"" << seen.caption << "\": " << seen.text;
            EXPECT_EQ(programState.connected, 1);
            EXPECT_STREQ(programState.displayName, c.displayName.c_str());
        }
        EndProgramWindow();
    }
    admin.Exec("DROP ROLE IF EXISTS vantrel_quoted_login");
    admin.Exec("DROP ROLE IF EXISTS vantrel_long_login");
}

namespace {

void StoreRaw(const char *name, DWORD type, const std::string &bytes)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, SETTINGS_KEY_PATH, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, type, (const BYTE *)bytes.data(), (DWORD)bytes.size());
    RegCloseKey(key);
}

std::string DwordBytes(DWORD value)
{
    return std::string((const char *)&value, sizeof value);
}

}

TEST(BadSettings, ValuesOfTheWrongTypeOrSizeGiveDefinedFieldsAndPeriods)
{
    // Each stored value as an earlier version, another program or a damaged profile may leave it;
    // the Connect dialog and the poll period must come out defined, never read past a buffer.
    const struct {
        DWORD userType;
        std::string user;
        DWORD pipeType;
        std::string pipe;
        DWORD periodType;
        std::string period;
        std::string shownUser;
        std::string shownPipe;
        UINT interval;
    } cases[] = {
        {REG_DWORD, DwordBytes(0x00434241), REG_DWORD, DwordBytes(0), REG_QWORD, std::string(8, '\0'), "ABC", "",
         0},
        {REG_BINARY, std::string(64, 'u'), REG_BINARY, std::string(64, 'p'), REG_BINARY, std::string(2, '\x05'), "",
         "VANTREL32", 0},
        {REG_MULTI_SZ, std::string("one\0two\0\0", 9), REG_EXPAND_SZ, std::string("%PATH%", 7), REG_SZ,
         std::string("-1", 3), "one", "%PATH%", DEFAULT_TIMER_INTERVAL},   // -1: outside the timer's range
        {REG_SZ, std::string(63, 'x'), REG_SZ, std::string(1000, 'P') + '\0', REG_SZ, std::string(1000, '7') + '\0',
         std::string(63, 'x'), "VANTREL32", DEFAULT_TIMER_INTERVAL},
        {REG_NONE, "", REG_SZ, std::string("A\0B", 3), REG_DWORD, std::string(3, '\x01'), "", "A",
         DEFAULT_TIMER_INTERVAL},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const auto &c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        DeleteSettingsKey();
        StoreRaw("User", c.userType, c.user);
        StoreRaw("Database", c.userType, c.user);
        StoreRaw("Pipe", c.pipeType, c.pipe);
        StoreRaw("TimerSpeed", c.periodType, c.period);

        BoxAnswerer answerer;
        std::string shownUser = "<none>", shownDatabase = "<none>", shownPipe = "<none>";
        answerer.Handle([&](HWND dialog, const SeenBox &) {
            RunFromDialogLoop([&, dialog] {
                shownUser = ControlText(dialog, IDC_USERNAME);
                shownDatabase = ControlText(dialog, IDC_DATABASE);
                shownPipe = ControlText(dialog, IDC_PIPENAME);
                BoxAnswerer::PressButton(dialog, IDCANCEL);
            });
        });
        ASSERT_NE(StartProgramWindow(""), nullptr);
        PumpUntil([&] { return shownPipe != "<none>"; }, 5000);
        EXPECT_EQ(programState.timerInterval, c.interval);
        EXPECT_EQ(shownUser, c.shownUser);
        EXPECT_EQ(shownDatabase, c.shownUser);
        EXPECT_EQ(shownPipe, c.shownPipe);
        // Whatever the period, the poll timer can be set (the system clamps it).
        EXPECT_TRUE(SetTimer(programState.mainWindow, TRACE_TIMER_ID, programState.timerInterval, nullptr) != 0);
        KillTimer(programState.mainWindow, TRACE_TIMER_ID);
        EndProgramWindow();
    }
    DeleteSettingsKey();
}

namespace {

struct ProgramRun {
    std::vector<std::string> captions;   // every box or dialog the program showed, in order
    std::vector<std::string> texts;
    std::string title;                   // main window's title once the boxes were answered
    bool ended = false;
    DWORD exitCode = 99;
};

// Runs the real program with the command line, answers each box with OK and a Connect dialog
// with Cancel, then reads the main window's title and closes it.
ProgramRun RunRealProgram(const std::string &tail)
{
    ProgramRun run;
    std::string program = ProgramPath();
    std::string line = "\"" + program + "\" " + tail;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return run;
    // Boxes come one after another: a refusal, then the Connect dialog of the start.
    for (HWND box = WaitForWindowOf(process.dwProcessId, "#32770", 15000); box != nullptr;
         box = WaitForWindowOf(process.dwProcessId, "#32770", 2000)) {
        char caption[64] = "", text[1024] = "";
        GetWindowTextA(box, caption, sizeof caption);
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        run.captions.push_back(caption);
        run.texts.push_back(text);
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(lstrcmpA(caption, "Connect") == 0 ? IDCANCEL : IDOK, BN_CLICKED), 0);
        for (int i = 0; i < 100 && IsWindow(box); i++)
            Sleep(50);
        if (run.captions.size() > 4)
            break;
    }
    HWND main = WaitForWindowOf(process.dwProcessId, "VANTREL32", 5000);
    if (main != nullptr) {
        char title[64] = "";
        GetWindowTextA(main, title, sizeof title);
        run.title = title;
        PostMessageA(main, WM_CLOSE, 0, 0);
    }
    run.ended = WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0;
    if (!run.ended)
        TerminateProcess(process.hProcess, 1);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

}

TEST(BadCommandLine, OverlongCommandLineIsRefusedWithoutALogonAndTheProgramOffersTheConnectDialog)
{
    ASSERT_NE(GetFileAttributesA(ProgramPath().c_str()), INVALID_FILE_ATTRIBUTES) << ProgramPath();
    std::string good = TestConnectString();
    const char *refusal = "The connect string on the command line is longer than 255 characters and was not used.";
    const struct {
        const char *name;
        std::string tail;
        std::vector<std::string> captions;
        const char *firstText;
    } cases[] = {
        // Cut to 255, the data source name would change and be tried.
        {"one character too long", good + std::string(256 - good.size(), 'x'), {"Error", "Connect"}, refusal},
        {"the database runs on", good + std::string(10000 - good.size(), 'x'), {"Error", "Connect"}, refusal},
        {"one endless user name", std::string(10000, 'u'), {"Error", "Connect"}, refusal},
        {"one endless password", TestEnv("VANTREL_DB_USER") + "/" + std::string(9000, 'p') + "@" +
                                     TestEnv("VANTREL_DSN"), {"Error", "Connect"}, refusal},
        // 255 characters still fit and are tried: the log on itself refuses the long user name.
        {"exactly 255 characters", std::string(255, 'u'), {"Oracle Error"}, "user[/password][@database]"},
    };
    std::string password = TestEnv("VANTREL_DB_PASSWORD");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run = RunRealProgram(c.tail);
        EXPECT_EQ(run.captions, c.captions);
        ASSERT_FALSE(run.texts.empty());
        EXPECT_NE(run.texts[0].find(c.firstText), std::string::npos) << run.texts[0];
        for (const std::string &text : run.texts)
            EXPECT_EQ(text.find(password), std::string::npos) << text;
        EXPECT_EQ(run.title, "Vantrel");
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.exitCode, 0u);
    }
}

namespace {

class OddConnectFields : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeleteSettingsKey();
        ASSERT_TRUE(admin.Connected()) << admin.LastError();
        ASSERT_TRUE(admin.Exec("DROP ROLE IF EXISTS vantrel_odd_login"));
        ASSERT_TRUE(admin.Exec("CREATE ROLE vantrel_odd_login LOGIN PASSWORD 'p@ss/w@rd'")) << admin.LastError();
        answerer.Answer(IDCANCEL);   // the Connect dialog of the start: not connected
        ASSERT_NE(StartProgramWindow(""), nullptr);
        ASSERT_EQ(answerer.Seen().size(), 1u);
        answerer.Clear();
    }
    void TearDown() override
    {
        EndProgramWindow();
        admin.Exec("DROP ROLE IF EXISTS vantrel_odd_login");
        DeleteSettingsKey();
    }

    // Opens the Connect dialog, types the fields and presses OK; a refusing box is answered and
    // the dialog is then cancelled. Returns the Connect command's result.
    LRESULT ConnectWith(const std::string &user, const std::string &password, const std::string &database,
                        bool refused)
    {
        answerer.Handle([=](HWND dialog, const SeenBox &) {
            TypeConnectEntry(dialog, {user, password, database, "ODD"});
            BoxAnswerer::PressButton(dialog, IDOK);
            if (refused) {
                // After the refusal the dialog is still there: cancel it.
                RunFromDialogLoop([dialog] {
                    if (IsWindow(dialog))
                        BoxAnswerer::PressButton(dialog, IDCANCEL);
                }, 300);
            }
        });
        answerer.Answer(IDOK);   // the refusal, or the logon's own error box if it fails
        return SendProgramCommand(IDM_CONNECT);
    }

    BoxAnswerer answerer;
    TestDbSession admin{true};
};

}

TEST_F(OddConnectFields, PasswordHoldingSlashAndAtSignLogsOnToTheNamedDatabase)
{
    std::string dsn = TestEnv("VANTREL_DSN");
    EXPECT_EQ(ConnectWith("vantrel_odd_login", "p@ss/w@rd", dsn, false), 0);
    EXPECT_EQ(programState.connected, 1);
    EXPECT_STREQ(programState.displayName, ("vantrel_odd_login@" + dsn).c_str());
    ASSERT_EQ(answerer.Seen().size(), 1u) << "no error box expected";
    answerer.Clear();   // the queued error answer was not needed
}

TEST_F(OddConnectFields, UserOrDatabaseThatTheConnectStringCannotCarryIsRefusedInTheDialog)
{
    std::string dsn = TestEnv("VANTREL_DSN");
    const struct {
        const char *user;
        const char *password;
        const char *database;
        const char *text;
    } cases[] = {
        {"vantrel/odd", "p@ss/w@rd", "", "The user name cannot contain \"/\" when a password is given."},
        {"/", "p@ss/w@rd", dsn.c_str(), "The user name cannot contain \"/\" when a password is given."},
        {"vantrel@odd", "p@ss/w@rd", dsn.c_str(), "The user name cannot contain \"@\"."},
        {"vantrel@odd", "", dsn.c_str(), "The user name cannot contain \"@\"."},
        {"vantrel_odd_login", "p@ss/w@rd", "Vantrel@Test", "The database name cannot contain \"@\"."},
        {"/", "", "Vantrel@Test", "The database name cannot contain \"@\"."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.user) + " / " + c.password + " / " + c.database);
        answerer.Clear();
        EXPECT_EQ(ConnectWith(c.user, c.password, c.database, true), 2);
        ASSERT_EQ(answerer.Seen().size(), 2u);
        EXPECT_EQ(answerer.Seen()[1].caption, "Error");
        EXPECT_EQ(answerer.Seen()[1].icon, "warning");
        EXPECT_EQ(answerer.Seen()[1].text, c.text);
        EXPECT_EQ(programState.connected, 0);
        // Refused before anything was stored or built.
        EXPECT_EQ(StoredSettingText("User"), "<none>");
        EXPECT_EQ(programState.connectString[0], '\0');
    }
}

TEST_F(OddConnectFields, SlashInTheUserNameWithoutAPasswordIsReadAsTypedAndNoPasswordIsStored)
{
    // A lone "/" leaves user and password to the data source, which keeps its own; a whole
    // "user/password" typed into the user name logs on as that user. Neither is refused, and
    // what follows the "/" never reaches the settings.
    std::string stored = TestEnv("VANTREL_STORED_DSN"), dsn = TestEnv("VANTREL_DSN");
    std::string user = TestEnv("VANTREL_DB_USER"), password = TestEnv("VANTREL_DB_PASSWORD");
    const struct {
        std::string user;
        std::string database;
        std::string displayName;
        const char *storedUser;
    } cases[] = {
        {"/", stored, "@" + stored, ""},
        {user + "/" + password, dsn, user + "@" + dsn, user.c_str()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.user);
        answerer.Clear();
        if (programState.connected)
            answerer.Answer(IDYES);
        EXPECT_EQ(ConnectWith(c.user, "", c.database, false), 0);
        EXPECT_EQ(programState.connected, 1);
        EXPECT_EQ(std::string(programState.displayName), c.displayName);
        EXPECT_EQ(StoredSettingText("User"), c.storedUser);
        EXPECT_FALSE(SettingsKeyContains(password));
        for (const SeenBox &seen : answerer.Seen())
            EXPECT_NE(seen.caption, "Oracle Error") << seen.text;
        answerer.Clear();   // the queued error answer was not needed
    }
}
