// The failures a logon remembers: an area's return code and the texts of recent failures on its
// logon (the ring in LogonArea). Used by the database client's rooms on either thread, each on
// its own areas. Free of windows.h.
#ifndef VANTREL_DB_FAILURES_H
#define VANTREL_DB_FAILURES_H

#include <cstddef>
#include <cstdint>

#include "db_client.h"

// Copies at most size - 1 bytes and terminates; nothing when size is 0.
void CopyText(char *out, size_t size, const char *text);

// Remembers number and text on the logon (newest in the next slot of the ring); nothing without one.
void Remember(LogonArea *logon, unsigned short number, const char *text);

// A failure found by the client: its number goes to the area, its text to the logon. Only
// records: each caller returns its own result (1 from an operation, 0 from an inner helper).
void RecordFailure(uint16_t *returnCode, LogonArea *logon, unsigned number, const char *text);

// The failure recorded on the logon's thread's copy, moved to the caller's areas.
void TakeFailure(uint16_t *returnCode, LogonArea *logon, const LogonArea *copy, unsigned number);

// The newest text remembered on the logon for the number; null when there is none.
const char *RememberedText(const LogonArea *logon, unsigned number);

#endif
