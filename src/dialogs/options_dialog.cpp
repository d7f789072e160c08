// The Options dialog, which edits the poll period, and the Options command that runs it.
#include "dialogs.h"

#include "program_state.h"
#include "resource.h"
#include "setting_number.h"
#include "trace_poller.h"

namespace {

const char PERIOD_REFUSED[] = "The poll period must be a whole number of milliseconds from 0 to 2147483647.";
const int PERIOD_TEXT_SIZE = 64;

// The address of the period is kept with the dialog from WM_INITDIALOG until it ends.
void OnOptionsInit(HWND dialog, LPARAM periodAddress)
{
    SetWindowLongPtrA(dialog, DWLP_USER, periodAddress);
    CenterDialog(dialog);
    SetDlgItemInt(dialog, IDC_INTERVAL, *(UINT *)periodAddress, FALSE);
}

// The field is read as text: GetDlgItemInt takes "12ab" as 12 and, under Wine, "-1" as 4294967295.
// Anything but a whole number the poll timer can run is refused, and the dialog stays open.
void OnOptionsOk(HWND dialog)
{
    HWND field = GetDlgItem(dialog, IDC_INTERVAL);
    char text[PERIOD_TEXT_SIZE] = "";
    int length = GetWindowTextLengthA(field);
    uint32_t value = 0;
    // Text longer than the buffer would be read cut short; no period is that long anyway.
    int accepted = length < PERIOD_TEXT_SIZE &&
                   ParsePeriodText(text, (size_t)GetWindowTextA(field, text, sizeof text), MAX_TIMER_INTERVAL, &value);
    if (!accepted) {
        MessageBoxA(dialog, PERIOD_REFUSED, "Error", MB_OK | MB_ICONWARNING);
        SetFocus(field);
        SendMessageA(field, EM_SETSEL, 0, -1);
        return;
    }
    UINT *period = (UINT *)GetWindowLongPtrA(dialog, DWLP_USER);
    *period = value;
    EndDialog(dialog, 1);
}

void OnOptionsCommand(HWND dialog, WORD id)
{
    switch (id) {
    case IDOK:
        OnOptionsOk(dialog);
        break;
    case IDCANCEL:
        EndDialog(dialog, 0);
        break;
    }
}

}

INT_PTR CALLBACK OptionsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: OnOptionsInit(dialog, lParam); return 0;
    case WM_COMMAND:    OnOptionsCommand(dialog, LOWORD(wParam)); return 1;
    case WM_CLOSE:      PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0); return 1;
    }
    return 0;
}

// The new period is used when spying next starts, so any OK stops spying and repaints, so that
// the status strip stops saying "Spying on". A dialog that could not be created (-1) changed
// nothing and leaves spying alone.
LRESULT OptionsCommand(void)
{
    INT_PTR result = DialogBoxParamA(programState.instance, MAKEINTRESOURCEA(IDD_OPTIONS), programState.mainWindow,
                                     OptionsDlgProc, (LPARAM)&programState.timerInterval);
    if (result > 0) {
        programState.spying = SetSpying(0);
        InvalidateRect(programState.mainWindow, nullptr, FALSE);
        UpdateWindow(programState.mainWindow);
    }
    return 0;
}
