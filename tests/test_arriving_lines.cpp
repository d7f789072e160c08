// The trace list while lines keep arriving: the whole program in this process, spying on the
// private database while a sender thread puts a line on the pipe every few ticks, and the user's
// keys and clicks given as real input at a person's pace between those lines. What the user
// selected or put the caret on must stay put, and be what Copy, Delete and Display act on.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "box_answerer.h"
#include "clipboard_probe.h"
#include "deferred_action.h"
#include "dialog_answers.h"
#include "list_screen.h"
#include "main_window.h"
#include "program_state.h"
#include "program_window.h"
#include "resource.h"
#include "status_layout.h"
#include "test_db.h"
#include "test_env.h"
#include "trace_sender.h"

namespace {

const int LINE_LENGTH = 30;
const UINT POLL_PERIOD = 50;        // milliseconds; a line arrives every few ticks
const DWORD LINE_INTERVAL = 150;    // milliseconds between paced lines: about 6 a second
const DWORD KEY_PAUSE = 350;        // milliseconds between a person's key presses
const DWORD LINES_TIMEOUT = 20000;

// The text of message number n (from 1) as the senders here build it.
std::string Line(int number)
{
    return BackgroundSender::Message(number, LINE_LENGTH);
}

// Sends numbered lines from a second thread with its own session, from number `first` on: up
// to `burst` at once, the rest one every interval, so that lines keep arriving at the same pace
// however fast the program drains the pipe. Stops early when destroyed.
class PacedSender {
public:
    PacedSender(const std::string &pipe, int first, int burst, int total)
        : pipe_(pipe), first_(first), burst_(burst), total_(total)
    {
        thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    ~PacedSender() { Stop(); }
    PacedSender(const PacedSender &) = delete;
    PacedSender &operator=(const PacedSender &) = delete;

    // Sends no more lines and waits for the thread to end.
    void Stop()
    {
        InterlockedExchange(&stop_, 1);
        if (thread_ != nullptr) {
            WaitForSingleObject(thread_, 30000);
            CloseHandle(thread_);
            thread_ = nullptr;
        }
    }

    // Final once Stop has returned; before that only a hint for a failure message.
    const std::string &Error() const { return error_; }

private:
    static DWORD WINAPI Run(LPVOID self)
    {
        PacedSender &sender = *(PacedSender *)self;
        TestDbSession session;
        if (!session.Connected()) {
            sender.error_ = session.LastError();
            return 0;
        }
        for (int number = sender.first_; number <= sender.total_ && InterlockedCompareExchange(&sender.stop_, 0, 0) == 0; number++) {
            if (number > sender.burst_)
                Sleep(LINE_INTERVAL);
            if (!session.SendTrace(sender.pipe_, Line(number))) {
                sender.error_ = session.LastError();
                return 0;
            }
        }
        return 0;
    }

    std::string pipe_;
    int first_;
    int burst_;
    int total_;
    volatile LONG stop_ = 0;
    HANDLE thread_ = nullptr;
    std::string error_;
};

void SendInputs(std::vector<INPUT> &inputs)
{
    SendInput((UINT)inputs.size(), inputs.data(), sizeof(INPUT));
}

void AddKey(std::vector<INPUT> &inputs, WORD key, bool up)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    if (key == VK_DELETE || key == VK_HOME || key == VK_END || key == VK_DOWN)
        input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    inputs.push_back(input);
}

void AddClick(std::vector<INPUT> &inputs)
{
    for (DWORD flags : {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP}) {
        INPUT input = {};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = flags;
        inputs.push_back(input);
    }
}

// One chord as a person presses it (keys down in order, up in reverse), then the program runs
// for a moment, with lines arriving, before anything else happens.
void Press(std::initializer_list<WORD> keys)
{
    std::vector<INPUT> inputs;
    for (WORD key : keys)
        AddKey(inputs, key, false);
    for (auto it = keys.end(); it != keys.begin();)
        AddKey(inputs, *--it, true);
    SendInputs(inputs);
    PumpMessages(KEY_PAUSE);
}

// Picks a menu item with Alt, the menu's letter and the item's letter, all given at once: the
// menu runs its own loop until an item is picked.
void PressMenuItem(char menu, char item)
{
    std::vector<INPUT> inputs;
    for (WORD key : {(WORD)VK_MENU, (WORD)menu})
        AddKey(inputs, key, false);
    for (WORD key : {(WORD)menu, (WORD)VK_MENU})
        AddKey(inputs, key, true);
    AddKey(inputs, (WORD)item, false);
    AddKey(inputs, (WORD)item, true);
    SendInputs(inputs);
}

// A click on a line of the list, with Shift held when asked. The click goes in before any tick
// can run, and input is handled before timer messages, so it lands on the line aimed at.
void ClickLine(int index, bool shift = false)
{
    RECT item;
    SendMessageA(programState.listBox, LB_GETITEMRECT, (WPARAM)index, (LPARAM)&item);
    POINT point = {(item.left + item.right) / 2, (item.top + item.bottom) / 2};
    ClientToScreen(programState.listBox, &point);
    SetCursorPos(point.x, point.y);
    std::vector<INPUT> inputs;
    if (shift)
        AddKey(inputs, VK_SHIFT, false);
    AddClick(inputs);
    if (shift)
        AddKey(inputs, VK_SHIFT, true);
    SendInputs(inputs);
    PumpMessages(KEY_PAUSE);
}

int ListValue(UINT message)
{
    return (int)SendMessageA(programState.listBox, message, 0, 0);
}

std::string TextAt(int index)
{
    std::vector<std::string> lines = TraceListLines();
    return index >= 0 && index < (int)lines.size() ? lines[index] : "<no line " + std::to_string(index) + ">";
}

std::vector<std::string> SelectedLines(void)
{
    std::vector<std::string> selected;
    std::vector<std::string> lines = TraceListLines();
    for (int i = 0; i < (int)lines.size(); i++)
        if (SendMessageA(programState.listBox, LB_GETSEL, (WPARAM)i, 0) > 0)
            selected.push_back(lines[i]);
    return selected;
}

// The number the sender gave the newest line, or 0 for an empty list.
int NewestNumber(void)
{
    int count = TraceListCount();
    return count > 0 ? std::stoi(TextAt(count - 1).substr(0, 6)) : 0;
}

bool LineIsFullyVisible(int index)
{
    RECT item;
    RECT client;
    SendMessageA(programState.listBox, LB_GETITEMRECT, (WPARAM)index, (LPARAM)&item);
    GetClientRect(programState.listBox, &client);
    return item.top >= client.top && item.bottom <= client.bottom;
}

class ArrivingLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(TestEnv("VANTREL_DSN").empty()) << "run through tools/test";
        window_ = StartProgramWindow(TestConnectString());
        ASSERT_NE(window_, nullptr);
        ASSERT_EQ(programState.connected, 1);
        // A list of about twenty visible lines, so that forty lines make it scroll.
        SetWindowPos(window_, HWND_TOP, 0, 0, 640, 480, SWP_NOZORDER);
        SetForegroundWindow(window_);
        ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == window_ && GetFocus() == programState.listBox; },
                                     5000));
        // Every arrival here is checked on screen, with the list drawing as on Windows.
        redraw_.reset(new ListRedrawAsDocumented);
    }

    void TearDown() override
    {
        StopLines();
        redraw_.reset();
        EndProgramWindow();
        EXPECT_EQ(answerer_.Pending(), 0u) << "a box that was expected never came";
        for (const SeenBox &seen : answerer_.Seen())
            EXPECT_TRUE(seen.expected) << "unexpected box \"" << seen.caption << "\": " << seen.text;
    }

    // Chooses Edit > Clear output and answers its box Yes after the user has read it for a while;
    // the list is read when the box appears and again just before Yes.
    void ClearOutputAnsweringYesAfter(unsigned milliseconds, std::vector<std::string> *atChoice,
                                      std::vector<std::string> *atYes)
    {
        answerer_.Handle([=](HWND box, const SeenBox &) {
            *atChoice = TraceListLines();
            // Lines go on arriving behind the box while it is open.
            RunFromDialogLoop(
                [=] {
                    *atYes = TraceListLines();
                    BoxAnswerer::PressButton(box, IDYES);
                },
                milliseconds);
        });
        PressMenuItem('E', 'L');   // Edit > Clear output
        ASSERT_TRUE(PumpUntil([&] { return !atYes->empty() && FindWindowA("#32770", "Confirm") == nullptr; },
                              LINES_TIMEOUT));
    }

    // Spies on a pipe of its own with an empty list; the first burst lines come at once, the
    // rest at a person's reading pace. Returns once the burst is in the list.
    void StartLines(int burst, int total = 400)
    {
        StopLines();
        SendMessageA(programState.listBox, LB_RESETCONTENT, 0, 0);
        pipe_ = UniquePipeName("ARRIVE");
        lstrcpynA(programState.pipeName, pipe_.c_str(), sizeof programState.pipeName);
        programState.timerInterval = POLL_PERIOD;
        SendProgramCommand(IDM_SPYING);
        ASSERT_EQ(programState.spying, 1);
        // put waits for room only once the pipe has a reader: the first line, read by the
        // program, makes sure the burst after it is not dropped on a full pipe.
        {
            TestDbSession first;
            ASSERT_TRUE(first.SendTrace(pipe_, Line(1))) << first.LastError();
        }
        ASSERT_TRUE(PumpUntilShown([] { return NewestNumber() == 1; }, LINES_TIMEOUT));
        EXPECT_EQ(ListScreenDiffers(0), "");
        sender_ = new PacedSender(pipe_, 2, burst, total);
        ASSERT_TRUE(PumpUntilShown([burst] { return NewestNumber() >= burst; }, LINES_TIMEOUT))
            << "newest line " << NewestNumber() << "; sender: " << sender_->Error();
        EXPECT_EQ(ListScreenDiffers(1), "");
    }

    // Stops the sender and spying, and empties the pipe: a pipe left full would take room in
    // the server's one pool of pipes from every later test.
    void StopLines()
    {
        if (sender_ == nullptr)
            return;
        sender_->Stop();
        EXPECT_EQ(sender_->Error(), "");
        delete sender_;
        sender_ = nullptr;
        if (programState.spying == 1)
            SendProgramCommand(IDM_SPYING);
        TestDbSession drain;
        for (int i = 0; i < 1000 && drain.SelectText("SELECT vantrel.get(?)", {pipe_}) != "<null>"; i++) {
        }
    }

    // Lets the program run until n more lines have arrived, and checks that the list shows them.
    void WaitForMoreLines(int n)
    {
        int want = NewestNumber() + n;
        int firstNew = TraceListCount();
        ASSERT_TRUE(PumpUntilShown([want] { return NewestNumber() >= want; }, LINES_TIMEOUT))
            << "newest line " << NewestNumber() << ", waited for " << want;
        EXPECT_EQ(ListScreenDiffers(firstNew), "");
    }

    // Runs a gesture and checks that lines arrived while it was made (else the test proves nothing).
    void WhileLinesArrive(const std::function<void()> &gesture)
    {
        int before = NewestNumber();
        gesture();
        ASSERT_GE(NewestNumber(), before + 2) << "too few lines arrived during the gesture";
    }

    HWND window_ = nullptr;
    std::unique_ptr<ListRedrawAsDocumented> redraw_;
    BoxAnswerer answerer_;
    std::string pipe_;
    PacedSender *sender_ = nullptr;
};

}

