// The block runner (db_runner.h): prepares and runs the program's blocks over ODBC in both
// dialects. Oracle runs a block itself; any other server gets it through the block adapter, one
// prepared SELECT per call in the block. Runs on the logon's thread, on its own records of the
// logon and cursor; the binds it reads and writes point at the session's buffers.
// Wine's odbc32 lacks the "A" entry points, so only the plain ODBC names are called.
#include "db_runner.h"

#include <windows.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db_errors.h"
#include "db_failures.h"
#include "db_text.h"
#include "text_encoding.h"

static_assert(sizeof(SQLLEN) == sizeof(intptr_t), "parameter lengths are kept as intptr_t");

void RecordOdbcFailure(uint16_t *returnCode, SessionLogon *logon, short handleType, void *handle,
                       DbDialect dialect)
{
    char text[DB_ERROR_TEXT_SIZE] = "";
    size_t used = 0;
    unsigned number = 0;
    for (SQLSMALLINT record = 1; handle; record++) {
        SQLCHAR state[6] = "";
        SQLINTEGER native = 0;
        SQLCHAR message[SQL_MAX_MESSAGE_LENGTH] = "";
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRec(handleType, handle, record, state, &native, message, sizeof message, &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        if (number == 0)
            number = dialect == DB_DIALECT_ORACLE && native > 0 && native <= 65535
                         ? (unsigned)native
                         : DbNumberForState((const char *)state);
        // Server texts tend to end in a line break; the box adds its own spacing.
        size_t n = strlen((const char *)message);
        while (n > 0 && (message[n - 1] == '\n' || message[n - 1] == '\r' || message[n - 1] == ' '))
            message[--n] = 0;
        SessionTextToAnsi(logon ? logon->textCodePage : TEXT_BYTES_AS_THEY_ARE, (char *)message, sizeof message);
        if (used < sizeof text - 1) {
            int written = snprintf(text + used, sizeof text - used, "%sSQLSTATE %s: %s", used ? "\n" : "",
                                   (const char *)state, (const char *)message);
            used = written < 0 ? used : used + (size_t)written;
            if (used > sizeof text - 1)
                used = sizeof text - 1;
        }
    }
    if (number == 0) {
        RecordFailure(returnCode, logon, DB_ERROR_NO_DIAGNOSTIC,
                      "The ODBC driver reported a failure without a diagnostic record.");
        return;
    }
    *returnCode = (uint16_t)number;
    Remember(logon, (uint16_t)number, text);
}

namespace {

// 1 when the handle's first diagnostic record has the given SQLSTATE.
int DiagnosticStateIs(SQLSMALLINT handleType, SQLHANDLE handle, const char *wanted)
{
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR message[SQL_MAX_MESSAGE_LENGTH] = "";
    SQLSMALLINT length = 0;
    return SQL_SUCCEEDED(SQLGetDiagRec(handleType, handle, 1, state, &native, message, sizeof message, &length)) &&
           strcmp((const char *)state, wanted) == 0;
}

SQLHSTMT NewStatement(SessionCursor *cursor, SQLHSTMT *out)
{
    SQLHSTMT statement = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, (SQLHDBC)cursor->logon->connection, &statement))) {
        RecordOdbcFailure(&cursor->returnCode, cursor->logon, SQL_HANDLE_DBC, (SQLHDBC)cursor->logon->connection,
                          cursor->logon->dialect);
        return SQL_NULL_HSTMT;
    }
    SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)(intptr_t)DB_QUERY_TIMEOUT_SECONDS, 0);
    *out = statement;
    return statement;
}

struct Value {
    const char *text;
    SQLLEN length;                      // SQL_NULL_DATA for NULL
    int isNumber;
};

