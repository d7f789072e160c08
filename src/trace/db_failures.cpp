// The failures a logon remembers (db_failures.h): a ring of recent numbers and texts on the logon,
// written by whichever thread owns that copy of the logon.
#include "db_failures.h"

#include <cstring>

void CopyText(char *out, size_t size, const char *text)
{
    if (size == 0)
        return;
    size_t n = strlen(text);
    if (n >= size)
        n = size - 1;
    memcpy(out, text, n);
    out[n] = 0;
}

void Remember(LogonArea *logon, unsigned short number, const char *text)
{
    if (!logon)
        return;
    int slot = logon->nextErrorSlot;
    if (slot < 0 || slot >= DB_ERROR_SLOTS)
        slot = 0;
    logon->errors[slot].number = number;
    CopyText(logon->errors[slot].text, DB_ERROR_TEXT_SIZE, text);
    logon->nextErrorSlot = (slot + 1) % DB_ERROR_SLOTS;
}

void RecordFailure(uint16_t *returnCode, LogonArea *logon, unsigned number, const char *text)
{
    *returnCode = (uint16_t)number;
    Remember(logon, (uint16_t)number, text);
}

void TakeFailure(uint16_t *returnCode, LogonArea *logon, const LogonArea *copy, unsigned number)
{
    *returnCode = (uint16_t)number;
    const char *text = RememberedText(copy, number);
    if (text)
        Remember(logon, (uint16_t)number, text);
}

const char *RememberedText(const LogonArea *logon, unsigned number)
{
    for (int k = 1; logon && number != 0 && k <= DB_ERROR_SLOTS; k++) {
        const DbErrorSlot &slot = logon->errors[((logon->nextErrorSlot - k) % DB_ERROR_SLOTS + DB_ERROR_SLOTS) % DB_ERROR_SLOTS];
        if (slot.number == number)
            return slot.text;
    }
    return nullptr;
}
