// Reads a poll period that was stored as text instead of a number, or typed in the Options
// dialog. Pure; used by the settings store and the dialog, and fuzzed natively.
#ifndef VANTREL_SETTING_NUMBER_H
#define VANTREL_SETTING_NUMBER_H

#include <stddef.h>
#include <stdint.h>

// The decimal number at the start of text[0..length): leading white space skipped, an optional
// sign, then digits up to the first other character or a zero byte; 0 when there are no digits.
// Never reads past length (registry text need not be terminated). Out-of-range numbers saturate
// at INT32_MIN and INT32_MAX instead of wrapping.
int32_t ParseSettingNumber(const char *text, size_t length);

// A period typed by the user: text[0..length) must be decimal digits, with nothing else but blanks
// before or after them, for a number from 0 to maximum. Returns 1 and sets *value; otherwise 0 and
// *value is left alone. "12ab", "-1", "1,000", "1 000" and "" are refused, never read as a number.
int ParsePeriodText(const char *text, size_t length, uint32_t maximum, uint32_t *value);

#endif