Value ReadOperand(const SessionCursor *cursor, const BlockOperand &operand)
{
    Value v = {"", SQL_NULL_DATA, 0};
    switch (operand.kind) {
    case OPERAND_BIND: {
        const DbBind &bind = cursor->binds[operand.index];
        if (!bind.indicator || *bind.indicator != -1) {
            v.text = bind.buffer;
            v.length = BoundedLength(bind.buffer, bind.bufferLength);
        }
        break;
    }
    case OPERAND_LOCAL:
        if (!cursor->localIsNull[operand.index]) {
            v.text = cursor->localValues[operand.index];
            v.length = (SQLLEN)strlen(v.text);
        }
        break;
    case OPERAND_TEXT:
    case OPERAND_NUMBER:
        v.text = cursor->plan.literals + operand.index;
        v.length = (SQLLEN)strlen(v.text);
        v.isNumber = operand.kind == OPERAND_NUMBER;
        break;
    case OPERAND_NULL:
        break;
    }
    return v;
}

// Writes a value into a bind as terminated text, cut to the buffer; a NULL needs an indicator.
// Returns 0 when the NULL had nowhere to go.
int StoreInBind(DbBind *bind, const char *text, SQLLEN length)
{
    if (length == SQL_NULL_DATA) {
        bind->buffer[0] = 0;
        if (!bind->indicator)
            return 0;
        *bind->indicator = -1;
        return 1;
    }
    SQLLEN room = bind->bufferLength - 1;
    SQLLEN n = length < room ? length : room;
    if (text != bind->buffer)
        memmove(bind->buffer, text, (size_t)n);
    bind->buffer[n] = 0;
    if (bind->indicator)
        *bind->indicator = 0;
    return 1;
}

