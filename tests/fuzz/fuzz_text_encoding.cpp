// Arbitrary bytes through the encoding lookup and the UTF-8 check: they read only the given bytes
// (the copy has no terminator, so AddressSanitizer sees any read past it); the lookup answers one
// of the code pages it knows and ignores case and punctuation as the server does; the check
// agrees with itself on joined and split texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "text_encoding.h"

namespace {

const unsigned KNOWN[] = {TEXT_BYTES_AS_THEY_ARE, CODE_PAGE_UTF8, 866, 874, 1250, 1251, 1252, 1253, 1254,
                          1255, 1256, 1257, 1258, 28591, 28592, 28593, 28594, 28595, 28596, 28597, 28598,
                          28599, 28603, 28605, 20866, 21866, 20932, 932, 936, 949, 950, 54936, 1361,
                          CODE_PAGE_LATIN6, CODE_PAGE_LATIN8, CODE_PAGE_LATIN10};

void Check(bool condition)
{
    if (!condition)
        abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *name = (char *)malloc(size == 0 ? 1 : size);
    memcpy(name, data, size);
    unsigned codePage = CodePageForServerEncoding(name, size);
    bool known = false;
    for (unsigned k : KNOWN)
        known = known || k == codePage;
    Check(known);

    // The same name in upper case with a dash after every character names the same encoding.
    char *other = (char *)malloc(size * 2 + 1);
    for (size_t i = 0; i < size; i++) {
        char c = name[i];
        other[2 * i] = c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
        other[2 * i + 1] = '-';
    }
    Check(CodePageForServerEncoding(other, size * 2) == codePage);
    free(other);

    // Well-formed UTF-8 stays so when joined with itself and ASCII; no split of a malformed text
    // has two well-formed halves.
    int valid = IsValidUtf8(name, size);
    if (valid) {
        char *twice = (char *)malloc(size * 2 + 2);
        memcpy(twice, name, size);
        memcpy(twice + size, name, size);
        twice[size * 2] = 'a';
        Check(IsValidUtf8(twice, size * 2 + 1) == 1);
        free(twice);
    }
    for (size_t i = 0; i < size; i++)
        Check(valid || IsValidUtf8(name, i) == 0 || IsValidUtf8(name + i, size - i) == 0);
    free(name);
    return 0;
}
