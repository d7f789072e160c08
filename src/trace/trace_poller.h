// The trace poller: opening the trace cursor, starting and stopping the poll, one poll step,
// the Spying command and the one way database errors reach the user.
#ifndef VANTREL_TRACE_POLLER_H
#define VANTREL_TRACE_POLLER_H

#include <windows.h>

// The anonymous block run on every tick.
extern const char TRACE_BLOCK[];

int OpenTraceCursor(void);
int CloseTraceCursor(void);         // 0 when given up at the deadline: the logon has ended too
int SetSpying(int on);              // returns the new value for programState.spying
// Messages the main window takes from the poller: the logon's thread posts this once a poll's
// answer is there.
const UINT WM_TRACE_BATCH = WM_APP + 1;

// One poll step: asks the logon's thread for the waiting messages and returns at once, before
// they arrive. 1 while polling may go on, 0 once it has stopped.
int PollTrace(void);
// WM_TRACE_BATCH: shows the lines of the poll's answer; 1 while polling may go on, 0 once stopped.
int TakeTraceBatch(void);
// Takes in the answer of a poll that is out, waiting for it up to its deadline while the window
// takes its messages; done before anything else may use the logon. Returns as TakeTraceBatch.
int SettlePoll(void);
// At exit, before the log off: takes in the answer of a poll that is out if it comes within a
// batch's time (its lines were taken off the pipe), shows and spools them, and tells nothing.
void KeepFinishedPoll(void);
// POLL_DEADLINE_TIMER_ID: gives a poll up once its call is past the deadline.
void CheckPollDeadline(void);
int ShowDatabaseError(HWND owner, int errorNumber);
LRESULT SpyingCommand(void);

#endif
