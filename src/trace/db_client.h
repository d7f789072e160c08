// The program's eight database operations, carried over ODBC. Called by the trace poller,
// the logon and the exit path. Free of windows.h: ODBC handles are kept as plain pointers.
#ifndef VANTREL_DB_CLIENT_H
#define VANTREL_DB_CLIENT_H

#include <cstddef>
#include <cstdint>

#include "block_adapter.h"
#include "db_errors.h"

// Size of the host data area handed over at log on.
const size_t HOST_AREA_SIZE = 256;

// Every call that talks to the server is given up past its deadline, whatever the server does:
// with DB_ERROR_NO_ANSWER, and the logon with it. A poll's calls, opening and closing a cursor and
// log off get DB_CALL_DEADLINE_SECONDS; log on gets the driver's login time and a margin, since a
// working logon may take long (an address list that fails over, a redirect, Kerberos).
const int DB_CALL_DEADLINE_SECONDS = 5;
// The driver's own timeouts, for a server that still answers: shorter than the deadlines, so that
// a slow statement ends with the server's cancel and keeps its logon instead of losing it.
const int DB_QUERY_TIMEOUT_SECONDS = DB_CALL_DEADLINE_SECONDS - 1;
const int DB_LOGIN_TIMEOUT_SECONDS = 10;
const int DB_LOGON_DEADLINE_SECONDS = DB_LOGIN_TIMEOUT_SECONDS + 5;

// Texts of recent failures, so an error number can be turned into the server's own words.
const int DB_ERROR_SLOTS = 8;
const size_t DB_ERROR_TEXT_SIZE = 1024;

struct DbErrorSlot {
    unsigned short number;              // 0 = slot unused
    char text[DB_ERROR_TEXT_SIZE];      // server's message with its SQLSTATE
};

// How a server runs the program's blocks, chosen once at log on (DbDialectOf). Another kind of
// server is one more value here and its cases where blocks are parsed, executed and failures read.
enum DbDialect {
    DB_DIALECT_ADAPTED = 0,             // the block adapter runs each call of a block as a statement
    DB_DIALECT_ORACLE = 1,              // blocks run as written; the driver's native numbers are Oracle's
};

// The dialect for the server name the driver reports (SQL_DBMS_NAME).
DbDialect DbDialectOf(const char *dbmsName);

struct CursorArea;
struct DbSession;
const int DB_MAX_CURSORS = 4;           // cursors open at once on one logon

// Logon data area. The first 16 bytes keep the classic layout: the return code (error number
// of the last failed call) is an unsigned 16-bit field at byte offset 12.
struct LogonArea {
    int16_t v2ReturnCode;
    uint16_t functionType;
    uint32_t rowsProcessed;
    uint16_t parseErrorOffset;
    uint8_t functionCode;
    uint8_t reserved1;
    uint16_t returnCode;                // error number of the last failed call
    uint8_t warningFlags;
    uint8_t reserved2;
    // What the caller's thread keeps of the logon. The ODBC handles are the logon's thread's, in
    // its session (db_session.h), which only the database client follows this pointer to.
    DbSession *session;                 // null when not logged on
    DbDialect dialect;                  // how blocks run on this server, chosen at log on
    unsigned textCodePage;              // code page of the session's text (text_encoding.h); 0: as they are
    CursorArea *cursors[DB_MAX_CURSORS]; // open cursors, closed by log off
    int nextErrorSlot;
    DbErrorSlot errors[DB_ERROR_SLOTS]; // also filled by failures on this logon's cursors
};

static_assert(offsetof(LogonArea, returnCode) == 12, "return code must sit at byte offset 12");

// One bind by name: the caller's buffer, its size and its indicator (may be null).
struct DbBind {
    char *buffer;                       // null until bound
    int bufferLength;
    short *indicator;
};

// Cursor data area: the same 16-byte head as the logon area, then the statement behind it.
struct CursorArea {
    int16_t v2ReturnCode;
    uint16_t functionType;
    uint32_t rowsProcessed;
    uint16_t parseErrorOffset;
    uint8_t functionCode;
    uint8_t reserved1;
    uint16_t returnCode;                // error number of the last failed call
    uint8_t warningFlags;
    uint8_t reserved2;
    // What the caller's thread keeps of the cursor; its statements, and the values a run of the
    // block passes between its steps, are the logon's thread's (db_session.h).
    LogonArea *logon;                   // logon the cursor was opened on; null when closed
    int isParsed;
    DbBind binds[BLOCK_MAX_BINDS];      // by the plan's bind index: the caller's buffers
    BlockPlan plan;                     // the parsed block (adapter), or the rewritten text (Oracle)
};

static_assert(offsetof(CursorArea, returnCode) == 12, "return code must sit at byte offset 12");

// Each returns 0 on success and non-zero on failure; the error number is then in the returnCode
// of the area named in the comment. Closing a cursor fails only when it is given up at the deadline
// (DB_ERROR_NO_ANSWER): the logon has then ended with it. A close that answered leaves the cursor's
// returnCode as it was.
int DbLogOn(LogonArea *logon, unsigned char *hostArea, const char *connectString, int connectLength,
            const char *password, int passwordLength, int audit);                            // logon
