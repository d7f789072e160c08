// Text between the database's encoding and the window's ANSI code page, through the real server:
// messages in many scripts seen in the whole program's list, spool file, clipboard and Display
// dialog; pipe names typed with accented letters; server error texts and arguments; a session
// whose encoding is not UTF-8. Expected bytes are written out per ANSI code page: the test prefix
// runs in 1252, and CTest runs this program again under a Cyrillic locale, where Wine's ANSI code
// page is 1251, and its double-byte test under a Japanese one (932).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "box_answerer.h"
#include "clipboard_probe.h"
#include "db_client.h"
#include "dialog_answers.h"
#include "deferred_action.h"
#include "file_probe.h"
#include "program_state.h"
#include "program_window.h"
#include "resource.h"
#include "settings_probe.h"
#include "test_db.h"
#include "test_env.h"
#include "trace_sender.h"

namespace {

// The same text in the code pages the tests run in (932 only for the test that runs there).
struct AnsiText {
    AnsiText(std::string in1252, std::string in1251, std::string in932 = "")
        : cp1252(std::move(in1252)), cp1251(std::move(in1251)), cp932(std::move(in932)) {}
    const std::string &Here() const { return GetACP() == 1251 ? cp1251 : GetACP() == 932 ? cp932 : cp1252; }

    std::string cp1252;
    std::string cp1251;
    std::string cp932;
};

std::string Repeat(const std::string &text, int times)
{
    std::string out;
    for (int i = 0; i < times; i++)
        out += text;
    return out;
}

std::string Joined(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &line : lines)
        out += line + "\r\n";
    return out;
}

struct MessageCase {
    const char *name;
    std::string sent;                   // UTF-8, as the sending session puts it
    AnsiText shown;
};

// Messages as put by a UTF-8 session, and the bytes each must become. A character the code page
// lacks becomes '?', never a look-alike; under Wine a character beyond the first plane (an emoji,
// a surrogate pair in UTF-16) becomes two. No message holds U+02DC (byte 0x98 in 1252): Wine 8's
// multi-line edit crashes with a few dozen of them, which would end the Display check.
std::vector<MessageCase> MessageCases(void)
{
    return {
        {"accented Latin", "café naïve é ß ø", {"caf\xE9 na\xEFve \xE9 \xDF \xF8", "caf? na?ve ? ? ?"}},
        {"euro sign", "price: 5 €", {"price: 5 \x80", "price: 5 \x88"}},
        {"Greek", "Καλημέρα κόσμε", {"???????? ?????", "???????? ?????"}},
        {"Cyrillic", "Привет, мир", {"??????, ???", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0"}},
        {"CJK", "漢字 かな 한글", {"?? ?? ??", "?? ?? ??"}},
        {"emoji", "smile 😀 done", {"smile ?? done", "smile ?? done"}},
        {"mix", "Zoë – Ω – Ж – € – 😀", {"Zo\xEB \x96 ? \x96 ? \x96 \x80 \x96 ??", "Zo? \x96 ? \x96 \xC6 \x96 \x88 \x96 ??"}},
        // The longest message put takes: 2000 bytes of two-byte characters, 1000 in ANSI.
        {"2000 bytes of two-byte characters", Repeat("éж", 500), {Repeat("\xE9?", 500), Repeat("?\xE6", 500)}},
        {"only characters the code page lacks", "ΩΩΩ 漢 😀", {"??? ? ??", "??? ? ??"}},
        {"plain text after them", "plain text still arrives", {"plain text still arrives", "plain text still arrives"}},
    };
}

class MessageEncoding : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string expected = TestEnv("VANTREL_EXPECT_ACP");
        ASSERT_EQ(GetACP(), expected.empty() ? 1252u : (unsigned)atoi(expected.c_str()))
            << "expected bytes are written for 1252 and 1251 only";
    }

    void TearDown() override
    {
        EndProgramWindow();
        for (const SeenBox &seen : answerer.Seen())
            EXPECT_TRUE(seen.expected) << "unexpected box \"" << seen.caption << "\": " << seen.text;
        if (!spoolPath.empty())
            DeleteFileA(spoolPath.c_str());
    }

    // Shows the caret line in the Display dialog and returns the text of its field.
    std::string DisplayedText(int line)
    {
        SendMessageA(programState.listBox, LB_SETCARETINDEX, line, 0);
        std::string shown;
        NoteDisplayedText(answerer, &shown);
        SendProgramCommand(IDM_DISPLAY);
        return shown;
    }

    BoxAnswerer answerer;
    std::string spoolPath;
};

