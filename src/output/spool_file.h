// The Spool To and Spooling commands: choosing, creating, pausing and resuming the spool file.
#ifndef VANTREL_SPOOL_FILE_H
#define VANTREL_SPOOL_FILE_H

#include <windows.h>

LRESULT SpoolToCommand(void);
// Closes a spool file handle if it is open and marks it none.
void CloseSpoolFile(HFILE *file);
// Appends the line and CR LF to the spool file. Returns 1 when every byte went out; otherwise
// (a full disk takes part of the line) the file is cut back to where the line began, so that it
// still ends on a whole line, and 0 is returned. The file stays open: the caller closes it.
int WriteSpoolLine(HFILE file, const char *text);
// 1 while a spool file is open, active or paused.
int IsSpooling(void);
LRESULT SpoolingCommand(void);

#endif
