#include <windows.h>
#include <io.h>

#include "os/process.h"
#include "os/scoped_handle.h"
#include "os/win32/win32_support.h"

namespace sliverton {

// Nothing to do on Windows: a full disk or a pipe whose reader quit fails the
// write itself (there are no signals for them), and files opened later get
// handles of their own, never the standard streams' places.
bool PrepareProcess() { return true; }

namespace {

// Ctrl+C's number where there are signals, for StopSignal.
constexpr int kInterrupt = 2;
volatile LONG stopSignal = 0;

BOOL WINAPI NoteStop(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    // A second one ends the process as the system would have.
    if (::InterlockedExchange(&stopSignal, kInterrupt) != 0) return FALSE;
    return TRUE;
}

}  // namespace

void StopOnSignals() { ::SetConsoleCtrlHandler(NoteStop, TRUE); }

int StopSignal() { return static_cast<int>(stopSignal); }

void EndBySignal(int) { ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT)); }

bool IsStandardOutput(const std::string& name) {
    std::wstring wide;
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (name.empty() || out == nullptr || out == INVALID_HANDLE_VALUE || !win32::Widen(name, wide))
        return false;
    // Opened for no access at all: only to learn which file the name is.
    const win32::Handle named(::CreateFileW(wide.c_str(), 0,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return named.Valid() && win32::IdentityOf(named.Get()).SameFileAs(win32::IdentityOf(out));
}

// The C runtime's answer, as for a POSIX program: the console (or another
// character device) behind the stream's descriptor.
bool IsTerminal(StandardStream stream) { return ::_isatty(static_cast<int>(stream)) != 0; }

}  // namespace sliverton
