// The decimal reading of a poll period stored as text or typed in the Options dialog. Needs no
// Windows, so it also runs natively.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "setting_number.h"

TEST(SettingNumber, DecimalParsingStopsAtTheGivenLengthAndSaturates)
{
    const struct {
        const char *text;
        size_t length;
        int32_t expected;
    } cases[] = {
        {"12345", 2, 12},   {"12345", 0, 0},   {"  ", 2, 0},       {"-", 1, 0},
        {"+", 1, 0},        {"- 5", 3, 0},     {"--5", 3, 0},      {"2147483647", 10, INT32_MAX},
        {"2147483648", 10, INT32_MAX},         {"-2147483648", 11, INT32_MIN},
        {"-2147483649", 11, INT32_MIN},        {"0000000000000000000000042", 25, 42},
        {"4\0" "2", 3, 4},  {"\n\r\v\f9", 5, 9},
        {"-99999999999999999999999999999999", 33, INT32_MIN},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseSettingNumber(c.text, c.length), c.expected) << '"' << c.text << "\" length " << c.length;
}

TEST(SettingNumber, TypedPeriodIsAWholeNumberInRangeOrRefused)
{
    const uint32_t max = 2147483647u;
    const struct {
        const char *text;
        uint32_t maximum;
        int accepted;
        uint32_t expected;   // what *value holds after the call; it starts at 77
    } cases[] = {
        {"250", max, 1, 250},
        {"0", max, 1, 0},
        {"  500\t ", max, 1, 500},
        {"007", max, 1, 7},
        {"2147483647", max, 1, 2147483647u},
        {"0000000000000000000002147483647", max, 1, 2147483647u},
        {"2147483648", max, 0, 77},
        {"4294967295", max, 0, 77},
        {"4294967296", max, 0, 77},
        {"99999999999999999999999999999", max, 0, 77},
        {"-1", max, 0, 77},
        {"-5", max, 0, 77},
        {"+5", max, 0, 77},
        {"12ab", max, 0, 77},
        {"1,000", max, 0, 77},
        {"1 000", max, 0, 77},
        {"1.5", max, 0, 77},
        {"abc", max, 0, 77},
        {"", max, 0, 77},
        {"   ", max, 0, 77},
        {"\n250", max, 0, 77},
        {"10", 9, 0, 77},
        {"9", 9, 1, 9},
        {"4294967295", 4294967295u, 1, 4294967295u},
        {"4294967296", 4294967295u, 0, 77},
    };
    for (const auto &c : cases) {
        uint32_t value = 77;
        EXPECT_EQ(ParsePeriodText(c.text, strlen(c.text), c.maximum, &value), c.accepted) << '"' << c.text << '"';
        EXPECT_EQ(value, c.expected) << '"' << c.text << '"';
    }
    // Only the given bytes count: a digit past the length is not read, a zero byte inside is refused.
    uint32_t value = 0;
    EXPECT_EQ(ParsePeriodText("1234", 2, max, &value), 1);
    EXPECT_EQ(value, 12u);
    EXPECT_EQ(ParsePeriodText("4\0" "2", 3, max, &value), 0);
}
