// What drawing one batch of lines costs the window's thread in the shown main window, step by
// step, with the list already full of lines and the caret on its last line (following). The
// program moves the caret while the list's drawing is still held back, so that the scroll bar is
// drawn once per batch; beside it, the same batch with the caret moved after the drawing is back
// on (the order before), which draws the scroll bar twice. Also the parts alone: turning the
// drawing off and on with nothing changed (the list redraws its scroll bar), one paint of the
// list, one paint of the status strip.
// The two orders and the parts take turns in each round, so that a change in load hits them alike.
// Usage: batch_draw [lines per batch [rounds]]   (default 100 and 60)
#include "bench_support.h"
#include "main_window.h"
#include "trace_poller.h"

const char *benchName = "batch_draw";

namespace {

int nextLine = 0;

void AddLines(int count)
{
    char line[MESSAGE_BUFFER_SIZE];
    for (int i = 0; i < count; i++) {
        FormatBenchMessage(line, sizeof line, nextLine++);
        SendMessageA(programState.listBox, LB_ADDSTRING, 0, (LPARAM)line);
    }
}

void CaretToLastLine(void)
{
    int count = (int)SendMessageA(programState.listBox, LB_GETCOUNT, 0, 0);
    SendMessageA(programState.listBox, LB_SETCARETINDEX, (WPARAM)(count - 1), MAKELPARAM(FALSE, 0));
}

double Longest(const Totals &totals)
{
    double longest = 0;
    for (double t : totals.microseconds)
        longest = t > longest ? t : longest;
    return longest;
}

}

int main(int argc, char **argv)
{
    int batch = argc > 1 ? std::atoi(argv[1]) : 100;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 60;
    StartLoggedOn(1);
    HWND list = programState.listBox;
    FillTraceList(0, 5000);
    nextLine = 5000;
    CaretToLastLine();
    PumpMessages(200);

    Totals heldBack, afterOn, offOn, listPaint, stripPaint;
    Totals partAppend, partOn, partList, partStrip;
    for (int r = 0; r < rounds; r++) {
        // The program's order: append and move the caret with the drawing held back, turn it on,
        // paint the list once and the strip.
        PumpMessages(0);
        double t0 = Seconds();
        SendMessageA(list, WM_SETREDRAW, FALSE, 0);
        AddLines(batch);
        CaretToLastLine();
        double t1 = Seconds();
        SendMessageA(list, WM_SETREDRAW, TRUE, 0);
        double t2 = Seconds();
        InvalidateRect(list, nullptr, TRUE);
        UpdateWindow(list);
        double t3 = Seconds();
        RepaintStatusStrip(programState.mainWindow);
        double t4 = Seconds();
        heldBack.microseconds.push_back((t4 - t0) * 1e6);
        partAppend.microseconds.push_back((t1 - t0) * 1e6);
        partOn.microseconds.push_back((t2 - t1) * 1e6);
        partList.microseconds.push_back((t3 - t2) * 1e6);
        partStrip.microseconds.push_back((t4 - t3) * 1e6);

        // The order before: the drawing back on, then the caret, then the whole main window.
        PumpMessages(0);
        t0 = Seconds();
        SendMessageA(list, WM_SETREDRAW, FALSE, 0);
        AddLines(batch);
        SendMessageA(list, WM_SETREDRAW, TRUE, 0);
        CaretToLastLine();
        InvalidateRect(programState.mainWindow, nullptr, FALSE);
        UpdateWindow(programState.mainWindow);
        afterOn.microseconds.push_back((Seconds() - t0) * 1e6);

        PumpMessages(0);
        t0 = Seconds();
        SendMessageA(list, WM_SETREDRAW, FALSE, 0);
        SendMessageA(list, WM_SETREDRAW, TRUE, 0);
        offOn.microseconds.push_back((Seconds() - t0) * 1e6);

        PumpMessages(0);
        t0 = Seconds();
        InvalidateRect(list, nullptr, TRUE);
        UpdateWindow(list);
        listPaint.microseconds.push_back((Seconds() - t0) * 1e6);

        PumpMessages(0);
        t0 = Seconds();
        RepaintStatusStrip(programState.mainWindow);
        stripPaint.microseconds.push_back((Seconds() - t0) * 1e6);
    }
    DestroyWindow(programState.mainWindow);

    std::printf("drawing a batch of %d lines in the shown window, list of %d lines following, %d rounds "
                "(median, longest)\n",
                batch, nextLine, rounds);
    std::printf("  caret moved while the drawing is held back (the program): %.2f ms, %.2f ms\n",
                heldBack.Median() / 1000, Longest(heldBack) / 1000);
    std::printf("    of which append %d and caret %.2f ms, drawing back on %.2f ms, list paint %.2f ms, strip %.2f ms\n",
                batch, partAppend.Median() / 1000, partOn.Median() / 1000, partList.Median() / 1000,
                partStrip.Median() / 1000);
    std::printf("  caret moved after the drawing is back on, whole window repainted (before): %.2f ms, %.2f ms\n",
                afterOn.Median() / 1000, Longest(afterOn) / 1000);
    std::printf("  alone: drawing off and on, nothing changed %.2f ms; list paint %.2f ms; strip paint %.2f ms\n",
                offOn.Median() / 1000, listPaint.Median() / 1000, stripPaint.Median() / 1000);
    return 0;
}
