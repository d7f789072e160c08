// The trace poller: the trace cursor and its block, starting and stopping the poll timer, one
// poll step per tick, the Spying command, and the box that shows a database error.
// Called by the main window (timer ticks, the Spying command, destruction) and by the logon.
#include "trace_poller.h"

#include "logon.h"
#include "main_window.h"
#include "program_state.h"
#include "resource.h"
#include "spool_file.h"

const char TRACE_BLOCK[] = "DECLARE rc VARCHAR2(2000); BEGIN rc:=vantrel.get(:p_nam); :retval:=rc; END;";

namespace {

const int PARSE_DEFERRED = 1;
const unsigned long PARSE_VERSION_7 = 2;
const int EXTERNAL_TERMINATED_STRING = 5;
const size_t ERROR_TEXT_SIZE = 1024;

void RepaintMainWindow(BOOL erase)
{
    RepaintWindow(programState.mainWindow, erase);
}

int BindText(const char *placeholder, char *buffer, short *indicator)
{
    return DbBindByName(&programState.cursorArea, placeholder, -1, buffer, (int)MESSAGE_BUFFER_SIZE,
                        EXTERNAL_TERMINATED_STRING, -1, indicator, nullptr, -1, -1);
}

// After a burst, ticks come at the shortest period until this long has passed without one: a
// sender held up by a full pipe takes a few tens of milliseconds to fill it again.
const DWORD FAST_POLL_LINGER_MS = 100;

// How often a poll's request out is looked at for its deadline.
const UINT DEADLINE_CHECK_MS = 250;

// The list follows new lines only while the user is at its end: once a click, a key or a
// selection has put the caret elsewhere, moving it to each new line would carry a keyboard
// selection over every line that arrived and make Display show the newest line instead of the
// chosen one. Putting the caret back on the last line (End, Ctrl+End, a click) follows again.
// Asked before a batch adds its lines; an empty list is followed from its first line.
int CaretIsOnLastLine(void)
{
    HWND list = programState.listBox;
    int count = (int)SendMessageA(list, LB_GETCOUNT, 0, 0);
    return count <= 0 || (int)SendMessageA(list, LB_GETCARETINDEX, 0, 0) == count - 1;
}

// Drops line 0 of a full list. The selection marks travel with their lines, but the caret, the
// anchor of a Shift selection and the top line are positions: each is set one back so that it
// stays on the text it was on (set, not shifted, whatever the list box did to them itself).
void DropOldestLine(void)
{
    HWND list = programState.listBox;
    int caret = (int)SendMessageA(list, LB_GETCARETINDEX, 0, 0);
    int anchor = (int)SendMessageA(list, LB_GETANCHORINDEX, 0, 0);
    int top = (int)SendMessageA(list, LB_GETTOPINDEX, 0, 0);
    SendMessageA(list, LB_DELETESTRING, 0, 0);
    programState.droppedLineCount++;
    if (caret > 0)
        SendMessageA(list, LB_SETCARETINDEX, (WPARAM)(caret - 1), MAKELPARAM(TRUE, 0));
    if (anchor > 0)
        SendMessageA(list, LB_SETANCHORINDEX, (WPARAM)(anchor - 1), 0);
    if (top > 0)
        SendMessageA(list, LB_SETTOPINDEX, (WPARAM)(top - 1), 0);
}

// Appends one line to the trace list; a list that refuses it loses its oldest line and gets
// one more try (*droppedOldest is then set). Returns 1 when the line is in the list.
int AppendTraceLine(const char *text, int *droppedOldest)
{
    HWND list = programState.listBox;
    int index = (int)SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)text);
    if (index == LB_ERRSPACE || index == LB_ERR) {
        DropOldestLine();
        *droppedOldest = 1;
        index = (int)SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)text);
    }
    return index != LB_ERRSPACE && index != LB_ERR ? 1 : 0;
}

// Turns the list's drawing back on after a batch and marks what changed for the one paint that
// follows: from the first line added to the bottom, or everything when the shown lines moved
// (dropping old lines moves every line up; following scrolls the new ones in).
void RedrawAfterBatch(int firstNew, int linesMoved)
{
    HWND list = programState.listBox;
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    RECT client, line;
    GetClientRect(list, &client);
    if (linesMoved || SendMessageA(list, LB_GETITEMRECT, (WPARAM)firstNew, (LPARAM)&line) == LB_ERR) {
        InvalidateRect(list, nullptr, TRUE);
    } else if (line.top < client.bottom) {
        line.left = client.left;
        line.right = client.right;
        line.bottom = client.bottom;
        InvalidateRect(list, &line, TRUE);
    }
}

