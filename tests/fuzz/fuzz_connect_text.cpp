// Arbitrary logon parts, connect strings and command lines through the connect-text helpers:
// nothing is written past the output, every output is terminated, a display name never holds the
// password, and a command line loses at most the one pair of quotes around it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "connect_text.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The input is user, password and database separated by zero bytes.
    std::string text((const char *)data, size);
    std::string parts[3];
    size_t start = 0;
    for (int i = 0; i < 3 && start <= text.size(); i++) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        parts[i] = text.substr(start, end - start);
        start = end + 1;
    }
    size_t sizes[] = {1, 2, 16, 64, 256};
    for (size_t outSize : sizes) {
        // Heap buffers of the exact size, so AddressSanitizer sees any write past them.
        char *out = (char *)malloc(outSize);
        if (BuildConnectString(parts[0].c_str(), parts[1].c_str(), parts[2].c_str(), out, outSize)) {
            Check(memchr(out, 0, outSize) != nullptr);
            char *display = (char *)malloc(outSize);
            DeriveDisplayName(out, display, outSize);
            Check(memchr(display, 0, outSize) != nullptr);
            // The password never shows in the display name when the user name holds neither
            // separator (with one, the text itself is ambiguous and the log on reads it the same way).
            if (parts[1].size() >= 4 && parts[1].find_first_of("/@") == std::string::npos &&
                parts[0].find(parts[1]) == std::string::npos && parts[2].find(parts[1]) == std::string::npos &&
                parts[0].find_first_of("/@") == std::string::npos)
                Check(strstr(display, parts[1].c_str()) == nullptr);
            free(display);
        }
        free(out);

        char *display = (char *)malloc(outSize);
        DeriveDisplayName(text.c_str(), display, outSize);
        Check(memchr(display, 0, outSize) != nullptr);
        free(display);

        // The command line: the text itself, or the text inside one pair of quotes that only
        // blanks surround; a result that does not fit is its first size - 1 characters.
        const char *line = text.c_str();
        std::string whole(line);
        size_t first = whole.find_first_not_of(" \t");
        size_t last = whole.find_last_not_of(" \t");
        std::string expected = whole;
        if (first != std::string::npos && last > first && whole[first] == '"' && whole[last] == '"')
            expected = whole.substr(first + 1, last - first - 1);
        char *connect = (char *)malloc(outSize);
        int fits = ConnectStringFromCommandLine(line, connect, outSize);
        Check(memchr(connect, 0, outSize) != nullptr);
        Check(fits == (expected.size() < outSize ? 1 : 0));
        Check(std::string(connect) == expected.substr(0, outSize - 1));
        free(connect);
    }
    return 0;
}
