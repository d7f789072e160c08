// Runs the whole program's main window inside a test process: the real class, window procedure,
// Connect command at start and message dispatch with the program's shortcuts.
#ifndef VANTREL_PROGRAM_WINDOW_H
#define VANTREL_PROGRAM_WINDOW_H

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "message_pump.h"   // the pumps that run the program while a test waits

// WinMain's steps up to its loop: the program state with this command line, the class, the main
// window shown and painted. The Connect command its creation posts is still in the queue.
// Returns the main window, or null.
HWND CreateProgramWindow(const std::string &commandLine, int showCommand = SW_SHOWNORMAL);

// Starts the program as WinMain does with this command line, shows the window and runs the loop
// until the start-up Connect command has run (a dialog or box it opens must be answered by the
// caller's BoxAnswerer). Returns the main window, or null.
HWND StartProgramWindow(const std::string &commandLine, int showCommand = SW_SHOWNORMAL);

// Starts the program logged on from its command line with the test database's connect string, and
// points it at a pipe no other test uses (UniquePipeName(prefix)). Returns that pipe, or "" when the
// window did not open or the logon did not succeed.
std::string StartProgramOnOwnPipe(const char *prefix, int showCommand = SW_SHOWNORMAL);

// Destroys the main window if it is still there, empties the queue, unregisters the class and
// resets the program state.
void EndProgramWindow(void);

// Sends a command to the main window as the menu does; returns the command's result.
LRESULT SendProgramCommand(WORD command);

// The lines of the trace list and their count (in-process, so ANSI text is exact).
std::vector<std::string> TraceListLines(void);
int TraceListCount(void);

std::string WindowTitle(HWND window);

// The text of a dialog's control (up to 8191 characters).
std::string ControlText(HWND dialog, int id);

// Paints the window's client black, then has it paint itself at once: afterwards only what its
// paint handler draws shows.
void RepaintOverBlack(HWND window);

#endif
