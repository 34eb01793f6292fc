// The file services of a window, with addresses as sources: an address is
// asked for on a thread of its own while the window keeps serving its
// events, and what its source has to say becomes an "Error" notice.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/platform.h"

namespace sliverton {

class Host;

class RemoteFiles : public FileServices {
public:
    explicit RemoteFiles(FileServices& inner) : inner_(inner) {}

    // The host that serves events while an address is asked for and shows
    // its messages; none: the wait blocks and the messages are dropped.
    void ServeWith(Host* host) { host_ = host; }

    // An address is opened from the server, read through a stream source in
    // large pieces; anything else by the inner services.
    std::unique_ptr<File> OpenRead(const std::string& name) override;
    CreateResult CreateWrite(const std::string& name, const File* source,
                             std::unique_ptr<File>& out) override;
    ResumeOpen OpenToResume(const std::string& name, const File* source, std::unique_ptr<File>& out,
                            std::int64_t& size) override;
    // An address is found when its server answers; its size is the object's
    // (0 when the server does not tell it).
    FindData FindFirst(const std::string& name) override;
    std::string CurrentDirectory() override { return inner_.CurrentDirectory(); }
    std::string ExecutablePath() override { return inner_.ExecutablePath(); }
    std::vector<std::string> Arguments() override { return inner_.Arguments(); }
    std::string RefusedName(const std::string& name) override;

private:
    std::unique_ptr<File> Open(const std::string& address, std::int64_t& size);
    void Tell(const std::string& text);

    FileServices& inner_;
    Host* host_ = nullptr;
    bool opening_ = false;              // messages wait until the open is over
    std::vector<std::string> pending_;  // said while opening
    std::string lookedUp_;              // the last address looked up, and what was found
    FindData found_;
};

}  // namespace sliverton
