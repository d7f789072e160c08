// Definition of the program-wide state record and its start values.
#include "program_state.h"

#include <cstring>

#include "connect_text.h"

ProgramState programState;

int ResetProgramState(HINSTANCE instance, const char *commandLine)
{
    ZeroMemory(&programState, sizeof programState);
    programState.instance = instance;
    programState.statusHeight = 24;
    programState.buttonSize = 22;
    programState.indicatorState = INDICATOR_OFF;
    programState.timerInterval = DEFAULT_TIMER_INTERVAL;
    programState.pollPeriod = DEFAULT_TIMER_INTERVAL;
    lstrcpynA(programState.pipeName, "VANTREL", sizeof programState.pipeName);
    programState.activeSpoolFile = HFILE_ERROR;
    programState.pausedSpoolFile = HFILE_ERROR;
    if (commandLine == nullptr)
        return 1;
    // Without its surrounding quotes. A command line that does not fit is not kept at all: cut
    // inside the data source name it would log on somewhere else, cut inside the password it
    // would fail for no visible reason.
    if (ConnectStringFromCommandLine(commandLine, programState.connectString, sizeof programState.connectString))
        return 1;
    SecureZeroMemory(programState.connectString, sizeof programState.connectString);
    return 0;
}
