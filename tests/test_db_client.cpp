// The database client on the real private PostgreSQL through ODBC: log on and its failures, the
// trace block receiving messages sent with vantrel.put, NULL results, cut outputs, 1405, real
// server failures with their numbers and texts, and closing and logging off.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <windows.h>

#include "db_client.h"
#include "file_probe.h"
#include "host_server.h"
#include "process_probe.h"
#include "test_db.h"
#include "test_env.h"

namespace {

const char TRACE_BLOCK_TEXT[] = "DECLARE rc VARCHAR2(2000); BEGIN rc:=vantrel.get(:p_nam); :retval:=rc; END;";
const int TEXT_TYPE = 5;
const int MESSAGE_SIZE = 2001;

// The areas live in static storage like the program's state; each test starts them zeroed.
LogonArea logon;
CursorArea cursor;
CursorArea otherCursor;

std::string ErrorText(int number, int size = 1024)
{
    std::string buffer(size, '\0');
    DbErrorMessage(&logon, number, &buffer[0], size);
    return buffer.c_str();
}

class DbClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        memset(&logon, 0, sizeof logon);
        memset(&cursor, 0, sizeof cursor);
        memset(&otherCursor, 0, sizeof otherCursor);
        memset(pipeName, 0, sizeof pipeName);
        memset(message, 0, sizeof message);
        pipeIndicator = 0;
        messageIndicator = 7;
    }
    void TearDown() override
    {
        DbCloseCursor(&cursor);
        DbCloseCursor(&otherCursor);
        DbLogOff(&logon);
    }

    void LogOn()
    {
        std::string connect = TestConnectString();
        ASSERT_EQ(DbLogOn(&logon, hostArea, connect.c_str(), -1, nullptr, -1, 0), 0)
            << ErrorText(logon.returnCode);
        ASSERT_EQ(logon.dialect, DB_DIALECT_ADAPTED);
    }

    // Opens the trace cursor the way the poller does, on a pipe of its own.
    void OpenTraceCursor(short *retvalIndicator)
    {
        LogOn();
        pipe = UniquePipeName("dbclient");
        strcpy(pipeName, pipe.c_str());
        ASSERT_EQ(DbOpenCursor(&cursor, &logon, nullptr, -1, 0, nullptr, -2), 0);
        ASSERT_EQ(DbParse(&cursor, TRACE_BLOCK_TEXT, -1, 1, 2), 0) << ErrorText(cursor.returnCode);
        ASSERT_EQ(DbBindByName(&cursor, ":p_nam", -1, pipeName, MESSAGE_SIZE, TEXT_TYPE, -1, &pipeIndicator,
                               nullptr, -1, -1), 0) << ErrorText(cursor.returnCode);
        ASSERT_EQ(DbBindByName(&cursor, ":retval", -1, message, MESSAGE_SIZE, TEXT_TYPE, -1, retvalIndicator,
                               nullptr, -1, -1), 0) << ErrorText(cursor.returnCode);
    }

    unsigned char hostArea[HOST_AREA_SIZE] = {};
    std::string pipe;
    char pipeName[MESSAGE_SIZE];
    short pipeIndicator;
    char message[MESSAGE_SIZE];
    short messageIndicator;
};

struct LogonCase {
    std::string connect;
    unsigned number;
    const char *textHas;                // the server's or driver manager's own words
    const char *stateHas;
};

TEST_F(DbClient, LogOnFailuresGiveStableNumbersAndTheirOwnTexts)
{
    std::string dsn = TestEnv("VANTREL_DSN"), user = TestEnv("VANTREL_DB_USER");
    const LogonCase cases[] = {
        {user + "/wrong-password@" + dsn, 30801, "password authentication failed", "SQLSTATE 08001"},
        {"nobody_here/x@" + dsn, 30801, "nobody_here", "SQLSTATE 08001"},
        {user + "/x@NoSuchDataSource", 31002, "", "SQLSTATE IM002"},
        {user + "/x", 31002, "", "SQLSTATE IM002"},              // no default data source is set up here
        // An empty user name or password goes to the driver as it is; only the driver or the
        // server refuses it (this data source keeps no user name or password of its own).
        {"/x@" + dsn, 30801, "", "SQLSTATE 08001"},
        {"/@" + dsn, 30801, "", "SQLSTATE 08001"},
        {"/", 31002, "", "SQLSTATE IM002"},
        {"", 31002, "", "SQLSTATE IM002"},
        {std::string(128, 'u') + "/x@" + dsn, DB_ERROR_BAD_CONNECT_STRING, "user[/password][@database]", ""},
    };
    for (const LogonCase &c : cases) {
        memset(&logon, 0, sizeof logon);
        EXPECT_NE(DbLogOn(&logon, hostArea, c.connect.c_str(), -1, nullptr, -1, 0), 0) << c.connect;
        EXPECT_EQ(logon.returnCode, c.number) << c.connect << "\n" << ErrorText(logon.returnCode);
        // A refused logon is not a lost one only where no connection was made at all.
        EXPECT_EQ(DbIsConnectionLost(logon.returnCode), c.number == 30801 ? 1 : 0) << c.connect;
        std::string text = ErrorText(logon.returnCode);
        EXPECT_NE(text.find(c.textHas), std::string::npos) << c.connect << "\n" << text;
        EXPECT_NE(text.find(c.stateHas), std::string::npos) << c.connect << "\n" << text;
        EXPECT_EQ(logon.session, nullptr);
    }
}

TEST_F(DbClient, LogOnTakesTheWholeStringOrASeparatePassword)
{
    std::string dsn = TestEnv("VANTREL_DSN"), user = TestEnv("VANTREL_DB_USER");
    std::string password = TestEnv("VANTREL_DB_PASSWORD");
    // The length argument is honoured: the rest of the text is not part of the connect string.
    std::string padded = TestConnectString() + "#ignored";
    EXPECT_EQ(DbLogOn(&logon, hostArea, padded.c_str(), (int)padded.size() - 8, nullptr, -1, 0), 0)
        << ErrorText(logon.returnCode);
    EXPECT_NE(logon.session, nullptr);
    std::string withoutPassword = user + "@" + dsn;
    EXPECT_EQ(DbLogOn(&logon, hostArea, withoutPassword.c_str(), -1, password.c_str(), -1, 0), 0)
        << ErrorText(logon.returnCode);
    EXPECT_NE(logon.session, nullptr);
}

