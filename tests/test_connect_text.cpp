// The texts made from a logon's parts: the connect string, the command line and the display name.
// Run under Wine with the other tests and natively under the sanitizers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "connect_text.h"

namespace {

const char GUARD = '\x7f';

std::string DisplayNameOf(const char *connect, size_t size)
{
    char buffer[300];
    memset(buffer, GUARD, sizeof buffer);
    DeriveDisplayName(connect, buffer, size);
    for (size_t i = size; i < sizeof buffer; i++)
        if (buffer[i] != GUARD)
            return "<wrote past " + std::to_string(size) + " bytes>";
    return size == 0 ? "<untouched>" : std::string(buffer);
}

}

TEST(DisplayName, DropsThePasswordByTable)
{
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
    for (const auto &c : cases)
        EXPECT_EQ(DisplayNameOf(c.connect, DISPLAY_NAME_SIZE), c.expected) << c.connect;
}

TEST(DisplayName, NeverWritesPastItsBuffer)
{
    std::string longUser(400, 'u');
    EXPECT_EQ(DisplayNameOf((longUser + "/secret@D").c_str(), DISPLAY_NAME_SIZE), std::string(255, 'u'));
    EXPECT_EQ(DisplayNameOf("scott/tiger@ORCL", 6), "scott");
    EXPECT_EQ(DisplayNameOf("scott/tiger@ORCL", 7), "scott@");
    EXPECT_EQ(DisplayNameOf("scott/tiger@ORCL", 1), "");
    EXPECT_EQ(DisplayNameOf("scott/tiger@ORCL", 0), "<untouched>");
    // Cutting short never lets the password in.
    for (size_t size = 1; size <= 17; size++)
        EXPECT_EQ(DisplayNameOf("scott/tiger@ORCL", size).find("tiger"), std::string::npos) << size;
}

TEST(ConnectText, BuildsOnlyWhatFitsAndNeverPartOfIt)
{
    char buffer[32];
    memset(buffer, GUARD, sizeof buffer);
    // "scott/tiger@ORCL" is 16 characters: 17 bytes fit, 16 do not.
    EXPECT_EQ(BuildConnectString("scott", "tiger", "ORCL", buffer, 17), 1);
    EXPECT_STREQ(buffer, "scott/tiger@ORCL");
    memset(buffer, GUARD, sizeof buffer);
    EXPECT_EQ(BuildConnectString("scott", "tiger", "ORCL", buffer, 16), 0);
    EXPECT_EQ(buffer[0], '\0');
    for (size_t i = 1; i < sizeof buffer; i++)
        ASSERT_EQ(buffer[i], GUARD) << i;
    EXPECT_EQ(BuildConnectString("scott", "tiger", "ORCL", buffer, 0), 0);
    EXPECT_EQ(buffer[1], GUARD);

    // The dialog's longest answer fits the program's connect string.
    std::string field(63, 'x');
    char connect[CONNECT_STRING_SIZE];
    EXPECT_EQ(BuildConnectString(field.c_str(), field.c_str(), field.c_str(), connect, sizeof connect), 1);
    EXPECT_EQ(strlen(connect), 191u);
}

TEST(ConnectText, CommandLineLosesOnePairOfSurroundingQuotes)
{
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
        EXPECT_EQ(ConnectStringFromCommandLine(c.line, out, sizeof out), 1) << c.line;
        EXPECT_STREQ(out, c.expected) << c.line;
    }

    // A line too long for the buffer is cut there, never written past, and says so.
    char small[8];
    memset(small, GUARD, sizeof small);
    EXPECT_EQ(ConnectStringFromCommandLine("\"scott/tiger@ORCL\"", small, 7), 0);
    EXPECT_STREQ(small, "scott/");
    EXPECT_EQ(small[7], GUARD);
    EXPECT_EQ(ConnectStringFromCommandLine("\"scott/t\"", small, 8), 1);
    EXPECT_STREQ(small, "scott/t");
    EXPECT_EQ(ConnectStringFromCommandLine("x", small, 0), 0);
    EXPECT_EQ(small[0], 's');
}

TEST(OddConnectText, PasswordHoldingAtSignWithoutDatabaseKeepsTheDatabaseEmpty)
{
    // "u/p@ss" would be read as password "p" on a data source "ss".
    char out[CONNECT_STRING_SIZE];
    ASSERT_EQ(BuildConnectString("u", "p@ss", "", out, sizeof out), 1);
    EXPECT_STREQ(out, "u/p@ss@");
    ASSERT_EQ(BuildConnectString("u", "p/ss", "", out, sizeof out), 1);
    EXPECT_STREQ(out, "u/p/ss");
    ASSERT_EQ(BuildConnectString("u", "p@ss", "D", out, sizeof out), 1);
    EXPECT_STREQ(out, "u/p@ss@D");
    // The mark counts toward the size: never cut, never past the buffer.
    char small[8];
    EXPECT_EQ(BuildConnectString("u", "p@ss", "", small, 7), 0);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(BuildConnectString("u", "p@ss", "", small, 8), 1);
    EXPECT_STREQ(small, "u/p@ss@");
}

TEST(ConnectText, SplitFindsEachPartWhereTheLogOnReadsIt)
{
    const struct {
        const char *text;
        const char *user;
        const char *password;
        const char *database;
    } cases[] = {
        {"scott/tiger@ORCL", "scott", "tiger", "ORCL"},
        {"scott/tiger", "scott", "tiger", ""},
        {"scott@ORCL", "scott", "", "ORCL"},
        {"scott", "scott", "", ""},
        {"", "", "", ""},
        {"/", "", "", ""},
        {"/@", "", "", ""},
        {"/@DSN", "", "", "DSN"},
        // The database follows the last "@", the password runs from the first "/" before it.
        {"scott/ti@ger@ORCL", "scott", "ti@ger", "ORCL"},
        {"scott/a/b@ORCL", "scott", "a/b", "ORCL"},
        {"u/p@ss@", "u", "p@ss", ""},
        {"scott@ORCL/x", "scott", "", "ORCL/x"},
    };
    for (const auto &c : cases) {
        size_t length = strlen(c.text);
        ConnectParts parts = SplitConnectText(c.text, length);
        EXPECT_EQ(std::string(c.text, parts.userLength), c.user) << c.text;
        ASSERT_LE(parts.passwordStart + parts.passwordLength, length) << c.text;
        ASSERT_LE(parts.databaseStart + parts.databaseLength, length) << c.text;
        EXPECT_EQ(std::string(c.text + parts.passwordStart, parts.passwordLength), c.password) << c.text;
        EXPECT_EQ(std::string(c.text + parts.databaseStart, parts.databaseLength), c.database) << c.text;
    }
    // Only the given length is read: the rest of the text does not count.
    ConnectParts parts = SplitConnectText("scott/tiger@ORCL", 8);
    EXPECT_EQ(parts.userLength, 5u);
    EXPECT_EQ(parts.passwordLength, 2u);
    EXPECT_EQ(parts.databaseLength, 0u);
}
