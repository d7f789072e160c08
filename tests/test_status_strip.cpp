// The status strip drawn by the real main window, read back on its pixels (its geometry and pane
// texts by table are in test_status_layout.cpp).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "box_answerer.h"
#include "file_probe.h"
#include "main_window.h"
#include "program_state.h"
#include "program_window.h"
#include "status_layout.h"

namespace {

// The real main window, shown, with the Connect dialog it opens at once cancelled.
class PaintedWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        answerer_.Answer(IDCANCEL);
        window_ = StartProgramWindow("");
        ASSERT_NE(window_, nullptr);
        SetWindowPos(window_, HWND_TOP, 40, 40, 700, 400, SWP_SHOWWINDOW);
        UpdateWindow(window_);
        ASSERT_TRUE(PumpUntil([&] { return answerer_.Pending() == 0; }, 5000));
        PumpMessages(50);
    }

    void TearDown() override { EndProgramWindow(); }

    StatusGeometry Geometry(void)
    {
        RECT client;
        GetClientRect(window_, &client);
        return ComputeStatusGeometry({(int)client.left, (int)client.top, (int)client.right, (int)client.bottom}, 24, 22);
    }

    // Paints the client black first, so that only what the paint handler draws shows afterwards.
    void RepaintOverBlack(void) { ::RepaintOverBlack(window_); }

    COLORREF Pixel(int x, int y)
    {
        HDC dc = GetDC(window_);
        COLORREF colour = GetPixel(dc, x, y);
        ReleaseDC(window_, dc);
        return colour;
    }

    // First and last column of a rectangle that hold a dark (text) pixel; -1 when none does.
    void DarkColumns(const RECT &rect, int *first, int *last)
    {
        HDC dc = GetDC(window_);
        *first = *last = -1;
        for (int x = rect.left; x < rect.right; x++)
            for (int y = rect.top; y < rect.bottom; y++) {
                COLORREF c = GetPixel(dc, x, y);
                if (GetRValue(c) < 96 && GetGValue(c) < 96 && GetBValue(c) < 96) {
                    if (*first < 0)
                        *first = x;
                    *last = x;
                    break;
                }
            }
        ReleaseDC(window_, dc);
    }

    HWND window_ = nullptr;
    BoxAnswerer answerer_;
};

RECT Inner(const LayoutRect &pane)
{
    RECT rect = {pane.left + 4, pane.top + 2, pane.right - 4, pane.bottom - 2};
    return rect;
}

}

TEST_F(PaintedWindowTest, IndicatorIsFilledWithTheColourOfItsState)
{
    const struct {
        int state;
        COLORREF colour;
        const char *name;
    } cases[] = {
        {INDICATOR_OFF, RGB(255, 0, 0), "red"},
        {INDICATOR_WAITING, RGB(255, 255, 0), "yellow"},
        {INDICATOR_RECEIVED, RGB(0, 255, 0), "green"},
        {INDICATOR_OFF, RGB(255, 0, 0), "red again"},
        {7, RGB(0, 255, 0), "any other value green"},
    };
    LayoutRect indicator = Geometry().indicator;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        programState.indicatorState = c.state;
        RepaintOverBlack();
        // The fill covers the rectangle inside the 2-pixel sunken edge, and only that.
        EXPECT_EQ(Pixel((indicator.left + indicator.right) / 2, (indicator.top + indicator.bottom) / 2), c.colour);
        EXPECT_EQ(Pixel(indicator.left + 2, indicator.top + 2), c.colour);
        EXPECT_EQ(Pixel(indicator.right - 3, indicator.bottom - 3), c.colour);
        EXPECT_NE(Pixel(indicator.left + 1, indicator.top + 1), c.colour);
        EXPECT_NE(Pixel(indicator.right - 2, indicator.bottom - 2), c.colour);
    }
    programState.indicatorState = INDICATOR_OFF;
}