namespace {

// What a gesture chose: the texts of the selected lines and of the caret line.
struct Chosen {
    std::vector<std::string> selected;
    std::string caret;
};

}

TEST_F(ArrivingLines, WhatTheUserChoseStaysChosenAndIsWhatCopyDeleteAndDisplayActOn)
{
    enum Command { COPY, DELETE_LINES, DISPLAY };
    // Each gesture is made on a list of 40 lines scrolled to its end, and says what it chose:
    // lines reached by keys by the sender's numbers, clicked lines by the text clicked on.
    struct Case {
        const char *name;
        std::function<Chosen()> gesture;
        Command command;
        std::initializer_list<WORD> keys;
    } cases[] = {
        {"Home, Shift+Down, Shift+Down, then Ctrl+C",
         [] {
             Press({VK_HOME});
             Press({VK_SHIFT, VK_DOWN});
             Press({VK_SHIFT, VK_DOWN});
             return Chosen{{Line(1), Line(2), Line(3)}, Line(3)};
         },
         COPY, {VK_CONTROL, 'C'}},
        {"a click on a line, then Enter",
         [] {
             int line = ListValue(LB_GETTOPINDEX) + 2;
             std::string text = TextAt(line);
             ClickLine(line);
             return Chosen{{text}, text};
         },
         DISPLAY, {VK_RETURN}},
        {"Ctrl+Home, Down, Down, then Ctrl+D",
         [] {
             Press({VK_CONTROL, VK_HOME});
             Press({VK_DOWN});
             Press({VK_DOWN});
             return Chosen{{Line(3)}, Line(3)};
         },
         DISPLAY, {VK_CONTROL, 'D'}},
        {"a click on a line, a Shift+click two lines below, then Delete",
         [] {
             int top = ListValue(LB_GETTOPINDEX);
             Chosen chosen{{TextAt(top + 1), TextAt(top + 2), TextAt(top + 3)}, TextAt(top + 3)};
             ClickLine(top + 1);
             ClickLine(top + 3, true);
             return chosen;
         },
         DELETE_LINES, {VK_DELETE}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartLines(40));
        ASSERT_GT(ListValue(LB_GETTOPINDEX), 0) << "the list did not follow the burst to its end";
        Chosen chosen;
        ASSERT_NO_FATAL_FAILURE(WhileLinesArrive([&] { chosen = c.gesture(); }));

        // More lines arrive; nothing the user chose moves, nor does the view.
        int top = ListValue(LB_GETTOPINDEX);
        ASSERT_NO_FATAL_FAILURE(WaitForMoreLines(4));
        EXPECT_EQ(SelectedLines(), chosen.selected);
        EXPECT_EQ(TextAt(ListValue(LB_GETCARETINDEX)), chosen.caret);
        EXPECT_EQ(ListValue(LB_GETTOPINDEX), top) << "the view moved";

        std::string shown;
        if (c.command == DISPLAY)
            NoteDisplayedText(answerer_, &shown);
        PutClipboardText("before");
        Press(c.keys);
        switch (c.command) {
        case COPY: {
            std::string expected;
            for (const std::string &line : chosen.selected)
                expected += line + "\r\n";
            EXPECT_TRUE(PumpUntil([&] { return ClipboardText() != "before"; }, LINES_TIMEOUT));
            EXPECT_EQ(ClipboardText(), expected);
            break;
        }
        case DISPLAY:
            EXPECT_TRUE(PumpUntil(
                [&] { return shown != "<not shown>" && FindWindowA("#32770", "Display") == nullptr; }, LINES_TIMEOUT));
            EXPECT_EQ(shown, chosen.caret);
            break;
        case DELETE_LINES: {
            // Every line the sender sent so far is there, in order, except the chosen ones.
            PumpMessages(KEY_PAUSE);
            std::vector<std::string> expected;
            for (int number = 1; number <= NewestNumber(); number++)
                if (std::find(chosen.selected.begin(), chosen.selected.end(), Line(number)) == chosen.selected.end())
                    expected.push_back(Line(number));
            EXPECT_EQ(TraceListLines(), expected);
            break;
        }
        }
    }
}

