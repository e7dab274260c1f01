/*
 * Computes where controls and the window go, and carries the window's place to and from text
 * settings. Grown stands alone and serves the controls. For the window, ReadWindowPlace yields a
 * place or none, PlaceOnScreen fits that to a screen, and WriteWindowPlace hands it back as text.
 * Settings are reached only through the callbacks given, so the functions hold no state.
 */
#include "delivery/control/WindowGeometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace keys = window_place_keys;

// Edges may coincide: a rectangle contains itself.
bool TRect::Contains(const TRect& inner) const
{
    return inner.left >= left && inner.top >= top && inner.Right() <= Right() && inner.Bottom() <= Bottom();
}

TRect Grown(const TRect& base, const TGrowth& growth, int extraWidth, int extraHeight)
{
    const double dx = std::max(extraWidth, 0);
    const double dy = std::max(extraHeight, 0);
    const auto edge = [](int at, double part, double extra) {
        return at + static_cast<int>(std::lround(part * extra));
    };
    const int left = edge(base.left, growth.left, dx);
    const int top = edge(base.top, growth.top, dy);
    // The size comes from the rounded edges, not from a rounded width. Left 10, width 100, right
    // part 0.5 and 41 extra pixels: the right edge is 110 + 21 = 131 and the width 121. A
    // neighbour starting at 110 with left part 0.5 starts at 131 too, with no gap.
    return {left, top, edge(base.Right(), growth.right, dx) - left, edge(base.Bottom(), growth.bottom, dy) - top};
}

namespace {

// The start that keeps [start, start + size) inside [low, high), its left end when it cannot.
int Clamped(int start, int size, int low, int high)
{
    // max comes last, so `low` wins when the size does not fit: 900 in [0, 800) gives min(start,
    // -100), then 0.
    return std::max(low, std::min(start, high - size));
}

std::optional<int> Number(const std::string& text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The whole text must be a number: "12px" stops early and is refused. A minus sign is
    // accepted, since a screen may lie left of or above the origin.
    if (error != std::errc() || stop != end || text.empty())
        return std::nullopt;
    return value;
}

}  // namespace

TRect PlaceOnScreen(const std::optional<TRect>& kept, int defaultWidth, int defaultHeight, const TRect& available,
                    const TMargins& frame)
{
    // A kept place describes the window without its frame, so the frame is taken off the free area
    // before comparing.
    const TRect inside {available.left + frame.left, available.top + frame.top,
                        available.width - frame.left - frame.right, available.height - frame.top - frame.bottom};
    if (kept && inside.Contains(*kept))
        return *kept;
    // At least 1 pixel remains even when the frame is larger than the free area.
    const int width = std::max(1, std::min(kept ? kept->width : defaultWidth, inside.width));
    const int height = std::max(1, std::min(kept ? kept->height : defaultHeight, inside.height));
    if (!kept)
        return {inside.left + (inside.width - width) / 2, inside.top + (inside.height - height) / 2, width, height};
    // With the inside from 0 to 1920, a kept left of 1500 and width of 800 moves to 1920 - 800 =
    // 1120.
    return {Clamped(kept->left, width, inside.left, inside.Right()),
            Clamped(kept->top, height, inside.top, inside.Bottom()), width, height};
}

TWindowPlace ReadWindowPlace(const std::function<std::string(const char* key)>& read)
{
    TWindowPlace place;
    place.maximized = read(keys::kMaximized) == "S";
    const auto left = Number(read(keys::kLeft));
    const auto top = Number(read(keys::kTop));
    const auto width = Number(read(keys::kWidth));
    const auto height = Number(read(keys::kHeight));
    // All four numbers or none: a place with one part missing could not be restored.
    if (left && top && width && height && *width > 0 && *height > 0)
        place.normal = TRect {*left, *top, *width, *height};
    return place;
}

void WriteWindowPlace(const TWindowPlace& place,
                      const std::function<void(const char* key, const std::string& value)>& write)
{
    // With no place, write is not called for these four keys, so values already stored are not
    // replaced from here.
    if (place.normal) {
        write(keys::kLeft, std::to_string(place.normal->left));
        write(keys::kTop, std::to_string(place.normal->top));
        write(keys::kWidth, std::to_string(place.normal->width));
        write(keys::kHeight, std::to_string(place.normal->height));
    }
    write(keys::kMaximized, place.maximized ? "S" : "N");
}
