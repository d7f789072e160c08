// The program's modal dialogs, the box shown while a log on waits, and the helper that centres
// each of them over its owner.
#ifndef VANTREL_DIALOGS_H
#define VANTREL_DIALOGS_H

#include <windows.h>

void CenterDialog(HWND window);

INT_PTR CALLBACK ConnectDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK OptionsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DisplayDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ConnectingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

INT_PTR RunConnectDialog(void);               // 1 on OK, 0 on cancel
INT_PTR RunDisplayDialog(const char *text);
LRESULT OptionsCommand(void);
LRESULT AboutCommand(void);

// The box that says a log on to dataSource ("" for the default one) is under way, owned by the main
// window, which stays enabled (its Exit still works). It is created hidden and shows itself once
// the log on has waited CONNECTING_BOX_DELAY milliseconds: a log on to a server that answers
// took 55 to 177 ms in test_faults, so it shows nothing but the wait cursor instead of a box that
// flashes. Shown, it is the active window: Escape, Enter and Alt+F4 there mean Cancel, which sets
// logonCancelled. Destroyed by its opener; null when it could not be made (the log on goes on).
const UINT CONNECTING_BOX_DELAY = 500;
HWND OpenConnectingBox(const char *dataSource);

// The About box's figures in bytes, available then total for physical memory, the paging file and
// the process's virtual address space; available is never above total.
struct MemoryFigures {
    unsigned long long available[3], total[3];
};
// From GlobalMemoryStatusEx, or from GlobalMemoryStatus where kernel32 lacks it. Returns 1 on
// success, 0 when neither gave figures.
int ReadMemoryFigures(MemoryFigures *figures);
// GlobalMemoryStatus's record as figures. A 32-bit process on a machine with more than 4 GB gets
// its counts cut at 4 GB, available sometimes above total: available is then cut to total.
void MemoryFiguresFromStatus(const MEMORYSTATUS *status, MemoryFigures *figures);

#endif