TEST_F(ArrivingLines, PuttingTheCaretBackOnTheLastLineFollowsNewLinesAgain)
{
    struct Case {
        const char *name;
        int burst;                        // lines in the list at the start
        std::function<void()> gesture;
    } cases[] = {
        {"Ctrl+End", 40, [] { Press({VK_CONTROL, VK_END}); }},
        {"End", 40, [] { Press({VK_END}); }},
        {"a click on the last line", 5,
         [] {
             // A short list: its last line is in view. The click is given before the program
             // runs again, so it lands on the line that is last when it is handled.
             int last = TraceListCount() - 1;
             ASSERT_TRUE(LineIsFullyVisible(last)) << "line " << last << " is not in view";
             ClickLine(last);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartLines(c.burst));

        // Away from the end, new lines move neither the caret nor the view.
        Press({VK_CONTROL, VK_HOME});
        ASSERT_NO_FATAL_FAILURE(WaitForMoreLines(3));
        EXPECT_EQ(ListValue(LB_GETCARETINDEX), 0);
        EXPECT_EQ(ListValue(LB_GETTOPINDEX), 0);

        c.gesture();
        ASSERT_EQ(ListValue(LB_GETCARETINDEX), TraceListCount() - 1) << "the gesture did not reach the last line";
        // Each new line now becomes the caret line, scrolled fully into view.
        for (int i = 0; i < 3; i++) {
            ASSERT_NO_FATAL_FAILURE(WaitForMoreLines(1));
            PumpMessages(20);
            int last = TraceListCount() - 1;
            EXPECT_EQ(ListValue(LB_GETCARETINDEX), last);
            EXPECT_TRUE(LineIsFullyVisible(last)) << "line " << last << " is not in view";
        }
    }
}

TEST_F(ArrivingLines, ClearOutputKeepsTheLinesThatArrivedWhileItsBoxWasOpen)
{
    ASSERT_NO_FATAL_FAILURE(StartLines(10));
    std::vector<std::string> atChoice;
    std::vector<std::string> atYes;
    ASSERT_NO_FATAL_FAILURE(ClearOutputAnsweringYesAfter(1500, &atChoice, &atYes));
    ASSERT_EQ(answerer_.Seen().size(), 1u);
    EXPECT_EQ(answerer_.Seen()[0].text, "Are you sure you want to clear the trace message list?");
    ASSERT_GE(atChoice.size(), 10u);
    ASSERT_GE(atYes.size(), atChoice.size() + 4) << "too few lines arrived while the box was open";

    // Exactly the lines that arrived behind the box are left, then the ones after it, and the
    // list follows them again.
    std::vector<std::string> arrived(atYes.begin() + (long)atChoice.size(), atYes.end());
    ASSERT_NO_FATAL_FAILURE(WaitForMoreLines(2));
    std::vector<std::string> lines = TraceListLines();
    ASSERT_GE(lines.size(), arrived.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + (long)arrived.size()), arrived);
    EXPECT_EQ(lines.front(), Line((int)atChoice.size() + 1));
    EXPECT_EQ(ListValue(LB_GETCARETINDEX), TraceListCount() - 1);
}

