// The one message pump of the tests and benchmarks: runs the thread's messages as the program's
// own loop does (shortcuts translated for the focused window, then dispatched), so that timers,
// posted commands and key presses arrive while a test waits.
#ifndef VANTREL_MESSAGE_PUMP_H
#define VANTREL_MESSAGE_PUMP_H

#include <windows.h>

#include <functional>

// The exit code of the last WM_QUIT the pump took; WM_QUIT is noted here, never acted on, so a
// test goes on after the main window is destroyed (a test may reset it to (WPARAM)-1 to wait for one).
extern WPARAM programQuitCode;

// Runs the thread's messages until the condition holds or the time is up; returns the condition.
// With 0 milliseconds it runs what is waiting and returns.
bool PumpUntil(const std::function<bool()> &condition, DWORD milliseconds);

// Runs the thread's messages for about the given time.
void PumpMessages(DWORD milliseconds);

// Throws away every message waiting in the thread's queue.
void DrainMessages(void);

#endif
