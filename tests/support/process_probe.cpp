// Processes, windows, threads and handles seen from a test.
#include "process_probe.h"

#include <tlhelp32.h>

#include <vector>

namespace {

struct FoundWindow {
    DWORD process;
    const char *className;
    HWND window;
};

BOOL CALLBACK FindProcessWindow(HWND window, LPARAM data)
{
    FoundWindow &found = *(FoundWindow *)data;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    if (owner == found.process && lstrcmpA(name, found.className) == 0 && IsWindowVisible(window)) {
        found.window = window;
        return FALSE;
    }
    return TRUE;
}

}

std::string ProgramPath(void)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path);
    folder = folder.substr(0, folder.find_last_of('\\'));
    folder = folder.substr(0, folder.find_last_of('\\'));
    return folder + "\\vantrel.exe";
}

HWND WaitForWindowOf(DWORD process, const char *className, DWORD milliseconds)
{
    DWORD start = GetTickCount();
    do {
        FoundWindow found = {process, className, nullptr};
        EnumWindows(FindProcessWindow, (LPARAM)&found);
        if (found.window != nullptr)
            return found.window;
        Sleep(50);
    } while (GetTickCount() - start < milliseconds);
    return nullptr;
}

int ThreadCountOfThisProcess(void)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int count = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            count++;
    CloseHandle(snapshot);
    return count;
}

DWORD HandleCountOfThisProcess(void)
{
    // GetProcessHandleCount answers 0 under Wine 8; the system's handle table is filled there.
    struct HandleEntry {
        ULONG process;
        BYTE type;
        BYTE flags;
        USHORT handle;
        PVOID object;
        ACCESS_MASK access;
    };
    struct HandleTable {
        ULONG count;
        HandleEntry handles[1];
    };
    typedef LONG(WINAPI * QuerySystemInformation)(ULONG, PVOID, ULONG, PULONG);
    const ULONG SYSTEM_HANDLE_INFORMATION = 16;
    const LONG INFO_LENGTH_MISMATCH = (LONG)0xC0000004L;
    QuerySystemInformation query =
        (QuerySystemInformation)(void *)GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation");
    if (query == nullptr)
        return 0;
    std::vector<char> buffer(1 << 16);
    ULONG needed = 0;
    LONG status;
    while ((status = query(SYSTEM_HANDLE_INFORMATION, buffer.data(), (ULONG)buffer.size(), &needed)) ==
           INFO_LENGTH_MISMATCH)
        buffer.resize(buffer.size() * 2);
    if (status != 0)
        return 0;
    const HandleTable *table = (const HandleTable *)buffer.data();
    DWORD count = 0;
    for (ULONG i = 0; i < table->count; i++)
        if (table->handles[i].process == GetCurrentProcessId())
            count++;
    return count;
}