TEST_F(ArrivingLines, LinesArrivingSeveralATickAreDrawnWhereverTheCaretIs)
{
    // Three lines are put on the pipe while the program does not run, so that one tick receives
    // them together; then the program runs until they are in the list and it has painted.
    struct Case {
        const char *name;
        int before;             // lines in the list before the user's gesture
        bool caretToFirst;      // Ctrl+Home: new lines are no longer followed
    } cases[] = {
        {"caret following, new lines below the last one in view", 2, false},
        {"caret following, the list scrolling to them", 16, false},
        {"caret on the first line, new lines in view", 2, true},
        {"caret on the first line, new lines below the view", 30, true},
    };
    const int perTick = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SendMessageA(programState.listBox, LB_RESETCONTENT, 0, 0);
        pipe_ = UniquePipeName("DRAWN");
        lstrcpynA(programState.pipeName, pipe_.c_str(), sizeof programState.pipeName);
        programState.timerInterval = POLL_PERIOD;
        SendProgramCommand(IDM_SPYING);
        ASSERT_EQ(programState.spying, 1);
        TestDbSession sender;
        int sent = 0;
        auto sendAndShow = [&](int lines) {
            int firstNew = TraceListCount();
            for (int i = 0; i < lines; i++)
                ASSERT_TRUE(sender.SendTrace(pipe_, Line(++sent))) << sender.LastError();
            ASSERT_TRUE(PumpUntilShown([&] { return NewestNumber() >= sent; }, LINES_TIMEOUT))
                << "newest line " << NewestNumber() << " of " << sent;
            EXPECT_EQ(ListScreenDiffers(firstNew), "") << "after line " << sent;
        };
        ASSERT_NO_FATAL_FAILURE(sendAndShow(c.before));
        if (c.caretToFirst) {
            Press({VK_CONTROL, VK_HOME});
            ASSERT_EQ(ListValue(LB_GETCARETINDEX), 0);
        }
        for (int round = 0; round < 3; round++)
            ASSERT_NO_FATAL_FAILURE(sendAndShow(perTick));

        // The case is the one it names.
        int last = TraceListCount() - 1;
        EXPECT_EQ(last + 1, sent);
        EXPECT_EQ(ListValue(LB_GETCARETINDEX), c.caretToFirst ? 0 : last);
        bool lastInView = LineIsFullyVisible(last);
        bool scrolled = ListValue(LB_GETTOPINDEX) > 0;
        if (c.before + 3 * perTick < 20)
            EXPECT_TRUE(lastInView && !scrolled);
        else
            EXPECT_EQ(lastInView, scrolled) << "followed: in view and scrolled; not followed: neither";
        SendProgramCommand(IDM_SPYING);
    }
}