// Binds the arguments of call step stepIndex as text parameters. Text goes to the server in the
// session's code page: a converted argument is held in held[i] (freed by the caller after the
// statement ran). A poll runs the same step with the same pipe name thousands of times: when
// every argument would be bound as it already is, only the lengths are set, two driver calls
// fewer a run.
int BindArguments(SessionCursor *cursor, int stepIndex, SQLHSTMT statement, char **held)
{
    const BlockStep &step = cursor->plan.steps[stepIndex];
    ParameterBinding *bound = cursor->bound[stepIndex];
    ParameterBinding wanted[BLOCK_MAX_ARGS] = {};
    int same = 1;
    for (int i = 0; i < step.argCount; i++) {
        Value v = ReadOperand(cursor, step.args[i]);
        size_t convertedLength = 0;
        if (v.length > 0 && AnsiTextToSession(cursor->logon->textCodePage, v.text, (size_t)v.length, &held[i],
                                              &convertedLength) && held[i]) {
            v.text = held[i];
            v.length = (SQLLEN)convertedLength;
        }
        cursor->parameterLengths[i] = v.length;
        wanted[i].text = v.text;
        wanted[i].sqlType = SQL_VARCHAR;
        if (v.isNumber) {
            const char *point = strchr(v.text, '.');
            wanted[i].sqlType = point ? SQL_NUMERIC : SQL_BIGINT;
            wanted[i].digits = point ? (short)strlen(point + 1) : 0;
        }
        wanted[i].columnSize = v.length > 0 ? v.length : 1;
        same = same && bound[i].text == wanted[i].text && bound[i].sqlType == wanted[i].sqlType &&
               bound[i].columnSize == wanted[i].columnSize && bound[i].digits == wanted[i].digits;
    }
    if (same)
        return 1;
    SQLFreeStmt(statement, SQL_RESET_PARAMS);
    for (int i = 0; i < BLOCK_MAX_ARGS; i++)
        bound[i] = ParameterBinding();
    for (int i = 0; i < step.argCount; i++) {
        const ParameterBinding &b = wanted[i];
        SQLLEN length = (SQLLEN)cursor->parameterLengths[i];
        SQLRETURN rc = SQLBindParameter(statement, (SQLUSMALLINT)(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, b.sqlType,
                                        (SQLULEN)b.columnSize, b.digits, (SQLPOINTER)b.text, length > 0 ? length : 0,
                                        (SQLLEN *)&cursor->parameterLengths[i]);
        if (!SQL_SUCCEEDED(rc)) {
            RecordOdbcFailure(&cursor->returnCode, cursor->logon, SQL_HANDLE_STMT, statement, DB_DIALECT_ADAPTED);
            return 0;
        }
    }
    // A converted text is freed after this run: its binding cannot be kept.
    for (int i = 0; i < step.argCount; i++)
        if (!held[i])
            bound[i] = wanted[i];
    return 1;
}

// Runs one call step and stores its single result in the step's target. Returns 1, or 0 after
// recording the failure; *nullLost is set when a NULL reached a bind without an indicator.
int RunCallStep(SessionCursor *cursor, int stepIndex, SQLHSTMT statement, int *nullLost)
{
    const BlockStep &step = cursor->plan.steps[stepIndex];
    char *held[BLOCK_MAX_ARGS] = {};
    int bound = BindArguments(cursor, stepIndex, statement, held);
    SQLRETURN executed = bound ? SQLExecute(statement) : SQL_ERROR;
    for (char *text : held)
        free(text);
    if (!bound)
        return 0;
    if (!SQL_SUCCEEDED(executed)) {
        RecordOdbcFailure(&cursor->returnCode, cursor->logon, SQL_HANDLE_STMT, statement, DB_DIALECT_ADAPTED);
        SQLFreeStmt(statement, SQL_CLOSE);
        return 0;
    }
    int ok = 1;
    char *out;
    SQLLEN room;
    if (step.target.kind == OPERAND_LOCAL) {
        out = cursor->localValues[step.target.index];
        room = cursor->plan.localSizes[step.target.index] + 1;
    } else {
        out = cursor->binds[step.target.index].buffer;
        room = cursor->binds[step.target.index].bufferLength;
    }
    SQLLEN length = SQL_NULL_DATA;
    SQLRETURN rc = SQLFetch(statement);
    if (rc == SQL_NO_DATA) {
        out[0] = 0;                     // no row: the call gave nothing, taken as NULL
    } else if (SQL_SUCCEEDED(rc)) {
        // The driver cuts the text to room - 1 bytes and terminates it.
        out[0] = 0;
        rc = SQLGetData(statement, 1, SQL_C_CHAR, out, room, &length);
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
            RecordOdbcFailure(&cursor->returnCode, cursor->logon, SQL_HANDLE_STMT, statement, DB_DIALECT_ADAPTED);
            ok = 0;
        }
        if (rc == SQL_NO_DATA)
            length = 0;
    } else {
        RecordOdbcFailure(&cursor->returnCode, cursor->logon, SQL_HANDLE_STMT, statement, DB_DIALECT_ADAPTED);
        ok = 0;
    }
    SQLFreeStmt(statement, SQL_CLOSE);
    if (!ok)
        return 0;
    if (step.target.kind == OPERAND_LOCAL) {
        int index = step.target.index;
        if (length != SQL_NULL_DATA && (length == SQL_NO_TOTAL || length >= room)) {
            char text[DB_ERROR_TEXT_SIZE];
            snprintf(text, sizeof text, "%s returned more than the %d bytes that local %s holds.",
                     step.sql + 7, cursor->plan.localSizes[index], cursor->plan.localNames[index]);
            RecordFailure(&cursor->returnCode, cursor->logon, DB_ERROR_VALUE_TOO_LONG, text);
            return 0;
        }
        cursor->localIsNull[index] = length == SQL_NULL_DATA;
        if (length == SQL_NULL_DATA)
            out[0] = 0;
        else
            SessionTextToAnsi(cursor->logon->textCodePage, out, (size_t)room);
        return 1;
    }
    DbBind *bind = &cursor->binds[step.target.index];
    if (length == SQL_NULL_DATA) {
        if (!StoreInBind(bind, "", SQL_NULL_DATA))
            *nullLost = 1;
    } else {
        SessionTextToAnsi(cursor->logon->textCodePage, out, (size_t)room);
        if (bind->indicator)
            *bind->indicator = 0;
    }
    return 1;
}

