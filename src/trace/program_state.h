// The one program-wide state record. Every part of the program reads and writes it directly,
// all on the window's thread (the database client's own threads never see it), so nothing here
// is locked.
#ifndef VANTREL_PROGRAM_STATE_H
#define VANTREL_PROGRAM_STATE_H

#include <windows.h>
#include <commdlg.h>

#include "connect_text.h"
#include "db_client.h"

const size_t MESSAGE_BUFFER_SIZE = 2001;   // longest message (2000 characters) and its terminator
const size_t SPOOL_PATH_SIZE = 1024;
const size_t SPOOL_TITLE_SIZE = 256;

const UINT_PTR TRACE_TIMER_ID = 275;
// Set with the poll timer: looks at a poll's request out for its deadline a few times a second.
const UINT_PTR POLL_DEADLINE_TIMER_ID = 276;
const UINT DEFAULT_TIMER_INTERVAL = 500;   // milliseconds
// The longest period SetTimer takes; under Wine a longer one never fires while the strip says
// "Spying". Shorter than 10 ms is raised to 10 ms by the system, so 0 is a valid "as fast as it goes".
const UINT MAX_TIMER_INTERVAL = USER_TIMER_MAXIMUM;

// indicatorState values
const int INDICATOR_OFF = 1;               // red
const int INDICATOR_WAITING = 2;           // yellow
const int INDICATOR_RECEIVED = 3;          // green

// A command that came while the window's thread waited on a database call; it runs after the wait.
struct HeldCommand {
    WPARAM wParam;
    LPARAM lParam;
};
const int HELD_COMMANDS = 32;

struct ProgramState {
    // Handles and windows
    HINSTANCE instance;
    HWND mainWindow;
    HWND listBox;                          // the trace list
    HWND spyButton;
    WNDPROC listBoxProc;                   // list box procedure behind ListSubclassProc
    WNDPROC spyButtonProc;                 // button procedure behind SpyButtonSubclassProc
    HFONT listFont;
    HBRUSH redBrush;
    HBRUSH greenBrush;
    HBRUSH yellowBrush;
    int statusHeight;                      // height kept free below the list for the status strip
    int buttonSize;                        // side of the Spy button and the indicator
    HACCEL shortcuts;                      // the shortcut table, also used while a call is waited on

    // Logon and polling
    int connected;
    int spying;                            // always assigned from SetSpying
    int indicatorState;                    // INDICATOR_OFF, _WAITING or _RECEIVED
    UINT timerInterval;                    // poll period in milliseconds
    UINT_PTR timerId;                      // meaningful only while spying
    UINT pollPeriod;                       // period the poll timer runs at now: timerInterval, or
                                           // USER_TIMER_MINIMUM while a burst drains
    DWORD lastBurstAt;                     // GetTickCount of the last tick that received a burst
    int pollContinues;                     // the poll's request out asks for the rest of a batch, not a tick's
    int databaseWait;                      // > 0 while the window's thread waits on a database call
    int exitAsked;                         // Exit came during such a wait: it is given up, no more boxes
    int logonCancelled;                    // Cancel on the connecting box: the log on's wait is given up
    HWND connectingBox;                    // the box shown while a log on waits; null otherwise
    HeldCommand heldCommands[HELD_COMMANDS]; // commands that came during the wait, in order
    int heldCount;
    char pipeName[MESSAGE_BUFFER_SIZE];    // bound as :p_nam
    short pipeIndicator;                   // stays 0: the pipe name is never sent as NULL
    char messageText[MESSAGE_BUFFER_SIZE]; // receives :retval
    short messageIndicator;                // -1 when :retval was NULL
    char connectString[CONNECT_STRING_SIZE]; // user[/password][@database] for the next logon only
    char displayName[DISPLAY_NAME_SIZE];   // last good connect string without its password
    LogonArea logonArea;
    unsigned char hostArea[HOST_AREA_SIZE];
    CursorArea cursorArea;                 // the trace cursor
    unsigned droppedLineCount;             // oldest lines dropped from a full list so far (wraps)

    // Spooling
    HFILE activeSpoolFile;                 // HFILE_ERROR when none
    HFILE pausedSpoolFile;                 // HFILE_ERROR when none
    char spoolPath[SPOOL_PATH_SIZE];       // also the Spool To dialog's file buffer
    char spoolFileTitle[SPOOL_TITLE_SIZE];
    OPENFILENAMEA saveFileDialog;
};

extern ProgramState programState;

// Puts every field back to its value at program start (tests reuse one process for many runs).
// Returns 0, with connectString left empty, when the command line is longer than connectString
// holds; 1 otherwise.
int ResetProgramState(HINSTANCE instance, const char *commandLine);

#endif
