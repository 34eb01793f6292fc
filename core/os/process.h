// What a front end does first, before it opens any file: a process started
// from a hostile shell must still report its failures instead of dying of a
// signal or writing its messages into the user's files.
#pragma once

#include <string>

namespace sliverton {

// Catches SIGXFSZ and SIGPIPE and does nothing with them, so a file size
// limit or a reader that quit turns into a write error (EFBIG, EPIPE) that is
// reported like any other. (Caught, not ignored: programs started from here,
// a browser say, get the default back.)
// Puts /dev/null under each closed standard descriptor, so the files the
// program opens never get numbers 0 to 2. It is opened for reading only, so a
// write to a standard stream that was closed still fails as it would have.
// False when a descriptor could not be filled.
bool PrepareProcess();

// From now on an interrupt (Ctrl+C), SIGTERM or SIGHUP (on Windows Ctrl+C
// and Ctrl+Break) only asks for the running copy to stop at its next block,
// so the target holds exactly the bytes counted; a second one ends the
// process at once. StopSignal says which came first, 0 while none did.
void StopOnSignals();
int StopSignal();

// Ends the process as that signal would have, so the shell that started it
// sees it (and a retry loop stops).
[[noreturn]] void EndBySignal(int sig);

// Whether `name` is the file standard output writes to, however it is spelt
// (/dev/stdout, /proc/self/fd/1, or the file output is redirected to).
// A message printed there would land among the bytes written to it.
bool IsStandardOutput(const std::string& name);

enum class StandardStream { Input, Output, Error };

// Whether the stream is a terminal someone watches, where a progress line
// that redraws itself belongs.
bool IsTerminal(StandardStream stream);

}  // namespace sliverton
