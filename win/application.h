// The application side of the Windows window: the message loop and the
// processing of pending messages, both with the windows' keyboard handling,
// the application error box, and opening addresses with the shell.
#pragma once

#include <windows.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "window/handlers.h"

namespace sliverton::win {

inline constexpr const wchar_t* kApplicationTitle = L"Sliverton";

// A window's keyboard handling, asked before a message is dispatched
// (Tab, access keys, Enter). The newest one asks first.
class MessageFilter {
public:
    virtual ~MessageFilter() = default;
    // True when the message was handled and must not be dispatched.
    virtual bool PreTranslate(MSG& msg) = 0;
};

class FilterScope {
public:
    explicit FilterScope(MessageFilter& filter);
    ~FilterScope();
    FilterScope(const FilterScope&) = delete;
    FilterScope& operator=(const FilterScope&) = delete;

private:
    MessageFilter& filter_;
};

// Translates and dispatches one message, unless a window's filter takes it.
void DispatchOne(MSG& msg);

// Dispatches every pending message and returns without waiting. A quit
// message is put back for the loop that owns it.
void ProcessPendingMessages();

// Runs until the quit message; returns its exit code.
int RunMessageLoop();

// The error box, its replacement for tests and Guarded: the core's, shown
// as a task-modal message box.
using sliverton::Guarded;
using sliverton::PostErrorBox;
using sliverton::SetErrorBoxFunction;
using sliverton::ShowErrorBox;

// One row of a window's table of clicks: a control and the handler its click runs.
template <typename Window>
struct ClickHandler {
    int id;
    void (Window::*handler)();
};

// Runs the handler of the control clicked, guarded; a control in no row
// (the dialog manager's Enter and Esc, 1 and 2, among them) does nothing.
template <typename Window, std::size_t N>
void RunClick(Window& window, const ClickHandler<Window> (&table)[N], int id) {
    for (const ClickHandler<Window>& row : table)
        if (row.id == id) Guarded([&window, &row] { (window.*row.handler)(); });
}

// Opens web pages and mail addresses with whatever the system has registered
// for them. The windows take it as a reference so tests can see the addresses.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // `verb` null for the system's default action.
    virtual void Open(const char* verb, const std::string& address) = 0;
};

class ShellUrlOpener : public UrlOpener {
public:
    void Open(const char* verb, const std::string& address) override;
};

}  // namespace sliverton::win
