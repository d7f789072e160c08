// Looks at processes and threads from tests: the real program started as its own process, its
// windows, and how many threads and handles a process holds (to see that nothing leaks).
#ifndef VANTREL_PROCESS_PROBE_H
#define VANTREL_PROCESS_PROBE_H

#include <windows.h>

#include <string>

// Path of vantrel.exe, built one folder above the test programs.
std::string ProgramPath(void);

// The first visible top-level window of the process with this class, waiting up to the time; or null.
HWND WaitForWindowOf(DWORD process, const char *className, DWORD milliseconds);

// Threads of this process, counted in a Toolhelp snapshot.
int ThreadCountOfThisProcess(void);

// Handles this process holds.
DWORD HandleCountOfThisProcess(void);

#endif