// Appends the message and its line ending to the active spool file. On failure the file is
// closed at once, so no later line of the batch or later tick writes to it, and 0 is returned:
// the caller warns once the batch is over.
int SpoolTraceLine(const char *text)
{
    HFILE file = programState.activeSpoolFile;
    if (file == HFILE_ERROR)
        return 1;
    if (WriteSpoolLine(file, text))
        return 1;
    CloseSpoolFile(&programState.activeSpoolFile);
    return 0;
}

// Moves the caret to the newest line; the list scrolls just until it is fully visible (scroll
// flag 0). Called once per tick that added lines, when the user was at the last line.
void ShowNewestLine(void)
{
    HWND list = programState.listBox;
    int count = (int)SendMessageA(list, LB_GETCOUNT, 0, 0);
    if (count > 0)
        SendMessageA(list, LB_SETCARETINDEX, (WPARAM)(count - 1), MAKELPARAM(FALSE, 0));
}

// Sets the poll timer's period when it differs from the one it runs at. Setting a timer again
// on the same window and identifier replaces it.
void SetPollPeriod(UINT period)
{
    ProgramState &state = programState;
    if (state.timerId == 0 || state.pollPeriod == period)
        return;
    if (SetTimer(state.mainWindow, TRACE_TIMER_ID, period, nullptr) != 0)
        state.pollPeriod = period;
}

void StopPollTimer(void)
{
    if (programState.timerId != 0) {
        KillTimer(programState.mainWindow, programState.timerId);
        KillTimer(programState.mainWindow, POLL_DEADLINE_TIMER_ID);
    }
    programState.timerId = 0;
}

// Called on the logon's thread when a poll's answer is there: a posted message is all it does.
void PostBatchNotice(void *window)
{
    PostMessageA((HWND)window, WM_TRACE_BATCH, 0, 0);
}

// A lost connection takes the logon with it: nothing more can run on it, so it is closed and the
// program says "Not connected", and Spy offers to connect instead of failing again.
void DropLostLogon(int errorNumber)
{
    if (!DbIsConnectionLost(errorNumber))
        return;
    CloseTraceCursor();
    DbLogOff(&programState.logonArea);
    programState.connected = 0;
}

// Closes the trace cursor. A close given up at the deadline has ended the logon: the program
// says "Not connected" before the box tells why, as for any lost logon, so that neither the strip
// nor Spy ever treats the dead logon as a live one.
void CloseTraceCursorOrDropLogon(void)
{
    if (CloseTraceCursor())
        return;
    int errorNumber = programState.cursorArea.returnCode;
    DropLostLogon(errorNumber);
    RepaintMainWindow(FALSE);
    ShowDatabaseError(programState.mainWindow, errorNumber);
}

}

int OpenTraceCursor(void)
{
    ProgramState &state = programState;
    if (DbOpenCursor(&state.cursorArea, &state.logonArea, nullptr, -1, 0, nullptr, -2) == 0 &&
        DbParse(&state.cursorArea, TRACE_BLOCK, -1, PARSE_DEFERRED, PARSE_VERSION_7) == 0 &&
        BindText(":p_nam", state.pipeName, &state.pipeIndicator) == 0 &&
        BindText(":retval", state.messageText, &state.messageIndicator) == 0)
        return 1;

    int errorNumber = state.cursorArea.returnCode;
    ShowDatabaseError(state.mainWindow, errorNumber);
    // Nothing will run on a half-opened cursor: release it now rather than at the next start.
    CloseTraceCursorOrDropLogon();
    state.spying = SetSpying(0);
    DropLostLogon(errorNumber);
    RepaintMainWindow(FALSE);
    return 0;
}

int CloseTraceCursor(void)
{
    return DbCloseCursor(&programState.cursorArea) == 0 ? 1 : 0;
}

