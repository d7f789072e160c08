// Which Windows code page holds the text a PostgreSQL session sends, by the name of its client
// encoding. Pure, no windows.h; the database client asks it once per log on.
#ifndef VANTREL_TEXT_ENCODING_H
#define VANTREL_TEXT_ENCODING_H

#include <cstddef>

// Code page 0: the bytes are passed on as they are (SQL_ASCII, or an encoding Windows lacks).
const unsigned TEXT_BYTES_AS_THEY_ARE = 0;
const unsigned CODE_PAGE_UTF8 = 65001;

// Not a code page: text whose encoding is not known yet (a log on's failure text, which the
// server writes in the encoding the driver asked for at start). Read as UTF-8 when it is valid
// UTF-8, else as bytes as they are: text in a single-byte code page is rarely valid UTF-8.
const unsigned TEXT_UTF8_WHEN_VALID = 1;

// Three single-byte server encodings have no Windows code page: their text is converted by tables
// of this program's own, under the numbers their ISO 8859 parts would have next to Windows' 2859x.
const unsigned CODE_PAGE_LATIN6 = 28600;    // ISO 8859-10, Nordic
const unsigned CODE_PAGE_LATIN8 = 28604;    // ISO 8859-14, Celtic
const unsigned CODE_PAGE_LATIN10 = 28606;   // ISO 8859-16, South-Eastern European

// 1 when the code page is one of those converted by an own table.
int HasOwnTable(unsigned codePage);

// The UTF-16 unit of a byte in such a code page (bytes below 0xA0 are themselves, as in every ISO
// 8859 part); 0 when the code page has no own table.
unsigned short OwnTableUnit(unsigned codePage, unsigned char byte);

// The byte of a UTF-16 unit in such a code page, or '?' when the code page lacks it.
unsigned char OwnTableByte(unsigned codePage, unsigned short unit);

// The Windows code page of a server encoding named in length bytes, matched as the server
// matches names: case and every character but letters and digits ignored ("utf-8" is UTF8,
// "Windows-1251" is WIN1251). Aliases the server accepts are known too ("unicode", "koi8",
// "ShiftJIS"). LATIN6, LATIN8 and LATIN10 give the numbers above. Returns TEXT_BYTES_AS_THEY_ARE for
// SQL_ASCII and for any other name (EUC_TW, MULE_INTERNAL and the 2004 JIS forms among them).
unsigned CodePageForServerEncoding(const char *name, size_t length);

// 1 when the length bytes are well-formed UTF-8: no stray continuation byte, no cut sequence,
// no overlong form, no surrogate, nothing above U+10FFFF. Empty text is valid.
int IsValidUtf8(const char *text, size_t length);

#endif
