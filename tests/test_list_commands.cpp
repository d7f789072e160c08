// Clear output, Copy, Delete and Display on a real trace list, with the real clipboard, real
// message boxes and the real Display dialog.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "box_answerer.h"
#include "clipboard_probe.h"
#include "dialog_answers.h"
#include "list_commands.h"
#include "program_state.h"
#include "program_window.h"
#include "resource.h"
#include "test_window.h"

namespace {

// 2000 characters with every byte from 0x20 to 0xFF in it, as a message can arrive, less the
// bytes named in leaveOut.
std::string LongLine(const std::string &leaveOut = "")
{
    std::string line;
    for (int i = 0; line.size() < 2000; i++) {
        char c = (char)(0x20 + i % 0xE0);
        if (leaveOut.find(c) == std::string::npos)
            line += c;
    }
    return line;
}

// The Copy block fails to allocate, grow or lock only when memory runs out, which cannot be
// brought about safely on a shared machine. For those cases the import slots of the three calls
// are pointed at stand-ins that fail on a chosen call and pass every other call through; GlobalFree
// is only watched, to see which block Copy releases.
#ifdef _WIN64
#define IMPORT_SLOT(name, argumentBytes) __asm__("__imp_" #name)
#else
#define IMPORT_SLOT(name, argumentBytes) __asm__("__imp__" #name "@" #argumentBytes)
#endif
extern HGLOBAL(WINAPI *importedGlobalAlloc)(UINT, SIZE_T) IMPORT_SLOT(GlobalAlloc, 8);
extern HGLOBAL(WINAPI *importedGlobalReAlloc)(HGLOBAL, SIZE_T, UINT) IMPORT_SLOT(GlobalReAlloc, 12);
extern LPVOID(WINAPI *importedGlobalLock)(HGLOBAL) IMPORT_SLOT(GlobalLock, 4);
extern HGLOBAL(WINAPI *importedGlobalFree)(HGLOBAL) IMPORT_SLOT(GlobalFree, 4);

struct MemoryCalls {
    int failAlloc = 0, failReAlloc = 0, failLock = 0;   // which call fails, counted from 1; 0 = none
    int allocs = 0, reAllocs = 0, locks = 0;
    HGLOBAL lastBlock = nullptr;                        // the block as the last good call left it
    std::vector<HGLOBAL> freed;
};
MemoryCalls memoryCalls;
decltype(importedGlobalAlloc) realGlobalAlloc;
decltype(importedGlobalReAlloc) realGlobalReAlloc;
decltype(importedGlobalLock) realGlobalLock;
decltype(importedGlobalFree) realGlobalFree;

HGLOBAL WINAPI StandInGlobalAlloc(UINT flags, SIZE_T size)
{
    if (++memoryCalls.allocs == memoryCalls.failAlloc)
        return nullptr;
    return memoryCalls.lastBlock = realGlobalAlloc(flags, size);
}

HGLOBAL WINAPI StandInGlobalReAlloc(HGLOBAL block, SIZE_T size, UINT flags)
{
    if (++memoryCalls.reAllocs == memoryCalls.failReAlloc)
        return nullptr;
    return memoryCalls.lastBlock = realGlobalReAlloc(block, size, flags);
}

LPVOID WINAPI StandInGlobalLock(HGLOBAL block)
{
    if (++memoryCalls.locks == memoryCalls.failLock)
        return nullptr;
    return realGlobalLock(block);
}

HGLOBAL WINAPI WatchedGlobalFree(HGLOBAL block)
{
    memoryCalls.freed.push_back(block);
    return realGlobalFree(block);
}

template <typename Function>
void SetImportSlot(Function *slot, Function value)
{
    DWORD protection = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
    *slot = value;
    VirtualProtect(slot, sizeof *slot, protection, &protection);
}

// Runs Copy with the stand-ins in place; everything is put back before returning.
void CopyWithMemoryCalls(const MemoryCalls &failures)
{
    memoryCalls = failures;
    realGlobalAlloc = importedGlobalAlloc;
    realGlobalReAlloc = importedGlobalReAlloc;
    realGlobalLock = importedGlobalLock;
    realGlobalFree = importedGlobalFree;
    SetImportSlot(&importedGlobalAlloc, StandInGlobalAlloc);
    SetImportSlot(&importedGlobalReAlloc, StandInGlobalReAlloc);
    SetImportSlot(&importedGlobalLock, StandInGlobalLock);
    SetImportSlot(&importedGlobalFree, WatchedGlobalFree);
    CopyCommand();
    SetImportSlot(&importedGlobalAlloc, realGlobalAlloc);
    SetImportSlot(&importedGlobalReAlloc, realGlobalReAlloc);
    SetImportSlot(&importedGlobalLock, realGlobalLock);
    SetImportSlot(&importedGlobalFree, realGlobalFree);
}

int paintCount = 0;
WNDPROC ownerProc = nullptr;

LRESULT CALLBACK PaintCountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT)
        paintCount++;
    return CallWindowProcA(ownerProc, window, message, wParam, lParam);
}

class ListCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateTestWindows(true);
        ownerProc = (WNDPROC)SetWindowLongPtrA(programState.mainWindow, GWLP_WNDPROC, (LONG_PTR)PaintCountingProc);
        PumpMessages(50);
    }

    void TearDown() override
    {
        for (const SeenBox &seen : answerer_.Seen())
            EXPECT_TRUE(seen.expected) << "unexpected box \"" << seen.caption << "\": " << seen.text;
        EXPECT_EQ(answerer_.Pending(), 0u);
        DestroyTestWindows();
    }

    void Fill(const std::vector<std::string> &lines)
    {
        SendMessageA(programState.listBox, LB_RESETCONTENT, 0, 0);
        for (const std::string &line : lines)
            SendMessageA(programState.listBox, LB_ADDSTRING, 0, (LPARAM)line.c_str());
    }

    // Fills the list with its drawing held back (set-up only: a shown list redraws per line).
    void FillHeldBack(const std::vector<std::string> &lines)
    {
        SendMessageA(programState.listBox, WM_SETREDRAW, FALSE, 0);
        Fill(lines);
        SendMessageA(programState.listBox, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(programState.listBox, nullptr, TRUE);
        UpdateWindow(programState.listBox);
    }

    static double Milliseconds(void)
    {
        LARGE_INTEGER now, frequency;
        QueryPerformanceCounter(&now);
        QueryPerformanceFrequency(&frequency);
        return now.QuadPart * 1000.0 / frequency.QuadPart;
    }

    void Select(const std::vector<int> &indexes)
    {
        SendMessageA(programState.listBox, LB_SETSEL, FALSE, -1);
        for (int index : indexes)
            SendMessageA(programState.listBox, LB_SETSEL, TRUE, index);
    }

    // Paints of the main window that a command causes before returning (UpdateWindow paints at once).
    int PaintsDuring(void (*command)())
    {
        PumpMessages(50);
        paintCount = 0;
        command();
        return paintCount;
    }

    BoxAnswerer answerer_;
};

