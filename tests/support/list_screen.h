// What the trace list shows on screen, read back from its pixels: the list's state (its lines,
// caret, selection, top line) says what should be drawn, and these helpers say whether it was.
// Used wherever lines arrive in a shown window, so that a list that stops drawing, or draws new
// lines only when something else repaints it, fails a test.
#ifndef VANTREL_LIST_SCREEN_H
#define VANTREL_LIST_SCREEN_H

#include <windows.h>

#include <functional>
#include <string>

// Runs the program's messages until the condition holds (lines have arrived), then until no
// window of the thread waits to be painted: what a user sees once the program is idle. A poll
// step may hand its lines back later than it returns; this waits for them either way. Returns
// the condition.
bool PumpUntilShown(const std::function<bool()> &condition, DWORD milliseconds);

// Compares the list's client area as shown with the same area painted black and then painted
// afresh by the list from its state, and checks that each line from firstLine on that is in view
// has text drawn in it. Returns "" when the screen shows the list's state, else what differs.
// Pumps no messages: nothing can arrive between the two readings.
std::string ListScreenDiffers(int firstLine);

// Wine's list box repaints itself when its drawing is turned back on (WM_SETREDRAW TRUE) after
// lines were added in view; the documented contract, and Windows' list box, leave that to the
// program, which must invalidate what changed. Wine cannot show a program that forgets to, so
// while this lives the trace list keeps to the contract: the update region Wine adds when drawing
// is turned back on is taken away again, and only the one the list had before stays. Everything
// else is Wine's own list box. Give it up before the list is destroyed or subclassed again.
class ListRedrawAsDocumented {
public:
    ListRedrawAsDocumented();
    ~ListRedrawAsDocumented();
    ListRedrawAsDocumented(const ListRedrawAsDocumented &) = delete;
    ListRedrawAsDocumented &operator=(const ListRedrawAsDocumented &) = delete;

private:
    HWND list_;
};

#endif
