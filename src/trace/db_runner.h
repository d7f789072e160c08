// The block runner of the database client: prepares and runs a parsed block over ODBC, in the
// dialect its logon chose (the server runs an Oracle block as written; the block adapter's plan
// runs call by call on any other). Runs on the logon's thread only (db_session.h), on that
// thread's own records of the logon and cursor. Free of windows.h: ODBC handles are plain pointers here.
#ifndef VANTREL_DB_RUNNER_H
#define VANTREL_DB_RUNNER_H

#include <cstdint>

#include "db_session.h"

// A failed ODBC call on handle (of the SQL_HANDLE_* type handleType): reads every diagnostic
// record, makes the error number (Oracle's own where the driver gives it, else from the SQLSTATE)
// and remembers the text on the logon. Only records, like RecordFailure.
void RecordOdbcFailure(uint16_t *returnCode, SessionLogon *logon, short handleType, void *handle,
                       DbDialect dialect);

// Length of a terminated text in a buffer of size bytes, never reading past it.
intptr_t BoundedLength(const char *buffer, int size);

// Prepares a statement for the cursor's plan (one per call step, or one for a whole Oracle block),
// freeing those it had. The cursor's returnCode is then 0 or the failure's number.
void PrepareBlock(SessionCursor *cursor);

// Runs the prepared block once: reads the input binds, writes the output binds as terminated text
// (indicator -1 for NULL). The cursor's returnCode is then 0, DB_NULL_FETCHED when a NULL reached
// a bind without an indicator, or the failure's number.
void RunBlock(SessionCursor *cursor);

// Frees the cursor's statements; safe on a cursor that has none.
void FreeStatements(SessionCursor *cursor);

#endif
