// What the settings file needs from the OS, one implementation per family
// (settings_posix.cpp, settings_win32.cpp). How the file is found, refused,
// read, updated and replaced is written once, in settings.cpp, over these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/path_parts.h"

namespace sliverton::settings_system {

// errno on POSIX systems, GetLastError() on Windows; 0 is no error.
using Error = unsigned long;

// The system's text for an error.
std::string Message(Error err);

// The settings path leads through a symbolic link of another user's (POSIX).
inline constexpr Error kForeignLink = 0x10000;

// A path's folder and leaf (os/path_parts.h).
using sliverton::FolderOf;
using sliverton::LeafOf;

bool Exists(const std::string& path);

// Whether a new file could be created beside `file` now.
bool FolderTakesFile(const std::string& file);

// Creates one folder; its parent is there. 0 also when it is there already.
Error MakeFolder(const std::string& folder);

// A regular file open for reading, from its start.
class Reader {
public:
    virtual ~Reader() = default;
    // Up to `n` bytes at `to`; `got` 0 at the end. False with the reason on failure.
    virtual bool Read(char* to, std::size_t n, std::size_t& got, Error& err) = 0;
    // Back to the start, for a second pass over the same file.
    virtual bool Rewind(Error& err) = 0;
};

// Null with the reason when `path` is no regular file that can be read.
std::unique_ptr<Reader> OpenToRead(const std::string& path, Error& err);

// The whole of a small regular file; false with the reason when it can't be read.
bool ReadWhole(const std::string& path, std::string& out, Error& err);

// The file a write of the settings at `path` replaces: on POSIX systems the
// one a symbolic link leads to, so the link stays one; kForeignLink through
// a link another user made.
Error FileToReplace(const std::string& path, std::string& file);

// What a write finds where the file goes, and what it keeps of it.
struct Existing {
    bool exists = false;
    // Why the file must stay as it is (a folder, read-only); 0 when it may be replaced.
    Error refusal = 0;
    std::uint32_t owner = 0, group = 0, mode = 0;
};

// Looks at `file`; an error for a look-up that failed other than by finding nothing.
Error LookAt(const std::string& file, Existing& found);

// Whether `a` and `b` lead to the same file, or, while neither exists, to the
// same name in the same folder.
bool SamePlace(const std::string& a, const std::string& b);

// The paths of the entries beside `file` whose names may be its temporaries.
std::vector<std::string> EntriesBeside(const std::string& file);

// Removes `path` when it is a temporary marked as made by a writer (named
// `leaf`) and no live writer holds it any more.
void RemoveIfAbandoned(const std::string& path, const std::string& leaf);

// Takes the next bytes of a new file: 0 or the error of the write.
using Writer = std::function<Error(std::string_view bytes)>;
// Hands the whole of a new file to a writer, piece by piece: 0 or the error
// that stopped it.
using Contents = std::function<Error(const Writer& write)>;

// Writes `contents` to a new temporary beside `file`, marked as the writer's
// until it is complete, and puts it in the file's place in one step. `old`
// says what of an existing file is kept. 0 or the error of the failure.
// Written once, in settings.cpp, over the primitives below.
Error ReplaceAtomically(const std::string& file, const Contents& contents, const Existing& old);
// The same with the whole of a small new file at hand.
Error ReplaceAtomically(const std::string& file, const std::string& contents, const Existing& old);

// A value as the file's bytes hold it, as the program's text (UTF-8), and
// the bytes the file gets for a text. POSIX systems keep the bytes as they
// are; Windows reads and writes what its own profile functions and editors
// use, the ANSI code page, wherever that holds the text exactly.
std::string TextFromFile(const std::string& bytes);
std::string TextForFile(const std::string& text);

// How the lines a new file gets end: LF, or CR LF on Windows.
const char* NewFileLineBreak();

// A name for a new temporary of `file`, of the pattern IsSettingsTemporary knows.
std::string TemporaryName(const std::string& file);

// A new file open for writing, held by its writer so that no other writer's
// sweep (RemoveIfAbandoned) takes it: on POSIX systems by a lock that lasts as
// long as the object, on Windows by a handle without sharing, until Close.
class Temporary {
public:
    virtual ~Temporary() = default;
    // Marks it as the writer's own, named `leaf`, where the file system keeps
    // such marks; Unmark takes the mark away again.
    virtual void Mark(const std::string& leaf) = 0;
    virtual void Unmark() = 0;
    // Gives it what of `old` the replacement doesn't keep by itself.
    virtual Error TakeFrom(const Existing& old) = 0;
    virtual Error Write(std::string_view bytes) = 0;
    // Sees what was written onto its medium.
    virtual Error Flush() = 0;
    // Ends the writing: 0 or the error the close reports. Again, nothing more.
    virtual Error Close() = 0;
};

// Creating a temporary found its name taken: another name may do.
extern const Error kNameTaken;

// Creates `path`, a name no file has yet, as a held temporary.
Error CreateTemporary(const std::string& path, std::unique_ptr<Temporary>& out);

// Puts the closed temporary `tmp` in `file`'s place in one step.
Error PutInPlace(const std::string& tmp, const std::string& file, const Existing& old);

void Remove(const std::string& path);

}  // namespace sliverton::settings_system
