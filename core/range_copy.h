// The range copy: the bytes of a source file from one offset up to, not
// including, another into a new target file.
#pragma once

#include <cstdint>
#include <string>

namespace sliverton {

class Host;
class FileServices;

// The four texts of the window's input fields.
struct CopyFields {
    std::string srcFile;   // edSrcFile
    std::string destFile;  // edDestFile
    std::string from;      // spe1
    std::string to;        // spe2
};

// The counters of a copy, kept by the caller between runs, and the two flags
// that let the caller guard against a second run and ask a running one to stop.
struct CopyState {
    std::int64_t posFrom = 0;
    std::int64_t posTo = 0;
    std::int64_t remaining = 0;
    std::int64_t written = 0;

    bool running = false;        // a run is inside its block loop or a notice
    bool stopRequested = false;  // set by the caller; the run stops after its block
};

// Where a run records the two names once both files are open.
class NameRecorder {
public:
    virtual ~NameRecorder() = default;
    virtual void RecordNames(const std::string& fromName, const std::string& toName) = 0;

    // Whether `name` leads to where the names are kept, which no copy may
    // overwrite: the record would replace the copy, or the copy the record.
    virtual bool KeepsNamesIn(const std::string&) { return false; }
};

// Records the names in the settings file at a path.
class SettingsNameRecorder : public NameRecorder {
public:
    explicit SettingsNameRecorder(std::string path) : path_(std::move(path)) {}
    void RecordNames(const std::string& fromName, const std::string& toName) override;
    bool KeepsNamesIn(const std::string& name) override;

private:
    std::string path_;
};

// Records nothing (the command line keeps no settings).
class NoNameRecorder : public NameRecorder {
public:
    void RecordNames(const std::string&, const std::string&) override {}
};

enum class CopyOutcome {
    Busy,       // another run was already going; nothing done
    Refused,    // a "Problem." notice; nothing copied
    Succeeded,  // "Succeeded."
    Partial,    // "Partial success."
    Stopped,    // the caller asked the run to stop; no outcome notice
};

struct CopyServices {
    Host& host;
    FileServices& files;
    NameRecorder& names;
};

inline constexpr std::size_t kBlockSize = 2048;

// The largest stretch moved at once between files that offer File::Transfer; a whole
// number of blocks, each of which is then reported as the block loop would.
inline constexpr std::size_t kTransferChunk = 2 << 20;
static_assert(kTransferChunk % kBlockSize == 0);

// Runs one copy on the calling thread. Notices go to the host; a position text
// that is not a number throws InvalidIntegerError, an I/O fault outside the
// read step IoError, a refused settings write SettingsWriteError. Both files
// are closed whichever way the run ends.
CopyOutcome CopyRange(const CopyFields& fields, CopyState& state, CopyServices services);

}  // namespace sliverton