TEST_F(ListCommandsTest, CopyPutsTheSelectedLinesInListOrderOnTheClipboard)
{
    const std::string longLine = LongLine();
    struct Case {
        const char *name;
        std::vector<std::string> lines;
        std::vector<int> selected;
        std::string expected;
    } cases[] = {
        {"first and third", {"line 1", "line 2", "line 3"}, {2, 0}, "line 1\r\nline 3\r\n"},
        {"one line", {"only"}, {0}, "only\r\n"},
        {"long line before others", {"a", longLine, "b", "c"}, {1, 2, 3}, longLine + "\r\nb\r\nc\r\n"},
        {"empty line kept", {"x", "", "y"}, {0, 1, 2}, "x\r\n\r\ny\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(PutClipboardText("old text"));
        Fill(c.lines);
        Select(c.selected);
        EXPECT_EQ(PaintsDuring([] { CopyCommand(); }), 0) << "Copy repaints nothing";
        EXPECT_EQ(ClipboardText(), c.expected);
        EXPECT_EQ(TraceListLines(), c.lines) << "Copy leaves the list alone";
    }
}

TEST_F(ListCommandsTest, CopyWithoutSelectionKeepsTheClipboard)
{
    ASSERT_TRUE(PutClipboardText("kept text"));
    Fill({"a", "b"});
    Select({});
    CopyCommand();
    EXPECT_EQ(ClipboardText(), "kept text");
}

TEST_F(ListCommandsTest, CopyThatCannotGetMemoryStopsFreesTheBlockAndKeepsTheClipboard)
{
    struct Case {
        const char *name;
        MemoryCalls failures;
        size_t blocksFreed;
    } cases[] = {
        {"block cannot be allocated", [] { MemoryCalls m; m.failAlloc = 1; return m; }(), 0},
        {"first growth fails", [] { MemoryCalls m; m.failReAlloc = 1; return m; }(), 1},
        {"growth for the third line fails", [] { MemoryCalls m; m.failReAlloc = 3; return m; }(), 1},
        {"lock for the second line fails", [] { MemoryCalls m; m.failLock = 2; return m; }(), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(PutClipboardText("old text"));
        Fill({"one", "two", "three"});
        Select({0, 1, 2});
        CopyWithMemoryCalls(c.failures);
        EXPECT_EQ(ClipboardText(), "old text");
        ASSERT_EQ(memoryCalls.freed.size(), c.blocksFreed);
        if (c.blocksFreed > 0) {
            EXPECT_EQ(memoryCalls.freed[0], memoryCalls.lastBlock) << "the block Copy holds is the one freed";
        }
    }

    // With nothing failing the same watch sees no free: the block went to the clipboard.
    ASSERT_TRUE(PutClipboardText("old text"));
    CopyWithMemoryCalls(MemoryCalls());
    EXPECT_EQ(ClipboardText(), "one\r\ntwo\r\nthree\r\n");
    EXPECT_TRUE(memoryCalls.freed.empty());
}

TEST_F(ListCommandsTest, CopyWhileAnotherProgramHoldsTheClipboardFreesTheBlockSilently)
{
    ASSERT_TRUE(PutClipboardText("old text"));
    Fill({"one", "two"});
    Select({1});
    HANDLE opened = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        OpenClipboard(nullptr);
        SetEvent(opened);
        WaitForSingleObject(release, 10000);
        CloseClipboard();
    });
    WaitForSingleObject(opened, 10000);
    CopyWithMemoryCalls(MemoryCalls());
    SetEvent(release);
    holder.join();
    CloseHandle(opened);
    CloseHandle(release);

    EXPECT_EQ(ClipboardText(), "old text");
    ASSERT_EQ(memoryCalls.freed.size(), 1u);
    EXPECT_EQ(memoryCalls.freed[0], memoryCalls.lastBlock);
    EXPECT_TRUE(answerer_.Seen().empty()) << "nothing is reported";
}