int DbLogOff(LogonArea *logon);                                                               // not examined
int DbOpenCursor(CursorArea *cursor, LogonArea *logon, const char *databaseName, int nameLength,
                 int arraySize, const char *userName, int userLength);                        // cursor
int DbParse(CursorArea *cursor, const char *statement, long length, int deferMode, unsigned long language); // cursor
int DbBindByName(CursorArea *cursor, const char *placeholder, int placeholderLength, void *buffer,
                 int bufferLength, int externalType, int scale, short *indicator, const char *format,
                 int formatLength, int formatType);                                           // cursor
int DbExecute(CursorArea *cursor);                                                            // cursor
int DbCloseCursor(CursorArea *cursor);                                                        // cursor
int DbErrorMessage(LogonArea *logon, int errorNumber, char *buffer, int bufferSize);         // not examined

// A poll's request: the block run again and again on the logon's thread while the window's thread
// goes on. Each run keeps the text its output placeholder receives, until a run receives NULL or
// an empty text (after a burst of at least DB_RUNS_BURST_BYTES, only once it has stayed so for
// DB_RUNS_LINGER_MILLISECONDS), DB_RUNS_MAX_LINES texts or DB_RUNS_MAX_MILLISECONDS have been
// taken, or a run fails (1405 counts as a run that received nothing).
// The rest of a batch that brought lines (DbTakeRuns with goOn) watches the pipe instead of
// ending at the first empty answer: it looks again after a pause that doubles up to
// DB_RUNS_MAX_PAUSE_MILLISECONDS while the pipe stays empty, hands over what it has once it has
// run DB_RUNS_MAX_MILLISECONDS, and ends drained once nothing has come for
// DB_RUNS_FOLLOW_MILLISECONDS.
const int DB_RUNS_MAX_LINES = 400;
// 60 ms: drawing a batch costs the window a fixed 5-8 ms under Wine (its scroll bar above all),
// so while messages keep coming a batch every 20 ms took twice the processor per message that
// one every 60 ms does, and slowed the traced code that shares it. A line waits at most that
// much longer to be shown.
const unsigned DB_RUNS_MAX_MILLISECONDS = 60;
const int DB_RUNS_BURST_BYTES = 2000;
const unsigned DB_RUNS_LINGER_MILLISECONDS = 5;
const unsigned DB_RUNS_MAX_PAUSE_MILLISECONDS = 4;
const unsigned DB_RUNS_FOLLOW_MILLISECONDS = 100;

// What a request brought back; the text stays valid until the next DbTakeRuns or the cursor's
// next call.
struct DbRuns {
    const char *text;                   // the texts received, in order, each terminated
    int count;                          // how many
    int bytes;                          // their length, terminators not counted
    int drained;                        // 1: it ended on an empty answer (not on a limit or failure)
    int failed;                         // 1: the run after the texts failed; its number is in the
                                        // cursor's returnCode (which also holds a 1405)
};

typedef void (*DbAnswered)(void *context);

// Sends the request and returns at once: 0 when it is out, non-zero when it could not go
// (number in the cursor's returnCode: DB_ERROR_OUT_OF_ORDER also when a call is already out on
// the logon). answered(context) is called on the logon's thread once the answer is there; it may
// post a message and must touch nothing else. While a request is out, every other operation on
// its logon but DbLogOff, DbTakeRuns and DbGiveUpRuns fails with DB_ERROR_OUT_OF_ORDER.
int DbRequestRuns(CursorArea *cursor, const char *outputPlaceholder, DbAnswered answered, void *context);
// 1 while a request is out on the logon (answered or not, until it is taken or given up).
int DbRunsAreOut(const LogonArea *logon);
// Takes the answer: 1 with *runs filled and the binds as the last run left them, 0 while none is there.
// With goOn, an answer that brought texts and did not fail has the logon's thread go on at once
// with the rest, into a second buffer, while the caller shows this one: a request is then out
// again when this returns (answered as the first was), and the draining never waits on the caller.
int DbTakeRuns(CursorArea *cursor, DbRuns *runs, int goOn);
// Waits for the answer of the request out, the window's thread taking its messages through the
// wait hook meanwhile (db_worker.h), until it is there (1: take it) or its call is past
// DB_CALL_DEADLINE_SECONDS or the hook asks to give up (0: given up as DbGiveUpRuns does).
int DbAwaitRuns(CursorArea *cursor);
// Milliseconds the request out has waited on its current call (0 when none is out).
unsigned DbRunsWaitedMilliseconds(const LogonArea *logon);
// Gives up a request whose call is past DB_CALL_DEADLINE_SECONDS: the logon ends as after any
// call given up (DB_ERROR_NO_ANSWER in the cursor's returnCode), and 1 is returned. 0 when the
// answer came first (take it) or none is out.
int DbGiveUpRuns(CursorArea *cursor);


#endif