// Logs on as the test user and runs one statement of the adapter's form with text bound in.
struct Session {
    LogonArea logon = {};
    CursorArea cursor = {};
    unsigned char host[HOST_AREA_SIZE] = {};
    char input[2001] = {};
    char output[2001] = {};
    short inputIndicator = 0;
    short outputIndicator = 0;

    ~Session()
    {
        DbCloseCursor(&cursor);
        DbLogOff(&logon);
    }
    std::string Error(int number)
    {
        char text[1024] = "";
        DbErrorMessage(&logon, number, text, (int)sizeof text);
        return text;
    }
    // Opens and parses the block and binds :p_in and :p_out; a failure is a fatal test failure.
    void Open(const std::string &connect, const char *block)
    {
        ASSERT_EQ(DbLogOn(&logon, host, connect.c_str(), -1, nullptr, -1, 0), 0) << Error(logon.returnCode);
        ASSERT_EQ(DbOpenCursor(&cursor, &logon, nullptr, -1, 0, nullptr, -2), 0);
        ASSERT_EQ(DbParse(&cursor, block, -1, 1, 2), 0) << Error(cursor.returnCode);
        ASSERT_EQ(DbBindByName(&cursor, ":p_in", -1, input, sizeof input, 5, -1, &inputIndicator, nullptr, -1, -1), 0);
        ASSERT_EQ(DbBindByName(&cursor, ":p_out", -1, output, sizeof output, 5, -1, &outputIndicator, nullptr, -1, -1),
                  0);
    }
};

}

TEST_F(MessageEncoding, MessagesArriveInTheAnsiCodePageInListSpoolFileClipboardAndDisplay)
{
    std::string pipe = StartProgramOnOwnPipe("ENCODING");
    ASSERT_FALSE(pipe.empty()) << "the program did not start logged on";
    spoolPath = TempFilePath("vantrel-encoding", ".trc");
    programState.activeSpoolFile = _lcreat(spoolPath.c_str(), 0);
    ASSERT_NE(programState.activeSpoolFile, HFILE_ERROR);
    programState.timerInterval = 10;
    SendProgramCommand(IDM_SPYING);
    ASSERT_EQ(programState.spying, 1);

    std::vector<MessageCase> cases = MessageCases();
    std::vector<std::string> sent, expected;
    for (const MessageCase &c : cases) {
        sent.push_back(c.sent);
        expected.push_back(c.shown.Here());
    }
    BackgroundSender sender(pipe, sent);
    int count = (int)cases.size();
    bool arrived = PumpUntil([count] { return TraceListCount() >= count; }, 60000);
    ASSERT_TRUE(sender.Finish(30000)) << sender.Error();
    ASSERT_TRUE(arrived) << TraceListCount() << " lines arrived";
    SendProgramCommand(IDM_SPYING);
    EXPECT_EQ(programState.spying, 0) << "spying went on through every message";

    std::vector<std::string> lines = TraceListLines();
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(lines[i], expected[i]) << cases[i].name;

    // The spool file holds exactly the list lines' bytes, each ended by CR LF.
    _lclose(programState.activeSpoolFile);
    programState.activeSpoolFile = HFILE_ERROR;
    EXPECT_EQ(FileBytes(spoolPath), Joined(expected));

    SendMessageA(programState.listBox, LB_SETSEL, TRUE, -1);
    PutClipboardText("before");
    SendProgramCommand(IDM_COPY);
    EXPECT_EQ(ClipboardText(), Joined(expected));

    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(DisplayedText((int)i), expected[i]) << cases[i].name;
}

