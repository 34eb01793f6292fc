#include "controls.h"

#include <commctrl.h>

#include <optional>

#include "os/win32/win32_support.h"
#include "pictures.h"

namespace sliverton::win {

namespace {

constexpr COLORREF kNavy = RGB(0, 0, 128);

// Picture and font are borrowed: WM_NCDESTROY deletes this struct but neither of them, so their
// owner must keep them while the button can still paint. A button looks sunken, and a release
// counts as a click, only while both hot and pressed are set.
struct ButtonState {
    const Picture* picture = nullptr;
    HFONT font = nullptr;
    bool hot = false;
    bool pressed = false;
};

// Null before WM_NCCREATE and after WM_NCDESTROY, hence the checks in ButtonProc.
ButtonState* StateOf(HWND w) { return reinterpret_cast<ButtonState*>(::GetWindowLongPtrW(w, GWLP_USERDATA)); }

DWORD KindOf(HWND w) { return static_cast<DWORD>(::GetWindowLongPtrW(w, GWL_STYLE)) & 0x1F; }

// Sent, not posted: the parent's handler has finished when this returns and may have destroyed the
// button, so callers must not touch its state afterwards.
void Click(HWND w) {
    ::SendMessageW(::GetParent(w), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(w), BN_CLICKED),
                   reinterpret_cast<LPARAM>(w));
}

// A raised button always has its border; a flat one under the mouse or while pressed.
void DrawBorder(HDC dc, RECT rc, DWORD kind, const ButtonState& s) {
    const bool down = s.pressed && s.hot;
    if (kind & kRaisedButton)
        ::DrawEdge(dc, &rc, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    else if ((kind & kFlatButton) && (s.hot || s.pressed))
        ::DrawEdge(dc, &rc, down ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
}

// What a button draws inside its border: its text (measured) and picture.
struct Face {
    wchar_t text[256] = {};
    RECT textSize{0, 0, 0, 0};
    UINT prefix = 0;
    int glyphW = 0;
    int glyphH = 0;

    bool HasText() const { return text[0] != 0; }
    void DrawText(HDC dc, RECT r, UINT format) const {
        if (HasText()) ::DrawTextW(dc, text, -1, &r, DT_SINGLELINE | format | prefix);
    }
};

// Laid out from the top left, as a label. Returns what the focus frame goes around.
RECT DrawLink(HDC dc, RECT rc, const Face& f) {
    f.DrawText(dc, rc, DT_LEFT | DT_TOP);
    return {0, 0, f.textSize.right, f.textSize.bottom};
}

// The glyph and the text side by side, together in the middle.
RECT DrawGlyphAndText(HDC dc, RECT rc, const Face& f, const ButtonState& s) {
    const int gap = f.glyphW && f.HasText() ? 4 : 0;
    const int shift = s.pressed && s.hot ? 1 : 0;
    const int total = f.glyphW + gap + f.textSize.right;
    const int x = (rc.right - total) / 2 + shift;
    if (s.picture) s.picture->Draw(dc, x, (rc.bottom - f.glyphH) / 2 + shift);
    f.DrawText(dc, {x + f.glyphW + gap, shift, rc.right, rc.bottom + shift}, DT_VCENTER | DT_LEFT);
    return {x - 2, 2, x + total + 2, rc.bottom - 2};
}

void PaintButton(HWND w, HDC dc, const ButtonState& s) {
    RECT rc;
    ::GetClientRect(w, &rc);
    const DWORD kind = KindOf(w);
    ::FillRect(dc, &rc, ::GetSysColorBrush(COLOR_BTNFACE));
    DrawBorder(dc, rc, kind, s);

    Face face;
    ::GetWindowTextW(w, face.text, 256);
    HGDIOBJ oldFont = ::SelectObject(dc, s.font ? s.font : ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(dc, TRANSPARENT);
    const bool link = kind & kLink;
    ::SetTextColor(dc, link ? kNavy : ::GetSysColor(COLOR_BTNTEXT));
    face.prefix = link ? DT_NOPREFIX : 0;
    if (face.HasText())
        ::DrawTextW(dc, face.text, -1, &face.textSize, DT_CALCRECT | DT_SINGLELINE | face.prefix);
    face.glyphW = s.picture ? s.picture->Width() : 0;
    face.glyphH = s.picture ? s.picture->Height() : 0;

    RECT content{0, 0, face.glyphW, face.glyphH};
    if (kind & kImage) {
        if (s.picture) s.picture->Draw(dc, 0, 0);
    } else if (link) {
        content = DrawLink(dc, rc, face);
    } else {
        content = DrawGlyphAndText(dc, rc, face, s);
    }
    if (::GetFocus() == w) ::DrawFocusRect(dc, &content);
    ::SelectObject(dc, oldFont);
}

LRESULT HandleMouse(HWND w, UINT msg, ButtonState& s, LPARAM lp) {
    switch (msg) {
        case WM_MOUSEMOVE: {
            RECT rc;
            ::GetClientRect(w, &rc);
            // Under capture the pointer can lie left of or above the button. Five pixels to the
            // left arrives as 65531 in the low word, and the cast to short turns it back into -5.
            const POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
            const bool inside = ::PtInRect(&rc, p) != 0;
            if (inside != s.hot) {
                s.hot = inside;
                ::InvalidateRect(w, nullptr, FALSE);
            }
            if (inside) {
                // A leave request is used up by one WM_MOUSELEAVE, so each move inside asks again;
                // without it the button would stay hot.
                TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, w, 0};
                ::TrackMouseEvent(&track);
            }
            return 0;
        }
        case WM_MOUSELEAVE:
            s.hot = false;
            ::InvalidateRect(w, nullptr, FALSE);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // No SetFocus: a field being edited stays the one with the focus.
            s.pressed = true;
            // A press may arrive without a move before it, and the release needs hot to count as a
            // click.
            s.hot = true;
            ::SetCapture(w);
            ::InvalidateRect(w, nullptr, FALSE);
            return 0;
        case WM_LBUTTONUP: {
            // Worked out before ReleaseCapture, which sends WM_CAPTURECHANGED during the call.
            // With pressed already cleared, that handler finds nothing to cancel. The click comes
            // last because its handler may destroy the button.
            const bool clicked = s.pressed && s.hot;
            s.pressed = false;
            ::ReleaseCapture();
            ::InvalidateRect(w, nullptr, FALSE);
            if (clicked) Click(w);
            return 0;
        }
        default:
            return 0;
    }
}

// What a message group makes of a message; none where the default procedure takes it.
using Handled = std::optional<LRESULT>;

// The state lives from the first message to the last.
Handled HandleLifetime(HWND w, UINT msg, ButtonState* s) {
    if (msg == WM_NCCREATE) {
        ::SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new ButtonState));
    } else if (msg == WM_NCDESTROY) {
        delete s;
        ::SetWindowLongPtrW(w, GWLP_USERDATA, 0);
    }
    return std::nullopt;
}

Handled HandleLooks(HWND w, UINT msg, WPARAM wp, LPARAM lp, ButtonState* s) {
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(w, &ps);
            if (s) PaintButton(w, dc, *s);
            ::EndPaint(w, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_SETFONT:
            if (s) s->font = reinterpret_cast<HFONT>(wp);
            if (LOWORD(lp)) ::InvalidateRect(w, nullptr, FALSE);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(s ? s->font : nullptr);
        case kSetPicture:
            if (s) s->picture = reinterpret_cast<const Picture*>(lp);
            ::InvalidateRect(w, nullptr, FALSE);
            return 0;
        case WM_SETTEXT: {
            const LRESULT r = ::DefWindowProcW(w, msg, wp, lp);
            ::InvalidateRect(w, nullptr, FALSE);
            return r;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            ::InvalidateRect(w, nullptr, FALSE);
            return 0;
        default:
            return std::nullopt;
    }
}

Handled HandlePointer(HWND w, UINT msg, LPARAM lp, ButtonState* s) {
    switch (msg) {
        case WM_MOUSEMOVE:
        case WM_MOUSELEAVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_LBUTTONUP:
            return s ? HandleMouse(w, msg, *s, lp) : 0;
        case WM_CAPTURECHANGED:
            if (s && s->pressed) {
                s->pressed = false;
                ::InvalidateRect(w, nullptr, FALSE);
            }
            return 0;
        case WM_SETCURSOR:
            if ((KindOf(w) & (kLink | kImage)) && !(KindOf(w) & kStill)) {
                ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
                return TRUE;
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

bool IsPressKey(WPARAM key) { return key == VK_RETURN || key == VK_SPACE; }

Handled HandleKeys(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case BM_CLICK:
            Click(w);
            return 0;
        case WM_GETDLGCODE: {
            // Enter and Space press a link that has the focus, not the window's default.
            const MSG* m = reinterpret_cast<const MSG*>(lp);
            return m && m->message == WM_KEYDOWN && IsPressKey(m->wParam) ? DLGC_WANTMESSAGE : 0;
        }
        case WM_KEYDOWN:
            if (!IsPressKey(wp)) return std::nullopt;
            if (!(lp & (1 << 30))) Click(w);
            return 0;
        default:
            return std::nullopt;
    }
}

LRESULT CALLBACK ButtonProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    ButtonState* s = StateOf(w);
    Handled handled = HandleLifetime(w, msg, s);
    if (!handled) handled = HandleLooks(w, msg, wp, lp, s);
    if (!handled) handled = HandlePointer(w, msg, lp, s);
    if (!handled) handled = HandleKeys(w, msg, wp, lp);
    return handled ? *handled : ::DefWindowProcW(w, msg, wp, lp);
}

}  // namespace

void RegisterControlClasses() {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&icc);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // The class is registered once per process; later calls stop here.
    if (::GetClassInfoExW(::GetModuleHandleW(nullptr), kButtonClass, &wc)) return;
    // A glyph and its text are centred, so any change of size needs the whole button repainted,
    // not just the uncovered strip.
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ButtonProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kButtonClass;
    ::RegisterClassExW(&wc);
}

// The rectangle's right and bottom hold a width and a height, not edges: {80, 48, 220, 21} spans
// 80 to 300 across and 48 to 69 down.
HWND MakeControl(HWND parent, int id, const wchar_t* cls, const wchar_t* text, DWORD style, RECT place,
                 DWORD exStyle) {
    return ::CreateWindowExW(exStyle, cls, text, WS_CHILD | style, place.left, place.top, place.right,
                             place.bottom, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             ::GetModuleHandleW(nullptr), nullptr);
}

void MakeControls(HWND parent, HFONT font, std::initializer_list<ControlSpec> table) {
    for (const ControlSpec& c : table) {
        const bool fitText = c.place.right == 0;
        RECT place = c.place;
        if (fitText) place.right = place.bottom = 10;
        HWND w = MakeControl(parent, c.id, c.cls, c.text.c_str(), c.style, place, c.exStyle);
        ::SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(c.font ? c.font : font), FALSE);
        if (c.picture) ::SendMessageW(w, kSetPicture, 0, reinterpret_cast<LPARAM>(c.picture));
        if (fitText) {
            const SIZE size = TextSize(w);
            ::SetWindowPos(w, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
}

HFONT MakeFont(const wchar_t* face, int pixels, bool bold, bool italic, bool underline) {
    // A negative height asks for the character height in pixels, without the font's internal
    // leading. The caller owns the font and must delete it.
    return ::CreateFontW(-pixels, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, italic, underline, FALSE,
                         DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         DEFAULT_PITCH | FF_DONTCARE, face);
}

// Measures with the label's current font, so WM_SETFONT has to come first. The text is taken as
// one line and cut after 255 characters.
SIZE TextSize(HWND label) {
    wchar_t text[256] = {};
    ::GetWindowTextW(label, text, 256);
    HDC dc = ::GetDC(label);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0)));
    RECT r{0, 0, 0, 0};
    ::DrawTextW(dc, text, -1, &r, DT_CALCRECT | DT_SINGLELINE);
    ::SelectObject(dc, old);
    ::ReleaseDC(label, dc);
    return {r.right, r.bottom};
}

