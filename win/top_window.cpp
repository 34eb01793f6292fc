/*
 * Ties a Win32 window to a C++ object. MakeWindow registers the class if needed and passes the
 * object's pointer through CreateWindowExW; Proc stores it in the window at WM_NCCREATE and from
 * then on routes messages to OnMessage. At WM_NCDESTROY the link is cut on both sides, so hwnd_ is
 * null once the window is gone.
 */
#include "top_window.h"

#include "controls.h"

namespace sliverton::win {

namespace {

HICON LoadIconSized(HINSTANCE instance, int id, int sizeMetric) {
    const int size = ::GetSystemMetrics(sizeMetric);
    return static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
}

}  // namespace

// A derived class should destroy its window in its own destructor, as TfrmAbout does: by here its
// OnMessage can no longer be called.
TopWindow::~TopWindow() {
    if (hwnd_) ::DestroyWindow(hwnd_);
}

void TopWindow::MakeWindow(const Look& look, HWND owner) {
    RegisterControlClasses();
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // The lookup only tests whether the class exists. A later window of the same class name keeps
    // the icons of the first.
    if (!::GetClassInfoExW(instance, look.className, &wc)) {
        wc.lpfnWndProc = Proc;
        wc.hInstance = instance;
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
        if (look.iconId) {
            wc.hIcon = LoadIconSized(instance, look.iconId, SM_CXICON);
            wc.hIconSm = LoadIconSized(instance, look.iconId, SM_CXSMICON);
        }
        wc.lpszClassName = look.className;
        ::RegisterClassExW(&wc);
    }
    ::CreateWindowExW(look.exStyle, look.className, look.caption, look.style, CW_USEDEFAULT, CW_USEDEFAULT,
                      look.width, look.height, owner, nullptr, instance, this);
    // Proc has set hwnd_ during CreateWindowExW, so its return value isn't needed.
    PlaceInMiddle(hwnd_, look.width, look.height);
}

LRESULT CALLBACK TopWindow::Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<TopWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        self->hwnd_ = w;
        ::SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TopWindow*>(::GetWindowLongPtrW(w, GWLP_USERDATA));
    // Some messages arrive before WM_NCCREATE, when no object is attached yet.
    if (!self) return ::DefWindowProcW(w, msg, wp, lp);
    if (msg == WM_NCDESTROY) {
        ::SetWindowLongPtrW(w, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
        return ::DefWindowProcW(w, msg, wp, lp);
    }
    return self->OnMessage(msg, wp, lp);
}

}  // namespace sliverton::win