int SetSpying(int on)
{
    ProgramState &state = programState;
    // A poll still out is answered first, so that its lines are shown and spooled before the
    // cursor closes; an error in it stops spying by itself.
    if (state.spying == 1)
        SettlePoll();
    if (state.spying == 1) {
        SetWindowTextA(state.mainWindow, MAIN_WINDOW_TITLE);
        StopPollTimer();
        CloseTraceCursorOrDropLogon();
    }
    if (on != 0 && OpenTraceCursor() == 1) {
        state.timerId = SetTimer(state.mainWindow, TRACE_TIMER_ID, state.timerInterval, nullptr);
        state.pollPeriod = state.timerInterval;
        if (state.timerId != 0 && SetTimer(state.mainWindow, POLL_DEADLINE_TIMER_ID, DEADLINE_CHECK_MS, nullptr) == 0) {
            KillTimer(state.mainWindow, state.timerId);
            state.timerId = 0;
        }
        if (state.timerId != 0) {
            SetWindowTextA(state.mainWindow, SPYING_WINDOW_TITLE);
            state.indicatorState = INDICATOR_WAITING;
            return 1;
        }
        // No poll will ever run on this cursor.
        CloseTraceCursorOrDropLogon();
        MessageBoxA(state.mainWindow, "Unable to set periodic timer event", "Error", MB_OK | MB_ICONWARNING);
    }
    state.indicatorState = INDICATOR_OFF;
    return 0;
}

namespace {

// A failed poll: the error box, then spying is off. Lines received earlier in the batch are
// already in the list and the spool file.
int StopOnDatabaseError(void)
{
    ProgramState &state = programState;
    int errorNumber = state.cursorArea.returnCode;
    // Stop the ticks before the box: while nobody answers, each tick would fail again and open
    // one more box inside the last.
    StopPollTimer();
    // A request given up has ended the logon already: the strip says so behind the box, as for
    // a close given up. (Any other lost connection is let go after the box, which reads its text
    // from the logon.)
    if (errorNumber == DB_ERROR_NO_ANSWER) {
        DropLostLogon(errorNumber);
        RepaintMainWindow(FALSE);
    }
    ShowDatabaseError(state.mainWindow, errorNumber);
    state.spying = SetSpying(0);
    DropLostLogon(errorNumber);
    RepaintMainWindow(FALSE);
    return 0;
}

// Shows the lines of a poll's answer: appends them to the list and the spool file in the order
// received, moves the caret by the follow rule and repaints once; then a failure's box.
// continuation: the answer is the rest of a batch, not a tick's. quiet: the window is going, no box.
int ShowBatch(const DbRuns &runs, int continuation, int quiet)
{
    ProgramState &state = programState;
    HWND list = state.listBox;
    int added = 0;
    int firstNew = 0;
    int droppedOldest = 0;
    int following = 0;
    int spoolFailed = 0;

    if (runs.count > 0) {
        // A shown list would redraw (its scroll bar above all) for every line: hold its drawing
        // back for the batch and draw it once afterwards.
        SendMessageA(list, WM_SETREDRAW, FALSE, 0);
        firstNew = (int)SendMessageA(list, LB_GETCOUNT, 0, 0);
        following = CaretIsOnLastLine();
        int top = (int)SendMessageA(list, LB_GETTOPINDEX, 0, 0);
        const char *text = runs.text;
        for (int i = 0; i < runs.count; i++, text += lstrlenA(text) + 1) {
            added |= AppendTraceLine(text, &droppedOldest);
            // Spooled even when the list refused the line: the file is the complete record.
            if (!SpoolTraceLine(text))
                spoolFailed = 1;
        }
        // The caret moves while the drawing is still held back, so that the list draws its
        // scroll bar once, as the drawing comes back on (milliseconds a time under Wine's theme),
        // and the page it ends on once; moved afterwards, it would draw both again.
        if (added && following)
            ShowNewestLine();
        int scrolled = (int)SendMessageA(list, LB_GETTOPINDEX, 0, 0) != top;
        RedrawAfterBatch(firstNew, droppedOldest || scrolled);
        state.indicatorState = INDICATOR_RECEIVED;
        // Painted whether followed or not, with the list's new lines: the status strip shows the
        // list growing.
        RepaintStatusStrip(state.mainWindow);
    } else if (!runs.failed && !continuation && state.indicatorState == INDICATOR_RECEIVED) {
        // Only a tick that finds the pipe empty turns green to yellow: the rest of a batch that
        // came up empty leaves the green of its lines until then.
        state.indicatorState = INDICATOR_WAITING;
        RepaintStatusStrip(state.mainWindow);
    }
    if (spoolFailed && !quiet)
        MessageBoxA(state.mainWindow, "Error writing to spool file", "Error", MB_OK | MB_ICONWARNING);
    if (runs.failed)
        return StopOnDatabaseError();

    // The next tick comes at the shortest period for a while after a burst, whose sender may be
    // filling the pipe again (a whole period for each pipe-full would hold it up). Otherwise, the
    // user's period.
    if (runs.bytes >= DB_RUNS_BURST_BYTES)
        state.lastBurstAt = GetTickCount();
    int fast = (runs.count > 0 && !runs.drained) || GetTickCount() - state.lastBurstAt < FAST_POLL_LINGER_MS;
    SetPollPeriod(fast ? USER_TIMER_MINIMUM : state.timerInterval);
    return 1;
}

}

