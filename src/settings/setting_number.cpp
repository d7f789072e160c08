// Decimal parsing for settings stored as text; see setting_number.h.
#include "setting_number.h"

int32_t ParseSettingNumber(const char *text, size_t length)
{
    size_t i = 0;
    while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        i++;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        i++;
    }
    // Accumulate the magnitude in 64 bits and stop growing once it is past the 32-bit range.
    const int64_t limit = negative ? -(int64_t)INT32_MIN : (int64_t)INT32_MAX;
    int64_t magnitude = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; i++) {
        if (magnitude < limit)
            magnitude = magnitude * 10 + (text[i] - '0');
    }
    if (magnitude > limit)
        magnitude = limit;
    return (int32_t)(negative ? -magnitude : magnitude);
}

int ParsePeriodText(const char *text, size_t length, uint32_t maximum, uint32_t *value)
{
    size_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t'))
        i++;
    size_t digits = 0;
    uint64_t number = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; i++, digits++) {
        if (number <= maximum)
            number = number * 10 + (uint64_t)(text[i] - '0');
    }
    while (i < length && (text[i] == ' ' || text[i] == '\t'))
        i++;
    if (digits == 0 || i != length || number > maximum)
        return 0;
    *value = (uint32_t)number;
    return 1;
}