namespace {

// "Line x of y" as the status strip's last pane reads it from the program now; false when it
// says something else.
bool LinePosition(int *x, int *y)
{
    char text[STATUS_TEXT_SIZE] = "";
    StatusPaneText(STATUS_PANE_COUNT - 1, text, sizeof text);
    char rest = 0;
    return sscanf(text, "Line %d of %d%c", x, y, &rest) == 2;
}

// The pixels inside the status strip's last pane (within its sunken edge, where the paint fills
// the pane and writes its text) as the window shows them now.
std::vector<COLORREF> PositionPanePixels(void)
{
    RECT client;
    GetClientRect(programState.mainWindow, &client);
    StatusGeometry geometry =
        ComputeStatusGeometry({(int)client.left, (int)client.top, (int)client.right, (int)client.bottom},
                              programState.statusHeight, programState.buttonSize);
    const LayoutRect &pane = geometry.panes[STATUS_PANE_COUNT - 1];
    std::vector<COLORREF> pixels;
    HDC dc = GetDC(programState.mainWindow);
    for (int y = pane.top + 2; y < pane.bottom - 2; y++)
        for (int x = pane.left + 4; x < pane.right - 4; x++)
            pixels.push_back(GetPixel(dc, x, y));
    ReleaseDC(programState.mainWindow, dc);
    return pixels;
}

// The same pane after the window was painted black and then painted afresh from the state.
std::vector<COLORREF> RepaintedPositionPanePixels(void)
{
    RepaintOverBlack(programState.mainWindow);
    return PositionPanePixels();
}

}