TEST_F(DbClient, EmptyUserAndPasswordLetTheDataSourceLogOnWithItsOwn)
{
    std::string stored = TestEnv("VANTREL_STORED_DSN");
    ASSERT_FALSE(stored.empty()) << "run through tools/test";
    const char *ways[] = {"/@", "@"};
    for (const char *way : ways) {
        std::string connect = way + stored;
        ASSERT_EQ(DbLogOn(&logon, hostArea, connect.c_str(), -1, nullptr, -1, 0), 0)
            << connect << ": " << ErrorText(logon.returnCode);
        char who[64] = "";
        short indicator = 0;
        ASSERT_EQ(DbOpenCursor(&cursor, &logon, nullptr, -1, 0, nullptr, -2), 0);
        ASSERT_EQ(DbParse(&cursor, "BEGIN :who := pg_catalog.current_user(); END;", -1, 1, 2), 0)
            << ErrorText(cursor.returnCode);
        ASSERT_EQ(DbBindByName(&cursor, ":who", -1, who, sizeof who, TEXT_TYPE, -1, &indicator, nullptr, -1, -1), 0);
        ASSERT_EQ(DbExecute(&cursor), 0) << ErrorText(cursor.returnCode);
        EXPECT_STREQ(who, TestEnv("VANTREL_DB_USER").c_str()) << connect;
        DbCloseCursor(&cursor);
        DbLogOff(&logon);
    }
}

namespace {

// Whether the text is still somewhere in the stack below the caller's frame, where the frames of
// the calls it just made lay. Only pages the thread has already used are read.
__attribute__((noinline)) bool LeftOnTheStack(const std::string &text)
{
    volatile char here = 0;
    // The committed pages that hold this frame run down to the lowest page the thread has used.
    MEMORY_BASIC_INFORMATION region = {};
    VirtualQuery((const void *)&here, &region, sizeof region);
    uintptr_t top = (uintptr_t)&here;
    uintptr_t limit = (uintptr_t)region.BaseAddress;
    uintptr_t bottom = top - limit > 64 * 1024 ? top - 64 * 1024 : limit;
    for (uintptr_t p = bottom; p + text.size() <= top; p++)
        if (memcmp((const void *)p, text.data(), text.size()) == 0)
            return true;
    return false;
}

__attribute__((noinline)) int LogOnAndReturn(const std::string &connect, const char *password)
{
    unsigned char host[HOST_AREA_SIZE] = {};
    return DbLogOn(&logon, host, connect.c_str(), -1, password, -1, 0);
}

}

TEST_F(DbClient, PasswordCopyIsWipedOnEveryWayOutOfLogOn)
{
    // Built at run time, so the only copies are the caller's text (on the heap) and the log on's.
    std::string secret = "wipe-" + std::to_string(GetTickCount()) + "-me";
    std::string dsn = TestEnv("VANTREL_DSN");
    std::string longPassword(200, 'p');
    const struct {
        const char *name;
        std::string connect;
        const char *password;
        unsigned number;
    } cases[] = {
        {"separate password too long", "u/" + secret + "@" + dsn, longPassword.c_str(), DB_ERROR_BAD_CONNECT_STRING},
        {"no such data source", "u/" + secret + "@NoSuchDataSource", nullptr, 31002},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(LeftOnTheStack(secret)) << "the test itself left a copy";
        EXPECT_NE(LogOnAndReturn(c.connect, c.password), 0);
        EXPECT_EQ(logon.returnCode, c.number) << ErrorText(logon.returnCode);
        EXPECT_FALSE(LeftOnTheStack(secret)) << "the password is still in a finished frame";
    }
}

TEST_F(DbClient, PasswordMayHoldSlashAndAtSign)
{
    // The data source follows the last '@'; the password runs from the first '/' up to it.
    TestDbSession admin(true);
    ASSERT_TRUE(admin.Exec("DROP ROLE IF EXISTS vantrel_odd_password"));
    ASSERT_TRUE(admin.Exec("CREATE ROLE vantrel_odd_password LOGIN PASSWORD 'p@ss/w@rd'")) << admin.LastError();
    std::string connect = "vantrel_odd_password/p@ss/w@rd@" + TestEnv("VANTREL_DSN");
    EXPECT_EQ(DbLogOn(&logon, hostArea, connect.c_str(), -1, nullptr, -1, 0), 0) << ErrorText(logon.returnCode);
    DbLogOff(&logon);
    EXPECT_TRUE(admin.Exec("DROP ROLE vantrel_odd_password"));
}

TEST_F(DbClient, TraceBlockReceivesMessagesInOrderThenNull)
{
    OpenTraceCursor(&messageIndicator);
    TestDbSession sender;
    ASSERT_TRUE(sender.Connected()) << sender.LastError();
    // The package hands an empty message back as one space, so that it shows as a line.
    const struct {
        const char *sent;
        const char *received;
    } messages[] = {{"first message", "first message"},
                    {"second, with 'quotes' and ; semicolons", "second, with 'quotes' and ; semicolons"},
                    {"", " "}};
    for (const auto &m : messages)
        ASSERT_TRUE(sender.SendTrace(pipe, m.sent)) << sender.LastError();
    for (const auto &m : messages) {
        ASSERT_EQ(DbExecute(&cursor), 0) << ErrorText(cursor.returnCode);
        EXPECT_STREQ(message, m.received);
        EXPECT_EQ(messageIndicator, 0);
    }
    strcpy(message, "stale");
    ASSERT_EQ(DbExecute(&cursor), 0) << ErrorText(cursor.returnCode);
    EXPECT_EQ(messageIndicator, -1);
    EXPECT_STREQ(message, "");
    // Nothing from another pipe leaks in.
    ASSERT_TRUE(sender.SendTrace(pipe + "_other", "not for us"));
    ASSERT_EQ(DbExecute(&cursor), 0);
    EXPECT_EQ(messageIndicator, -1);
    EXPECT_EQ(sender.SelectText("SELECT vantrel.get(?)", {pipe + "_other"}), "not for us");
}

TEST_F(DbClient, EachExecuteSendsThePipeNameTheBindHoldsThen)
{
    // The statement keeps its parameter bound from run to run while the argument would be bound
    // alike: a name of the same length must still be read anew, and a longer or shorter one
    // bound again, or a poll would go on reading the pipe it was first given.
    OpenTraceCursor(&messageIndicator);
    TestDbSession sender;
    const std::string names[] = {pipe, pipe.substr(0, pipe.size() - 1) + "Z", pipe + "_longer",
                                 "SHORT_" + pipe.substr(pipe.size() - 4), pipe};
    for (const std::string &name : names)
        ASSERT_TRUE(sender.SendTrace(name, "for " + name)) << sender.LastError();
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        strcpy(pipeName, name.c_str());
        ASSERT_EQ(DbExecute(&cursor), 0) << ErrorText(cursor.returnCode);
        EXPECT_STREQ(message, ("for " + name).c_str());
    }
    for (const std::string &name : names)
        EXPECT_EQ(sender.SelectText("SELECT vantrel.get(?)", {name}), "<null>") << name;
}

TEST_F(DbClient, MessageOf2000CharactersArrivesWhole)
{
    OpenTraceCursor(&messageIndicator);
    std::string text;
    for (int i = 0; i < 2000; i++)
        text += (char)('A' + i % 26);
    text[1999] = '!';
    TestDbSession sender;
    ASSERT_TRUE(sender.SendTrace(pipe, text)) << sender.LastError();
    ASSERT_EQ(DbExecute(&cursor), 0) << ErrorText(cursor.returnCode);
    EXPECT_EQ(std::string(message), text);
    EXPECT_EQ(messageIndicator, 0);
}

struct CutCase {
    const char *block;
    int bufferLength;
};