int PollTrace(void)
{
    ProgramState &state = programState;
    // One request at a time: a tick while one is out, or while the window's thread waits on
    // another call, does nothing.
    if (state.databaseWait > 0 || DbRunsAreOut(&state.logonArea))
        return 1;
    if (DbRequestRuns(&state.cursorArea, ":retval", PostBatchNotice, state.mainWindow) == 0) {
        state.pollContinues = 0;
        return 1;
    }
    return StopOnDatabaseError();
}

int TakeTraceBatch(void)
{
    ProgramState &state = programState;
    DbRuns runs;
    int continuation = state.pollContinues;
    // While messages keep coming, draining goes on: a batch that ended on a limit has the
    // logon's thread fill the next one while this one is shown. Not while a command waits for
    // this answer or held commands are to run first.
    int goOn = state.spying == 1 && state.databaseWait == 0 && state.heldCount == 0;
    // A notice can come late, for an answer a command already took in.
    if (!DbTakeRuns(&state.cursorArea, &runs, goOn))
        return state.spying;
    state.pollContinues = DbRunsAreOut(&state.logonArea);
    return ShowBatch(runs, continuation, 0);
}

int SettlePoll(void)
{
    ProgramState &state = programState;
    if (!DbRunsAreOut(&state.logonArea))
        return state.spying;
    DbRuns runs;
    if (!DbAwaitRuns(&state.cursorArea))
        return StopOnDatabaseError();
    // The notice may have been taken in while the wait ran the window's messages.
    if (!DbTakeRuns(&state.cursorArea, &runs, 0))
        return state.spying;
    return ShowBatch(runs, state.pollContinues, 0);
}

void KeepFinishedPoll(void)
{
    ProgramState &state = programState;
    // A batch ends within its time limit and one more execute: one that is on its way is
    // waited for that long (taking no message, the window is going), one on a silent server is
    // left to the log off.
    const DWORD WAIT_MS = 4 * DB_RUNS_MAX_MILLISECONDS;
    DWORD start = GetTickCount();
    DbRuns runs;
    while (DbRunsAreOut(&state.logonArea)) {
        if (DbTakeRuns(&state.cursorArea, &runs, 0)) {
            // Its lines are kept; a failure after them goes with the logon, untold.
            runs.failed = 0;
            ShowBatch(runs, state.pollContinues, 1);
            return;
        }
        if (GetTickCount() - start >= WAIT_MS)
            return;
        Sleep(1);
    }
}

void CheckPollDeadline(void)
{
    ProgramState &state = programState;
    if (DbRunsWaitedMilliseconds(&state.logonArea) >= DB_CALL_DEADLINE_SECONDS * 1000u &&
        DbGiveUpRuns(&state.cursorArea))
        StopOnDatabaseError();
}

int ShowDatabaseError(HWND owner, int errorNumber)
{
    // The program is closing on the user's word: what failed on the way out is not told.
    if (programState.exitAsked)
        return 1;
    char text[ERROR_TEXT_SIZE] = "";
    // The logon area answers for its cursors' errors too.
    DbErrorMessage(&programState.logonArea, errorNumber, text, (int)sizeof text);
    MessageBoxA(owner, text, "Oracle Error", MB_OK | MB_ICONWARNING);
    return 1;
}

LRESULT SpyingCommand(void)
{
    ProgramState &state = programState;
    if (state.connected == 1) {
        state.spying = SetSpying(state.spying == 0 ? 1 : 0);
    } else if (MessageBoxA(state.mainWindow,
                           "You need to connect to a database before you can see trace messages.\n"
                           "Do you want to connect now?",
                           "Confirm", MB_YESNO | MB_ICONQUESTION) == IDYES) {
        // Spying is asked for again only after a connect that did not fail or get cancelled.
        if (SendMessageA(state.mainWindow, WM_COMMAND, MAKEWPARAM(IDM_CONNECT, 0), 0) != CONNECT_NOT_MADE)
            PostMessageA(state.mainWindow, WM_COMMAND, MAKEWPARAM(IDM_SPYING, 0), 0);
    }
    RepaintMainWindow(TRUE);
    return 0;
}