TEST_F(MessageEncoding, PipeNameTypedWithAccentedLettersReachesThePipeOfItsCapitals)
{
    // Typed: the characters as the keyboard gives them in the ANSI code page. The field makes them
    // capitals; ß has no one-letter capital and stays.
    struct PipeCase {
        const char *name;
        std::string typed;
        std::string stored;             // the field's text, in ANSI
        std::string serverName;         // UTF-8, as put names the pipe
    };
    const std::vector<PipeCase> cases1252 = {
        {"e acute", "\xE9t\xE9", "\xC9T\xC9", "ÉTÉ"},
        {"ae and o slash", "\xE6r\xF8", "\xC6R\xD8", "ÆRØ"},
        {"sharp s", "stra\xDF" "e", "STRA\xDF" "E", "STRAßE"},
        {"y diaeresis, whose capital is 0x9F", "\xFFy", "\x9FY", "ŸY"},
    };
    const std::vector<PipeCase> cases1251 = {
        {"Cyrillic", "\xEF\xE8\xEF\xE0", "\xCF\xC8\xCF\xC0", "ПИПА"},
        {"io and zhe", "\xB8\xE6", "\xA8\xC6", "ЁЖ"},
    };
    std::string user = TestEnv("VANTREL_DB_USER"), password = TestEnv("VANTREL_DB_PASSWORD"),
                dsn = TestEnv("VANTREL_DSN");
    for (const PipeCase &c : GetACP() == 1251 ? cases1251 : cases1252) {
        SCOPED_TRACE(c.name);
        DeleteSettingsKey();
        answerer.Clear();
        answerer.Handle([&](HWND dialog, const SeenBox &) {
            RunFromDialogLoop([&, dialog] {
                SetDlgItemTextA(dialog, IDC_USERNAME, user.c_str());
                SetDlgItemTextA(dialog, IDC_PASSWORD, password.c_str());
                SetDlgItemTextA(dialog, IDC_DATABASE, dsn.c_str());
                HWND field = GetDlgItem(dialog, IDC_PIPENAME);
                SetWindowTextA(field, "");
                for (char key : c.typed)
                    SendMessageA(field, WM_CHAR, (WPARAM)(unsigned char)key, 0);
                BoxAnswerer::PressButton(dialog, IDOK);
            });
        });
        ASSERT_NE(StartProgramWindow(""), nullptr);
        ASSERT_EQ(programState.connected, 1);
        EXPECT_EQ(std::string(programState.pipeName), c.stored);
        EXPECT_EQ(StoredSettingText("Pipe"), c.stored);

        {
            TestDbSession drain;
            // A pipe left from an earlier run would hand over an old message first.
            while (drain.SelectText("SELECT vantrel.get(?)", {c.serverName}) != "<null>") {
            }
        }
        programState.timerInterval = 10;
        SendProgramCommand(IDM_SPYING);
        ASSERT_EQ(programState.spying, 1);
        TestDbSession sender;
        ASSERT_TRUE(sender.SendTrace(c.serverName, "to the typed pipe")) << sender.LastError();
        EXPECT_TRUE(PumpUntil([] { return TraceListCount() >= 1; }, 10000));
        EXPECT_EQ(TraceListLines(), std::vector<std::string>{"to the typed pipe"});
        EndProgramWindow();
    }
    DeleteSettingsKey();
}

