// Server encoding names to Windows code pages. The table follows the server's own list of names
// and aliases; an encoding with no Windows code page is left out on purpose.
#include "text_encoding.h"

#include <cstring>

namespace {

struct EncodingCodePage {
    const char *name;                   // lower case, letters and digits only
    unsigned codePage;
};

const EncodingCodePage ENCODINGS[] = {
    {"utf8", CODE_PAGE_UTF8}, {"unicode", CODE_PAGE_UTF8},
    {"sqlascii", TEXT_BYTES_AS_THEY_ARE},
    {"win866", 866}, {"windows866", 866}, {"alt", 866},
    {"win874", 874}, {"windows874", 874},
    {"win1250", 1250}, {"windows1250", 1250},
    {"win1251", 1251}, {"windows1251", 1251}, {"win", 1251},
    {"win1252", 1252}, {"windows1252", 1252},
    {"win1253", 1253}, {"windows1253", 1253},
    {"win1254", 1254}, {"windows1254", 1254},
    {"win1255", 1255}, {"windows1255", 1255},
    {"win1256", 1256}, {"windows1256", 1256},
    {"win1257", 1257}, {"windows1257", 1257},
    {"win1258", 1258}, {"windows1258", 1258}, {"abc", 1258}, {"tcvn", 1258}, {"tcvn5712", 1258},
    {"vscii", 1258},
    // ISO 8859 parts; LATIN6 (8859-10), LATIN8 (8859-14) and LATIN10 (8859-16) have no code page.
    {"latin1", 28591}, {"iso88591", 28591},
    {"latin2", 28592}, {"iso88592", 28592},
    {"latin3", 28593}, {"iso88593", 28593},
    {"latin4", 28594}, {"iso88594", 28594},
    {"latin5", 28599}, {"iso88599", 28599},
    {"latin7", 28603}, {"iso885913", 28603},
    {"latin9", 28605}, {"iso885915", 28605},
    {"iso88595", 28595}, {"iso88596", 28596}, {"iso88597", 28597}, {"iso88598", 28598},
    {"koi8r", 20866}, {"koi8", 20866}, {"koi8u", 21866},
    // East Asian. EUC_CN and EUC_KR are the double-byte halves of GBK and UHC: the same bytes.
    {"eucjp", 20932},
    {"sjis", 932}, {"shiftjis", 932}, {"mskanji", 932}, {"win932", 932}, {"windows932", 932},
    {"gbk", 936}, {"win936", 936}, {"windows936", 936}, {"euccn", 936},
    {"uhc", 949}, {"win949", 949}, {"windows949", 949}, {"euckr", 949},
    {"big5", 950}, {"win950", 950}, {"windows950", 950},
    {"gb18030", 54936},
    {"johab", 1361},
};

const size_t NAME_MAX_LENGTH = 16;      // longer than any name in the table

}

unsigned CodePageForServerEncoding(const char *name, size_t length)
{
    char clean[NAME_MAX_LENGTH + 1];
    size_t n = 0;
    for (size_t i = 0; i < length; i++) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
        else if (!(c >= 'a' && c <= 'z') && !(c >= '0' && c <= '9'))
            continue;
        if (n == NAME_MAX_LENGTH)
            return TEXT_BYTES_AS_THEY_ARE;
        clean[n++] = c;
    }
    clean[n] = 0;
    for (const EncodingCodePage &entry : ENCODINGS)
        if (strcmp(clean, entry.name) == 0)
            return entry.codePage;
    return TEXT_BYTES_AS_THEY_ARE;
}

int IsValidUtf8(const char *text, size_t length)
{
    const unsigned char *bytes = (const unsigned char *)text;
    size_t i = 0;
    while (i < length) {
        unsigned char lead = bytes[i];
        size_t extra;
        unsigned long code;
        if (lead < 0x80) {
            i++;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            code = lead & 0x07;
        } else {
            return 0;                   // a continuation byte, C0/C1 (overlong) or F5 and above
        }
        if (length - i - 1 < extra)
            return 0;
        for (size_t k = 1; k <= extra; k++) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return 0;
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return 0;
        i += extra + 1;
    }
    return 1;
}
