// Arbitrary client rectangles and state through the status strip's layout and pane texts: no
// overflow in the arithmetic (UndefinedBehaviorSanitizer), every text terminated within its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "status_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    LayoutRect client;
    client.left = TakeInt32(data, size);
    client.top = TakeInt32(data, size);
    client.right = TakeInt32(data, size);
    client.bottom = TakeInt32(data, size);
    int statusHeight = TakeInt32(data, size);
    int buttonSize = TakeInt32(data, size);
    int lineCount = TakeInt32(data, size);
    int caretIndex = TakeInt32(data, size);
    int flags = TakeInt32(data, size);
    ComputeChildLayout(client, statusHeight, buttonSize);
    ComputeStatusGeometry(client, statusHeight, buttonSize);

    std::string rest((const char *)data, size);
    size_t third = rest.size() / 3;
    std::string pipe = rest.substr(0, third), display = rest.substr(third, third), path = rest.substr(2 * third);
    StatusFacts facts = {flags & 1, (flags >> 1) & 1, (flags >> 2) & 1, pipe.c_str(), display.c_str(), path.c_str(),
                         lineCount, caretIndex};
    size_t sizes[] = {0, 1, 7, STATUS_TEXT_SIZE};
    for (int pane = -1; pane <= STATUS_PANE_COUNT; pane++) {
        for (size_t outSize : sizes) {
            // Exact-size heap buffer, so AddressSanitizer sees any write past it.
            char *out = (char *)malloc(outSize == 0 ? 1 : outSize);
            FormatPaneText(pane, facts, out, outSize);
            if (outSize > 0 && memchr(out, 0, outSize) == nullptr)
                abort();
            free(out);
        }
    }
    return 0;
}
