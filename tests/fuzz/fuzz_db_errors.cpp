// Arbitrary SQLSTATEs and error numbers through the error table: the text of a state's number
// names that state or its class, every class 08 state and no other gives a number that ends the
// logon, and the text for any number fits any buffer, terminated, without a byte written past it
// (AddressSanitizer sees the exact-size copy).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db_errors.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int32_t number = TakeInt32(data, size);
    size_t bufferSize = size > 0 ? data[0] % 80 : 0;
    char state[6] = "";
    size_t n = size > 1 ? (size - 1 < 5 ? size - 1 : 5) : 0;
    if (n > 0)
        memcpy(state, data + 1, n);
    state[n] = 0;
    size_t length = strlen(state);

    unsigned short stateNumber = DbNumberForState(state);
    if (length >= 2) {
        // The text of a state's number names that state, or its class when only the class is listed.
        char text[256], exact[16], byClass[16];
        DbErrorTextOf(stateNumber, text, sizeof text);
        snprintf(exact, sizeof exact, "(SQLSTATE %s)", state);
        snprintf(byClass, sizeof byClass, "(SQLSTATE %c%cxxx)", state[0], state[1]);
        if (stateNumber != 39999 && !strstr(text, exact) && !strstr(text, byClass))
            abort();
        bool connectionClass = state[0] == '0' && state[1] == '8';
        if (DbIsConnectionLost(stateNumber) != (connectionClass ? 1 : 0))
            abort();
    } else if (stateNumber != 39999) {
        abort();
    }

    char *buffer = (char *)malloc(bufferSize == 0 ? 1 : bufferSize);
    if (bufferSize == 0)
        buffer[0] = 'Z';
    DbErrorTextOf(number, buffer, bufferSize);
    if (bufferSize == 0 ? buffer[0] != 'Z' : memchr(buffer, 0, bufferSize) == nullptr)
        abort();
    free(buffer);
    return 0;
}
