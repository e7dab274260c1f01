#pragma once

// The main window's controls as a table: name, kind, geometry, caption, hint, picture, place in the
// tab order and share of the room beyond the table's size. The window builds its controls from it,
// in its order.

#include "delivery/control/WindowGeometry.h"

#include <QStyle>

#include <vector>

enum class TControlKind {
    Button,            // a push button; with a picture (a resource or a standard icon) when it has one
    CheckBox,
    LineEdit,          // the caption is its first text
    PasswordEdit,
    NumberEdit,
    DateEdit,
    DirectoryEdit,
    Label,             // the caption is its text; no size: as large as its text
    ListBox,
    DirectoryListBox,
    FileListBox,
    Log,
    ProgressBar,
    Header,            // the credit strip along the top: the caption in bold on the program's colour
    Picture,           // the picture stretched over its place
    Link,              // a caption that opens an address when clicked (the first) or just shows it
};

struct TControlLayout {
    const char* name;  // the object name; null for a caption nobody refers to
    TControlKind kind;
    int left;
    int top;
    int width;   // 0 with height 0: the control's own size for its caption
    int height;
    const char* caption = nullptr;
    const char* hint = nullptr;
    const char* picture = nullptr;  // a resource path
    // A standard icon instead; -1: none.
    int standardIcon = -1;
    // Side of the picture in pixels; 0: the style's.
    int iconSize = 0;
    // Place in the tab order, from 1; 0: not in it.
    int tab = 0;
    // How its edges follow a window larger than the panel's size; none: it stays as placed.
    TGrowth growth {};
};

// The panel's size the table's positions are given for: the window opens at it.
constexpr int kPanelWidth = 887;
constexpr int kPanelHeight = 703;

// Every control of the main window's panel but its decoration.
const std::vector<TControlLayout>& MainWindowLayout();
// The panel's decoration, made before the controls: the header strip, the picture band along the
// bottom and the maker's addresses on it.
const std::vector<TControlLayout>& MainWindowDecoration();

// One entry of the tray icon's menu; a separator has no caption.
struct TMenuItem {
    const char* name;  // the action's object name; the window finds its handler by it
    const char* caption = nullptr;
    const char* picture = nullptr;  // a resource path
};

// The tray icon's menu, in its order.
const std::vector<TMenuItem>& TrayMenuLayout();

// The maker's web page: the first address of the decoration opens it.
constexpr const char* kWebAddress = "https://remessor.example.org";
