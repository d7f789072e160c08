// The database client's error numbers and texts, natively and under Wine: the number a server's
// SQLSTATE becomes, the text shown for a number nothing was recorded for, and which numbers end
// the logon.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "db_errors.h"

namespace {

std::string TextOf(int number, size_t size = 1024)
{
    char buffer[1024];
    memset(buffer, 'Z', sizeof buffer);
    DbErrorTextOf(number, buffer, size);
    return std::string(buffer, strnlen(buffer, size));
}

}

TEST(DbErrors, SqlStateBecomesTheExactStatesNumberElseItsClassesElseTheCatchAll)
{
    const struct {
        const char *state;
        unsigned short number;
    } cases[] = {
        {"08001", 30801}, {"08S01", 30805}, {"08006", 30800},   // exact, exact, class only
        {"28000", 32800}, {"28P01", 32800},                     // a class with no exact entries
        {"IM002", 31002}, {"IM001", 31000},
        {"HYT00", 31100}, {"HY008", 31108}, {"HY000", 31199},
        {"57014", 35701}, {"57P01", 35702}, {"57P03", 35700},
        {"42P01", 34204}, {"42703", 34200}, {"P0001", 36001}, {"XX000", 39900},
        {"01000", 39999}, {"", 39999}, {"0", 39999}, {"9", 39999},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DbNumberForState(c.state), c.number) << c.state;
}

TEST(DbErrors, TextForANumberWithoutARecordedTextNamesItsMeaningAndState)
{
    const struct {
        int number;
        const char *text;
    } cases[] = {
        {30801, "Database error 30801: the client could not connect to the server (SQLSTATE 08001)."},
        {30800, "Database error 30800: connection exception (SQLSTATE 08xxx)."},
        {35701, "Database error 35701: statement cancelled (query timeout) (SQLSTATE 57014)."},
        {30010, "Database error 30010: the database did not answer in time; the connection was given up."},
        {1405, "Database error 1405: a NULL value was fetched into a bind that has no indicator."},
        {942, "Database error 942: no message is recorded for this number."},
        {39999, "Database error 39999: no message is recorded for this number."},
        {0, "Database error 0: no message is recorded for this number."},
        {-30801, "Database error -30801: no message is recorded for this number."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextOf(c.number), c.text) << c.number;

    // A short buffer gets the text's start, terminated; an empty one is left alone.
    EXPECT_EQ(TextOf(30801, 10), "Database ");
    EXPECT_EQ(TextOf(30801, 1), "");
    char untouched[2] = {'Z', 'Z'};
    DbErrorTextOf(30801, untouched, 0);
    EXPECT_EQ(untouched[0], 'Z');
}

TEST(DbErrors, OnlyNumbersOfALostSessionEndTheLogon)
{
    // Class 08 states, the client's give-up at a deadline, and Oracle's numbers for a session
    // that is gone end the logon; a refused password, a timeout the server answered, a failed
    // statement or the client's own refusals keep it.
    const int lost[] = {30800, 30801, 30803, 30804, 30805, (int)DB_ERROR_NO_ANSWER, 28, 1012, 1089, 3113, 3114,
                        12541, 12571};
    const int kept[] = {32800, 31100, 31199, 35701, 34203, 36001, 39999, (int)DB_NULL_FETCHED, 942, 1013,
                        (int)DB_ERROR_OUT_OF_ORDER, (int)DB_ERROR_BAD_CONNECT_STRING, 0, -1, 65535};
    for (int number : lost)
        EXPECT_EQ(DbIsConnectionLost(number), 1) << number;
    for (int number : kept)
        EXPECT_EQ(DbIsConnectionLost(number), 0) << number;
}
