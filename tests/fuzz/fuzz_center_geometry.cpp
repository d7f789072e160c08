// Arbitrary dialog and owner rectangles through the centring arithmetic: no overflow
// (UndefinedBehaviorSanitizer), never a negative corner, and the dialog's middle within one unit of
// the owner's wherever it was not held at 0. Each coordinate is a 32-bit value, as a RECT holds it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "center_geometry.h"
#include "fuzz_input.h"

namespace {

// Twice the gap between the corner and where the exact middle would put it: each half is truncated
// on its own, so up to 2 either way; a corner held at 0 only ever moves the dialog right or down.
void CheckAxis(long corner, long windowLow, long windowHigh, long parentLow, long parentHigh)
{
    long long exactTwice = (long long)parentLow + parentHigh - windowHigh + windowLow;
    long long gap = 2LL * corner - exactTwice;
    if (corner < 0)
        abort();
    if (corner > 0 && (gap < -2 || gap > 2))
        abort();
    if (corner == 0 && exactTwice > 2)
        abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ScreenRect window, parent;
    window.left = TakeInt32(data, size);
    window.top = TakeInt32(data, size);
    window.right = TakeInt32(data, size);
    window.bottom = TakeInt32(data, size);
    parent.left = TakeInt32(data, size);
    parent.top = TakeInt32(data, size);
    parent.right = TakeInt32(data, size);
    parent.bottom = TakeInt32(data, size);
    ScreenPoint corner = CenteredPosition(window, parent);
    CheckAxis(corner.x, window.left, window.right, parent.left, parent.right);
    CheckAxis(corner.y, window.top, window.bottom, parent.top, parent.bottom);
    return 0;
}
