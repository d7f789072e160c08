// The box that says a log on is under way, and to which data source, with a Cancel that gives
// the log on up. Opened and closed by the Connect command around its wait; the wait's hook
// (OnDatabaseWait) hands it its keys.
#include "dialogs.h"

#include "program_state.h"
#include "resource.h"

#include <cstdio>

namespace {

const UINT_PTR SHOW_TIMER_ID = 1;

INT_PTR OnConnectingInit(HWND dialog, const char *dataSource)
{
    CenterDialog(dialog);
    char text[CONNECT_STRING_SIZE + 32];
    if (dataSource[0] != '\0')
        snprintf(text, sizeof text, "Connecting to %s...", dataSource);
    else
        snprintf(text, sizeof text, "Connecting to the default data source...");
    SetDlgItemTextA(dialog, IDC_CONNECTING, text);
    SetTimer(dialog, SHOW_TIMER_ID, CONNECTING_BOX_DELAY, nullptr);
    // No focus yet: setting it would activate a box that is not shown. Showing it activates it,
    // and the dialog manager then gives the focus to Cancel.
    return FALSE;
}

void ShowConnectingBox(HWND dialog)
{
    KillTimer(dialog, SHOW_TIMER_ID);
    ShowWindow(dialog, SW_SHOW);
}

}

INT_PTR CALLBACK ConnectingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnConnectingInit(dialog, (const char *)lParam);
    case WM_TIMER:
        if (wParam == SHOW_TIMER_ID)
            ShowConnectingBox(dialog);
        return TRUE;
    case WM_COMMAND:
        // Cancel, Enter, Escape and the box's close all come as IDCANCEL: the wait sees the
        // flag at its next message and gives the log on up.
        if (LOWORD(wParam) == IDCANCEL)
            programState.logonCancelled = 1;
        return TRUE;
    }
    return FALSE;
}

HWND OpenConnectingBox(const char *dataSource)
{
    return CreateDialogParamA(programState.instance, MAKEINTRESOURCEA(IDD_CONNECTING), programState.mainWindow,
                              ConnectingDlgProc, (LPARAM)dataSource);
}
