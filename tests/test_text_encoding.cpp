// The mapping from a server's encoding name to a Windows code page. Needs no Windows, so it also
// runs natively.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "text_encoding.h"

TEST(TextEncoding, ServerEncodingNamesGiveTheirWindowsCodePage)
{
    const struct {
        const char *name;
        unsigned codePage;
    } cases[] = {
        // The names the server reports, as SHOW client_encoding gives them.
        {"UTF8", 65001},      {"SQL_ASCII", 0},     {"WIN866", 866},     {"WIN874", 874},
        {"WIN1250", 1250},    {"WIN1251", 1251},    {"WIN1252", 1252},   {"WIN1253", 1253},
        {"WIN1254", 1254},    {"WIN1255", 1255},    {"WIN1256", 1256},   {"WIN1257", 1257},
        {"WIN1258", 1258},    {"LATIN1", 28591},    {"LATIN2", 28592},   {"LATIN3", 28593},
        {"LATIN4", 28594},    {"LATIN5", 28599},    {"LATIN7", 28603},   {"LATIN9", 28605},
        {"ISO_8859_5", 28595}, {"ISO_8859_6", 28596}, {"ISO_8859_7", 28597}, {"ISO_8859_8", 28598},
        {"KOI8R", 20866},     {"KOI8U", 21866},     {"EUC_JP", 20932},   {"SJIS", 932},
        {"GBK", 936},         {"EUC_CN", 936},      {"UHC", 949},        {"EUC_KR", 949},
        {"BIG5", 950},        {"GB18030", 54936},   {"JOHAB", 1361},
        // The three ISO 8859 parts Windows lacks: converted by own tables.
        {"LATIN6", CODE_PAGE_LATIN6}, {"LATIN8", CODE_PAGE_LATIN8}, {"LATIN10", CODE_PAGE_LATIN10},
        {"ISO-8859-10", CODE_PAGE_LATIN6}, {"iso885916", CODE_PAGE_LATIN10},
        // Multi-byte encodings Windows has no code page for: bytes as they are.
        {"EUC_TW", 0},        {"MULE_INTERNAL", 0}, {"EUC_JIS_2004", 0},  {"SHIFT_JIS_2004", 0},
        // Spellings and aliases the server accepts.
        {"utf-8", 65001},     {"Unicode", 65001},   {"windows-1251", 1251}, {"win", 1251},
        {"ALT", 866},         {"koi8", 20866},      {"Shift_JIS", 932},  {"ISO-8859-1", 28591},
        {"iso8859_15", 28605}, {"Mskanji", 932},    {" u t f 8 ", 65001},
        // Not encodings.
        {"", 0},              {"-", 0},             {"utf", 0},          {"utf88", 0},
        {"win12520", 0},      {"windows1252windows1252", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CodePageForServerEncoding(c.name, strlen(c.name)), c.codePage) << '"' << c.name << '"';
}

TEST(TextEncoding, OnlyTheGivenLengthOfTheNameIsRead)
{
    EXPECT_EQ(CodePageForServerEncoding("UTF8", 3), 0u);
    EXPECT_EQ(CodePageForServerEncoding("WIN1251xyz", 7), 1251u);
    EXPECT_EQ(CodePageForServerEncoding(nullptr, 0), 0u);
}

TEST(TextEncoding, WellFormedUtf8IsToldFromOtherBytes)
{
    const struct {
        const char *name;
        std::string text;
        int valid;
    } cases[] = {
        {"empty", "", 1},
        {"ASCII", "plain text", 1},
        {"two, three and four bytes", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", 1},
        {"the edges of each length", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", 1},
        {"a zero byte inside", std::string("a\0b", 3), 1},
        {"code page 1252 text", "j\xE9r\xF4me", 0},
        {"1252 letter before a continuation-like byte", "\xC9\xA9", 1},   // valid by chance: U+0269
        {"lone continuation byte", "\x80", 0},
        {"sequence cut at the end", "caf\xC3", 0},
        {"three-byte sequence cut", "\xE2\x82", 0},
        {"overlong two bytes", "\xC0\xAF", 0},
        {"overlong three bytes", "\xE0\x80\xAF", 0},
        {"overlong four bytes", "\xF0\x80\x80\xAF", 0},
        {"surrogate", "\xED\xA0\x80", 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"F5 and above", "\xF5\x80\x80\x80", 0},
        {"ASCII where a continuation belongs", "\xC3" "A", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsValidUtf8(c.text.data(), c.text.size()), c.valid) << c.name;
    EXPECT_EQ(IsValidUtf8("\xC3\xA9", 1), 0) << "only the given length is read";
}

TEST(TextEncoding, OwnTablesGiveTheIsoPartsCharactersBothWays)
{
    const struct {
        unsigned codePage;
        unsigned char byte;
        unsigned short unit;
    } cases[] = {
        // ASCII and the C1 controls are themselves, as in every ISO 8859 part.
        {CODE_PAGE_LATIN6, 'A', 'A'},        {CODE_PAGE_LATIN6, 0x80, 0x80},      {CODE_PAGE_LATIN6, 0x9F, 0x9F},
        // LATIN6 (8859-10): A-macron, S-caron, the horizontal bar, kra at the very end.
        {CODE_PAGE_LATIN6, 0xA0, 0x00A0},    {CODE_PAGE_LATIN6, 0xC0, 0x0100},    {CODE_PAGE_LATIN6, 0xAA, 0x0160},
        {CODE_PAGE_LATIN6, 0xBD, 0x2015},    {CODE_PAGE_LATIN6, 0xC5, 0x00C5},    {CODE_PAGE_LATIN6, 0xFF, 0x0138},
        // LATIN8 (8859-14): B with dot above, W-circumflex, y-diaeresis.
        {CODE_PAGE_LATIN8, 0xA1, 0x1E02},    {CODE_PAGE_LATIN8, 0xD0, 0x0174},    {CODE_PAGE_LATIN8, 0xFF, 0x00FF},
        // LATIN10 (8859-16): the euro sign, S-comma, t-comma.
        {CODE_PAGE_LATIN10, 0xA4, 0x20AC},   {CODE_PAGE_LATIN10, 0xAA, 0x0218},   {CODE_PAGE_LATIN10, 0xFE, 0x021B},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(OwnTableUnit(c.codePage, c.byte), c.unit) << c.codePage << " byte " << (int)c.byte;
        EXPECT_EQ(OwnTableByte(c.codePage, c.unit), c.byte) << c.codePage << " unit " << c.unit;
    }
    // Every byte of each table comes back as itself: no character twice, none missing.
    for (unsigned codePage : {CODE_PAGE_LATIN6, CODE_PAGE_LATIN8, CODE_PAGE_LATIN10}) {
        EXPECT_EQ(HasOwnTable(codePage), 1);
        for (int byte = 0; byte < 256; byte++)
            EXPECT_EQ(OwnTableByte(codePage, OwnTableUnit(codePage, (unsigned char)byte)), byte) << codePage;
    }
    // A character the part lacks is '?'; a code page without an own table has none.
    EXPECT_EQ(OwnTableByte(CODE_PAGE_LATIN6, 0x20AC), '?');
    EXPECT_EQ(OwnTableByte(CODE_PAGE_LATIN8, 0x0100), '?');
    EXPECT_EQ(HasOwnTable(1252), 0);
    EXPECT_EQ(HasOwnTable(TEXT_BYTES_AS_THEY_ARE), 0);
    EXPECT_EQ(OwnTableUnit(1252, 0xC0), 0);
}
