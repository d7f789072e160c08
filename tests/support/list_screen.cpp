// The trace list's pixels compared with what the list paints from its own state.
#include "list_screen.h"

#include <vector>

#include "message_pump.h"
#include "program_state.h"

namespace {

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<DWORD> bits;        // rows top to bottom, 0x00RRGGBB

    DWORD At(int x, int y) const { return bits[(size_t)y * (size_t)width + (size_t)x]; }
};

// The window's client area as it is on screen now (one copy, not a pixel at a time: a read per
// pixel costs a call into the display driver under Wine).
Pixels ReadClient(HWND window)
{
    Pixels pixels;
    RECT client;
    GetClientRect(window, &client);
    pixels.width = client.right;
    pixels.height = client.bottom;
    if (pixels.width <= 0 || pixels.height <= 0)
        return pixels;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = pixels.width;
    info.bmiHeader.biHeight = -pixels.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HDC screen = GetDC(window);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, pixels.width, pixels.height, screen, 0, 0, SRCCOPY);
        GdiFlush();
        const DWORD *from = (const DWORD *)bits;
        pixels.bits.assign(from, from + (size_t)pixels.width * (size_t)pixels.height);
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(window, screen);
    return pixels;
}

// The list painted over black from its state, background included.
Pixels RepaintedClient(HWND window)
{
    HDC dc = GetDC(window);
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, (HBRUSH)GetStockObject(BLACK_BRUSH));
    ReleaseDC(window, dc);
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    return ReadClient(window);
}

// Pixels inside the rectangle (less a 2-pixel border, where a focus rectangle is drawn) that
// differ from its most common colour: text drawn on a line's background.
int InkPixels(const Pixels &pixels, RECT rect)
{
    rect.left = rect.left + 2 < 0 ? 0 : rect.left + 2;
    rect.top = rect.top + 2 < 0 ? 0 : rect.top + 2;
    rect.right = rect.right - 2 > pixels.width ? pixels.width : rect.right - 2;
    rect.bottom = rect.bottom - 2 > pixels.height ? pixels.height : rect.bottom - 2;
    if (rect.left >= rect.right || rect.top >= rect.bottom)
        return 0;
    // The background is the colour of most of the rectangle (found by a one-pass majority vote).
    DWORD background = pixels.At(rect.left, rect.top);
    int votes = 0;
    for (int y = rect.top; y < rect.bottom; y++)
        for (int x = rect.left; x < rect.right; x++) {
            DWORD c = pixels.At(x, y);
            if (votes == 0)
                background = c;
            votes += c == background ? 1 : -1;
        }
    int ink = 0;
    for (int y = rect.top; y < rect.bottom; y++)
        for (int x = rect.left; x < rect.right; x++)
            ink += pixels.At(x, y) != background ? 1 : 0;
    return ink;
}

WNDPROC wineListProc = nullptr;

LRESULT CALLBACK DocumentedRedrawProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_SETREDRAW || wParam == FALSE)
        return CallWindowProcA(wineListProc, window, message, wParam, lParam);
    HRGN before = CreateRectRgn(0, 0, 0, 0);
    int had = GetUpdateRgn(window, before, FALSE);
    LRESULT result = CallWindowProcA(wineListProc, window, message, wParam, lParam);
    ValidateRect(window, nullptr);
    if (had != NULLREGION && had != ERROR)
        InvalidateRgn(window, before, TRUE);
    DeleteObject(before);
    return result;
}

}

ListRedrawAsDocumented::ListRedrawAsDocumented() : list_(programState.listBox)
{
    wineListProc = (WNDPROC)SetWindowLongPtrA(list_, GWLP_WNDPROC, (LONG_PTR)DocumentedRedrawProc);
}

ListRedrawAsDocumented::~ListRedrawAsDocumented()
{
    if (IsWindow(list_))
        SetWindowLongPtrA(list_, GWLP_WNDPROC, (LONG_PTR)wineListProc);
}

bool PumpUntilShown(const std::function<bool()> &condition, DWORD milliseconds)
{
    if (!PumpUntil(condition, milliseconds))
        return false;
    PumpUntil([] { return HIWORD(GetQueueStatus(QS_PAINT)) == 0; }, 1000);
    return true;
}

std::string ListScreenDiffers(int firstLine)
{
    HWND list = programState.listBox;
    if (!IsWindowVisible(list))
        return "the list is not visible";
    Pixels shown = ReadClient(list);
    if (shown.bits.empty())
        return "the list's client area could not be read";
    RECT client;
    GetClientRect(list, &client);
    int count = (int)SendMessageA(list, LB_GETCOUNT, 0, 0);
    std::string differs;
    for (int i = firstLine < 0 ? 0 : firstLine; i < count; i++) {
        RECT item;
        if (SendMessageA(list, LB_GETITEMRECT, (WPARAM)i, (LPARAM)&item) == LB_ERR || item.top >= client.bottom ||
            item.bottom <= client.top)
            continue;
        // A line of text has dozens of pixels of ink; an empty line none, or a focus rectangle's.
        if (InkPixels(shown, item) < 20)
            differs += "line " + std::to_string(i) + " (in view at y=" + std::to_string(item.top) +
                       ") shows no text; ";
    }
    Pixels repainted = RepaintedClient(list);
    if (repainted.bits != shown.bits) {
        int rows = 0, firstRow = -1, lastRow = -1;
        for (int y = 0; y < shown.height && y < repainted.height; y++) {
            bool same = true;
            for (int x = 0; x < shown.width && same; x++)
                same = shown.At(x, y) == repainted.At(x, y);
            if (!same) {
                rows++;
                lastRow = y;
                if (firstRow < 0)
                    firstRow = y;
            }
        }
        differs += std::to_string(rows) + " pixel rows (from y=" + std::to_string(firstRow) + " to y=" +
                   std::to_string(lastRow) + ") differ from the list painted afresh from its state";
    }
    return differs;
}
