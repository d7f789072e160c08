// Stand-in main window for tests of single parts.
#include "test_window.h"

#include <gtest/gtest.h>

#include "db_client.h"
#include "main_window.h"
#include "program_state.h"
#include "spool_file.h"
#include "test_env.h"
#include "trace_poller.h"

namespace {

LRESULT CALLBACK TestOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TRACE_BATCH || (message == WM_TIMER && wParam == POLL_DEADLINE_TIMER_ID))
        return MainWndProc(window, message, wParam, lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

const char TEST_OWNER_CLASS[] = "VantrelTestOwner";

}

void CreateTestWindows(bool visible)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = TestOwnerProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = TEST_OWNER_CLASS;
    windowClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    RegisterClassA(&windowClass);   // fails harmlessly when already registered

    ResetProgramState(instance, "");
    programState.mainWindow = CreateWindowExA(0, TEST_OWNER_CLASS, "Vantrel", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                              100, 100, 640, 480, nullptr, nullptr, instance, nullptr);
    programState.listBox = CreateWindowExA(0, "LISTBOX", "",
                                           WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT |
                                               LBS_EXTENDEDSEL | LBS_DISABLENOSCROLL,
                                           2, 2, 636, 400, programState.mainWindow, nullptr, instance, nullptr);
    if (visible)
        ShowWindow(programState.mainWindow, SW_SHOW);
}

void DestroyTestWindows(void)
{
    if (programState.timerId != 0 && programState.mainWindow != nullptr)
        KillTimer(programState.mainWindow, programState.timerId);
    if (programState.connected) {
        DbCloseCursor(&programState.cursorArea);
        DbLogOff(&programState.logonArea);
    }
    CloseSpoolFile(&programState.activeSpoolFile);
    CloseSpoolFile(&programState.pausedSpoolFile);
    if (programState.mainWindow != nullptr)
        DestroyWindow(programState.mainWindow);
    ResetProgramState(GetModuleHandleA(nullptr), "");
}

void LogOnTestWindows(const std::string &pipe)
{
    std::string connect = TestConnectString();
    ASSERT_EQ(DbLogOn(&programState.logonArea, programState.hostArea, connect.c_str(), -1, nullptr, -1, 0), 0)
        << "log on failed with " << programState.logonArea.returnCode;
    programState.connected = 1;
    lstrcpynA(programState.pipeName, pipe.c_str(), sizeof programState.pipeName);
}

namespace {

// Waits (running no other message) for the notice of the poll's answer and takes it in.
int TakeNoticedBatch(void)
{
    MSG notice;
    DWORD start = GetTickCount();
    while (!PeekMessageA(&notice, programState.mainWindow, WM_TRACE_BATCH, WM_TRACE_BATCH, PM_REMOVE)) {
        if (GetTickCount() - start > 15000)
            return -1;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_POSTMESSAGE);
    }
    return TakeTraceBatch();
}

}

int PollAndTakeBatch(void)
{
    // A batch that ended on a limit asked for the rest at once: that request, made before the
    // caller's messages may have been sent, is taken in first.
    while (DbRunsAreOut(&programState.logonArea)) {
        int taken = TakeNoticedBatch();
        if (taken != 1)
            return taken;
    }
    if (PollTrace() == 0)
        return 0;
    int taken = TakeNoticedBatch();
    // And the rest of its batch, if it ended on a limit: when this returns, nothing is out.
    while (taken == 1 && DbRunsAreOut(&programState.logonArea))
        taken = TakeNoticedBatch();
    return taken;
}
