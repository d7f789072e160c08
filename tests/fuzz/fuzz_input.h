// Reading a fuzzer's input as numbers, for the targets that take geometry.
#ifndef VANTREL_FUZZ_INPUT_H
#define VANTREL_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// The next four bytes as a 32-bit number (fewer at the end of the input, the rest zero).
inline int32_t TakeInt32(const uint8_t *&data, size_t &size)
{
    int32_t value = 0;
    size_t n = size < sizeof value ? size : sizeof value;
    memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

#endif