TEST_F(DbClient, OutputIsCutToBufferLengthWithoutOverrun)
{
    // Through a local (copied by the client) and straight from the call (cut by the driver).
    const CutCase cases[] = {
        {TRACE_BLOCK_TEXT, 11},
        {"BEGIN :retval := vantrel.get(:p_nam); END;", 11},
        {TRACE_BLOCK_TEXT, 1},
        {"BEGIN :retval := vantrel.get(:p_nam); END;", 1},
    };
    LogOn();
    TestDbSession sender;
    for (const CutCase &c : cases) {
        std::string name = UniquePipeName("dbcut");
        strcpy(pipeName, name.c_str());
        char guarded[64];
        memset(guarded, '#', sizeof guarded);
        char *buffer = guarded + 16;
        ASSERT_EQ(DbOpenCursor(&cursor, &logon, nullptr, -1, 0, nullptr, -2), 0);
        ASSERT_EQ(DbParse(&cursor, c.block, -1, 1, 2), 0) << ErrorText(cursor.returnCode);
        ASSERT_EQ(DbBindByName(&cursor, ":p_nam", -1, pipeName, MESSAGE_SIZE, TEXT_TYPE, -1, &pipeIndicator,
                               nullptr, -1, -1), 0);
        ASSERT_EQ(DbBindByName(&cursor, ":retval", -1, buffer, c.bufferLength, TEXT_TYPE, -1, &messageIndicator,
                               nullptr, -1, -1), 0);
        ASSERT_TRUE(sender.SendTrace(name, "0123456789ABCDEFGHIJ"));
        ASSERT_EQ(DbExecute(&cursor), 0) << c.block << "\n" << ErrorText(cursor.returnCode);
        EXPECT_EQ(std::string(buffer), std::string("0123456789ABCDEFGHIJ").substr(0, c.bufferLength - 1)) << c.block;
        EXPECT_EQ(messageIndicator, 0);
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(guarded[i], '#') << "byte before the buffer overwritten: " << c.block;
        for (size_t i = 16 + c.bufferLength; i < sizeof guarded; i++)
            EXPECT_EQ(guarded[i], '#') << "byte " << i - 16 << " past the buffer overwritten: " << c.block;
        DbCloseCursor(&cursor);
    }
}

TEST_F(DbClient, NullIntoBindWithoutIndicatorGives1405AndAMessageStillArrives)
{
    OpenTraceCursor(nullptr);
    strcpy(message, "stale");
    EXPECT_NE(DbExecute(&cursor), 0);
    EXPECT_EQ(cursor.returnCode, DB_NULL_FETCHED);
    EXPECT_STREQ(message, "");
    EXPECT_NE(ErrorText(DB_NULL_FETCHED).find("NULL"), std::string::npos);
    TestDbSession sender;
    ASSERT_TRUE(sender.SendTrace(pipe, "after the null"));
    ASSERT_EQ(DbExecute(&cursor), 0) << ErrorText(cursor.returnCode);
    EXPECT_STREQ(message, "after the null");
    EXPECT_EQ(cursor.returnCode, 0);
}

TEST_F(DbClient, NullWithAnIndicatorIsNot1405)
{
    // A NULL into a local, then from the local into a bind with an indicator: no error anywhere.
    OpenTraceCursor(&messageIndicator);
    EXPECT_EQ(DbExecute(&cursor), 0);
    EXPECT_EQ(cursor.returnCode, 0);
    EXPECT_EQ(messageIndicator, -1);
}

TEST_F(DbClient, RenamedServerFunctionGivesItsNumberAndTheServersText)
{
    LogOn();
    TestDbSession admin(true);
    ASSERT_TRUE(admin.Connected()) << admin.LastError();
    ASSERT_TRUE(admin.Exec("ALTER FUNCTION vantrel.get(text) RENAME TO get_moved_away")) << admin.LastError();
    strcpy(pipeName, "dbclient_renamed");
    int failed = DbOpenCursor(&cursor, &logon, nullptr, -1, 0, nullptr, -2) ||
                 DbParse(&cursor, TRACE_BLOCK_TEXT, -1, 1, 2) ||
                 DbBindByName(&cursor, ":p_nam", -1, pipeName, MESSAGE_SIZE, TEXT_TYPE, -1, &pipeIndicator, nullptr,
                              -1, -1) ||
                 DbBindByName(&cursor, ":retval", -1, message, MESSAGE_SIZE, TEXT_TYPE, -1, &messageIndicator,
                              nullptr, -1, -1) ||
                 DbExecute(&cursor);
    unsigned number = cursor.returnCode;
    std::string text = ErrorText(number);
    bool restored = admin.Exec("ALTER FUNCTION vantrel.get_moved_away(text) RENAME TO get");
    EXPECT_TRUE(restored) << admin.LastError();
    EXPECT_NE(failed, 0);
    EXPECT_EQ(number, 34203u) << text;
    EXPECT_NE(text.find("vantrel.get"), std::string::npos) << text;
    EXPECT_NE(text.find("does not exist"), std::string::npos) << text;
    EXPECT_NE(text.find("SQLSTATE 42883"), std::string::npos) << text;
    EXPECT_EQ(DbIsConnectionLost(number), 0);
    // The same cursor works again once the function is back.
    DbCloseCursor(&cursor);
    ASSERT_EQ(DbOpenCursor(&cursor, &logon, nullptr, -1, 0, nullptr, -2), 0);
    ASSERT_EQ(DbParse(&cursor, TRACE_BLOCK_TEXT, -1, 1, 2), 0);
    ASSERT_EQ(DbBindByName(&cursor, ":p_nam", -1, pipeName, MESSAGE_SIZE, TEXT_TYPE, -1, &pipeIndicator, nullptr,
                           -1, -1), 0);
    ASSERT_EQ(DbBindByName(&cursor, ":retval", -1, message, MESSAGE_SIZE, TEXT_TYPE, -1, &messageIndicator,
                           nullptr, -1, -1), 0);
    EXPECT_EQ(DbExecute(&cursor), 0) << ErrorText(cursor.returnCode);
}

TEST_F(DbClient, EndedServerSessionFailsExecuteWithTheServersText)
{
    OpenTraceCursor(&messageIndicator);
    ASSERT_EQ(DbExecute(&cursor), 0);
    // Our own backend's process id, asked through the client itself.
    char pid[32] = "";
    short pidIndicator = 0;
    ASSERT_EQ(DbOpenCursor(&otherCursor, &logon, nullptr, -1, 0, nullptr, -2), 0);
    ASSERT_EQ(DbParse(&otherCursor, "BEGIN :pid := pg_catalog.pg_backend_pid(); END;", -1, 1, 2), 0)
        << ErrorText(otherCursor.returnCode);
    ASSERT_EQ(DbBindByName(&otherCursor, ":pid", -1, pid, sizeof pid, TEXT_TYPE, -1, &pidIndicator, nullptr, -1,
                           -1), 0);
    ASSERT_EQ(DbExecute(&otherCursor), 0) << ErrorText(otherCursor.returnCode);
    ASSERT_GT(atoi(pid), 0);
    TestDbSession admin(true);
    ASSERT_EQ(admin.SelectText("SELECT pg_terminate_backend(CAST(? AS integer))", {pid}), "1");
    EXPECT_NE(DbExecute(&cursor), 0);
    unsigned number = cursor.returnCode;
    std::string text = ErrorText(number);
    EXPECT_NE(number, 0u);
    EXPECT_NE(number, DB_NULL_FETCHED);
    EXPECT_NE(text.find("SQLSTATE"), std::string::npos) << text;
    EXPECT_TRUE(text.find("terminat") != std::string::npos || text.find("connection") != std::string::npos) << text;
    EXPECT_EQ(DbIsConnectionLost(number), 1) << number;
    // And the next try fails as well instead of pretending to work.
    EXPECT_NE(DbExecute(&cursor), 0);
    EXPECT_NE(cursor.returnCode, 0);
}

