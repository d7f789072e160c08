// The failures a logon remembers: an area's return code and the texts of recent failures on its
// logon (a ring of DB_ERROR_SLOTS). The caller's logon area and the logon's thread's own record
// (db_session.h) each have one; each thread records on its own, and TakeFailure moves a text
// from the thread's to the caller's after an answer. Free of windows.h.
#ifndef VANTREL_DB_FAILURES_H
#define VANTREL_DB_FAILURES_H

#include <cstddef>
#include <cstdint>

#include "db_client.h"
#include "db_session.h"

// Copies at most size - 1 bytes and terminates; nothing when size is 0.
void CopyText(char *out, size_t size, const char *text);

// Remembers number and text on the logon (newest in the next slot of the ring); nothing without one.
void Remember(LogonArea *logon, unsigned short number, const char *text);
void Remember(SessionLogon *logon, unsigned short number, const char *text);

// A failure found by the client: its number goes to the area, its text to the logon. Only
// records: each caller returns its own result (1 from an operation, 0 from an inner helper).
void RecordFailure(uint16_t *returnCode, LogonArea *logon, unsigned number, const char *text);
void RecordFailure(uint16_t *returnCode, SessionLogon *logon, unsigned number, const char *text);

// The failure recorded on the logon's thread's record, moved to the caller's areas.
void TakeFailure(uint16_t *returnCode, LogonArea *logon, const SessionLogon *copy, unsigned number);

// The newest text remembered on the logon for the number; null when there is none.
const char *RememberedText(const LogonArea *logon, unsigned number);

#endif
