// The errors that end an event handler and reach the front end's error box
// (the window) or its exit status (the command line).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace sliverton {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text that is not a signed 64-bit integer. The message names the text.
class InvalidIntegerError : public Error {
public:
    using Error::Error;
};

// A file operation outside opening failed. The message names the file and
// the OS reason, e.g. "Cannot write to out.bin: No space left on device".
class IoError : public Error {
public:
    using Error::Error;
};

// A write the target refused. `written` bytes of what was asked reached it
// first, so a caller can tell which block failed.
class WriteError : public IoError {
public:
    WriteError(const std::string& message, std::size_t count) : IoError(message), written(count) {}
    std::size_t written;
};

// The settings file could not be written. The message names its path.
class SettingsWriteError : public Error {
public:
    using Error::Error;
};

// The text the application error box shows: the message, with a full stop
// appended when its last character sorts after ".".
std::string ErrorBoxText(const std::string& message);

}  // namespace sliverton
