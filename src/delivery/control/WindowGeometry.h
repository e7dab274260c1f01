#pragma once

// Where the main window's controls and the window itself go, in logical pixels and without Qt: the
// controls keep the positions of the layout table at its own size and share the room beyond it by
// fixed parts; the window opens where it was left when that lies wholly on a screen, else on the
// screen it appears on, shrunk to fit it.

#include <functional>
#include <optional>
#include <string>

struct TRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    int Right() const { return left + width; }
    int Bottom() const { return top + height; }
    bool Contains(const TRect& inner) const;
    bool operator==(const TRect&) const = default;
};

// The parts of the room beyond the table's size that each edge of a control moves by: 0 stays with
// the table's position, 1 follows the window's right (or bottom) edge. A list whose left is 0 and
// right 0.5 takes half the extra width.
struct TGrowth {
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;
};

// `base` laid out in a panel `extraWidth` and `extraHeight` larger than the table's (never less
// than 0: a smaller panel scrolls). Edges are rounded to the nearest pixel, so two controls that
// share an edge in the table share it grown.
TRect Grown(const TRect& base, const TGrowth& growth, int extraWidth, int extraHeight);

// The window's normal place and whether it was maximized, as kept in the settings.
struct TWindowPlace {
    std::optional<TRect> normal;  // none: the table's size, centred (the first start)
    bool maximized = false;
};

// The frame a window manager puts around the window's inside, in pixels on each side.
struct TMargins {
    int left = 0;
    int top = 0;  // the title bar
    int right = 0;
    int bottom = 0;
};

// Where the window's inside goes on a screen whose free area is `available`. A kept place whose
// frame lies wholly in `available` stays; otherwise the size is kept as far as it fits (the panel
// scrolls beyond) and the window is moved, centred when nothing was kept, so that its frame lies
// wholly in `available`.
TRect PlaceOnScreen(const std::optional<TRect>& kept, int defaultWidth, int defaultHeight, const TRect& available,
                    const TMargins& frame);

// The settings file's section and keys of the window's place; absent keys give the first-start place.
namespace window_place_keys {
constexpr const char* kSection = "JANELA";
constexpr const char* kLeft = "esquerda";
constexpr const char* kTop = "topo";
constexpr const char* kWidth = "largura";
constexpr const char* kHeight = "altura";
constexpr const char* kMaximized = "maximizada";
}  // namespace window_place_keys

// The place from the four numbers and the flag ("S": maximized). A missing or unreadable number, or
// a size of 0 or less, keeps no place; the flag counts on its own.
TWindowPlace ReadWindowPlace(const std::function<std::string(const char* key)>& read);
// The keys in the order above; with no kept place only the flag is written.
void WriteWindowPlace(const TWindowPlace& place,
                      const std::function<void(const char* key, const std::string& value)>& write);
