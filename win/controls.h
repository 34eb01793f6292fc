// The small pieces both windows are made of: the fonts, the button that never
// takes the focus from a field, links and clickable pictures, hints, text in
// UTF-8.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

namespace sliverton::win {

class Picture;

// A flat speed button, a raised one, a link or a clickable picture. A click,
// BM_CLICK, or Enter and Space while it has the focus (only links and
// pictures made with WS_TABSTOP take it) tell the parent BN_CLICKED.
inline constexpr const wchar_t* kButtonClass = L"SlivertonButton";
enum ButtonStyle : DWORD {
    kFlatButton = 0x1,    // a border only under the mouse
    kRaisedButton = 0x2,  // always a raised border
    kLink = 0x4,          // the text in navy, underlined by its font, a hand over it
    kImage = 0x8,         // only the picture, a hand over it; the text names it
    kStill = 0x10,        // with kImage: a picture that is no link, no hand over it
};
// Gives a button its picture: lParam is a const Picture* that outlives it.
inline constexpr UINT kSetPicture = WM_USER + 1;

void RegisterControlClasses();

// A control at a place given in client pixels.
HWND MakeControl(HWND parent, int id, const wchar_t* cls, const wchar_t* text, DWORD style, RECT place,
                 DWORD exStyle = 0);

// One row of a window's table of controls.
struct ControlSpec {
    int id;
    const wchar_t* cls;
    std::wstring text;
    DWORD style;
    RECT place;  // left, top, width, height; a width of 0 takes the size of the text
    DWORD exStyle = 0;
    HFONT font = nullptr;              // null: the window's own
    const Picture* picture = nullptr;  // a button's, outliving it
};

// Makes the controls of `parent` in the table's order, which is their Tab
// order and the order screen readers meet them in.
void MakeControls(HWND parent, HFONT font, std::initializer_list<ControlSpec> table);

HFONT MakeFont(const wchar_t* face, int pixels, bool bold = false, bool italic = false,
               bool underline = false);

// The size a single-line label needs for its text in its font.
SIZE TextSize(HWND label);

// Text for the system: the program's UTF-8 as UTF-16, or byte for byte where it is none.
std::wstring Wide(const std::string& utf8);

std::wstring WideTextOf(HWND control);
std::string TextOf(HWND control);
void SetText(HWND control, const std::string& utf8);

// A tooltip window for the hints of one window, and a hint on one control.
HWND MakeHintWindow(HWND owner, HFONT font);
void AddHint(HWND hints, HWND owner, HWND control, const wchar_t* text);

// The outer size for a client area of width x height, placed in the middle
// of the screen's work area.
void PlaceInMiddle(HWND window, int width, int height);

}  // namespace sliverton::win
