/*
 * Checks window layout arithmetic as plain rectangles, with no real window. Grown spreads extra
 * client room over a control's edges, PlaceOnScreen fits a kept or default size inside a screen
 * together with its frame, and WriteWindowPlace and ReadWindowPlace carry the result through key
 * and value callbacks. Rectangles are left, top, width, height, so right and bottom edges are
 * sums.
 */
#include "delivery/control/WindowGeometry.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

TEST(WindowGeometry, ControlsKeepTheirPlaceAtTheBaseSizeAndShareTheRoomBeyond)
{
    const TRect list {8, 170, 333, 265};
    // Shares of the extra room taken by the left, right, top and bottom edges, in that order. With
    // 100 x 50 extra the right edge moves 40 and the bottom 50, so 333 x 265 becomes 373 x 315.
    const TGrowth half {0, 0.4, 0, 1};
    const struct {
        int extraWidth;
        int extraHeight;
        TRect expected;
    } cases[] = {
        {0, 0, list},
        {100, 50, {8, 170, 373, 315}},
        {101, 0, {8, 170, 373, 265}},  // 40.4 rounds to 40
        {-200, -100, list},            // smaller: the panel scrolls, nothing shrinks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.extraWidth) + " x " + std::to_string(c.extraHeight));
        EXPECT_EQ(Grown(list, half, c.extraWidth, c.extraHeight), c.expected);
    }
    // Two controls that meet in the table still meet grown: no gap, no overlap.
    const TRect tree {346, 147, 198, 167};
    const TRect files {544, 147, 336, 167};
    for (int extra : {1, 7, 333, 1000}) {
        SCOPED_TRACE(extra);
        // Edges that meet need the same share, here 0.6, and must be rounded as edges. With 1
        // extra both land on 545; rounding the tree's left (0.4) and width (0.2) separately would
        // leave it at 544, a gap of one.
        EXPECT_EQ(Grown(tree, {0.4, 0.6, 0, 0.5}, extra, extra).Right(), Grown(files, {0.6, 1, 0, 0.5}, extra, extra).left);
    }
    // Pinned to the right edge: moved, not stretched.
    EXPECT_EQ(Grown({724, 24, 153, 19}, {1, 1, 0, 0}, 300, 200), (TRect {1024, 24, 153, 19}));
}

TEST(WindowGeometry, TheWindowLiesWhollyOnTheScreenItOpensOn)
{
    const TRect laptop {0, 0, 640, 450};  // 1280 x 900 at a scale of 2
    const TRect wide {1920, 0, 1920, 1050};
    const TMargins frame {4, 26, 4, 4};
    const struct {
        const char* what;
        std::optional<TRect> kept;
        TRect screen;
        TRect expected;
    } cases[] = {
        {"first start, room enough: the base size, centred", std::nullopt, wide, {2436, 173, 887, 725}},
        {"first start, small screen: shrunk to fit", std::nullopt, laptop, {4, 26, 632, 420}},
        {"kept place on the screen: kept", TRect {2000, 100, 1200, 800}, wide, {2000, 100, 1200, 800}},
        {"kept place partly off: moved on", TRect {3500, 900, 887, 725}, wide, {2949, 321, 887, 725}},
        {"kept place of a larger screen: shrunk and moved on", TRect {-300, -200, 1774, 1442}, laptop, {4, 26, 632, 420}},
        {"frame above the screen's top: moved down", TRect {10, 0, 300, 200}, laptop, {10, 26, 300, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The expected place excludes the frame. Centred on the wide screen, the outer width is
        // 887 + 8 = 895, half the spare 1025 is 512, and 1920 + 512 + 4 gives 2436.
        const TRect placed = PlaceOnScreen(c.kept, 887, 725, c.screen, frame);
        EXPECT_EQ(placed, c.expected);
        const TRect outer {placed.left - frame.left, placed.top - frame.top, placed.width + frame.left + frame.right,
                           placed.height + frame.top + frame.bottom};
        // Touching the screen's edge counts as inside: 2949 + 887 + 4 is exactly 3840.
        EXPECT_TRUE(c.screen.Contains(outer));
    }
}

TEST(WindowGeometry, PlaceReadsBackWhatWasWrittenAndAbsentOrOddKeysKeepNone)
{
    std::map<std::string, std::string> file;
    const auto write = [&file](const char* key, const std::string& value) { file[key] = value; };
    // Captures the map by reference, so the later assignments to file change what it reads. An
    // absent key gives an empty string.
    const auto read = [&file](const char* key) { return file.count(key) ? file.at(key) : std::string(); };

    WriteWindowPlace({TRect {-10, 20, 1000, 800}, true}, write);
    EXPECT_EQ(file, (std::map<std::string, std::string> {
                        {"esquerda", "-10"}, {"topo", "20"}, {"largura", "1000"}, {"altura", "800"}, {"maximizada", "S"}}));
    const TWindowPlace back = ReadWindowPlace(read);
    EXPECT_EQ(back.normal, (TRect {-10, 20, 1000, 800}));
    EXPECT_TRUE(back.maximized);

    // One bad key discards the whole rectangle, not just its own value.
    const std::vector<std::map<std::string, std::string>> noPlace = {
        {},
        {{"esquerda", "1"}, {"topo", "2"}, {"largura", "300"}},                    // one missing
        {{"esquerda", "1"}, {"topo", "2"}, {"largura", "300"}, {"altura", "0"}},   // no size
        {{"esquerda", "1"}, {"topo", "2"}, {"largura", "3x"}, {"altura", "400"}},  // not a number
        {{"esquerda", "1.5"}, {"topo", "2"}, {"largura", "300"}, {"altura", "400"}},
    };
    for (const auto& keys : noPlace) {
        file = keys;
        const TWindowPlace place = ReadWindowPlace(read);
        EXPECT_FALSE(place.normal.has_value()) << keys.size();
        EXPECT_FALSE(place.maximized);
    }
    // The writer stores a capital S; the lower-case letter is not taken for it.
    file = {{"maximizada", "s"}};
    EXPECT_FALSE(ReadWindowPlace(read).maximized);
}

}  // namespace
