#include "position_field.h"

#include <commctrl.h>

#include "os/win32/win32_support.h"

namespace sliverton::win {

namespace {

constexpr UINT_PTR kSubclassId = 2;

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Any text in the field's form: its digits where they stand, "_" elsewhere.
std::wstring Masked(const wchar_t* text) {
    // "12a4" becomes "12_4" and sixteen more underscores; longer text is cut at kPositions, and
    // null gives underscores only.
    std::wstring out;
    for (const wchar_t* c = text; c && *c && out.size() < kPositions; ++c) out += IsDigit(*c) ? *c : L'_';
    out.resize(kPositions, L'_');
    return out;
}

// The field's edit, from MakePositionField to the field's last message.
struct FieldState {
    PositionEdit edit;
    bool userEdit = false;  // the text being set is the user's, not the program's
};
constexpr const wchar_t* kStateProperty = L"SlivertonPositionField";

FieldState& StateOf(HWND edit) { return *static_cast<FieldState*>(::GetPropW(edit, kStateProperty)); }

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
    // The bound on kPositions matters for Delete at the very end, where the range is 20 to 21 and
    // nothing may be touched.
    for (int i = from; i < to && i < kPositions; ++i) text[static_cast<std::size_t>(i)] = L'_';
}

// Shows the edited text with the caret at `caret`; an edit by the user.
void Edited(HWND edit, const std::wstring& text, int caret) {
    FieldState& state = StateOf(edit);
    state.userEdit = true;
    ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    state.userEdit = false;
    ::SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(caret), caret);
    ::SendMessageW(edit, EM_SETMODIFY, TRUE, 0);
    state.edit.Changed();
}

// Empties the selection, or the position at the caret (Delete) or before it (Backspace).
void Erase(HWND edit, bool before) {
    std::wstring text = Current(edit);
    Selection s = SelectionOf(edit);
    // Without a selection, one position is made the range. With the caret at 5, Backspace blanks
    // position 4 and leaves the caret there; Delete blanks position 5 and the caret stays.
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
            // Copied while the memory is locked, because the handle belongs to the clipboard and
            // can't be used once it is closed.
            text = chars;
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

LRESULT CALLBACK PositionProc(HWND edit, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
    FieldState& state = StateOf(edit);
    switch (msg) {
        case WM_SETTEXT: {
            const std::wstring masked = Masked(reinterpret_cast<const wchar_t*>(lp));
            const LRESULT set = ::DefSubclassProc(edit, msg, wp, reinterpret_cast<LPARAM>(masked.c_str()));
            if (!state.userEdit) state.edit.Shown(PositionText(edit));
            return set;
        }
        case WM_SETFOCUS:
            state.edit.Entered(PositionText(edit));
            break;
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
            ::RemovePropW(edit, kStateProperty);
            delete &state;
            break;
        default:
            break;
    }
    return ::DefSubclassProc(edit, msg, wp, lp);
}

}  // namespace

void MakePositionField(HWND edit) {
    ::SendMessageW(edit, EM_SETLIMITTEXT, kPositions, 0);
    ::SetPropW(edit, kStateProperty, new FieldState);
    ::SetWindowSubclass(edit, PositionProc, kSubclassId, 0);
    ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
}

std::string PositionText(HWND edit) {
    std::wstring text = Current(edit);
    for (wchar_t& c : text)
        if (c == L'_') c = L' ';
    return win32::Narrow(text);
}

PositionEdit::Departure LeavePositionField(HWND edit) {
    const PositionEdit::Departure departure = StateOf(edit).edit.Left(PositionText(edit));
    if (departure == PositionEdit::Departure::Allowed) ::SendMessageW(edit, EM_SETMODIFY, FALSE, 0);
    return departure;
}

bool UndoPositionEdit(HWND edit) {
    const std::optional<std::string> start = StateOf(edit).edit.Undo();
    if (!start) return false;
    const std::wstring text(start->begin(), start->end());
    ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    ::SendMessageW(edit, EM_SETMODIFY, FALSE, 0);
    return true;
}

}  // namespace sliverton::win