TEST_F(MessageEncoding, ArgumentsGoToTheServerAndErrorTextsComeBackInTheCodePage)
{
    TestDbSession admin(true);
    TestSchema schema(admin, "vantrel_encoding");
    ASSERT_TRUE(schema.Made()) << admin.LastError();
    // What the server received: the text, its length in characters and in bytes.
    ASSERT_TRUE(admin.Exec("CREATE OR REPLACE FUNCTION vantrel_encoding.echo(p text) RETURNS text LANGUAGE sql "
                           "AS $$ SELECT p || ' ' || length(p) || ' ' || octet_length(p) $$"));
    ASSERT_TRUE(admin.Exec("CREATE OR REPLACE FUNCTION vantrel_encoding.fail(p text) RETURNS text LANGUAGE plpgsql "
                           "AS $$ BEGIN RAISE EXCEPTION 'refusé: %', p; END $$"));
    struct Case {
        const char *name;
        AnsiText input;
        AnsiText echoed;
        AnsiText refused;
    } cases[] = {
        {"accented Latin", {"\xE9t\xE9", "?"}, {"\xE9t\xE9 3 5", "? 1 1"}, {"refus\xE9: \xE9t\xE9", "refus?: ?"}},
        {"Cyrillic", {"?", "\xC6\xE8\xEC"}, {"? 1 1", "\xC6\xE8\xEC 3 6"}, {"refus\xE9: ?", "refus?: \xC6\xE8\xEC"}},
        {"euro", {"\x80", "\x88"}, {"\x80 1 3", "\x88 1 3"}, {"refus\xE9: \x80", "refus?: \x88"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session echo;
        ASSERT_NO_FATAL_FAILURE(echo.Open(TestConnectString(), "BEGIN :p_out := vantrel_encoding.echo(:p_in); END;"));
        strcpy(echo.input, c.input.Here().c_str());
        ASSERT_EQ(DbExecute(&echo.cursor), 0) << echo.Error(echo.cursor.returnCode);
        EXPECT_EQ(std::string(echo.output), c.echoed.Here());
        EXPECT_EQ(std::string(echo.input), c.input.Here()) << "the bound input is left as it was";

        Session fail;
        ASSERT_NO_FATAL_FAILURE(fail.Open(TestConnectString(), "BEGIN :p_out := vantrel_encoding.fail(:p_in); END;"));
        strcpy(fail.input, c.input.Here().c_str());
        ASSERT_NE(DbExecute(&fail.cursor), 0);
        EXPECT_EQ(fail.cursor.returnCode, 36001);
        std::string text = fail.Error(fail.cursor.returnCode);
        EXPECT_NE(text.find(c.refused.Here()), std::string::npos) << text;
    }
    EXPECT_TRUE(schema.Drop()) << admin.LastError();
}

TEST_F(MessageEncoding, DriverAskingForASingleByteEncodingLosesNoMessage)
{
    // psqlODBC on Windows asks for the ANSI code page's encoding (WIN1252 and the like); the data
    // sources that tools/test writes per encoding ask the same of the UTF-8 test database. Left so,
    // the server would refuse a message holding a character that encoding lacks after get had
    // taken it off the pipe. Each message, then a plain one, must arrive.
    struct Case {
        const char *encoding;
        std::string sent;               // UTF-8, by a UTF-8 session
        AnsiText shown;
    } cases[] = {
        {"WIN1251", "Жук ест мёд", {"??? ??? ???", "\xC6\xF3\xEA \xE5\xF1\xF2 \xEC\xB8\xE4"}},
        {"WIN1251", "café ☃ 😀", {"caf\xE9 ? ??", "caf? ? ??"}},
        {"LATIN1", "Ærø ß café", {"\xC6r\xF8 \xDF caf\xE9", "?r? ? caf?"}},
        {"LATIN1", "Привет €", {"?????? \x80", "\xCF\xF0\xE8\xE2\xE5\xF2 \x88"}},
        {"KOI8R", "Щи да каша", {"?? ?? ????", "\xD9\xE8 \xE4\xE0 \xEA\xE0\xF8\xE0"}},
        {"KOI8R", "naïve 漢字", {"na\xEFve ??", "na?ve ??"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + ": " + c.sent);
        std::string pipe = UniquePipeName("SESSION");
        Session reader;
        ASSERT_NO_FATAL_FAILURE(reader.Open(TestEnv("VANTREL_DB_USER") + "/" + TestEnv("VANTREL_DB_PASSWORD") + "@" +
                                                TestEnv("VANTREL_DSN") + c.encoding,
                                            "BEGIN :p_out := vantrel.get(:p_in); END;"));
        strcpy(reader.input, pipe.c_str());
        TestDbSession sender;
        ASSERT_TRUE(sender.SendTrace(pipe, c.sent)) << sender.LastError();
        ASSERT_TRUE(sender.SendTrace(pipe, "plain")) << sender.LastError();
        ASSERT_EQ(DbExecute(&reader.cursor), 0) << reader.Error(reader.cursor.returnCode);
        EXPECT_EQ(std::string(reader.output), c.shown.Here());
        ASSERT_EQ(DbExecute(&reader.cursor), 0) << reader.Error(reader.cursor.returnCode);
        EXPECT_EQ(std::string(reader.output), "plain");
    }
}

TEST_F(MessageEncoding, ConnectFieldHoldingMoreBytesThanItsBufferIsRefusedNotCut)
{
    // A field stops typing at 63 characters, but in a double-byte code page those can take 126
    // bytes: read into the 64-byte buffer they would be cut without a word (a password then fails
    // as wrong, a pipe name watches another pipe).
    if (GetACP() != 932)
        GTEST_SKIP() << "in a single-byte code page a character is a byte, and the field's limit is its buffer's";
    struct Case {
        int id;
        const char *refusal;
    } cases[] = {
        {IDC_USERNAME, "The user name is too long."},
        {IDC_PASSWORD, "The password is too long."},
        {IDC_DATABASE, "The database name is too long."},
        {IDC_PIPENAME, "The pipe name is too long."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refusal);
        DeleteSettingsKey();
        answerer.Clear();
        HWND dialog = nullptr;
        int typedLength = 0, typedBytes = 0;
        AfterRefusal after;
        answerer.Handle([&](HWND box, const SeenBox &) {
            dialog = box;
            RunFromDialogLoop([&] {
                SetDlgItemTextA(dialog, IDC_USERNAME, "scott");
                SetDlgItemTextA(dialog, IDC_PASSWORD, "tiger");
                SetDlgItemTextA(dialog, IDC_DATABASE, "DSN1");
                SetDlgItemTextA(dialog, IDC_PIPENAME, "PIPE");
                HWND field = GetDlgItem(dialog, c.id);
                SetWindowTextA(field, "");
                // Cyrillic Zhe as the keyboard gives it, one character (two bytes in 932).
                for (int i = 0; i < 40; i++)
                    SendMessageW(field, WM_CHAR, (WPARAM)0x0416, 0);
                typedLength = GetWindowTextLengthW(field);
                typedBytes = GetWindowTextLengthA(field);
                BoxAnswerer::PressButton(dialog, IDOK);
            });
        });
        AnswerRefusal(answerer, &dialog, &after);
        ASSERT_NE(StartProgramWindow(""), nullptr);
        EXPECT_EQ(typedLength, 40) << "forty characters typed, within the field's limit";
        EXPECT_EQ(typedBytes, 80) << "Zhe takes two bytes in 932";
        ASSERT_EQ(answerer.Seen().size(), 2u);
        EXPECT_EQ(answerer.Seen()[1].caption, "Error");
        EXPECT_EQ(answerer.Seen()[1].text, c.refusal);
        EXPECT_TRUE(after.open) << "the dialog must stay open";
        EXPECT_EQ(after.focusId, c.id);
        EXPECT_EQ(programState.connected, 0);
        EXPECT_STREQ(programState.connectString, "");
        EXPECT_EQ(StoredSettingText("Pipe"), "<none>");
        EndProgramWindow();
    }
    DeleteSettingsKey();
}

TEST_F(MessageEncoding, UserNameAndPasswordBeyondAsciiLogOn)
{
    TestDbSession admin(true);
    TestSchema schema(admin, "vantrel_encoding");
    ASSERT_TRUE(schema.Made()) << admin.LastError();
    ASSERT_TRUE(admin.Exec("CREATE OR REPLACE FUNCTION vantrel_encoding.who(p text) RETURNS text LANGUAGE sql "
                           "AS $$ SELECT p || current_user $$"));
    // The role as the server knows it (UTF-8) and as it is typed in each code page.
    struct Case {
        std::string role;
        std::string password;
        AnsiText typedRole;
        AnsiText typedPassword;
    } cases[] = {
        {"jérôme", "pässwörd", {"j\xE9r\xF4me", ""}, {"p\xE4ssw\xF6rd", ""}},
        {"пётр", "секрет", {"", "\xEF\xB8\xF2\xF0"}, {"", "\xF1\xE5\xEA\xF0\xE5\xF2"}},
    };
    std::string dsn = TestEnv("VANTREL_DSN");
    for (const Case &c : cases) {
        if (c.typedRole.Here().empty())
            continue;                   // not a name this code page can type
        SCOPED_TRACE(c.typedRole.Here());
        ASSERT_TRUE(admin.Exec("DROP ROLE IF EXISTS \"" + c.role + "\""));
        ASSERT_TRUE(admin.Exec("CREATE ROLE \"" + c.role + "\" LOGIN PASSWORD '" + c.password + "'"));
        {
            Session session;
            ASSERT_NO_FATAL_FAILURE(session.Open(c.typedRole.Here() + "/" + c.typedPassword.Here() + "@" + dsn,
                                                 "BEGIN :p_out := vantrel_encoding.who(:p_in); END;"));
            strcpy(session.input, "logged on as ");
            ASSERT_EQ(DbExecute(&session.cursor), 0) << session.Error(session.cursor.returnCode);
            EXPECT_EQ(std::string(session.output), "logged on as " + c.typedRole.Here());
        }
        // A wrong password still fails, and the box names the user as typed.
        LogonArea logon = {};
        unsigned char host[HOST_AREA_SIZE] = {};
        std::string wrong = c.typedRole.Here() + "/" + c.typedPassword.Here() + "x@" + dsn;
        EXPECT_NE(DbLogOn(&logon, host, wrong.c_str(), -1, nullptr, -1, 0), 0);
        EXPECT_EQ(logon.returnCode, 30801);
        char text[1024] = "";
        DbErrorMessage(&logon, logon.returnCode, text, (int)sizeof text);
        EXPECT_NE(std::string(text).find("\"" + c.typedRole.Here() + "\""), std::string::npos) << text;
        DbLogOff(&logon);
        EXPECT_TRUE(admin.Exec("DROP ROLE \"" + c.role + "\""));
    }
    EXPECT_TRUE(schema.Drop()) << admin.LastError();
}

TEST_F(MessageEncoding, DatabaseRefusingTheDriversEncodingIsLoggedOnToWithTheNamesAsTyped)
{
    // MULE_INTERNAL has no conversion to the UTF8 the driver asks for at startup: the first log on
    // is refused and the second goes through a connection string, where a password's ';', braces,
    // '=', quotes, '%' and spaces must still arrive as typed. The admin writes LATIN1, which
    // MULE_INTERNAL converts from.
    std::string dataSource = TestEnv("VANTREL_MULE_DSN");
    TestDbSession admin(true, TestEnv("VANTREL_MULE_LATIN1_DSN"));
    ASSERT_TRUE(admin.Connected()) << admin.LastError();
    TestSchema schema(admin, "vantrel_encoding");
    ASSERT_TRUE(schema.Made()) << admin.LastError();
    ASSERT_TRUE(admin.Exec("CREATE OR REPLACE FUNCTION vantrel_encoding.who(p text) RETURNS text LANGUAGE sql "
                           "AS $$ SELECT p || current_user || ' in ' || current_setting('client_encoding') $$"));
    const std::string role = "vantrel_braces";
    const char *passwords[] = {"a;b}c{d=e'f g%41+", "{opened", "closed}", "}}"};
    for (const char *password : passwords) {
        SCOPED_TRACE(password);
        std::string quoted;
        for (const char *c = password; *c; c++)
            quoted += *c == '\'' ? std::string("''") : std::string(1, *c);
        ASSERT_TRUE(admin.Exec("DROP ROLE IF EXISTS " + role));
        ASSERT_TRUE(admin.Exec("CREATE ROLE " + role + " LOGIN PASSWORD '" + quoted + "'"));
        {
            Session session;
            ASSERT_NO_FATAL_FAILURE(session.Open(role + "/" + password + "@" + dataSource,
                                                 "BEGIN :p_out := vantrel_encoding.who(:p_in); END;"));
            strcpy(session.input, "logged on as ");
            ASSERT_EQ(DbExecute(&session.cursor), 0) << session.Error(session.cursor.returnCode);
            EXPECT_EQ(std::string(session.output), "logged on as " + role + " in MULE_INTERNAL");
        }
    }
    // A wrong password is refused before the encoding is looked at: the box says so, once.
    LogonArea logon = {};
    unsigned char host[HOST_AREA_SIZE] = {};
    std::string wrong = role + "/wrong@" + dataSource;
    EXPECT_NE(DbLogOn(&logon, host, wrong.c_str(), -1, nullptr, -1, 0), 0);
    char text[1024] = "";
    DbErrorMessage(&logon, logon.returnCode, text, (int)sizeof text);
    EXPECT_NE(std::string(text).find("password authentication failed"), std::string::npos) << text;
    DbLogOff(&logon);
    EXPECT_TRUE(admin.Exec("DROP ROLE " + role));
    EXPECT_TRUE(schema.Drop()) << admin.LastError();
}

TEST_F(MessageEncoding, TextThatGrowsInADoubleByteCodePageIsCutAfterAWholeCharacter)
{
    // Cyrillic from a database in WIN1251 takes two bytes a letter in code page 932, so it can
    // outgrow the buffer that held the server's bytes; UTF-8 never does. The longest message put
    // takes there, 2000 letters, arrives whole in 1251 and as 2000 default characters in 1252.
    struct Case {
        const char *name;
        const char *dataSource;         // the environment variable naming the data source
        std::string sent;
        int bufferSize;
        AnsiText shown;
    } cases[] = {
        {"WIN1251 database, 7 bytes in an 8-byte buffer", "VANTREL_WIN1251_DSN", "ЖЖЖЖЖЖЖ", 8,
         {"???????", Repeat("\xC6", 7), Repeat("\x84\x47", 3)}},
        {"WIN1251 database, even cut", "VANTREL_WIN1251_DSN", "ЖЖЖЖЖЖ", 8,
         {"??????", Repeat("\xC6", 6), Repeat("\x84\x47", 3)}},
        {"WIN1251 database, 2000 letters", "VANTREL_WIN1251_DSN", Repeat("Ж", 2000), 2001,
         {Repeat("?", 2000), Repeat("\xC6", 2000), Repeat("\x84\x47", 1000)}},
        {"UTF-8 database, Japanese", "VANTREL_DSN", "漢字かな", 2001,
         {"????", "????", "\x8A\xBF\x8E\x9A\x82\xA9\x82\xC8"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dataSource = TestEnv(c.dataSource);
        ASSERT_FALSE(dataSource.empty()) << c.dataSource << " is set by tools/test";
        std::string pipe = UniquePipeName("GROWS");
        Session reader;
        ASSERT_NO_FATAL_FAILURE(reader.Open(TestEnv("VANTREL_DB_USER") + "/" + TestEnv("VANTREL_DB_PASSWORD") + "@" +
                                                dataSource,
                                            "BEGIN :p_out := vantrel.get(:p_in); END;"));
        strcpy(reader.input, pipe.c_str());
        // The output between guard bytes, to see that nothing is written past its size.
        std::vector<char> guarded(c.bufferSize + 32, '#');
        char *out = guarded.data() + 16;
        ASSERT_EQ(DbBindByName(&reader.cursor, ":p_out", -1, out, c.bufferSize, 5, -1, &reader.outputIndicator,
                               nullptr, -1, -1), 0);
        TestDbSession sender(false, dataSource);
        // The test's text is UTF-8; left alone, this process's locale would have the driver ask
        // for SQL_ASCII and the bytes would be stored as they are.
        ASSERT_TRUE(sender.Exec("SET client_encoding TO 'UTF8'")) << sender.LastError();
        ASSERT_TRUE(sender.SendTrace(pipe, c.sent)) << sender.LastError();
        ASSERT_EQ(DbExecute(&reader.cursor), 0) << reader.Error(reader.cursor.returnCode);
        EXPECT_EQ(std::string(out), c.shown.Here());
        for (size_t i = 0; i < guarded.size(); i++) {
            if (i < 16 || i >= 16 + (size_t)c.bufferSize) {
                ASSERT_EQ(guarded[i], '#') << "byte " << i;
            }
        }
    }
}

TEST_F(MessageEncoding, EveryKindOfDatabaseEncodingDeliversEachMessageAndSpyingGoesOn)
{
    // The program spies on a database of each kind: an encoding with a Windows code page
    // (WIN1251), two Windows lacks (LATIN6, LATIN10: own tables), a multi-byte one Windows lacks
    // (EUC_TW, the bytes as they are), SQL_ASCII (the bytes as they are) and MULE_INTERNAL (the
    // bytes as they are; the server refuses the UTF8 the driver asks for at log on, so the program
    // logs on again asking for SQL_ASCII). Messages at the edge of 2000 bytes in the database's
    // encoding, one just past it (cut by put with " [cut]"), and a plain message after them,
    // which must arrive too. Each is put once the one before it is in the list. (A message put in
    // another database no longer reaches the viewer: the package gives each database pipes of its
    // own, test_server_package.)
    struct Message {
        std::string sent;
        AnsiText shown;
    };
    const std::string cut = " [cut]";
    struct Case {
        const char *name;
        const char *dataSource;         // the environment variable naming the data source
        const char *senderEncoding;     // the sending session's client encoding
        const char *senderSource;       // the sender's data source when not the program's
        std::vector<Message> messages;
    } cases[] = {
        {"WIN1251", "VANTREL_WIN1251_DSN", "UTF8", nullptr,
         {{"Жук " + Repeat("ж", 1996), {"??? " + Repeat("?", 1996), "\xC6\xF3\xEA " + Repeat("\xE6", 1996)}},
          {"plain after WIN1251", {"plain after WIN1251", "plain after WIN1251"}}}},
        // Š is 0xAA in LATIN6 and 0x8A in 1252: the table, not the bytes as they are.
        {"LATIN6", "VANTREL_LATIN6_DSN", "UTF8", nullptr,
         {{"Šis § " + Repeat("Ā", 1994), {"\x8Ais \xA7 " + Repeat("?", 1994), "?is \xA7 " + Repeat("?", 1994)}},
          {Repeat("Ā", 2001), {Repeat("?", 1994) + cut, Repeat("?", 1994) + cut}},
          {"plain after LATIN6", {"plain after LATIN6", "plain after LATIN6"}}}},
        // € is A4 in LATIN10 (currency sign ¤ read as bytes), 80 in 1252 and 88 in 1251; Ș is AA.
        {"LATIN10", "VANTREL_LATIN10_DSN", "UTF8", nullptr,
         {{"€ Șt " + Repeat("€", 1995), {"\x80 ?t " + Repeat("\x80", 1995), "\x88 ?t " + Repeat("\x88", 1995)}},
          {Repeat("€", 2001), {Repeat("\x80", 1994) + cut, Repeat("\x88", 1994) + cut}},
          {"plain after LATIN10", {"plain after LATIN10", "plain after LATIN10"}}}},
        // 中 is C4 E3 in EUC_TW.
        {"EUC_TW", "VANTREL_EUC_TW_DSN", "UTF8", nullptr,
         {{Repeat("中", 1000), {Repeat("\xC4\xE3", 1000), Repeat("\xC4\xE3", 1000)}},
          {Repeat("中", 1001), {Repeat("\xC4\xE3", 997) + cut, Repeat("\xC4\xE3", 997) + cut}},
          {"plain after EUC_TW", {"plain after EUC_TW", "plain after EUC_TW"}}}},
        {"SQL_ASCII", "VANTREL_SQL_ASCII_DSN", "SQL_ASCII", nullptr,
         {{"\xFF\xFE bytes" + Repeat("x", 1992), {"\xFF\xFE bytes" + Repeat("x", 1992), "\xFF\xFE bytes" + Repeat("x", 1992)}},
          {Repeat("\xE9", 2001), {Repeat("\xE9", 1994) + cut, Repeat("\xE9", 1994) + cut}},
          {"plain after SQL_ASCII", {"plain after SQL_ASCII", "plain after SQL_ASCII"}}}},
        // The sender writes LATIN1 (UTF8 has no conversion to MULE_INTERNAL either), through a
        // data source that asks for it at log on; é is 81 E9 in MULE_INTERNAL, two bytes.
        {"MULE_INTERNAL", "VANTREL_MULE_DSN", "LATIN1", "VANTREL_MULE_LATIN1_DSN",
         {{"caf\xE9 " + Repeat("\xE9", 997), {"caf\x81\xE9 " + Repeat("\x81\xE9", 997), "caf\x81\xE9 " + Repeat("\x81\xE9", 997)}},
          {Repeat("\xE9", 1001), {Repeat("\x81\xE9", 997) + cut, Repeat("\x81\xE9", 997) + cut}},
          {"plain after MULE_INTERNAL", {"plain after MULE_INTERNAL", "plain after MULE_INTERNAL"}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dataSource = TestEnv(c.dataSource);
        ASSERT_FALSE(dataSource.empty()) << c.dataSource << " is set by tools/test";
        ASSERT_NE(StartProgramWindow(TestEnv("VANTREL_DB_USER") + "/" + TestEnv("VANTREL_DB_PASSWORD") + "@" + dataSource),
                  nullptr);
        ASSERT_EQ(programState.connected, 1);
        std::string pipe = UniquePipeName("ENCODED");
        lstrcpynA(programState.pipeName, pipe.c_str(), sizeof programState.pipeName);
        spoolPath = TempFilePath("vantrel-encoded", ".trc");
        programState.activeSpoolFile = _lcreat(spoolPath.c_str(), 0);
        ASSERT_NE(programState.activeSpoolFile, HFILE_ERROR);
        programState.timerInterval = 10;
        SendProgramCommand(IDM_SPYING);
        ASSERT_EQ(programState.spying, 1);
        // The program has polled once: put now sees a reader and waits for room instead of dropping.
        PumpMessages(100);

        TestDbSession own(false, c.senderSource ? TestEnv(c.senderSource) : dataSource);
        ASSERT_TRUE(own.Connected()) << own.LastError();
        // The test's text is in the sender's encoding (UTF-8 mostly), converted by the server into
        // the database's; under SQL_ASCII its bytes go in as they are.
        ASSERT_TRUE(own.Exec(std::string("SET client_encoding TO '") + c.senderEncoding + "'")) << own.LastError();
        std::vector<std::string> expected;
        for (const Message &m : c.messages) {
            ASSERT_TRUE(own.SendTrace(pipe, m.sent)) << own.LastError();
            expected.push_back(m.shown.Here());
            size_t want = expected.size();
            EXPECT_TRUE(PumpUntil([want] { return TraceListCount() >= (int)want || programState.spying == 0; }, 10000));
            ASSERT_EQ(programState.spying, 1) << "spying stopped";
        }
        std::vector<std::string> lines = TraceListLines();
        ASSERT_EQ(lines.size(), expected.size());
        for (size_t i = 0; i < lines.size(); i++)
            EXPECT_TRUE(lines[i] == expected[i]) << "line " << i << ": " << lines[i].size() << " bytes, "
                                                 << lines[i].substr(0, 24);
        _lclose(programState.activeSpoolFile);
        programState.activeSpoolFile = HFILE_ERROR;
        EXPECT_TRUE(FileBytes(spoolPath) == Joined(expected)) << "the spool file differs from the list";
        EXPECT_TRUE(answerer.Seen().empty()) << answerer.Seen()[0].text;
        SendProgramCommand(IDM_SPYING);
        EndProgramWindow();
        DeleteFileA(spoolPath.c_str());
        spoolPath.clear();
    }
}
