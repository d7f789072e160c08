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
    // ISO 8859 parts; LATIN6 (8859-10), LATIN8 (8859-14) and LATIN10 (8859-16) have no Windows
    // code page and are converted by the tables below.
    {"latin1", 28591}, {"iso88591", 28591},
    {"latin2", 28592}, {"iso88592", 28592},
    {"latin3", 28593}, {"iso88593", 28593},
    {"latin4", 28594}, {"iso88594", 28594},
    {"latin5", 28599}, {"iso88599", 28599},
    {"latin6", CODE_PAGE_LATIN6}, {"iso885910", CODE_PAGE_LATIN6},
    {"latin7", 28603}, {"iso885913", 28603},
    {"latin8", CODE_PAGE_LATIN8}, {"iso885914", CODE_PAGE_LATIN8},
    {"latin9", 28605}, {"iso885915", 28605},
    {"latin10", CODE_PAGE_LATIN10}, {"iso885916", CODE_PAGE_LATIN10},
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

// Bytes 0xA0 to 0xFF of the three ISO 8859 parts Windows lacks, as the parts' published mapping
// tables give them.
const unsigned short LATIN6_UNITS[96] = {
    0x00A0, 0x0104, 0x0112, 0x0122, 0x012A, 0x0128, 0x0136, 0x00A7,
    0x013B, 0x0110, 0x0160, 0x0166, 0x017D, 0x00AD, 0x016A, 0x014A,
    0x00B0, 0x0105, 0x0113, 0x0123, 0x012B, 0x0129, 0x0137, 0x00B7,
    0x013C, 0x0111, 0x0161, 0x0167, 0x017E, 0x2015, 0x016B, 0x014B,
    0x0100, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x012E,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x0116, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x0145, 0x014C, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x0168,
    0x00D8, 0x0172, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x0101, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x012F,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x0117, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x0146, 0x014D, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x0169,
    0x00F8, 0x0173, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x0138,
};
const unsigned short LATIN8_UNITS[96] = {
    0x00A0, 0x1E02, 0x1E03, 0x00A3, 0x010A, 0x010B, 0x1E0A, 0x00A7,
    0x1E80, 0x00A9, 0x1E82, 0x1E0B, 0x1EF2, 0x00AD, 0x00AE, 0x0178,
    0x1E1E, 0x1E1F, 0x0120, 0x0121, 0x1E40, 0x1E41, 0x00B6, 0x1E56,
    0x1E81, 0x1E57, 0x1E83, 0x1E60, 0x1EF3, 0x1E84, 0x1E85, 0x1E61,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0174, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x1E6A,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x0176, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x0175, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x1E6B,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x0177, 0x00FF,
};
const unsigned short LATIN10_UNITS[96] = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7,
    0x0161, 0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD, 0x017A, 0x017B,
    0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C,
    0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A,
    0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x0111, 0x0144, 0x00F2, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x015B,
    0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

const unsigned short *OwnTable(unsigned codePage)
{
    switch (codePage) {
    case CODE_PAGE_LATIN6: return LATIN6_UNITS;
    case CODE_PAGE_LATIN8: return LATIN8_UNITS;
    case CODE_PAGE_LATIN10: return LATIN10_UNITS;
    }
    return nullptr;
}

}

int HasOwnTable(unsigned codePage)
{
    return OwnTable(codePage) != nullptr ? 1 : 0;
}

unsigned short OwnTableUnit(unsigned codePage, unsigned char byte)
{
    const unsigned short *table = OwnTable(codePage);
    if (table == nullptr)
        return 0;
    return byte < 0xA0 ? byte : table[byte - 0xA0];
}

unsigned char OwnTableByte(unsigned codePage, unsigned short unit)
{
    const unsigned short *table = OwnTable(codePage);
    if (table == nullptr)
        return '?';
    if (unit < 0xA0)
        return (unsigned char)unit;
    for (int i = 0; i < 96; i++)
        if (table[i] == unit)
            return (unsigned char)(0xA0 + i);
    return '?';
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
