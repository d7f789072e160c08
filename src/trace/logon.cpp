// The Connect command: logs on with the command-line connect string or the Connect dialog's,
// replacing any earlier logon. Routed from the menu, posted once at start, sent by Spying.
#include "logon.h"

#include "connect_text.h"
#include "dialogs.h"
#include "main_window.h"
#include "program_state.h"
#include "trace_poller.h"

#include <cstring>

namespace {

// Ends the wait shown while logging on; done before any box so the user can answer it.
void EndWait(void)
{
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
}

// The data source the connect string names (after its last "@", as the log on reads it): the
// connecting box says it. Never the password.
void DataSourceOf(const char *connect, char *out, size_t size)
{
    ConnectParts parts = SplitConnectText(connect, strlen(connect));
    size_t n = parts.databaseLength < size - 1 ? parts.databaseLength : size - 1;
    memcpy(out, connect + parts.databaseStart, n);
    out[n] = '\0';
}

// Logs on with connectString while the connecting box offers Cancel. Returns 0 on success; else
// non-zero with *cancelled 1 when the user gave the log on up (then nothing is left of it: a
// logon that answered just as Cancel came is closed again).
int LogOnWithCancel(int *cancelled)
{
    ProgramState &state = programState;
    char source[CONNECT_STRING_SIZE];
    DataSourceOf(state.connectString, source, sizeof source);
    state.logonCancelled = 0;
    state.connectingBox = OpenConnectingBox(source);
    int failed = DbLogOn(&state.logonArea, state.hostArea, state.connectString, -1, nullptr, -1, 0);
    *cancelled = state.logonCancelled;
    // Cleared before anything else waits on the database: the flag gives up the log on's wait only.
    state.logonCancelled = 0;
    if (state.connectingBox != nullptr)
        DestroyWindow(state.connectingBox);
    state.connectingBox = nullptr;
    if (*cancelled && !failed) {
        DbLogOff(&state.logonArea);
        failed = 1;
    }
    return failed;
}

}

LRESULT ConnectCommand(void)
{
    if (programState.connected &&
        MessageBoxA(programState.mainWindow, "You are already connected. Do you want to re-connect?", "Confirm",
                    MB_ICONQUESTION | MB_YESNO) != IDYES)
        return 0;

    // A connect string from the command line is used as if the dialog had been confirmed.
    int proceed = programState.connectString[0] != '\0' || RunConnectDialog() == 1;
    LRESULT result = CONNECT_NOT_MADE;
    if (proceed) {
        // The wait cursor, without capturing the mouse: a captured mouse could not reach the close
        // box or the menu, and Exit must work while the log on waits (the window keeps showing
        // the wait cursor itself while a call is waited on).
        SetCursor(LoadCursorA(nullptr, IDC_WAIT));
        SetWindowTextA(programState.mainWindow, MAIN_WINDOW_TITLE);
        // The old logon ends first, taking the trace cursor with it, without a box whatever its
        // calls answer: the user is told the new log on's outcome (the wait cursor shows until
        // then). connected stays 1 here: that outcome decides it.
        if (programState.connected)
            DbLogOff(&programState.logonArea);
        programState.spying = SetSpying(0);
        int cancelled = 0;
        int failed = LogOnWithCancel(&cancelled);
        if (!failed)
            DeriveDisplayName(programState.connectString, programState.displayName, sizeof programState.displayName);
        // The password is not needed past the attempt: gone before any box or sound.
        SecureZeroMemory(programState.connectString, sizeof programState.connectString);
        if (failed) {
            // The old logon is already closed: nothing painted behind the box may claim otherwise.
            programState.connected = 0;
            EndWait();
            // A log on the user cancelled needs no box: they know, and the strip says "Not connected".
            if (!cancelled)
                ShowDatabaseError(programState.mainWindow, programState.logonArea.returnCode);
        } else {
            programState.connected = 1;
            EndWait();
            MessageBeep(MB_ICONASTERISK);
            result = 0;
        }
    }
    // Also when the dialog was cancelled: the string is for one attempt only.
    SecureZeroMemory(programState.connectString, sizeof programState.connectString);

    RepaintWindow(programState.listBox, TRUE);
    RepaintWindow(programState.mainWindow, TRUE);
    return result;
}
