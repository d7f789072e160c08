// The failures a logon remembers (db_failures.h): a ring of recent numbers and texts, written by
// whichever thread owns that record of the logon.
#include "db_failures.h"

#include <cstring>

namespace {

// Writes at *next, starting over at slot 0 when *next is out of range, then advances *next with
// wraparound, so once the ring is full each write replaces the oldest entry.
void RememberInRing(int *next, DbErrorSlot *errors, unsigned short number, const char *text)
{
    int slot = *next;
    if (slot < 0 || slot >= DB_ERROR_SLOTS)
        slot = 0;
    errors[slot].number = number;
    CopyText(errors[slot].text, DB_ERROR_TEXT_SIZE, text);
    *next = (slot + 1) % DB_ERROR_SLOTS;
}

const char *TextInRing(int next, const DbErrorSlot *errors, unsigned number)
{
    for (int k = 1; number != 0 && k <= DB_ERROR_SLOTS; k++) {
        // The second modulo keeps the index non-negative when next - k is negative.
        const DbErrorSlot &slot = errors[((next - k) % DB_ERROR_SLOTS + DB_ERROR_SLOTS) % DB_ERROR_SLOTS];
        if (slot.number == number)
            return slot.text;
    }
    return nullptr;
}

}

void CopyText(char *out, size_t size, const char *text)
{
    if (size == 0)
        return;
    size_t n = strlen(text);
    // Keeps one byte for the terminator; a longer text is cut.
    if (n >= size)
        n = size - 1;
    memcpy(out, text, n);
    out[n] = 0;
}

void Remember(LogonArea *logon, unsigned short number, const char *text)
{
    if (logon)
        RememberInRing(&logon->nextErrorSlot, logon->errors, number, text);
}

void Remember(SessionLogon *logon, unsigned short number, const char *text)
{
    if (logon)
        RememberInRing(&logon->nextErrorSlot, logon->errors, number, text);
}

void RecordFailure(uint16_t *returnCode, LogonArea *logon, unsigned number, const char *text)
{
    *returnCode = (uint16_t)number;
    // The number is narrowed to 16 bits, so the area and the ring hold the same value.
    Remember(logon, (uint16_t)number, text);
}

void RecordFailure(uint16_t *returnCode, SessionLogon *logon, unsigned number, const char *text)
{
    *returnCode = (uint16_t)number;
    Remember(logon, (uint16_t)number, text);
}

void TakeFailure(uint16_t *returnCode, LogonArea *logon, const SessionLogon *copy, unsigned number)
{
    *returnCode = (uint16_t)number;
    const char *text = TextInRing(copy->nextErrorSlot, copy->errors, number);
    // When the thread's ring has no text for the number, only the return code is moved.
    if (text)
        Remember(logon, (uint16_t)number, text);
}

const char *RememberedText(const LogonArea *logon, unsigned number)
{
    return logon ? TextInRing(logon->nextErrorSlot, logon->errors, number) : nullptr;
}
