#include "application.h"

#include <shellapi.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "controls.h"
#include "os/errors.h"
#include "os/win32/win32_support.h"

namespace sliverton::win {

namespace {

std::vector<MessageFilter*>& Filters() {
    static std::vector<MessageFilter*> filters;
    return filters;
}

constexpr UINT kShowError = WM_APP + 1;

LRESULT CALLBACK ErrorPostProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kShowError) {
        // Takes over the copy that PostErrorBox let go of, so it is freed even if showing the box
        // throws.
        std::unique_ptr<std::string> message(reinterpret_cast<std::string*>(lp));
        ShowErrorBox(*message);
        return 0;
    }
    return ::DefWindowProcW(w, msg, wp, lp);
}

// A window that only takes messages: posted errors reach it in any loop,
// a message box's included.
HWND ErrorPostWindow() {
    // Made on the first call and owned by the thread that makes it; only that thread's loops
    // deliver the posted errors.
    static HWND window = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ErrorPostProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"SlivertonErrors";
        ::RegisterClassW(&wc);
        return ::CreateWindowExW(0, wc.lpszClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 wc.hInstance, nullptr);
    }();
    return window;
}

}  // namespace

FilterScope::FilterScope(MessageFilter& filter) : filter_(filter) { Filters().push_back(&filter); }

FilterScope::~FilterScope() { std::erase(Filters(), &filter_); }

void DispatchOne(MSG& msg) {
    // Newest first: a modal window's keys are its own.
    const std::vector<MessageFilter*> filters = Filters();
    // Walks a copy of the list: a filter may open or close a modal window, and that change would
    // invalidate iterators into the list itself.
    for (auto it = filters.rbegin(); it != filters.rend(); ++it)
        if ((*it)->PreTranslate(msg)) return;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
}

void ProcessPendingMessages() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // PM_REMOVE has already taken the quit message, so it is posted anew for the outer loop.
        // Peeking on after that would find it again without end.
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        DispatchOne(msg);
    }
}

int RunMessageLoop() {
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchOne(msg);
    return static_cast<int>(msg.wParam);
}

void ShellUrlOpener::Open(const char* verb, const std::string& address) {
    const std::wstring wideVerb = verb ? Wide(verb) : std::wstring();
    // Its result is of no consequence: a missing browser is the system's to report.
    ::ShellExecuteW(nullptr, verb ? wideVerb.c_str() : nullptr, Wide(address).c_str(), nullptr, nullptr,
                    SW_SHOWNORMAL);
}

}  // namespace sliverton::win

// The core's error box, shown as a task-modal message box.
namespace sliverton {

void ShowErrorBox(const std::string& message) {
    const std::string caption = win32::Narrow(win::kApplicationTitle);
    const std::string text = ErrorBoxText(message);
    if (DivertErrorBox(caption, text)) return;
    // Task-modal: every window of the program waits for it.
    ::MessageBoxW(nullptr, win::Wide(text).c_str(), win::kApplicationTitle,
                  MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

void PostErrorBox(const std::string& message) {
    auto* copy = new std::string(message);
    if (!::PostMessageW(win::ErrorPostWindow(), win::kShowError, 0, reinterpret_cast<LPARAM>(copy))) {
        delete copy;
        ShowErrorBox(message);
    }
}

}  // namespace sliverton
