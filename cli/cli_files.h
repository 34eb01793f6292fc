// The file services as the command line sees them: "-" names standard input
// as SOURCE and standard output as DESTINATION, and a destination may be
// created only where nothing of its name exists.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "os/platform.h"
#include "remote/http_source.h"

namespace sliverton {
class DigestPipeline;
}  // namespace sliverton

namespace sliverton::cli {

class CliFiles : public FileServices {
public:
    CliFiles(FileServices& system, bool noClobber) : system_(system), noClobber_(noClobber) {}

    // "-" is standard input, an http:// or https:// address a file on a
    // server, read in ranges. Every source is read through a stream source:
    // a file as before, a pipe, a FIFO or a device skipped up to the slice
    // where it can't be positioned, and moved in whole blocks through a
    // buffer where the kernel has no copy of its own between the two files.
    std::unique_ptr<File> OpenRead(const std::string& name) override;

    // "-" is standard output, written where it stands. With no-clobber, a
    // destination that exists (even as a link that leads nowhere) is Exists.
    // With digests asked for, the target hands them every byte it takes.
    CreateResult CreateWrite(const std::string& name, const File* source,
                             std::unique_ptr<File>& out) override;

    // An existing file to go on writing, wrapped as CreateWrite wraps a new one.
    ResumeOpen OpenToResume(const std::string& name, const File* source, std::unique_ptr<File>& out,
                            std::int64_t& size) override;

    // Where what an address's source has to say goes.
    void SaySource(SourceMessage say) { say_ = std::move(say); }
    const SourceMessage& SourceSay() const { return say_; }

    // The next OpenRead of `name` gets `file` (already open: an address
    // whose table was read through it), so the copy reads the same version.
    void KeepSource(const std::string& name, std::unique_ptr<File> file) {
        keptName_ = name;
        kept_ = std::move(file);
    }

    // The digests of what the targets created from now on take.
    void HashWrites(DigestPipeline* digests) { digests_ = digests; }

    FindData FindFirst(const std::string& name) override { return system_.FindFirst(name); }
    std::string CurrentDirectory() override { return system_.CurrentDirectory(); }
    std::string ExecutablePath() override { return system_.ExecutablePath(); }
    std::vector<std::string> Arguments() override { return system_.Arguments(); }
    std::string RefusedName(const std::string& name) override;

    // Standard output has no room to tell; with no-clobber, a destination
    // that exists is refused as such, not for its disk.
    std::optional<TargetRoom> RoomFor(const std::string& name, const File& source) override;

private:
    CreateResult Create(const std::string& name, const File* source, std::unique_ptr<File>& out);

    FileServices& system_;
    bool noClobber_;
    DigestPipeline* digests_ = nullptr;
    SourceMessage say_;
    std::string keptName_;
    std::unique_ptr<File> kept_;
};

}  // namespace sliverton::cli
