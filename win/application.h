// The application side of the Windows window: the message loop and the
// processing of pending messages, both with the windows' keyboard handling,
// the application error box, and opening addresses with the shell.
#pragma once

#include <windows.h>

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

// The application error box: the application's title as caption, the message
// with the full-stop rule, the error icon, modal to the program's windows.
void ShowErrorBox(const std::string& message);
// The same, shown once the running handler has returned.
void PostErrorBox(const std::string& message);
// Replaces the box (tests record instead); an empty function restores it.
using sliverton::SetErrorBoxFunction;

// Runs a handler; an error it raises goes to the error box once the message
// being handled is done with: nothing may cross the system's own frames on
// the way out of a window procedure.
template <typename F>
void Guarded(F&& handler) {
    sliverton::Guarded(std::forward<F>(handler), PostErrorBox);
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
