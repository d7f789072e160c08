// The client's Oracle path, run through a scripted ODBC driver (tests/scripted_odbc) that reports
// an Oracle server. No Oracle server or driver can be had on the test machines, and the Oracle
// dialect is chosen only for a server that says it is Oracle, so this narrow stand-in is the one
// way to run that dialect here: it records what the client sends (the block as prepared, each
// parameter's direction and types, every value sent) and answers each execute from the test's
// script. What only a real Oracle server can show is listed in docs/DATABASE.md.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "box_answerer.h"
#include "db_client.h"
#include "file_probe.h"
#include "program_state.h"
#include "program_window.h"
#include "resource.h"
#include "test_env.h"
#include "trace_poller.h"

namespace {

const int TEXT_TYPE = 5;
const int MESSAGE_SIZE = 2001;
// ODBC's numbers as the driver records them (sql.h, sqlext.h).
const char QUERY_TIMEOUT_ATTRIBUTE[] = "stmt-attr 0 ";
const char PIPE_BIND[] = "bind 1 INPUT_OUTPUT c=1 sql=12 size=2000 buffer=2001";
const char RESULT_BIND[] = "bind 2 OUTPUT c=1 sql=12 size=2000 buffer=2001";

LogonArea logon;
CursorArea cursor;

// A folder of the machine's as the Windows side names it (Wine's drive Z: is the root).
std::string WindowsPath(const std::string &unixPath)
{
    std::string path = "Z:" + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// One conversation with the scripted driver: the user name at log on picks the script, and the
// driver appends what it was sent to the record.
class Scene {
public:
    Scene(const std::string &name, const std::string &script)
        : user_(name + "-" + std::to_string(GetCurrentProcessId()))
    {
        std::string dir = WindowsPath(TestEnv("VANTREL_SCRIPTED_ODBC_DIR"));
        scriptPath_ = dir + "\\" + user_ + ".script";
        recordPath_ = dir + "\\" + user_ + ".record";
        DeleteFileA(recordPath_.c_str());
        HANDLE file = CreateFileA(scriptPath_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        written_ = file != INVALID_HANDLE_VALUE &&
                   WriteFile(file, script.data(), (DWORD)script.size(), &written, nullptr) && written == script.size();
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
    ~Scene()
    {
        DeleteFileA(scriptPath_.c_str());
        DeleteFileA(recordPath_.c_str());
    }

    bool Written() const { return written_; }
    std::string ConnectString() const { return user_ + "/secret@" + TestEnv("VANTREL_ORACLE_DSN"); }

    std::vector<std::string> Record() const
    {
        std::string bytes = FileBytes(recordPath_);
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < bytes.size()) {
            size_t end = bytes.find('\n', start);
            if (end == std::string::npos)
                end = bytes.size();
            lines.push_back(bytes.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    bool Recorded(const std::string &line) const
    {
        std::vector<std::string> lines = Record();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

private:
    std::string user_, scriptPath_, recordPath_;
    bool written_ = false;
};

std::string ErrorText(int number)
{
    char text[1024] = "";
    DbErrorMessage(&logon, number, text, sizeof text);
    return text;
}

std::string Joined(const std::vector<std::string> &lines)
{
    std::string all;
    for (const std::string &line : lines)
        all += line + "\n";
    return all;
}

class OracleClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(TestEnv("VANTREL_SCRIPTED_ODBC_DIR").empty()) << "run through tools/test";
        memset(&logon, 0, sizeof logon);
        memset(&cursor, 0, sizeof cursor);
        strcpy(pipeName, "VANTREL");
        pipeIndicator = 0;
        memset(message, 0, sizeof message);
        messageIndicator = 7;
    }
    void TearDown() override
    {
        DbCloseCursor(&cursor);
        DbLogOff(&logon);
    }

    // Opens the trace cursor as the poller does: the program's block, then its two binds.
    void OpenTraceCursor(const Scene &scene)
    {
        ASSERT_TRUE(scene.Written());
        ASSERT_EQ(DbLogOn(&logon, hostArea, scene.ConnectString().c_str(), -1, nullptr, -1, 0), 0)
            << ErrorText(logon.returnCode);
        ASSERT_EQ(logon.dialect, DB_DIALECT_ORACLE);
        ASSERT_EQ(DbOpenCursor(&cursor, &logon, nullptr, -1, 0, nullptr, -2), 0);
        ASSERT_EQ(DbParse(&cursor, TRACE_BLOCK, -1, 1, 2), 0) << ErrorText(cursor.returnCode);
        ASSERT_EQ(DbBindByName(&cursor, ":p_nam", -1, pipeName, MESSAGE_SIZE, TEXT_TYPE, -1, &pipeIndicator, nullptr,
                               -1, -1), 0);
        ASSERT_EQ(DbBindByName(&cursor, ":retval", -1, message, MESSAGE_SIZE, TEXT_TYPE, -1, &messageIndicator,
                               nullptr, -1, -1), 0);
    }

    unsigned char hostArea[HOST_AREA_SIZE] = {};
    char pipeName[MESSAGE_SIZE];
    short pipeIndicator;
    char message[MESSAGE_SIZE];
    short messageIndicator;
};

TEST_F(OracleClient, BlockArrivesAsWrittenWithThePipeNameSentAndOnlyTheResultWrittenBack)
{
    // Microsoft's SQLBindParameter page: an output parameter longer than its buffer comes back
    // cut to BufferLength - 1 bytes with its full length and SQLSTATE 01004 (SQL_SUCCESS_WITH_INFO).
    Scene scene("block", "message first message\n"
                         "null\n"
                         "message " + std::string(2500, 'x') + "\n"
                         "message after the long one\n");
    OpenTraceCursor(scene);
    if (HasFatalFailure())
        return;

    struct Poll {
        std::string text;
        short indicator;
    };
    const Poll polls[] = {
        {"first message", 0},
        {"", -1},                               // NULL: no message
        {std::string(2000, 'x'), 0},            // cut to the buffer, never past it
        {"after the long one", 0},
        {"", -1},                               // the script has run out: NULL from here on
    };
    for (const Poll &poll : polls) {
        messageIndicator = 7;
        ASSERT_EQ(DbExecute(&cursor), 0) << ErrorText(cursor.returnCode);
        EXPECT_EQ(std::string(message), poll.text);
        EXPECT_EQ(messageIndicator, poll.indicator) << poll.text;
        EXPECT_STREQ(pipeName, "VANTREL");
    }

    std::vector<std::string> record = scene.Record();
    std::string all = Joined(record);
    // The block as the program wrote it, placeholders made ODBC's markers, prepared once.
    EXPECT_EQ(std::count(record.begin(), record.end(),
                         "prepare DECLARE rc VARCHAR2(2000); BEGIN rc:=vantrel.get(?); ?:=rc; END;"), 1) << all;
    EXPECT_TRUE(scene.Recorded(QUERY_TIMEOUT_ATTRIBUTE + std::to_string(DB_QUERY_TIMEOUT_SECONDS))) << all;
    // Each execute binds the pipe name input-output and the result output, both as text of the
    // buffers' 2000 characters; only the pipe name's value is sent, never the last message.
    int executes = 0, sent = 0;
    for (const std::string &line : record) {
        if (line == "execute")
            executes++;
        else if (line.rfind("bind ", 0) == 0)
            EXPECT_TRUE(line == PIPE_BIND || line == RESULT_BIND) << line;
        else if (line.rfind("in ", 0) == 0) {
            EXPECT_EQ(line, "in 1 VANTREL");
            sent++;
        }
    }
    EXPECT_EQ(executes, 5) << all;
    EXPECT_EQ(sent, 5) << all;
    EXPECT_EQ(std::count(record.begin(), record.end(), std::string(RESULT_BIND)), 5) << all;
}

TEST_F(OracleClient, DriverWithoutOutputParametersGetsTheResultBoundInputOutput)
{
    // Microsoft's SQLBindParameter page: HY105 "Invalid parameter type" from a driver that cannot
    // take the InputOutputType asked for.
    Scene scene("nooutput", "refuse-output\nmessage through input-output\n");
    OpenTraceCursor(scene);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(DbExecute(&cursor), 0) << ErrorText(cursor.returnCode);
    EXPECT_STREQ(message, "through input-output");
    EXPECT_EQ(messageIndicator, 0);
    std::vector<std::string> record = scene.Record();
    auto refused = std::find(record.begin(), record.end(), std::string(RESULT_BIND));
    ASSERT_NE(refused, record.end()) << Joined(record);
    ASSERT_NE(refused + 1, record.end());
    EXPECT_EQ(*(refused + 1), "bind 2 INPUT_OUTPUT c=1 sql=12 size=2000 buffer=2001") << Joined(record);
}

TEST_F(OracleClient, SlowOracleLogOnSucceedsAndASilentOneIsGivenUp)
{
    // Oracle's driver does not support the login timeout ("Using Oracle ODBC Driver", Features Not
    // Supported), so only the client's own deadline bounds a log on; one through a failover address
    // list, a listener's redirect or Kerberos can take several seconds and must still succeed.
    auto timedLogOn = [this](const Scene &scene, double *seconds) {
        auto before = std::chrono::steady_clock::now();
        int rc = DbLogOn(&logon, hostArea, scene.ConnectString().c_str(), -1, nullptr, -1, 0);
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        return rc;
    };
    double seconds = 0;
    Scene slow("slowlogon", "connect-delay 7000\nmessage after a slow log on\n");
    ASSERT_TRUE(slow.Written());
    ASSERT_EQ(timedLogOn(slow, &seconds), 0) << ErrorText(logon.returnCode) << " after " << seconds << " s";
    EXPECT_GE(seconds, 6.9);
    EXPECT_EQ(logon.dialect, DB_DIALECT_ORACLE);
    DbLogOff(&logon);

    Scene silent("silentlogon", "connect-delay 120000\n");
    ASSERT_TRUE(silent.Written());
    EXPECT_NE(timedLogOn(silent, &seconds), 0);
    EXPECT_EQ(logon.returnCode, DB_ERROR_NO_ANSWER) << ErrorText(logon.returnCode);
    EXPECT_LT(seconds, 60.0) << "the log on waited for the driver";
}

// The whole program on the scripted driver: it logs on from its command line and spies.
class OracleProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(TestEnv("VANTREL_SCRIPTED_ODBC_DIR").empty()) << "run through tools/test";
    }
    void TearDown() override { EndProgramWindow(); }
};

struct ErrorCase {
    int number;
    const char *state;                  // the SQLSTATE the script gives with it
    const char *text;                   // Oracle's message, as Oracle's driver prefixes it
    bool endsLogon;
};

// Oracle's texts are those of its error reference (Database Error Messages, docs.oracle.com/en/
// error-help/db/ora-NNNNN) behind the prefix Oracle's ODBC driver puts before a server's message
// (ODBC Developer's Guide, "Error Message Values of Prefixes Returned by the Oracle Database ODBC
// Driver"). Which SQLSTATE Oracle's driver pairs with each number is not documented: those below
// are Microsoft's general ones (ODBC Programmer's Reference, Appendix A "ODBC Error Codes": 08S01
// communication link failure, HYT00 timeout expired, HY000 general error). On Oracle the client
// reads the native number, so the SQLSTATE only shows in the text.
const ErrorCase ERROR_CASES[] = {
    // The session is gone: the logon ends.
    {28, "HY000", "[Oracle][ODBC][Ora]ORA-00028: your session has been killed", true},
    {1012, "HY000", "[Oracle][ODBC][Ora]ORA-01012: not logged on", true},
    {1089, "HY000", "[Oracle][ODBC][Ora]ORA-01089: immediate shutdown or close in progress - no operations are permitted", true},
    {1092, "HY000", "[Oracle][ODBC][Ora]ORA-01092: ORACLE instance terminated. Disconnection forced", true},
    {2390, "HY000", "[Oracle][ODBC][Ora]ORA-02390: exceeded COMPOSITE_LIMIT, you are being logged off", true},
    {2394, "HY000", "[Oracle][ODBC][Ora]ORA-02394: exceeded session limit on IO usage, you are being logged off", true},
    {2396, "HY000", "[Oracle][ODBC][Ora]ORA-02396: exceeded maximum idle time, please connect again", true},
    {2399, "HY000", "[Oracle][ODBC][Ora]ORA-02399: exceeded maximum connect time, you are being logged off", true},
    {3113, "08S01", "[Oracle][ODBC][Ora]ORA-03113: end-of-file on communication channel", true},
    {3114, "08S01", "[Oracle][ODBC][Ora]ORA-03114: not connected to ORACLE", true},
    {3135, "08S01", "[Oracle][ODBC][Ora]ORA-03135: connection lost contact", true},
    {12152, "08S01", "[Oracle][ODBC][Ora]ORA-12152: TNS:unable to send break message", true},
    {12153, "08S01", "[Oracle][ODBC][Ora]ORA-12153: TNS:not connected", true},
    {12170, "08S01", "[Oracle][ODBC][Ora]ORA-12170: TNS:Connect timeout occurred", true},
    {12537, "08S01", "[Oracle][ODBC][Ora]ORA-12537: TNS:connection closed", true},
    {12541, "08S01", "[Oracle][ODBC][Ora]ORA-12541: TNS:no listener", true},
    {12547, "08S01", "[Oracle][ODBC][Ora]ORA-12547: TNS:lost contact", true},
    {12560, "08S01", "[Oracle][ODBC][Ora]ORA-12560: TNS:protocol adapter error", true},
    {12571, "08S01", "[Oracle][ODBC][Ora]ORA-12571: TNS:packet writer failure", true},
    // The session is still there: the logon stays. A statement cancelled by the driver's query
    // timeout (ODBC Developer's Guide, QTO), a package whose state was discarded by a reinstall, a
    // value that does not fit, and a session that has the package but not its synonym.
    {1013, "HYT00", "[Oracle][ODBC][Ora]ORA-01013: user requested cancel of current operation", false},
    {4068, "HY000", "[Oracle][ODBC][Ora]ORA-04068: existing state of packages has been discarded", false},
    {6502, "HY000", "[Oracle][ODBC][Ora]ORA-06502: PL/SQL: numeric or value error: character string buffer too small", false},
    {6550, "HY000", "[Oracle][ODBC][Ora]ORA-06550: line 1, column 33: PLS-00201: identifier 'VANTREL.GET' must be declared", false},
};

TEST_F(OracleProgram, AnErrorAfterPartOfABatchShowsOraclesTextKeepsTheLinesAndEndsOnlyALostLogon)
{
    for (const ErrorCase &c : ERROR_CASES) {
        SCOPED_TRACE(c.text);
        // NULL between the messages ends one poll's batch and makes no line.
        Scene scene("poll" + std::to_string(c.number), "message line one\nnull\nmessage line two\nerror " +
                                                          std::to_string(c.number) + " " + c.state + " " + c.text + "\n");
        ASSERT_TRUE(scene.Written());
        BoxAnswerer answerer;
        answerer.Answer(IDOK);
        ASSERT_NE(StartProgramWindow(scene.ConnectString()), nullptr);
        ASSERT_EQ(programState.connected, 1) << "the program did not log on";
        programState.timerInterval = 10;
        SendProgramCommand(IDM_SPYING);
        EXPECT_TRUE(PumpUntil([] { return programState.spying == 0; }, 15000)) << "still spying";

        ASSERT_EQ(answerer.Seen().size(), 1u);
        EXPECT_EQ(answerer.Seen()[0].caption, "Oracle Error");
        EXPECT_EQ(answerer.Seen()[0].icon, "warning");
        EXPECT_EQ(answerer.Seen()[0].text, std::string("SQLSTATE ") + c.state + ": " + c.text);
        EXPECT_EQ(TraceListLines(), (std::vector<std::string>{"line one", "line two"}));
        EXPECT_EQ(programState.connected, c.endsLogon ? 0 : 1);
        EXPECT_EQ(scene.Recorded("disconnect"), c.endsLogon) << Joined(scene.Record());
        EndProgramWindow();
    }
}

TEST_F(OracleProgram, LogOnAndParseFailuresShowOraclesText)
{
    {
        // Oracle's reference: ORA-01017 "invalid username/password; logon denied".
        Scene scene("logon", "connect-error 1017 28000 [Oracle][ODBC][Ora]ORA-01017: invalid username/password; "
                             "logon denied\n");
        ASSERT_TRUE(scene.Written());
        BoxAnswerer answerer;
        answerer.Answer(IDOK);
        ASSERT_NE(StartProgramWindow(scene.ConnectString()), nullptr);
        EXPECT_EQ(programState.connected, 0);
        ASSERT_EQ(answerer.Seen().size(), 1u);
        EXPECT_EQ(answerer.Seen()[0].caption, "Oracle Error");
        // unixODBC puts its own "[unixODBC]" before a driver's text at connect.
        const std::string &text = answerer.Seen()[0].text;
        EXPECT_EQ(text.rfind("SQLSTATE 28000: ", 0), 0u) << text;
        EXPECT_NE(text.find("[Oracle][ODBC][Ora]ORA-01017: invalid username/password; logon denied"),
                  std::string::npos) << text;
        EndProgramWindow();
    }
    {
        // A block the server cannot compile fails where the driver reports it; the logon stays.
        Scene scene("parse", "prepare-error 6550 HY000 [Oracle][ODBC][Ora]ORA-06550: line 1, column 33: PLS-00201: "
                             "identifier 'VANTREL.GET' must be declared\n");
        ASSERT_TRUE(scene.Written());
        BoxAnswerer answerer;
        answerer.Answer(IDOK);
        ASSERT_NE(StartProgramWindow(scene.ConnectString()), nullptr);
        ASSERT_EQ(programState.connected, 1);
        SendProgramCommand(IDM_SPYING);
        EXPECT_EQ(programState.spying, 0);
        ASSERT_EQ(answerer.Seen().size(), 1u);
        EXPECT_EQ(answerer.Seen()[0].caption, "Oracle Error");
        EXPECT_EQ(answerer.Seen()[0].text, "SQLSTATE HY000: [Oracle][ODBC][Ora]ORA-06550: line 1, column 33: "
                                           "PLS-00201: identifier 'VANTREL.GET' must be declared");
        EXPECT_EQ(programState.connected, 1);
        EXPECT_FALSE(scene.Recorded("disconnect"));
        EndProgramWindow();
    }
}

}
