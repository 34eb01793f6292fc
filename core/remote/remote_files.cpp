/*
 * Splits names into addresses and all others, which pass straight to the inner services. Opening
 * and looking up an address both go through Open, which holds back what the source says until its
 * thread has ended. Writes always go to the inner services, with the stream wrapper that OpenRead
 * added taken off the source.
 */
#include "remote/remote_files.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "copy/forward_source.h"
#include "os/host.h"
#include "remote/address.h"
#include "remote/http_source.h"

namespace sliverton {

namespace {

// Takes off one wrapper; a null source or one of another type comes back as it is.
const File* Unwrapped(const File* source) {
    if (const auto* forward = dynamic_cast<const ForwardSource*>(source)) return &forward->Inner();
    return source;
}

}  // namespace

void RemoteFiles::Tell(const std::string& text) {
    if (opening_) {
        pending_.push_back(text);
    } else if (host_) {
        host_->Notice(NoticeKind::Error, "Error", text);
    }
}

std::unique_ptr<File> RemoteFiles::Open(const std::string& address, std::int64_t& size) {
    size = -1;
    // Read failures are told through this later too, so these services must outlive the file.
    SourceMessage say = [this](const std::string& text) { Tell(text); };
    // Asked again from inside a wait (the user pressed OK meanwhile): that
    // one waits without serving.
    if (!host_ || opening_) return OpenAddress(address, say, &size);
    opening_ = true;
    std::unique_ptr<File> file;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread asker([&] {
        // Asked without the lock, which the waiting loop needs every 10 ms; only the handover
        // below takes it.
        std::unique_ptr<File> opened = OpenAddress(address, say, &size);
        const std::lock_guard<std::mutex> lock(m);
        file = std::move(opened);
        done = true;
        cv.notify_one();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        while (!cv.wait_for(lock, std::chrono::milliseconds(10), [&] { return done; })) {
            // Released while events are served, so the asker can hand over its result meanwhile.
            lock.unlock();
            host_->ServeWhileWaiting();
            lock.lock();
        }
    }
    // The thread uses this call's locals by reference, so it must end before they go.
    asker.join();
    // Cleared before the replay, or Tell would queue the same messages again.
    opening_ = false;
    std::vector<std::string> said;
    said.swap(pending_);
    for (const std::string& text : said) Tell(text);
    return file;
}

std::unique_ptr<File> RemoteFiles::OpenRead(const std::string& name) {
    if (!IsAddress(name)) return inner_.OpenRead(name);
    lookedUp_.clear();
    std::int64_t size = -1;
    std::unique_ptr<File> file = Open(name, size);
    if (!file) return nullptr;
    return std::make_unique<ForwardSource>(std::move(file));
}

CreateResult RemoteFiles::CreateWrite(const std::string& name, const File* source,
                                      std::unique_ptr<File>& out) {
    return inner_.CreateWrite(name, Unwrapped(source), out);
}

ResumeOpen RemoteFiles::OpenToResume(const std::string& name, const File* source, std::unique_ptr<File>& out,
                                     std::int64_t& size) {
    return inner_.OpenToResume(name, Unwrapped(source), out, size);
}

FindData RemoteFiles::FindFirst(const std::string& name) {
    if (!IsAddress(name)) return inner_.FindFirst(name);
    // The probe looks twice (is it there, how large): one question to the server.
    if (name == lookedUp_) {
        // The answer serves one repeat: a first lookup asks the server, a second gets found_, a
        // third asks again.
        lookedUp_.clear();
        return found_;
    }
    std::int64_t size = -1;
    // The opened file is dropped at once; only its presence and size are kept.
    const bool there = Open(name, size) != nullptr;
    found_ = FindData{};
    found_.found = there;
    found_.size = size < 0 ? 0 : static_cast<std::uint64_t>(size);
    lookedUp_ = name;
    return found_;
}

std::string RemoteFiles::RefusedName(const std::string& name) {
    if (!IsAddress(name)) return inner_.RefusedName(name);
    return AddressesSupported() ? std::string() : AddressesRefused(name);
}

}  // namespace sliverton
