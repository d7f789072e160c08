// Arbitrary registry text through the setting-number parser, and arbitrary typed text through the
// period parser: both read only the given bytes (the copy below has no terminator, so
// AddressSanitizer sees any read past it) and agree with plain references.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "setting_number.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *text = (char *)malloc(size == 0 ? 1 : size);
    memcpy(text, data, size);
    int32_t value = ParseSettingNumber(text, size);

    // Reference: skip white space, a sign, then digits; saturate at the 32-bit limits.
    size_t i = 0;
    while (i < size && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        i++;
    bool negative = false;
    if (i < size && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long magnitude = 0;
    while (i < size && text[i] >= '0' && text[i] <= '9') {
        magnitude = magnitude * 10 + (text[i++] - '0');
        if (magnitude > 2147483648LL)
            magnitude = 2147483648LL;
    }
    long long expected = negative ? -magnitude : magnitude;
    if (expected > INT32_MAX)
        expected = INT32_MAX;
    if ((long long)value != expected)
        abort();

    // Typed period: blanks, digits, blanks and nothing else, at most the maximum; the value is
    // touched only when the text is accepted.
    const uint32_t maximums[] = {0, 9, 2147483647u, 4294967295u};
    for (uint32_t maximum : maximums) {
        size_t j = 0;
        while (j < size && (text[j] == ' ' || text[j] == '\t'))
            j++;
        size_t digits = 0;
        bool tooLarge = false;
        unsigned long long number = 0;
        for (; j < size && text[j] >= '0' && text[j] <= '9'; j++, digits++) {
            number = number * 10 + (unsigned long long)(text[j] - '0');
            if (number > maximum) {
                tooLarge = true;
                number = 0;   // stays refused whatever follows
            }
        }
        while (j < size && (text[j] == ' ' || text[j] == '\t'))
            j++;
        bool accept = digits > 0 && j == size && !tooLarge;
        uint32_t period = 12345;
        int accepted = ParsePeriodText(text, size, maximum, &period);
        if (accepted != (accept ? 1 : 0) || (accept && period != number) || (!accept && period != 12345))
            abort();
    }
    free(text);
    return 0;
}