TEST_F(ListCommandsTest, DeleteRemovesEverySelectedLineInOnePass)
{
    struct Case {
        const char *name;
        std::vector<int> selected;
        std::vector<std::string> remaining;
    } cases[] = {
        {"two adjacent", {1, 2}, {"0", "3", "4"}},
        {"all", {0, 1, 2, 3, 4}, {}},
        {"none", {}, {"0", "1", "2", "3", "4"}},
        {"first, last and a run", {0, 2, 3, 4}, {"1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fill({"0", "1", "2", "3", "4"});
        Select(c.selected);
        EXPECT_EQ(PaintsDuring([] { DeleteCommand(); }), 0) << "Delete repaints nothing";
        EXPECT_EQ(TraceListLines(), c.remaining);
    }
}

TEST_F(ListCommandsTest, DeletingThousandsOfLinesInTheShownListTakesAMomentAndRepaintsItOnce)
{
    // A shown list with its scroll bar costs milliseconds per removed line under Wine when it
    // redraws each time: 4000 lines held the window for 16-17 s.
    const int lines = 4000;
    std::vector<std::string> filled;
    for (int i = 0; i < lines; i++)
        filled.push_back("line " + std::to_string(i) + std::string(90, '.'));
    FillHeldBack(filled);
    SendMessageA(programState.listBox, LB_SETSEL, TRUE, -1);
    // Two lines stay: the first and the last.
    SendMessageA(programState.listBox, LB_SETSEL, FALSE, 0);
    SendMessageA(programState.listBox, LB_SETSEL, FALSE, lines - 1);
    PumpMessages(100);
    ASSERT_TRUE(IsWindowVisible(programState.listBox));

    double start = Milliseconds();
    EXPECT_EQ(PaintsDuring([] { DeleteCommand(); }), 0) << "the main window is not repainted";
    double perLine = (Milliseconds() - start) / (lines - 2);

    EXPECT_EQ(TraceListLines(), (std::vector<std::string>{filled.front(), filled.back()}));
    // Repainted once at the end: nothing is left to paint, and the scroll bar knows the two lines.
    RECT pending = {};
    EXPECT_FALSE(GetUpdateRect(programState.listBox, &pending, FALSE)) << "the list still waits for its paint";
    SCROLLINFO scroll = {};
    scroll.cbSize = sizeof scroll;
    scroll.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    ASSERT_TRUE(GetScrollInfo(programState.listBox, SB_VERT, &scroll));
    EXPECT_EQ(scroll.nPos, 0);
    EXPECT_LE(scroll.nMax, 1);
    // Drawing is on again: a new line makes the list ask for a paint.
    SendMessageA(programState.listBox, LB_ADDSTRING, 0, (LPARAM)"after");
    EXPECT_TRUE(GetUpdateRect(programState.listBox, &pending, FALSE)) << "the list's drawing was left off";

    // Against the same list redrawing after every removal, timed now under the same load: that
    // costs about 4-6 ms a line here, Delete about 0.02 ms.
    const int bareLines = 300;
    FillHeldBack(std::vector<std::string>(bareLines, filled.front()));
    PumpMessages(50);
    start = Milliseconds();
    for (int i = 0; i < bareLines; i++)
        SendMessageA(programState.listBox, LB_DELETESTRING, 0, 0);
    double barePerLine = (Milliseconds() - start) / bareLines;
    EXPECT_LT(perLine, barePerLine / 3) << "Delete " << perLine << " ms a line, redrawn per line " << barePerLine;
}

TEST_F(ListCommandsTest, ClearAsksAndRepaintsWhateverTheAnswer)
{
    Fill({"a", "b", "c"});
    answerer_.Answer(IDNO);
    EXPECT_GE(PaintsDuring([] { ClearCommand(); }), 1);
    EXPECT_EQ(TraceListLines(), (std::vector<std::string>{"a", "b", "c"}));

    answerer_.Answer(IDYES);
    EXPECT_GE(PaintsDuring([] { ClearCommand(); }), 1);
    EXPECT_TRUE(TraceListLines().empty());

    ASSERT_EQ(answerer_.Seen().size(), 2u);
    for (const SeenBox &seen : answerer_.Seen()) {
        EXPECT_EQ(seen.caption, "Confirm");
        EXPECT_EQ(seen.text, "Are you sure you want to clear the trace message list?");
        EXPECT_EQ(seen.icon, "question");
        EXPECT_TRUE(seen.hasYesNo);
        EXPECT_EQ(seen.owner, programState.mainWindow);
    }
}

TEST_F(ListCommandsTest, DisplayShowsTheCaretLineWhole)
{
    // Wine 8's text shaping (gdi32 GPOS_apply_MarkToLigature) crashes the process when a wrapped
    // multi-line edit field holds a few dozen U+02DC, which is byte 0x98 in code page 1252; that
    // byte is left out here and the crash is reported, not worked around.
    const std::string longLine = LongLine("\x98");
    struct Case {
        const char *name;
        std::vector<std::string> lines;
        std::vector<int> selected;
        int caret;
        std::string shown;   // "" when no dialog may open
    } cases[] = {
        {"empty list", {}, {}, 0, ""},
        {"caret line, not the selected one", {"first", "second", "third"}, {0}, 2, "third"},
        {"2000 characters", {"short", longLine}, {}, 1, longLine},
        {"empty line", {"", "x"}, {}, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        answerer_.Clear();
        Fill(c.lines);
        Select(c.selected);
        if (!c.lines.empty())
            SendMessageA(programState.listBox, LB_SETCARETINDEX, c.caret, 0);
        std::string shown;
        if (!c.shown.empty())
            NoteDisplayedText(answerer_, &shown);
        DisplayCommand();
        if (c.shown.empty()) {
            EXPECT_TRUE(answerer_.Seen().empty());
            continue;
        }
        ASSERT_EQ(answerer_.Seen().size(), 1u);
        EXPECT_EQ(answerer_.Seen()[0].caption, "Display");
        EXPECT_EQ(answerer_.Seen()[0].owner, programState.mainWindow);
        EXPECT_EQ(shown, c.shown);
    }
}

}
