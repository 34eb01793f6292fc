#include "position_field.h"

#include <commctrl.h>

#include "os/win32/win32_support.h"
#include "window/window_flow.h"

namespace sliverton::win {

namespace {

constexpr UINT_PTR kSubclassId = 2;

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Any text in the field's form: its digits where they stand, "_" elsewhere.
std::wstring Masked(const wchar_t* text) {
    std::wstring out;
    for (const wchar_t* c = text; c && *c && out.size() < kPositions; ++c) out += IsDigit(*c) ? *c : L'_';
    out.resize(kPositions, L'_');
    return out;
}

std::wstring Current(HWND edit) {
    wchar_t text[kPositions + 2] = {};
    ::GetWindowTextW(edit, text, kPositions + 2);
    return Masked(text);
}

struct Selection {
    int from;
    int to;
};

Selection SelectionOf(HWND edit) {
    DWORD from = 0, to = 0;
    ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    return {static_cast<int>(from), static_cast<int>(to)};
}

void Blank(std::wstring& text, int from, int to) {
    for (int i = from; i < to && i < kPositions; ++i) text[static_cast<std::size_t>(i)] = L'_';
}

// Shows the edited text with the caret at `caret`; an edit by the user.
void Edited(HWND edit, const std::wstring& text, int caret) {
    ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    ::SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(caret), caret);
    ::SendMessageW(edit, EM_SETMODIFY, TRUE, 0);
}

// Empties the selection, or the position at the caret (Delete) or before it (Backspace).
void Erase(HWND edit, bool before) {
    std::wstring text = Current(edit);
    Selection s = SelectionOf(edit);
    if (s.from == s.to) {
        if (before && s.from == 0) return;
        if (before) --s.from;
        s.to = s.from + 1;
    }
    Blank(text, s.from, s.to);
    Edited(edit, text, s.from);
}

// Puts digits at the caret, over the selection; false when something else
// was offered or they would run past the last position.
bool Put(HWND edit, const std::wstring& digits) {
    const Selection s = SelectionOf(edit);
    if (!PositionPasteFits(win32::Narrow(digits), static_cast<std::size_t>(s.from))) return false;
    std::wstring text = Current(edit);
    Blank(text, s.from, s.to);
    text.replace(static_cast<std::size_t>(s.from), digits.size(), digits);
    Edited(edit, text, s.from + static_cast<int>(digits.size()));
    return true;
}

std::wstring ClipboardText(HWND owner) {
    std::wstring text;
    if (!::OpenClipboard(owner)) return text;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(::GlobalLock(data))) {
            text = chars;
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

LRESULT CALLBACK PositionProc(HWND edit, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
    switch (msg) {
        case WM_SETTEXT: {
            const std::wstring masked = Masked(reinterpret_cast<const wchar_t*>(lp));
            return ::DefSubclassProc(edit, msg, wp, reinterpret_cast<LPARAM>(masked.c_str()));
        }
        case WM_CHAR:
            if (wp == VK_BACK) {
                Erase(edit, true);
                return 0;
            }
            // The other control characters are the clipboard's keys and the like.
            if (wp < 32) break;
            if (!Put(edit, std::wstring(1, static_cast<wchar_t>(wp)))) ::MessageBeep(MB_OK);
            return 0;
        case WM_KEYDOWN:
            if (wp == VK_DELETE) {
                Erase(edit, false);
                return 0;
            }
            break;
        case WM_PASTE:
            if (!Put(edit, ClipboardText(edit))) ::MessageBeep(MB_OK);
            return 0;
        case WM_CUT:
            ::SendMessageW(edit, WM_COPY, 0, 0);
            Erase(edit, false);
            return 0;
        case WM_CLEAR:
            Erase(edit, false);
            return 0;
        case WM_NCDESTROY:
            ::RemoveWindowSubclass(edit, PositionProc, kSubclassId);
            break;
        default:
            break;
    }
    return ::DefSubclassProc(edit, msg, wp, lp);
}

}  // namespace

void MakePositionField(HWND edit) {
    ::SendMessageW(edit, EM_SETLIMITTEXT, kPositions, 0);
    ::SetWindowSubclass(edit, PositionProc, kSubclassId, 0);
    ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
}

std::string PositionText(HWND edit) {
    std::wstring text = Current(edit);
    for (wchar_t& c : text)
        if (c == L'_') c = L' ';
    return win32::Narrow(text);
}

bool FirstPositionFilled(HWND edit) { return Current(edit)[0] != L'_'; }

}  // namespace sliverton::win