// Copies a value into a step's target; a local refuses what is longer than it was declared.
int RunCopyStep(SessionCursor *cursor, const BlockStep &step, int *nullLost)
{
    Value v = ReadOperand(cursor, step.value);
    if (step.target.kind == OPERAND_BIND) {
        if (!StoreInBind(&cursor->binds[step.target.index], v.text, v.length))
            *nullLost = 1;
        return 1;
    }
    int index = step.target.index;
    if (v.length != SQL_NULL_DATA && v.length > cursor->plan.localSizes[index]) {
        char text[DB_ERROR_TEXT_SIZE];
        snprintf(text, sizeof text, "A value of %ld bytes is longer than the %d bytes that local %s holds.",
                 (long)v.length, cursor->plan.localSizes[index], cursor->plan.localNames[index]);
        RecordFailure(&cursor->returnCode, cursor->logon, DB_ERROR_VALUE_TOO_LONG, text);
        return 0;
    }
    cursor->localIsNull[index] = v.length == SQL_NULL_DATA;
    char *out = cursor->localValues[index];
    if (v.length == SQL_NULL_DATA)
        out[0] = 0;
    else {
        memmove(out, v.text, (size_t)v.length);
        out[v.length] = 0;
    }
    return 1;
}

// The adapter's way: the steps in order, each call one prepared statement.
int ExecutePlan(SessionCursor *cursor, int *nullLost)
{
    for (int i = 0; i < cursor->plan.localCount; i++) {
        cursor->localIsNull[i] = 1;     // locals start NULL on every run, as in a fresh block
        cursor->localValues[i][0] = 0;
    }
    for (int i = 0; i < cursor->plan.stepCount; i++) {
        const BlockStep &step = cursor->plan.steps[i];
        int ok = step.isCall ? RunCallStep(cursor, i, (SQLHSTMT)cursor->statements[i], nullLost)
                             : RunCopyStep(cursor, step, nullLost);
        if (!ok)
            return 0;
    }
    return 1;
}

// Oracle's way: the whole block at once, every placeholder position bound to its bind's buffer,
// so outputs land there; the driver cuts them to the buffer. A placeholder the block only assigns
// to (":retval := rc") is bound output, so its last value is not sent back to the server on every
// execute; a driver that refuses output parameters (HY105) gets it input-output, like every other
// placeholder. Its text is already in the client's code page, so nothing is converted here.
int ExecuteWhole(SessionCursor *cursor, int *nullLost)
{
    SQLHSTMT statement = (SQLHSTMT)cursor->statements[0];
    SQLFreeStmt(statement, SQL_RESET_PARAMS);
    for (int p = 0; p < cursor->plan.positionCount; p++) {
        DbBind *bind = &cursor->binds[cursor->plan.positions[p]];
        int isNull = bind->indicator && *bind->indicator == -1;
        int outputOnly = BlockBindIsWrittenOnly(&cursor->plan, cursor->plan.positions[p]);
        cursor->parameterLengths[p] =
            outputOnly ? 0 : isNull ? SQL_NULL_DATA : BoundedLength(bind->buffer, bind->bufferLength);
        SQLULEN columnSize = bind->bufferLength > 1 ? (SQLULEN)(bind->bufferLength - 1) : 1;
        SQLRETURN rc = SQLBindParameter(statement, (SQLUSMALLINT)(p + 1),
                                        outputOnly ? SQL_PARAM_OUTPUT : SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR,
                                        SQL_VARCHAR, columnSize, 0, bind->buffer, bind->bufferLength,
                                        (SQLLEN *)&cursor->parameterLengths[p]);
        if (!SQL_SUCCEEDED(rc) && outputOnly && DiagnosticStateIs(SQL_HANDLE_STMT, statement, "HY105")) {
            cursor->parameterLengths[p] = isNull ? SQL_NULL_DATA : BoundedLength(bind->buffer, bind->bufferLength);
            rc = SQLBindParameter(statement, (SQLUSMALLINT)(p + 1), SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR,
                                  columnSize, 0, bind->buffer, bind->bufferLength,
                                  (SQLLEN *)&cursor->parameterLengths[p]);
        }
        if (!SQL_SUCCEEDED(rc)) {
            RecordOdbcFailure(&cursor->returnCode, cursor->logon, SQL_HANDLE_STMT, statement, DB_DIALECT_ORACLE);
            return 0;
        }
    }
    SQLRETURN rc = SQLExecute(statement);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        RecordOdbcFailure(&cursor->returnCode, cursor->logon, SQL_HANDLE_STMT, statement, DB_DIALECT_ORACLE);
        SQLFreeStmt(statement, SQL_CLOSE);
        return 0;
    }
    SQLFreeStmt(statement, SQL_CLOSE);
    for (int p = 0; p < cursor->plan.positionCount; p++) {
        DbBind *bind = &cursor->binds[cursor->plan.positions[p]];
        SQLLEN length = (SQLLEN)cursor->parameterLengths[p];
        if (length == SQL_NULL_DATA) {
            if (!StoreInBind(bind, "", SQL_NULL_DATA))
                *nullLost = 1;
        } else {
            SQLLEN n = length == SQL_NO_TOTAL || length > bind->bufferLength - 1 ? bind->bufferLength - 1 : length;
            StoreInBind(bind, bind->buffer, n);
        }
    }
    return 1;
}

}