TEST_F(DbClient, CloseGivenUpOnAPausedServerProcessFailsWithNoAnswerAndEndsTheLogon)
{
    // Freeing a statement the server prepared (once it has run) talks to the server: a paused
    // server process holds the close. Closing outright and opening the open cursor afresh both close.
    const struct {
        const char *name;
        int (*close)(CursorArea *);
    } ways[] = {
        {"close", [](CursorArea *c) { return DbCloseCursor(c); }},
        {"open again", [](CursorArea *c) { return DbOpenCursor(c, &logon, nullptr, -1, 0, nullptr, -2); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        OpenTraceCursor(&messageIndicator);
        ASSERT_EQ(DbExecute(&cursor), 0) << ErrorText(cursor.returnCode);
        char pid[32] = "";
        short pidIndicator = 0;
        ASSERT_EQ(DbOpenCursor(&otherCursor, &logon, nullptr, -1, 0, nullptr, -2), 0);
        ASSERT_EQ(DbParse(&otherCursor, "BEGIN :pid := pg_catalog.pg_backend_pid(); END;", -1, 1, 2), 0);
        ASSERT_EQ(DbBindByName(&otherCursor, ":pid", -1, pid, sizeof pid, TEXT_TYPE, -1, &pidIndicator, nullptr,
                               -1, -1), 0);
        ASSERT_EQ(DbExecute(&otherCursor), 0) << ErrorText(otherCursor.returnCode);
        ProcessResumer resumer(atoi(pid));
        ASSERT_TRUE(SignalHostProcess(atoi(pid), "STOP"));

        auto start = std::chrono::steady_clock::now();
        EXPECT_NE(way.close(&cursor), 0);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The user guide's figures, not the constant: given up after 5 seconds, and said so.
        EXPECT_GE(seconds, 4.9);
        EXPECT_LT(seconds, 6.0);
        EXPECT_EQ(cursor.returnCode, DB_ERROR_NO_ANSWER);
        EXPECT_EQ(DbIsConnectionLost(cursor.returnCode), 1);
        EXPECT_EQ(ErrorText(cursor.returnCode),
                  "The database did not answer within 5 seconds; the connection was given up");
        // The logon and both cursors have ended with it.
        EXPECT_EQ(logon.session, nullptr);
        EXPECT_EQ(cursor.logon, nullptr);
        EXPECT_EQ(otherCursor.logon, nullptr);
        EXPECT_NE(DbExecute(&otherCursor), 0);
        EXPECT_EQ(otherCursor.returnCode, DB_ERROR_OUT_OF_ORDER);
    }
}

TEST_F(DbClient, SlowServerCallEndsAtTheQueryTimeout)
{
    LogOn();
    char result[16] = "";
    short indicator = 0;
    ASSERT_EQ(DbOpenCursor(&cursor, &logon, nullptr, -1, 0, nullptr, -2), 0);
    ASSERT_EQ(DbParse(&cursor, "BEGIN :r := pg_catalog.pg_sleep(30); END;", -1, 1, 2), 0)
        << ErrorText(cursor.returnCode);
    ASSERT_EQ(DbBindByName(&cursor, ":r", -1, result, sizeof result, TEXT_TYPE, -1, &indicator, nullptr, -1, -1), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_NE(DbExecute(&cursor), 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The user guide: the server ends such a statement itself after 4 seconds, before the
    // client's 5-second deadline would give the logon up.
    EXPECT_GE(seconds, 3.9);
    EXPECT_LT(seconds, 5.0);
    std::string text = ErrorText(cursor.returnCode);
    EXPECT_TRUE(cursor.returnCode == 35701 || cursor.returnCode == 31100) << cursor.returnCode << " " << text;
    EXPECT_EQ(DbIsConnectionLost(cursor.returnCode), 0);
    EXPECT_NE(text.find("SQLSTATE"), std::string::npos) << text;
    // The server ended the call before the client's deadline: the logon goes on.
    ASSERT_EQ(DbParse(&cursor, "BEGIN :r := pg_catalog.pg_backend_pid(); END;", -1, 1, 2), 0)
        << ErrorText(cursor.returnCode);
    ASSERT_EQ(DbBindByName(&cursor, ":r", -1, result, sizeof result, TEXT_TYPE, -1, &indicator, nullptr, -1, -1), 0);
    EXPECT_EQ(DbExecute(&cursor), 0) << ErrorText(cursor.returnCode);
    EXPECT_GT(atoi(result), 0) << result;
}

TEST_F(DbClient, BlockWithLiteralsAndABindReadBackRunsOnTheServer)
{
    LogOn();
    std::string name = UniquePipeName("dblit");
    TestDbSession sender;
    ASSERT_TRUE(sender.SendTrace(name, "via literal"));
    std::string block = "DECLARE a VARCHAR2(100); b VARCHAR2(100); BEGIN a := vantrel.get('" + name +
                        "'); :first := a; b := 'it''s'; :second := b; :third := NULL; :echo := :first; END;";
    char first[32], second[32], third[32], echo[32];
    short firstIndicator = 5, secondIndicator = 5, thirdIndicator = 5, echoIndicator = 5;
    ASSERT_EQ(DbOpenCursor(&cursor, &logon, nullptr, -1, 0, nullptr, -2), 0);
    ASSERT_EQ(DbParse(&cursor, block.c_str(), -1, 1, 2), 0) << ErrorText(cursor.returnCode);
    ASSERT_EQ(DbBindByName(&cursor, ":FIRST", -1, first, sizeof first, TEXT_TYPE, -1, &firstIndicator, nullptr, -1, -1), 0);
    ASSERT_EQ(DbBindByName(&cursor, ":second", 7, second, sizeof second, TEXT_TYPE, -1, &secondIndicator, nullptr, -1, -1), 0);
    ASSERT_EQ(DbBindByName(&cursor, ":third", -1, third, sizeof third, TEXT_TYPE, -1, &thirdIndicator, nullptr, -1, -1), 0);
    ASSERT_EQ(DbBindByName(&cursor, ":echo", -1, echo, sizeof echo, TEXT_TYPE, -1, &echoIndicator, nullptr, -1, -1), 0);
    ASSERT_EQ(DbExecute(&cursor), 0) << ErrorText(cursor.returnCode);
    EXPECT_STREQ(first, "via literal");
    EXPECT_EQ(firstIndicator, 0);
    EXPECT_STREQ(second, "it's");
    EXPECT_EQ(secondIndicator, 0);
    EXPECT_EQ(thirdIndicator, -1);
    EXPECT_STREQ(echo, "via literal");
    EXPECT_EQ(echoIndicator, 0);
}

TEST_F(DbClient, ValueLongerThanItsLocalFailsInsteadOfBeingCut)
{
    LogOn();
    std::string name = UniquePipeName("dblocal");
    TestDbSession sender;
    ASSERT_TRUE(sender.SendTrace(name, "twelve chars"));
    strcpy(pipeName, name.c_str());
    ASSERT_EQ(DbOpenCursor(&cursor, &logon, nullptr, -1, 0, nullptr, -2), 0);
    ASSERT_EQ(DbParse(&cursor, "DECLARE rc VARCHAR2(5); BEGIN rc := vantrel.get(:p_nam); :retval := rc; END;", -1, 1, 2), 0);
    ASSERT_EQ(DbBindByName(&cursor, ":p_nam", -1, pipeName, MESSAGE_SIZE, TEXT_TYPE, -1, &pipeIndicator, nullptr, -1, -1), 0);
    ASSERT_EQ(DbBindByName(&cursor, ":retval", -1, message, MESSAGE_SIZE, TEXT_TYPE, -1, &messageIndicator, nullptr, -1, -1), 0);
    EXPECT_NE(DbExecute(&cursor), 0);
    EXPECT_EQ(cursor.returnCode, DB_ERROR_VALUE_TOO_LONG);
    EXPECT_NE(ErrorText(cursor.returnCode).find("local rc"), std::string::npos) << ErrorText(cursor.returnCode);
}

TEST_F(DbClient, MisuseOfTheCursorGivesClearNumbersAndTexts)
{
    LogOn();
    char buffer[16];
    short indicator = 0;
    // Never opened: parse, bind and execute refuse.
    EXPECT_NE(DbParse(&cursor, TRACE_BLOCK_TEXT, -1, 1, 2), 0);
    EXPECT_EQ(cursor.returnCode, DB_ERROR_OUT_OF_ORDER);
    EXPECT_NE(DbExecute(&cursor), 0);
    EXPECT_EQ(cursor.returnCode, DB_ERROR_OUT_OF_ORDER);

    ASSERT_EQ(DbOpenCursor(&cursor, &logon, nullptr, -1, 0, nullptr, -2), 0);
    EXPECT_NE(DbParse(&cursor, "BEGIN IF 1 THEN :x := 1; END IF; END;", -1, 1, 2), 0);
    EXPECT_EQ(cursor.returnCode, DB_ERROR_BLOCK_NOT_SUPPORTED);
    EXPECT_NE(ErrorText(cursor.returnCode).find("\"IF\""), std::string::npos) << ErrorText(cursor.returnCode);

    ASSERT_EQ(DbParse(&cursor, TRACE_BLOCK_TEXT, -1, 1, 2), 0);
    EXPECT_NE(DbBindByName(&cursor, ":nope", -1, buffer, sizeof buffer, TEXT_TYPE, -1, &indicator, nullptr, -1, -1), 0);
    EXPECT_EQ(cursor.returnCode, DB_ERROR_UNKNOWN_PLACEHOLDER);
    EXPECT_NE(ErrorText(cursor.returnCode).find(":nope"), std::string::npos);
    EXPECT_NE(DbBindByName(&cursor, ":retval", -1, buffer, sizeof buffer, 1, -1, &indicator, nullptr, -1, -1), 0);
    EXPECT_EQ(cursor.returnCode, DB_ERROR_BAD_BIND);
    EXPECT_NE(DbBindByName(&cursor, ":retval", -1, buffer, 0, TEXT_TYPE, -1, &indicator, nullptr, -1, -1), 0);
    EXPECT_EQ(cursor.returnCode, DB_ERROR_BAD_BIND);
    ASSERT_EQ(DbBindByName(&cursor, ":retval", -1, buffer, sizeof buffer, TEXT_TYPE, -1, &indicator, nullptr, -1, -1), 0);
    EXPECT_NE(DbExecute(&cursor), 0);
    EXPECT_EQ(cursor.returnCode, DB_ERROR_NOT_BOUND);
    EXPECT_NE(ErrorText(cursor.returnCode).find(":p_nam"), std::string::npos) << ErrorText(cursor.returnCode);
}

TEST_F(DbClient, CloseCursorTwiceAndLogOffLeaveNothingBehind)
{
    DbCloseCursor(&cursor);             // never opened
    EXPECT_EQ(cursor.logon, nullptr);
    OpenTraceCursor(&messageIndicator);
    ASSERT_EQ(DbExecute(&cursor), 0);
    EXPECT_EQ(DbCloseCursor(&cursor), 0);
    EXPECT_EQ(DbCloseCursor(&cursor), 0);
    EXPECT_EQ(cursor.logon, nullptr);
    EXPECT_EQ(cursor.isParsed, 0);
    EXPECT_NE(DbExecute(&cursor), 0);
    EXPECT_EQ(cursor.returnCode, DB_ERROR_OUT_OF_ORDER);

    // Log off closes a cursor left open (as after a failed start of spying).
    ASSERT_EQ(DbOpenCursor(&cursor, &logon, nullptr, -1, 0, nullptr, -2), 0);
    ASSERT_EQ(DbParse(&cursor, TRACE_BLOCK_TEXT, -1, 1, 2), 0);
    ASSERT_EQ(cursor.isParsed, 1);
    EXPECT_EQ(DbLogOff(&logon), 0);
    EXPECT_EQ(logon.session, nullptr);
    EXPECT_EQ(cursor.logon, nullptr);
    EXPECT_EQ(cursor.isParsed, 0);
    EXPECT_EQ(DbCloseCursor(&cursor), 0);
    EXPECT_EQ(DbLogOff(&logon), 0);
    EXPECT_NE(DbOpenCursor(&cursor, &logon, nullptr, -1, 0, nullptr, -2), 0);
    EXPECT_EQ(cursor.returnCode, DB_ERROR_OUT_OF_ORDER);
}

TEST_F(DbClient, ManyLogOnsAndCursorsDoNotRunOutOfHandles)
{
    // Each round takes a connection and statements; a leak would exhaust the server's slots.
    for (int round = 0; round < 120; round++) {
        LogOn();
        ASSERT_EQ(DbOpenCursor(&cursor, &logon, nullptr, -1, 0, nullptr, -2), 0);
        ASSERT_EQ(DbParse(&cursor, TRACE_BLOCK_TEXT, -1, 1, 2), 0);
        if (round % 2)
            DbCloseCursor(&cursor);
        DbLogOff(&logon);
    }
}

namespace {

bool ThreadCountReaches(int count)
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < 2000; Sleep(10))
        if (ThreadCountOfThisProcess() == count)
            return true;
    return false;
}

// The fewest threads seen over a short while: one that just ended may still be listed.
int SettledThreadCount(void)
{
    int fewest = ThreadCountOfThisProcess();
    for (int i = 0; i < 30; i++) {
        Sleep(10);
        int now = ThreadCountOfThisProcess();
        fewest = now < fewest ? now : fewest;
    }
    return fewest;
}

DWORD WINAPI WaitForEvent(LPVOID event)
{
    WaitForSingleObject((HANDLE)event, INFINITE);
    return 0;
}

}

TEST_F(DbClient, PollLoopOfThousandsOfCallsLeavesNoThreadOrHandleBehind)
{
    // Every logon has a thread of its own that carries out its calls: rounds of log on, the
    // poller's calls and log off must leave the process as they found it. The first round loads
    // the driver and settles the driver manager's own handles, so counting starts after it.
    OpenTraceCursor(&messageIndicator);
    ASSERT_EQ(DbExecute(&cursor), 0);
    DbCloseCursor(&cursor);
    DbLogOff(&logon);
    int threadsBefore = SettledThreadCount();
    DWORD handlesBefore = HandleCountOfThisProcess();

    // The counters see one more thread and one more handle when there is one.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE extra = CreateThread(nullptr, 0, WaitForEvent, event, 0, nullptr);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(ThreadCountOfThisProcess(), threadsBefore + 1);
    EXPECT_EQ(HandleCountOfThisProcess(), handlesBefore + 2);
    SetEvent(event);
    WaitForSingleObject(extra, INFINITE);
    CloseHandle(extra);
    CloseHandle(event);
    EXPECT_TRUE(ThreadCountReaches(threadsBefore));

    // The same pipe in every round: a cluster holds a limited number of pipes.
    const int rounds = 20, calls = 150;
    int executed = 0;
    for (int round = 0; round < rounds; round++) {
        LogOn();
        ASSERT_EQ(DbOpenCursor(&cursor, &logon, nullptr, -1, 0, nullptr, -2), 0);
        ASSERT_EQ(DbParse(&cursor, TRACE_BLOCK_TEXT, -1, 1, 2), 0) << ErrorText(cursor.returnCode);
        ASSERT_EQ(DbBindByName(&cursor, ":p_nam", -1, pipeName, MESSAGE_SIZE, TEXT_TYPE, -1, &pipeIndicator,
                               nullptr, -1, -1), 0);
        ASSERT_EQ(DbBindByName(&cursor, ":retval", -1, message, MESSAGE_SIZE, TEXT_TYPE, -1, &messageIndicator,
                               nullptr, -1, -1), 0);
        if (round == 0) {
            EXPECT_TRUE(ThreadCountReaches(threadsBefore + 1)) << "one thread per logon";
        }
        for (int call = 0; call < calls; call++) {
            ASSERT_EQ(DbExecute(&cursor), 0) << ErrorText(cursor.returnCode);
            executed++;
        }
        EXPECT_EQ(messageIndicator, -1);
        DbCloseCursor(&cursor);
        DbLogOff(&logon);
    }
    // A thread that has ended leaves Wine's list a moment after its handle is signalled.
    EXPECT_TRUE(ThreadCountReaches(threadsBefore)) << ThreadCountOfThisProcess() << " threads, " << threadsBefore
                                                   << " before";
    EXPECT_EQ(HandleCountOfThisProcess(), handlesBefore);
    printf("[ figure ] %d executes in %d logons: threads %d before and %d after, handles %lu before and %lu after\n",
           executed, rounds, threadsBefore, ThreadCountOfThisProcess(), (unsigned long)handlesBefore,
           (unsigned long)HandleCountOfThisProcess());
}

TEST_F(DbClient, ErrorMessageNeverExceedsTheBufferAndExplainsUnknownNumbers)
{
    std::string bad = TestEnv("VANTREL_DB_USER") + "/wrong@" + TestEnv("VANTREL_DSN");
    ASSERT_NE(DbLogOn(&logon, hostArea, bad.c_str(), -1, nullptr, -1, 0), 0);
    char small[24];
    memset(small, '#', sizeof small);
    DbErrorMessage(&logon, logon.returnCode, small, 16);
    EXPECT_EQ(strlen(small), 15u);
    for (size_t i = 16; i < sizeof small; i++)
        EXPECT_EQ(small[i], '#');
    EXPECT_EQ(std::string(small), ErrorText(logon.returnCode).substr(0, 15));

    EXPECT_EQ(ErrorText(12345), "Database error 12345: no message is recorded for this number.");
    EXPECT_EQ(ErrorText(35702), "Database error 35702: server session ended by the administrator (SQLSTATE 57P01).");
    EXPECT_EQ(ErrorText(DB_ERROR_NOT_BOUND), "Database error 30007: a placeholder of the block was never bound.");
    char one[1] = {'#'};
    DbErrorMessage(&logon, 12345, one, 1);
    EXPECT_EQ(one[0], 0);
}

// The one choice of dialect, from the server name the driver reports, whatever its case.
TEST(DbDialect, OnlyAServerNamedOracleRunsBlocksAsWritten)
{
    const struct {
        const char *name;
        DbDialect dialect;
    } cases[] = {
        {"Oracle", DB_DIALECT_ORACLE},
        {"ORACLE", DB_DIALECT_ORACLE},
        {"Oracle Database 19c", DB_DIALECT_ORACLE},
        {"PostgreSQL", DB_DIALECT_ADAPTED},
        {"Microsoft SQL Server", DB_DIALECT_ADAPTED},
        {"Orac", DB_DIALECT_ADAPTED},
        {"", DB_DIALECT_ADAPTED},
        {nullptr, DB_DIALECT_ADAPTED},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DbDialectOf(c.name), c.dialect) << (c.name ? c.name : "(null)");
}

// docs/DATABASE.md lists the number the program gives each SQLSTATE. The program's own message for
// each number of the range names its SQLSTATE (or class, as "08xxx"): both lists must be the same.
TEST(DatabaseDoc, SqlStateTableListsExactlyTheNumbersTheProgramGives)
{
    std::string doc = FileBytes(std::string(VANTREL_SOURCE_DIR) + "/docs/DATABASE.md");
    ASSERT_FALSE(doc.empty()) << "docs/DATABASE.md not found";
    std::map<int, std::string> documented;
    size_t start = 0;
    while (start < doc.size()) {
        size_t end = doc.find('\n', start);
        if (end == std::string::npos)
            end = doc.size();
        std::string line = doc.substr(start, end - start);
        start = end + 1;
        // "| 30801 | 08001 | meaning |": a number, then a state of five capitals and digits or a
        // class of two followed by "xxx".
        int number = 0;
        char state[8] = "";
        if (sscanf(line.c_str(), "| %d | %5[0-9A-Zx] |", &number, state) == 2 && strlen(state) == 5)
            documented[number] = state;
    }
    memset(&logon, 0, sizeof logon);
    std::map<int, std::string> given;
    for (int number = 30000; number < 40000; number++) {
        std::string text = ErrorText(number);
        size_t at = text.find("(SQLSTATE ");
        if (at != std::string::npos)
            given[number] = text.substr(at + 10, 5);
    }
    EXPECT_FALSE(given.empty());
    EXPECT_EQ(documented, given);
}

TEST_F(DbClient, WholeBlockPathBindsEveryPositionInputOutput)
{
    // No Oracle server here. The path that hands a block to the server as written runs against
    // PostgreSQL with the driver's call escape and a function whose INOUT parameters are written
    // back, as an Oracle block writes its placeholders back (psqlODBC maps result columns to every
    // input-output parameter, so the pipe name is INOUT as well).
    TestDbSession admin(true);
    TestSchema schema(admin, "vantrel_test");
    ASSERT_TRUE(schema.Made()) << admin.LastError();
    ASSERT_TRUE(admin.Exec("DROP ROUTINE IF EXISTS vantrel_test.take(text, text)"));
    ASSERT_TRUE(admin.Exec("CREATE OR REPLACE FUNCTION vantrel_test.take(INOUT p_nam text, INOUT retval text) "
                           "LANGUAGE plpgsql AS $$ BEGIN retval := vantrel.get(p_nam); END $$"))
        << admin.LastError();
    LogOn();
    logon.dialect = DB_DIALECT_ORACLE;
    std::string name = UniquePipeName("dbwhole");
    strcpy(pipeName, name.c_str());
    ASSERT_EQ(DbOpenCursor(&cursor, &logon, nullptr, -1, 0, nullptr, -2), 0);
    ASSERT_EQ(DbParse(&cursor, "{call vantrel_test.take(:P_NAM, :retval)} -- :not_a_bind", -1, 1, 2), 0)
        << ErrorText(cursor.returnCode);
    EXPECT_STREQ(cursor.plan.text, "{call vantrel_test.take(?, ?)} -- :not_a_bind");
    char guarded[48];
    memset(guarded, '#', sizeof guarded);
    char *out = guarded + 16;
    ASSERT_EQ(DbBindByName(&cursor, ":p_nam", -1, pipeName, MESSAGE_SIZE, TEXT_TYPE, -1, &pipeIndicator, nullptr, -1, -1), 0);
    ASSERT_EQ(DbBindByName(&cursor, ":retval", -1, out, 8, TEXT_TYPE, -1, &messageIndicator, nullptr, -1, -1), 0);
    TestDbSession sender;
    ASSERT_TRUE(sender.SendTrace(name, "whole block message"));
    ASSERT_EQ(DbExecute(&cursor), 0) << ErrorText(cursor.returnCode);
    EXPECT_STREQ(out, "whole b");
    EXPECT_EQ(messageIndicator, 0);
    for (size_t i = 0; i < sizeof guarded; i++) {
        if (i < 16 || i >= 24) {
            EXPECT_EQ(guarded[i], '#') << i;
        }
    }
    EXPECT_STREQ(pipeName, name.c_str());
    ASSERT_EQ(DbExecute(&cursor), 0) << ErrorText(cursor.returnCode);
    EXPECT_EQ(messageIndicator, -1);
    ASSERT_EQ(DbBindByName(&cursor, ":retval", -1, out, 8, TEXT_TYPE, -1, nullptr, nullptr, -1, -1), 0);
    EXPECT_NE(DbExecute(&cursor), 0);
    EXPECT_EQ(cursor.returnCode, DB_NULL_FETCHED);
    DbCloseCursor(&cursor);
    EXPECT_TRUE(schema.Drop()) << admin.LastError();
}

TEST_F(DbClient, PutThroughTheClientCutsLongMessagesAndNeverRaises)
{
    // The client is the sender here: vantrel.put through the block adapter, with its result.
    // (Waiting for readers and full pipes: test_server_package.)
    LogOn();
    std::string name = UniquePipeName("dbput");
    static char putPipe[64], text[4096], result[8];
    short resultIndicator = 0;
    strcpy(putPipe, name.c_str());
    ASSERT_EQ(DbOpenCursor(&cursor, &logon, nullptr, -1, 0, nullptr, -2), 0);
    ASSERT_EQ(DbParse(&cursor, "BEGIN :r := vantrel.put(:p, :m, 1); END;", -1, 1, 2), 0) << ErrorText(cursor.returnCode);
    ASSERT_EQ(DbBindByName(&cursor, ":p", -1, putPipe, sizeof putPipe, TEXT_TYPE, -1, nullptr, nullptr, -1, -1), 0);
    ASSERT_EQ(DbBindByName(&cursor, ":m", -1, text, sizeof text, TEXT_TYPE, -1, nullptr, nullptr, -1, -1), 0);
    ASSERT_EQ(DbBindByName(&cursor, ":r", -1, result, sizeof result, TEXT_TYPE, -1, &resultIndicator, nullptr, -1, -1), 0);

    // 1001 two-byte characters: more than the reader's 2000 bytes. The old put raised; now the
    // message goes, cut to whole characters with the cut shown. The client sends "é" (0xE9 in
    // code page 1252) as the two bytes it takes in the database's UTF-8.
    memset(text, '\xE9', 1001);
    text[1001] = 0;
    ASSERT_EQ(DbExecute(&cursor), 0) << ErrorText(cursor.returnCode);
    EXPECT_STREQ(result, "1");
    TestDbSession reader;
    std::string cut;
    for (int i = 0; i < 997; i++)
        cut += "\xC3\xA9";
    EXPECT_TRUE(reader.SelectText("SELECT vantrel.get(?)", {name}) == cut + " [cut]");

    // Nothing else a caller passes makes put raise.
    const struct {
        const char *sql;
        const char *answer;
    } calls[] = {
        {"SELECT vantrel.put(?, 'negative timeout', -5)", "1"},
        {"SELECT vantrel.put(?, 'no timeout', NULL)", "1"},
        {"SELECT vantrel.put(?, NULL, NULL)", "1"},
    };
    for (const auto &call : calls)
        EXPECT_EQ(reader.SelectText(call.sql, {name}), call.answer) << call.sql;
    for (const char *line : {"negative timeout", "no timeout", "vantrel: NULL message"})
        EXPECT_EQ(reader.SelectText("SELECT vantrel.get(?)", {name}), line);
    std::string refused = reader.SelectText("SELECT vantrel.put('', 'no pipe')");
    EXPECT_NE(refused.find("vantrel.put: the pipe name is empty"), std::string::npos) << refused;
    DbCloseCursor(&cursor);
}

// Pipes that take up orafce's room for pipes, removed however the test ends. orafce keeps every
// pipe of the cluster in one shared pool with at most 30 pipes; an emptied pipe is removed, so a
// put to a pipe whose reader has drained it creates the pipe again.
class PoolFiller {
public:
    PoolFiller() : prefix_("VFILL_" + std::to_string(GetCurrentProcessId()) + "_") {}
    ~PoolFiller() { Remove(); }
    const std::string &Prefix() const { return prefix_; }

    bool Remove()
    {
        return session_.Exec("SELECT dbms_pipe.remove_pipe(name) FROM dbms_pipe.db_pipes WHERE name LIKE ?",
                             {prefix_ + "%"});
    }
    // Registered empty pipes until the cluster has 30: no room for a 31st name.
    bool TakeEveryPipe()
    {
        int pipes = atoi(session_.SelectText("SELECT count(*) FROM dbms_pipe.db_pipes").c_str());
        for (int i = pipes; i < 30; i++) {
            if (!session_.Exec("SELECT dbms_pipe.create_pipe(?)", {prefix_ + "P" + std::to_string(i)}))
                return false;
        }
        return session_.SelectText("SELECT count(*) FROM dbms_pipe.db_pipes") == "30";
    }
    // Messages in pipes of their own, ever shorter, then registered empty pipes, until orafce has
    // no block left for a pipe's name. Returns the text of the error a new name then meets.
    std::string TakeTheWholePool()
    {
        std::string fill =
            "DO $$ DECLARE len int; BEGIN "
            "  FOR g IN 1..20 LOOP "
            "    FOREACH len IN ARRAY ARRAY[1000, 100, 10, 0] LOOP "
            "      LOOP "
            "        PERFORM dbms_pipe.reset_buffer(); "
            "        PERFORM dbms_pipe.pack_message(repeat('f', len)); "
            "        EXIT WHEN dbms_pipe.send_message('" + prefix_ + "M' || g, 0) <> 0; "
            "      END LOOP; "
            "    END LOOP; "
            "    EXIT WHEN NOT EXISTS (SELECT 1 FROM dbms_pipe.db_pipes WHERE name = '" + prefix_ + "M' || g); "
            "  END LOOP; "
            "  FOR k IN 1..30 LOOP "
            "    EXIT WHEN (SELECT count(*) FROM dbms_pipe.db_pipes) >= 29; "
            "    PERFORM dbms_pipe.create_pipe('" + prefix_ + "R' || k); "
            "  END LOOP; "
            "EXCEPTION WHEN out_of_memory THEN PERFORM dbms_pipe.reset_buffer(); "
            "END $$";
        if (!session_.Exec(fill))
            return "the pool could not be filled: " + session_.LastError();
        return session_.SelectText("SELECT dbms_pipe.create_pipe(?)", {prefix_ + "PROBE"});
    }

private:
    TestDbSession session_;
    std::string prefix_;
};

std::string Upper(std::string text)
{
    for (char &c : text)
        c = (char)toupper((unsigned char)c);
    return text;
}

TEST_F(DbClient, PutWhenOrafceHasNoRoomForThePipeDropsAndCountsAndGetSaysWhy)
{
    // Measured with orafce 4.1: a 31st pipe name is refused like a full pipe, but a new name that
    // finds no block left in the shared pool makes orafce raise "out of memory". Either way the
    // traced code must go on, and the reader must not fail on the name either: it is told once
    // which pipes hold the room. These pipes are not the package's, so nothing gives way.
    struct Case {
        const char *what;
        bool wholePool;
    } cases[] = {{"all 30 pipes taken", false}, {"the shared pool used up", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = UniquePipeName("dbroom");
        TestDbSession reader, sender;
        // The reader polls first, as Vantrel does, so put waits for room rather than dropping at once.
        ASSERT_EQ(reader.SelectText("SELECT vantrel.get(?)", {name}), "<null>");
        {
            PoolFiller filler;
            if (c.wholePool) {
                std::string probe = filler.TakeTheWholePool();
                ASSERT_NE(probe.find("out of memory"), std::string::npos) << probe;
            } else {
                ASSERT_TRUE(filler.TakeEveryPipe());
            }
            EXPECT_EQ(sender.SelectText("SELECT vantrel.put(?, 'first lost', 1)", {name}), "0");
            EXPECT_EQ(sender.SelectText("SELECT vantrel.put(?, 'second lost', 1)", {name}), "0");
            std::string why = reader.SelectText("SELECT vantrel.get(?)", {name});
            EXPECT_EQ(why.rfind(c.wholePool ? "vantrel: pipe " + Upper(name) + " may find no room: other pipes hold "
                                            : "vantrel: pipe " + Upper(name) + " cannot be created: orafce's 30 pipes "
                                              "are all in use: ", 0), 0u) << why;
            EXPECT_NE(why.find(filler.Prefix()), std::string::npos) << why;
            EXPECT_EQ(reader.SelectText("SELECT vantrel.get(?)", {name}), "<null>") << "told twice";
            ASSERT_TRUE(filler.Remove());
        }
        EXPECT_EQ(sender.SelectText("SELECT vantrel.put(?, 'room again')", {name}), "1");
        EXPECT_EQ(reader.SelectText("SELECT vantrel.get(?)", {name}),
                  "vantrel: 2 messages dropped, pipe " + Upper(name) + " was full");
        EXPECT_EQ(reader.SelectText("SELECT vantrel.get(?)", {name}), "room again");
        EXPECT_EQ(reader.SelectText("SELECT vantrel.get(?)", {name}), "<null>");
    }

    // Another role's private pipe of the same name: orafce raises "insufficient privilege" for
    // any other sender, which drops and counts as well.
    TestDbSession admin(true), sender;
    std::string name = Upper(UniquePipeName("dbprivate"));
    ASSERT_TRUE(admin.Exec("SELECT dbms_pipe.create_pipe(vantrel.pipe_name(?), 10, true)", {name})) << admin.LastError();
    EXPECT_EQ(sender.SelectText("SELECT vantrel.put(?, 'not for me')", {name}), "0");
    EXPECT_TRUE(admin.Exec("SELECT dbms_pipe.remove_pipe(vantrel.pipe_name(?))", {name})) << admin.LastError();
}
}

TEST_F(DbClient, EachExecuteTakesExactlyOneMessageBesideAnotherReader)
{
    // The client's calls run on a thread of the logon's own: a call that ran twice would take a
    // second message that nobody sees. Another session reads the same pipe in turns with the
    // client, so each must get exactly the next message.
    OpenTraceCursor(&messageIndicator);
    TestDbSession sender, other;
    const int batches = 100, batch = 40;
    for (int b = 0; b < batches; b++) {
        for (int i = 0; i < batch; i++)
            ASSERT_TRUE(sender.SendTrace(pipe, "m" + std::to_string(b * batch + i))) << sender.LastError();
        for (int i = 0; i < batch; i += 2) {
            ASSERT_EQ(DbExecute(&cursor), 0) << ErrorText(cursor.returnCode);
            std::string mine = messageIndicator == -1 ? "<null>" : message;
            std::string theirs = other.SelectText("SELECT vantrel.get(?)", {pipe});
            ASSERT_EQ(mine, "m" + std::to_string(b * batch + i)) << "batch " << b;
            ASSERT_EQ(theirs, "m" + std::to_string(b * batch + i + 1)) << "batch " << b;
        }
    }
    // The pipe empty at last, each may be told once that another session reads it too.
    ASSERT_EQ(DbExecute(&cursor), 0);
    if (messageIndicator != -1) {
        EXPECT_EQ(std::string(message), "vantrel: another session also reads pipe " + Upper(pipe) +
                                             "; each message reaches only one of them");
        ASSERT_EQ(DbExecute(&cursor), 0);
    }
    EXPECT_EQ(messageIndicator, -1);
}
