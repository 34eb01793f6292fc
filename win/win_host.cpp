#include "win_host.h"

#include <commctrl.h>

#include "application.h"
#include "controls.h"
#include "os/platform.h"

namespace sliverton::win {

namespace {

// A message box of this thread: a dialog with the box's text control.
BOOL CALLBACK DismissIfNotice(HWND w, LPARAM) {
    wchar_t cls[16] = {};
    ::GetClassNameW(w, cls, 16);
    // Posted, not sent, so the box closes later from its own loop.
    if (std::wstring(cls) == L"#32770" && ::GetDlgItem(w, 0xFFFF)) ::PostMessageW(w, WM_COMMAND, IDOK, 0);
    return TRUE;
}

}  // namespace

void Win32Host::Notice(NoticeKind kind, const std::string& caption, const std::string& text) {
    const NoticeIcon icon = IconOf(kind);
    if (noticeFunction_) {
        noticeFunction_(caption, text, icon);
        return;
    }
    // A count, because a handler run by the box's loop can open a second notice.
    ++openNotices_;
    ::MessageBoxW(nullptr, Wide(text).c_str(), Wide(caption).c_str(),
                  MB_OK | (icon == NoticeIcon::Error ? MB_ICONERROR : 0) | MB_SETFOREGROUND);
    --openNotices_;
}

void Win32Host::DismissNotices() {
    if (openNotices_ > 0) ::EnumThreadWindows(::GetCurrentThreadId(), DismissIfNotice, 0);
}

void Win32Host::Progress(int percent) {
    // Most blocks leave the integer percentage where it was.
    if (!bar_ || percent == shown_) return;
    shown_ = percent;
    ::SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

void Win32Host::EventPump() { pump_.Pump(ProcessPendingMessages); }

}  // namespace sliverton::win
