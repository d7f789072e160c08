// The program with every free address below 2 GB (32-bit build) or 4 GB (64-bit build) taken
// before it starts, so that what it allocates afterwards (the list's 100,000 lines, the ODBC
// driver's buffers, the clipboard block, the dialogs) lies where a pointer kept in a signed 32-bit
// value (a 32-bit LPARAM, int or LONG) changes sign, or where one cut to 32 bits loses its top.
// The 32-bit executable is large-address-aware, so on 64-bit Windows it may use the addresses from
// 2 to 4 GB; this is what it meets there.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "box_answerer.h"
#include "clipboard_probe.h"
#include "dialog_answers.h"
#include "dialogs.h"
#include "list_commands.h"
#include "program_state.h"
#include "program_window.h"
#include "resource.h"
#include "test_db.h"

namespace {

const uintptr_t BOUNDARY = sizeof(void *) == 4 ? (uintptr_t)0x80000000u : (uintptr_t)0x100000000ull;
const int FILLED_LINES = 100000;

// Reserves every free region below the boundary; returns the bytes reserved.
unsigned long long ReserveEverythingBelowTheBoundary(void)
{
    unsigned long long reserved = 0;
    uintptr_t address = 0x10000;
    MEMORY_BASIC_INFORMATION region = {};
    while (address < BOUNDARY && VirtualQuery((void *)address, &region, sizeof region) == sizeof region) {
        uintptr_t base = (uintptr_t)region.BaseAddress;
        uintptr_t end = base + region.RegionSize;
        if (region.State == MEM_FREE) {
            // Reservations start on the 64 KB allocation granularity.
            uintptr_t start = (base + 0xFFFF) & ~(uintptr_t)0xFFFF;
            uintptr_t stop = end < BOUNDARY ? end : BOUNDARY;
            if (start < stop && VirtualAlloc((void *)start, stop - start, MEM_RESERVE, PAGE_NOACCESS) != nullptr)
                reserved += stop - start;
        }
        if (end <= address)
            break;
        address = end;
    }
    return reserved;
}

std::string NumberedLine(int n)
{
    char line[32];
    std::snprintf(line, sizeof line, "line %06d", n);
    return line;
}

}

TEST(HighAddresses, TheProgramSpiesCopiesDisplaysAndDeletesWithEveryNewAllocationAboveTheBoundary)
{
    ReserveEverythingBelowTheBoundary();
    void *probe = VirtualAlloc(nullptr, 65536, MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(probe, nullptr);
    ASSERT_GE((uintptr_t)probe, BOUNDARY) << "memory below the boundary is still free: the test would prove nothing";
    VirtualFree(probe, 0, MEM_RELEASE);

    BoxAnswerer answerer;
    struct Ending {
        ~Ending() { EndProgramWindow(); }
    } ending;
    std::string pipe = StartProgramOnOwnPipe("HIGHADDR");
    ASSERT_FALSE(pipe.empty()) << "the program did not start logged on";

    // A long list as many poll steps would leave it, filled without drawing each line.
    SendMessageA(programState.listBox, WM_SETREDRAW, FALSE, 0);
    for (int n = 0; n < FILLED_LINES; n++)
        SendMessageA(programState.listBox, LB_ADDSTRING, 0, (LPARAM)NumberedLine(n).c_str());
    SendMessageA(programState.listBox, WM_SETREDRAW, TRUE, 0);
    ASSERT_EQ(TraceListCount(), FILLED_LINES);
    // Every free address below the boundary is taken, so the heap that holds the list grew above it.
    void *block = HeapAlloc(GetProcessHeap(), 0, 1 << 20);
    ASSERT_NE(block, nullptr);
    EXPECT_GE((uintptr_t)block, BOUNDARY);
    HeapFree(GetProcessHeap(), 0, block);

    // Messages through the real poll: the driver, the bound buffers and the lines appended.
    TestDbSession sender;
    ASSERT_TRUE(sender.Connected()) << sender.LastError();
    SendProgramCommand(IDM_SPYING);
    ASSERT_EQ(programState.spying, 1);
    const std::string arrived[] = {"first from the server", std::string(1500, 'w'), "last from the server"};
    for (const std::string &message : arrived)
        ASSERT_TRUE(sender.SendTrace(pipe, message)) << sender.LastError();
    ASSERT_TRUE(PumpUntil([] { return TraceListCount() == FILLED_LINES + 3; }, 15000))
        << "lines in the list: " << TraceListCount();
    SendProgramCommand(IDM_SPYING);
    std::vector<std::string> lines = TraceListLines();
    EXPECT_EQ(lines[0], NumberedLine(0));
    EXPECT_EQ(lines[FILLED_LINES - 1], NumberedLine(FILLED_LINES - 1));
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(lines[FILLED_LINES + i], arrived[i]);

    // Copy of every line: a block of several MB above the boundary.
    SendMessageA(programState.listBox, LB_SELITEMRANGEEX, 0, FILLED_LINES + 2);
    CopyCommand();
    std::string expected;
    for (const std::string &line : lines)
        expected += line + "\r\n";
    std::string copied = ClipboardText();
    EXPECT_EQ(copied.size(), expected.size());
    EXPECT_TRUE(copied == expected) << "the clipboard differs from the list";

    // Display of the 1500-character line, the caret's.
    SendMessageA(programState.listBox, LB_SETCARETINDEX, FILLED_LINES + 1, 0);
    std::string shown;
    NoteDisplayedText(answerer, &shown);
    DisplayCommand();
    EXPECT_EQ(shown, arrived[1]);

    // Delete of the filled lines leaves the three that arrived.
    SendMessageA(programState.listBox, LB_SETSEL, FALSE, -1);
    SendMessageA(programState.listBox, LB_SELITEMRANGEEX, 0, FILLED_LINES - 1);
    DeleteCommand();
    EXPECT_EQ(TraceListLines(), std::vector<std::string>(std::begin(arrived), std::end(arrived)));

    // The About box counts the address space this process has: 4 GB less 64 KB-blocks at the ends
    // for a large-address-aware 32-bit program on 64-bit Wine (2 GB without the flag), 128 TB for
    // the 64-bit build; the figure is read as the dialog shows it.
    std::string virtualLabel;
    AnswerDialog(
        answerer, [&virtualLabel](HWND dialog) { virtualLabel = ControlText(dialog, IDC_VIRTUAL); }, IDOK);
    SendProgramCommand(IDM_ABOUT);
    size_t slash = virtualLabel.find('/');
    ASSERT_NE(slash, std::string::npos) << virtualLabel;
    unsigned long long totalKib = std::strtoull(virtualLabel.c_str() + slash + 1, nullptr, 10);
    if (sizeof(void *) == 4) {
        EXPECT_GT(totalKib, 2097152ull) << virtualLabel << ": the 32-bit program has only 2 GB";
        EXPECT_LE(totalKib, 4194304ull) << virtualLabel;
    } else {
        EXPECT_GT(totalKib, 4194304ull) << virtualLabel;
    }
    for (const SeenBox &seen : answerer.Seen())
        EXPECT_TRUE(seen.caption == "Display" || seen.caption == "About") << "unexpected box " << seen.caption;
}
