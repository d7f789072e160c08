// The program's main window run by a test, as WinMain would run it.
#include "program_window.h"

#include "main_window.h"
#include "message_pump.h"
#include "program_state.h"
#include "resource.h"
#include "test_db.h"
#include "test_env.h"

namespace {

HINSTANCE Instance(void)
{
    return GetModuleHandleA(nullptr);
}

}

HWND CreateProgramWindow(const std::string &commandLine, int showCommand)
{
    ResetProgramState(Instance(), commandLine.c_str());
    if (!RegisterMainWindowClass(Instance()))
        return nullptr;
    HWND window = CreateMainWindow(Instance());
    if (window == nullptr)
        return nullptr;
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    return window;
}

HWND StartProgramWindow(const std::string &commandLine, int showCommand)
{
    DrainMessages();
    HWND window = CreateProgramWindow(commandLine, showCommand);
    if (window == nullptr)
        return nullptr;
    // The Connect command posted at creation has run once the connect string is used up.
    PumpUntil([] { return programState.connectString[0] == '\0'; }, 15000);
    PumpMessages(50);
    return window;
}

std::string StartProgramOnOwnPipe(const char *prefix, int showCommand)
{
    if (StartProgramWindow(TestConnectString(), showCommand) == nullptr || programState.connected != 1)
        return "";
    std::string pipe = UniquePipeName(prefix);
    lstrcpynA(programState.pipeName, pipe.c_str(), sizeof programState.pipeName);
    return pipe;
}

void EndProgramWindow(void)
{
    if (programState.mainWindow != nullptr && IsWindow(programState.mainWindow))
        DestroyWindow(programState.mainWindow);
    DrainMessages();
    UnregisterClassA(MAIN_WINDOW_CLASS, Instance());
    ResetProgramState(Instance(), "");
}

LRESULT SendProgramCommand(WORD command)
{
    return SendMessageA(programState.mainWindow, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

int TraceListCount(void)
{
    return (int)SendMessageA(programState.listBox, LB_GETCOUNT, 0, 0);
}

std::vector<std::string> TraceListLines(void)
{
    std::vector<std::string> lines;
    int count = TraceListCount();
    for (int i = 0; i < count; i++) {
        int length = (int)SendMessageA(programState.listBox, LB_GETTEXTLEN, i, 0);
        std::string line(length + 1, '\0');
        SendMessageA(programState.listBox, LB_GETTEXT, i, (LPARAM)&line[0]);
        line.resize(length);
        lines.push_back(line);
    }
    return lines;
}

std::string ControlText(HWND dialog, int id)
{
    std::vector<char> text(8192);
    GetDlgItemTextA(dialog, id, text.data(), (int)text.size());
    return text.data();
}

void RepaintOverBlack(HWND window)
{
    HDC dc = GetDC(window);
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, (HBRUSH)GetStockObject(BLACK_BRUSH));
    ReleaseDC(window, dc);
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
}

std::string WindowTitle(HWND window)
{
    char title[256] = "";
    GetWindowTextA(window, title, sizeof title);
    return title;
}