TEST_F(ArrivingLines, LineCountInTheStatusStripGrowsWhileTheCaretStaysWhereTheUserPutIt)
{
    ASSERT_NO_FATAL_FAILURE(StartLines(40));
    // The user moves up from the end, and new lines are no longer followed.
    ASSERT_NO_FATAL_FAILURE(WhileLinesArrive([] {
        Press({VK_UP});
        Press({VK_UP});
    }));
    int caret = ListValue(LB_GETCARETINDEX);
    std::string caretLine = TextAt(caret);
    ASSERT_LT(caret, TraceListCount() - 1) << "the caret is still on the last line";
    int x = 0, y = 0;
    ASSERT_TRUE(LinePosition(&x, &y));
    EXPECT_EQ(x, caret + 1);
    EXPECT_EQ(y, TraceListCount());
    std::vector<COLORREF> shown = PositionPanePixels();

    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        int before = y;
        ASSERT_NO_FATAL_FAILURE(WaitForMoreLines(2));
        ASSERT_TRUE(LinePosition(&x, &y));
        EXPECT_EQ(x, caret + 1) << "the caret moved";
        EXPECT_EQ(TextAt(ListValue(LB_GETCARETINDEX)), caretLine);
        EXPECT_GE(y, before + 2);
        EXPECT_EQ(y, TraceListCount());
        // The strip on screen was painted anew by the ticks, not only when asked: its pane
        // changed, and painting it again from the state now draws nothing else.
        std::vector<COLORREF> now = PositionPanePixels();
        EXPECT_TRUE(now != shown) << "the strip still shows the count before these lines";
        EXPECT_TRUE(RepaintedPositionPanePixels() == now) << "the strip did not show the count it has now";
        shown = now;
    }
}

namespace {

// The list box here never runs out of room (Wine's took a million lines in a probe), so a
// subclass of the program's real list refuses a line while it holds `capacity` lines, as a
// full list does; the program then drops its oldest line and adds the new one again.
struct FullList {
    WNDPROC previous = nullptr;
    int capacity = 0;
};
FullList fullList;

LRESULT CALLBACK FullListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == LB_ADDSTRING &&
        CallWindowProcA(fullList.previous, window, LB_GETCOUNT, 0, 0) >= fullList.capacity)
        return LB_ERRSPACE;
    return CallWindowProcA(fullList.previous, window, message, wParam, lParam);
}

class FullListScope {
public:
    explicit FullListScope(int capacity)
    {
        fullList.capacity = capacity;
        fullList.previous =
            (WNDPROC)SetWindowLongPtrA(programState.listBox, GWLP_WNDPROC, (LONG_PTR)FullListProc);
    }
    ~FullListScope()
    {
        if (programState.listBox != nullptr && IsWindow(programState.listBox))
            SetWindowLongPtrA(programState.listBox, GWLP_WNDPROC, (LONG_PTR)fullList.previous);
    }
    FullListScope(const FullListScope &) = delete;
    FullListScope &operator=(const FullListScope &) = delete;
};

}

