// What the Win32 side of the core shares: text at the boundary (names are
// UTF-8 inside the program and UTF-16 towards the system) and a handle that
// closes itself. Only the Windows build has these.
#pragma once

#include <windows.h>

#include <string>

namespace sliverton::win32 {

// UTF-8 to UTF-16. False for text that is not valid UTF-8, which names no file.
bool Widen(const std::string& utf8, std::wstring& out);

std::string Narrow(const std::wstring& utf16);

// The system's message for an error code, without its line break.
std::string ErrorMessage(unsigned long code);

// "Cannot <what> <name>: <the system's message>"
std::string ErrorText(const std::string& what, const std::string& name, unsigned long code);

// A handle closed once, whichever way its owner goes.
class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    Handle(Handle&& other) noexcept : h_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            if (valid()) ::CloseHandle(h_);
            h_ = other.release();
        }
        return *this;
    }
    ~Handle() {
        if (valid()) ::CloseHandle(h_);
    }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const { return h_; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }

private:
    HANDLE h_;
};

}  // namespace sliverton::win32
