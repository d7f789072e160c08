// The Connect command: logs on with the command-line connect string or the Connect dialog's,
// replacing any earlier logon. Routed from the menu, posted once at start, sent by Spying.
#include "logon.h"

#include "connect_text.h"
#include "dialogs.h"
#include "main_window.h"
#include "program_state.h"
#include "trace_poller.h"

namespace {

// Ends the wait shown while logging on; done before any box so the user can answer it.
void EndWait(void)
{
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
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
        int failed = DbLogOn(&programState.logonArea, programState.hostArea, programState.connectString, -1,
                             nullptr, -1, 0);
        if (!failed)
            DeriveDisplayName(programState.connectString, programState.displayName, sizeof programState.displayName);
        // The password is not needed past the attempt: gone before any box or sound.
        SecureZeroMemory(programState.connectString, sizeof programState.connectString);
        if (failed) {
            // The old logon is already closed: nothing painted behind the box may claim otherwise.
            programState.connected = 0;
            EndWait();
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