// The texts come from the program's own state: the real list's count and caret, the spool handles
// (a paused file still counts), the flags and the names.
TEST_F(PaintedWindowTest, PanesReadTheirTextsFromTheRealListSpoolHandlesAndNames)
{
    std::string path = TempFilePath("vantrel-strip", ".trc");
    const char *lines[] = {"one", "two", "three"};
    for (const char *line : lines)
        SendMessageA(programState.listBox, LB_ADDSTRING, 0, (LPARAM)line);
    SendMessageA(programState.listBox, LB_SETCARETINDEX, 1, 0);
    lstrcpynA(programState.spoolPath, path.c_str(), sizeof programState.spoolPath);
    lstrcpynA(programState.pipeName, "MY_PIPE", sizeof programState.pipeName);
    lstrcpynA(programState.displayName, "scott@ORCL", sizeof programState.displayName);

    const std::string spooling = "Spooling to \"" + path + "\"";
    const struct {
        const char *name;
        bool paused;       // the file is held in pausedSpoolFile instead of activeSpoolFile
        bool open;
        int flags;         // spying and connected
        const char *texts[STATUS_PANE_COUNT];
    } cases[] = {
        {"active spool", false, true, 1, {"Spying on MY_PIPE", "Connected to scott@ORCL", "", "Line 2 of 3"}},
        {"paused spool", true, true, 1, {"Spying on MY_PIPE", "Connected to scott@ORCL", "", "Line 2 of 3"}},
        {"no spool", false, false, 0, {"Not spying", "Not connected", "Not spooling", "Line 2 of 3"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HFILE file = c.open ? _lcreat(path.c_str(), 0) : HFILE_ERROR;
        ASSERT_TRUE(!c.open || file != HFILE_ERROR);
        programState.activeSpoolFile = c.paused ? HFILE_ERROR : file;
        programState.pausedSpoolFile = c.paused ? file : HFILE_ERROR;
        programState.spying = c.flags;
        programState.connected = c.flags;
        for (int pane = 0; pane < STATUS_PANE_COUNT; pane++) {
            char text[STATUS_TEXT_SIZE];
            StatusPaneText(pane, text, sizeof text);
            EXPECT_EQ(text, pane == 2 && c.open ? spooling : std::string(c.texts[pane])) << "pane " << pane + 1;
        }
        if (file != HFILE_ERROR)
            _lclose(file);
    }
    programState.activeSpoolFile = programState.pausedSpoolFile = HFILE_ERROR;
    programState.spying = programState.connected = 0;
    DeleteFileA(path.c_str());

    SendMessageA(programState.listBox, LB_RESETCONTENT, 0, 0);
    char position[STATUS_TEXT_SIZE];
    StatusPaneText(3, position, sizeof position);
    EXPECT_STREQ(position, "No lines");
}

TEST_F(PaintedWindowTest, PanesAreFramedFilledAndAlignedAndTheListIsFramed)
{
    RepaintOverBlack();
    StatusGeometry geometry = Geometry();
    const COLORREF face = GetSysColor(COLOR_BTNFACE), shadow = GetSysColor(COLOR_BTNSHADOW),
                   light = GetSysColor(COLOR_BTNHIGHLIGHT), black = RGB(0, 0, 0);
    ASSERT_NE(face, black);

    // The sunken frame around the list: shadow at the top left, light at the bottom right.
    EXPECT_EQ(Pixel(geometry.listFrame.left, geometry.listFrame.top + 5), shadow);
    EXPECT_EQ(Pixel(geometry.listFrame.right - 1, geometry.listFrame.bottom - 5), light);

    for (int pane = 0; pane < STATUS_PANE_COUNT; pane++) {
        SCOPED_TRACE("pane " + std::to_string(pane + 1));
        LayoutRect outer = geometry.panes[pane];
        RECT inner = Inner(outer);
        int middle = (inner.top + inner.bottom) / 2;
        // One-pixel sunken edge, then a margin of the window's own colour, then the fill.
        EXPECT_EQ(Pixel(outer.left, middle), shadow);
        EXPECT_EQ(Pixel(outer.right - 1, middle), light);
        EXPECT_EQ(Pixel(inner.left, inner.top), face);
        EXPECT_EQ(Pixel(inner.right - 1, inner.bottom - 1), face);
        // Nothing of the strip is painted between the panes: the black stays.
        EXPECT_EQ(Pixel(outer.right + 1, middle), black);

        // "Not spying", "Not connected", "Not spooling" read from the left; "No lines" from the right.
        int first = -1, last = -1;
        DarkColumns(inner, &first, &last);
        ASSERT_GE(first, 0) << "no text drawn";
        if (pane < 3) {
            EXPECT_LE(first - inner.left, 3);
            EXPECT_GT(inner.right - 1 - last, 20);
        } else {
            EXPECT_LE(inner.right - 1 - last, 3);
            EXPECT_GT(first - inner.left, 10);
        }
    }
}

TEST_F(PaintedWindowTest, WindowTooNarrowForThePanesStillPaints)
{
    // The platform keeps a window with a sizing frame wider than the panes need; without the
    // frame and caption the client can be made as narrow as u <= 0 requires.
    SetWindowLongA(window_, GWL_STYLE, GetWindowLongA(window_, GWL_STYLE) & ~(WS_THICKFRAME | WS_CAPTION));
    for (int width : {120, 60, 52, 46, 20, 1}) {
        SetWindowPos(window_, nullptr, 0, 0, width, 200, SWP_NOMOVE | SWP_NOZORDER);
        RECT client;
        GetClientRect(window_, &client);
        int u = ((int)client.right - 46) / 7;
        SCOPED_TRACE("client width " + std::to_string(client.right) + ", u " + std::to_string(u));
        RepaintOverBlack();
        PumpMessages(10);
        // Still painted: the indicator, wherever it lands inside the window, is red.
        LayoutRect indicator = Geometry().indicator;
        int x = indicator.right - 3;
        if (x >= 0 && x < client.right) {
            EXPECT_EQ(Pixel(x, indicator.bottom - 3), RGB(255, 0, 0));
        }
        EXPECT_TRUE(IsWindow(window_));
    }
    RECT client;
    GetClientRect(window_, &client);
    EXPECT_LE(((int)client.right - 46) / 7, 0) << "the narrowest window must reach u <= 0";
}

TEST_F(PaintedWindowTest, AmpersandsInPaneTextsAreDrawnAsTheyAre)
{
    // A spool path, pipe or user name may hold "&". Drawn literally, each "&" adds the same width
    // to the text; read as mnemonics, pairs collapse into one and a lone one underlines the next
    // character, so the widths stop growing evenly.
    // Wide enough that the longest text is not clipped by its pane.
    SetWindowPos(window_, nullptr, 0, 0, 1200, 400, SWP_NOMOVE | SWP_NOZORDER);
    programState.activeSpoolFile = HFILE_ERROR;
    programState.pausedSpoolFile = _lcreat("NUL", 0);
    ASSERT_NE(programState.pausedSpoolFile, HFILE_ERROR);
    RECT inner = Inner(Geometry().panes[2]);
    int ends[3];
    const char *paths[] = {"C:\\R", "C:\\R&&&&&", "C:\\R&&&&&&&&&&"};
    for (int i = 0; i < 3; i++) {
        lstrcpynA(programState.spoolPath, paths[i], sizeof programState.spoolPath);
        RepaintOverBlack();
        int first = -1;
        DarkColumns(inner, &first, &ends[i]);
        ASSERT_GE(ends[i], 0) << paths[i];
    }
    _lclose(programState.pausedSpoolFile);
    programState.pausedSpoolFile = HFILE_ERROR;
    int fiveWide = ends[1] - ends[0], tenWide = ends[2] - ends[1];
    EXPECT_GT(fiveWide, 10) << "five ampersands drawn " << fiveWide << " pixels wide";
    EXPECT_LE(std::abs(tenWide - fiveWide), 1) << "the first five added " << fiveWide << " pixels, the next five "
                                          << tenWide;
}
