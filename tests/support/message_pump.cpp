// The message pump shared by tests and benchmarks.
#include "message_pump.h"

#include "main_window.h"
#include "resource.h"

WPARAM programQuitCode = (WPARAM)-1;

bool PumpUntil(const std::function<bool()> &condition, DWORD milliseconds)
{
    HACCEL shortcuts = LoadAcceleratorsA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_ACCEL));
    DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                programQuitCode = message.wParam;
                continue;
            }
            DispatchProgramMessage(shortcuts, &message);
        }
        if (condition())
            return true;
        if (GetTickCount() - start >= milliseconds)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

void PumpMessages(DWORD milliseconds)
{
    PumpUntil([] { return false; }, milliseconds);
}

void DrainMessages(void)
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
}