std::wstring Wide(const std::string& utf8) {
    std::wstring wide;
    // The core's names come from the system as UTF-16 and so are valid UTF-8.
    if (!win32::Widen(utf8, wide)) wide.assign(utf8.begin(), utf8.end());
    return wide;
}

std::wstring WideTextOf(HWND control) {
    const int length = ::GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    // The length asked for beforehand may be larger than the text, so the string is cut to the
    // count really copied; this also drops the room kept for the terminator.
    text.resize(static_cast<std::size_t>(::GetWindowTextW(control, text.data(), length + 1)));
    return text;
}

std::string TextOf(HWND control) { return win32::Narrow(WideTextOf(control)); }

void SetText(HWND control, const std::string& utf8) { ::SetWindowTextW(control, Wide(utf8).c_str()); }

// The hint window is owned by `owner` and is destroyed with it.
HWND MakeHintWindow(HWND owner, HFONT font) {
    HWND hints = ::CreateWindowExW(
        WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    // A width makes the hints' line breaks count.
    ::SendMessageW(hints, TTM_SETMAXTIPWIDTH, 0, 600);
    ::SendMessageW(hints, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return hints;
}

void AddHint(HWND hints, HWND owner, HWND control, const wchar_t* text) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    // The tool is named by its window handle, and the tooltip subclasses that control to see its
    // mouse messages, so no loop has to relay them.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = owner;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = const_cast<wchar_t*>(text);
    ::SendMessageW(hints, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void PlaceInMiddle(HWND window, int width, int height) {
    RECT frame{0, 0, width, height};
    ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)));
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Width and height are those of the client area, and the frame grows outwards from them, its
    // left and top turning negative. A frame of {-3, -26, 347, 283} is 350 by 309; in a work area
    // of 1920 by 1040 starting at 0, 0 it lands at 785, 365.
    const int w = frame.right - frame.left;
    const int h = frame.bottom - frame.top;
    ::SetWindowPos(window, nullptr, work.left + (work.right - work.left - w) / 2,
                   work.top + (work.bottom - work.top - h) / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace sliverton::win