TEST_F(ArrivingLines, AFullListDroppingItsOldestLinesKeepsTheUsersPlaceOnTheSameText)
{
    // Room for five pages or so: every new line drops one line and moves the user's lines one
    // place up, and they must stay in the list while the test looks at them.
    const int capacity = 100;
    FullListScope full(capacity);
    ASSERT_NO_FATAL_FAILURE(StartLines(110));
    ASSERT_EQ(TraceListCount(), capacity);
    ASSERT_NE(TraceListLines().front(), Line(1)) << "the oldest lines were not dropped";

    // The user picks three lines in view: a click, then Shift+Down twice.
    int first = ListValue(LB_GETTOPINDEX) + 6;
    ASSERT_NO_FATAL_FAILURE(WhileLinesArrive([first] {
        ClickLine(first);
        Press({VK_SHIFT, VK_DOWN});
        Press({VK_SHIFT, VK_DOWN});
    }));
    std::vector<std::string> chosen = SelectedLines();
    ASSERT_EQ(chosen.size(), 3u);
    std::string caretLine = TextAt(ListValue(LB_GETCARETINDEX));
    std::string anchorLine = TextAt(ListValue(LB_GETANCHORINDEX));
    std::string topLine = TextAt(ListValue(LB_GETTOPINDEX));
    EXPECT_EQ(caretLine, chosen.back());
    EXPECT_EQ(anchorLine, chosen.front());

    // Every new line now pushes the oldest one out; the user's place stays on its text.
    std::string oldest = TraceListLines().front();
    ASSERT_NO_FATAL_FAILURE(WaitForMoreLines(4));
    EXPECT_EQ(TraceListCount(), capacity);
    EXPECT_NE(TraceListLines().front(), oldest) << "no line was dropped meanwhile";
    EXPECT_EQ(SelectedLines(), chosen);
    EXPECT_EQ(TextAt(ListValue(LB_GETCARETINDEX)), caretLine);
    EXPECT_EQ(TextAt(ListValue(LB_GETANCHORINDEX)), anchorLine);
    EXPECT_EQ(TextAt(ListValue(LB_GETTOPINDEX)), topLine) << "the view moved";

    // Shift+Down still grows the same selection from the same anchor, and Ctrl+C copies it.
    Press({VK_SHIFT, VK_DOWN});
    std::vector<std::string> grown = SelectedLines();
    ASSERT_EQ(grown.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(grown.begin(), grown.begin() + 3), chosen);
    PutClipboardText("before");
    Press({VK_CONTROL, 'C'});
    std::string expected;
    for (const std::string &line : grown)
        expected += line + "\r\n";
    EXPECT_TRUE(PumpUntil([&] { return ClipboardText() == expected; }, LINES_TIMEOUT)) << ClipboardText();

    // At the end of a full list, the caret stays with the newest line.
    Press({VK_CONTROL, VK_END});
    ASSERT_NO_FATAL_FAILURE(WaitForMoreLines(3));
    PumpMessages(20);
    EXPECT_EQ(TraceListCount(), capacity);
    EXPECT_EQ(ListValue(LB_GETCARETINDEX), capacity - 1);
}

TEST_F(ArrivingLines, ClearOutputInAFullListDroppingLinesBehindItsBoxKeepsEveryLineThatArrived)
{
    const int capacity = 20;
    FullListScope full(capacity);
    ASSERT_NO_FATAL_FAILURE(StartLines(14));
    std::vector<std::string> atChoice;
    std::vector<std::string> atYes;
    ASSERT_NO_FATAL_FAILURE(ClearOutputAnsweringYesAfter(2000, &atChoice, &atYes));
    ASSERT_FALSE(atChoice.empty());
    ASSERT_EQ((int)atYes.size(), capacity);
    ASSERT_NE(atYes.front(), atChoice.front()) << "the full list dropped nothing while the box was open";

    // Whatever was in the list at the choice is gone; every line that came behind the box stays.
    std::vector<std::string> arrived;
    for (const std::string &line : atYes)
        if (std::find(atChoice.begin(), atChoice.end(), line) == atChoice.end())
            arrived.push_back(line);
    ASSERT_GE(arrived.size(), 7u);
    std::vector<std::string> lines = TraceListLines();
    ASSERT_GE(lines.size(), arrived.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + (long)arrived.size()), arrived);
    EXPECT_EQ(lines.front(), Line(std::stoi(atChoice.back().substr(0, 6)) + 1));
}