intptr_t BoundedLength(const char *buffer, int size)
{
    intptr_t n = 0;
    while (n < size && buffer[n])
        n++;
    return n;
}

void FreeStatements(SessionCursor *cursor)
{
    for (void *&statement : cursor->statements)
        if (statement) {
            SQLFreeHandle(SQL_HANDLE_STMT, (SQLHSTMT)statement);
            statement = nullptr;
        }
    memset(cursor->bound, 0, sizeof cursor->bound);
}

void PrepareBlock(SessionCursor *cursor)
{
    SessionLogon *logon = cursor->logon;
    FreeStatements(cursor);
    cursor->returnCode = 0;
    if (logon->dialect == DB_DIALECT_ORACLE) {
        SQLHSTMT handle = SQL_NULL_HSTMT;
        if (!NewStatement(cursor, &handle))
            return;
        cursor->statements[0] = handle;
        if (!SQL_SUCCEEDED(SQLPrepare(handle, (SQLCHAR *)cursor->plan.text, SQL_NTS)))
            RecordOdbcFailure(&cursor->returnCode, logon, SQL_HANDLE_STMT, handle, DB_DIALECT_ORACLE);
        return;
    }
    for (int i = 0; i < cursor->plan.stepCount; i++) {
        if (!cursor->plan.steps[i].isCall)
            continue;
        SQLHSTMT handle = SQL_NULL_HSTMT;
        if (!NewStatement(cursor, &handle))
            return;
        cursor->statements[i] = handle;
        if (!SQL_SUCCEEDED(SQLPrepare(handle, (SQLCHAR *)cursor->plan.steps[i].sql, SQL_NTS))) {
            RecordOdbcFailure(&cursor->returnCode, logon, SQL_HANDLE_STMT, handle, DB_DIALECT_ADAPTED);
            return;
        }
    }
}

void RunBlock(SessionCursor *cursor)
{
    cursor->returnCode = 0;
    int nullLost = 0;
    int ok = cursor->logon->dialect == DB_DIALECT_ORACLE ? ExecuteWhole(cursor, &nullLost)
                                                         : ExecutePlan(cursor, &nullLost);
    if (ok && nullLost)
        RecordFailure(&cursor->returnCode, cursor->logon, DB_NULL_FETCHED,
                      "ORA-01405: fetched column value is NULL (a bind without an indicator received NULL).");
}
