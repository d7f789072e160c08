// The About dialog with the machine's memory figures, and the About command that runs it.
#include "dialogs.h"

#include <cstdio>

#include "program_state.h"
#include "resource.h"

namespace {

// "available/total" in KiB, remainder dropped, at full width: the 64-bit build's virtual total is
// 128 TiB and physical memory above 4 GB is counted whole in both builds.
void SetMemoryLabel(HWND dialog, int labelId, unsigned long long available, unsigned long long total)
{
    char text[64];
    snprintf(text, sizeof text, "%llu/%llu", available >> 10, total >> 10);
    SetDlgItemTextA(dialog, labelId, text);
}

void SetFigure(MemoryFigures *figures, int index, unsigned long long available, unsigned long long total)
{
    figures->available[index] = available < total ? available : total;
    figures->total[index] = total;
}

typedef BOOL(WINAPI *MemoryStatusExFunction)(LPMEMORYSTATUSEX);

void OnAboutInit(HWND dialog)
{
    CenterDialog(dialog);
    SetDlgItemTextA(dialog, IDC_VERSION, "32-bit Version");
    MemoryFigures figures = {};
    ReadMemoryFigures(&figures);
    SetMemoryLabel(dialog, IDC_PHYSICAL, figures.available[0], figures.total[0]);
    SetMemoryLabel(dialog, IDC_PAGED, figures.available[1], figures.total[1]);
    SetMemoryLabel(dialog, IDC_VIRTUAL, figures.available[2], figures.total[2]);
}

}

void MemoryFiguresFromStatus(const MEMORYSTATUS *status, MemoryFigures *figures)
{
    SetFigure(figures, 0, status->dwAvailPhys, status->dwTotalPhys);
    SetFigure(figures, 1, status->dwAvailPageFile, status->dwTotalPageFile);
    SetFigure(figures, 2, status->dwAvailVirtual, status->dwTotalVirtual);
}

int ReadMemoryFigures(MemoryFigures *figures)
{
    // Looked up rather than imported, so that a kernel32 without it still starts the program.
    FARPROC found = GetProcAddress(GetModuleHandleA("kernel32.dll"), "GlobalMemoryStatusEx");
    MemoryStatusExFunction statusEx = reinterpret_cast<MemoryStatusExFunction>(reinterpret_cast<void (*)(void)>(found));
    MEMORYSTATUSEX statusWide = {};
    statusWide.dwLength = sizeof statusWide;
    if (statusEx != nullptr && statusEx(&statusWide)) {
        SetFigure(figures, 0, statusWide.ullAvailPhys, statusWide.ullTotalPhys);
        SetFigure(figures, 1, statusWide.ullAvailPageFile, statusWide.ullTotalPageFile);
        SetFigure(figures, 2, statusWide.ullAvailVirtual, statusWide.ullTotalVirtual);
        return 1;
    }
    MEMORYSTATUS status = {};
    status.dwLength = sizeof status;
    GlobalMemoryStatus(&status);
    MemoryFiguresFromStatus(&status, figures);
    return status.dwTotalPhys != 0;
}

INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        OnAboutInit(dialog);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        return 1;
    case WM_CLOSE:
        EndDialog(dialog, 0);
        return 1;
    }
    return 0;
}

LRESULT AboutCommand(void)
{
    DialogBoxParamA(programState.instance, MAKEINTRESOURCEA(IDD_ABOUT), programState.mainWindow, AboutDlgProc, 0);
    return 0;
}
