// What the Win32 side of the core shares: text at the boundary (names are
// UTF-8 inside the program and UTF-16 towards the system) and a handle that
// closes itself. Only the Windows build has these.
#pragma once

#include <windows.h>

#include <string>

#include "os/scoped_handle.h"

namespace sliverton::win32 {

// UTF-8 to UTF-16. False for text that is not valid UTF-8, which names no file.
bool Widen(const std::string& utf8, std::wstring& out);

std::string Narrow(const std::wstring& utf16);

// The system's message for an error code, without its line break.
std::string ErrorMessage(unsigned long code);

// "Cannot <what> <name>: <the system's message>"
std::string ErrorText(const std::string& what, const std::string& name, unsigned long code);

// A handle closed once, whichever way its owner goes. Some calls answer a
// failure with INVALID_HANDLE_VALUE, others with null: neither is a handle.
struct HandleTraits {
    using Handle = HANDLE;
    static inline const HANDLE kNone = INVALID_HANDLE_VALUE;
    static bool Valid(HANDLE h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    static bool Close(HANDLE h) { return ::CloseHandle(h) != 0; }
};

using Handle = ScopedHandle<HandleTraits>;

// A directory search, which FindClose ends, not CloseHandle.
struct FindHandleTraits {
    using Handle = HANDLE;
    static inline const HANDLE kNone = INVALID_HANDLE_VALUE;
    static bool Valid(HANDLE h) { return h != INVALID_HANDLE_VALUE; }
    static bool Close(HANDLE h) { return ::FindClose(h) != 0; }
};

using FindHandle = ScopedHandle<FindHandleTraits>;

// What names one file whatever the name or handle it is reached by: its
// volume's serial number and its index there. Unknown where the system
// won't tell (a console, a pipe without an index).
struct FileIdentity {
    bool known = false;
    DWORD volume = 0, high = 0, low = 0;
    bool operator==(const FileIdentity&) const = default;

    // Two known identities that are one file.
    bool SameFileAs(const FileIdentity& other) const { return known && *this == other; }
};

FileIdentity IdentityOf(HANDLE h);

}  // namespace sliverton::win32
