// Where a dialog goes over its owner, computed from plain numbers: run under Wine with the other
// tests and natively under the sanitizers.
#include <gtest/gtest.h>

#include "center_geometry.h"

namespace {

struct CenterCase {
    const char *name;
    ScreenRect window;
    ScreenRect parent;
    ScreenPoint expected;
};

const CenterCase CENTER_CASES[] = {
    {"smaller dialog sits in the middle", {0, 0, 200, 100}, {100, 100, 740, 580}, {320, 290}},
    {"odd sizes halve toward zero", {500, 500, 550, 525}, {0, 0, 101, 51}, {25, 13}},
    // Halving each side separately differs from halving the difference: 100 - 150, not -99 / 2.
    {"each half truncated on its own", {0, 0, 300, 40}, {600, 600, 801, 700}, {550, 630}},
    {"larger dialog overhangs both sides equally", {0, 0, 400, 300}, {500, 400, 700, 500}, {400, 300}},
    {"larger dialog near the top-left stops at 0", {0, 0, 400, 300}, {10, 20, 210, 120}, {0, 0}},
    {"only the coordinate that would be negative becomes 0", {0, 0, 300, 50}, {0, 300, 100, 400}, {0, 325}},
    {"owner partly off the screen to the top-left", {0, 0, 100, 50}, {-300, -200, -100, 0}, {0, 0}},
    {"nothing holds it back at the bottom-right", {0, 0, 400, 300}, {1200, 950, 1280, 1024}, {1040, 837}},
    {"same size as the owner takes its place", {7, 7, 207, 107}, {50, 60, 250, 160}, {50, 60}},
};

}

TEST(CenterGeometry, PlacesDialogByTable)
{
    for (const CenterCase &c : CENTER_CASES) {
        ScreenPoint got = CenteredPosition(c.window, c.parent);
        EXPECT_EQ(got.x, c.expected.x) << c.name;
        EXPECT_EQ(got.y, c.expected.y) << c.name;
    }
}
