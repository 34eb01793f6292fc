/*
 * Hands out real files inside wrappers that keep their own position, count the calls and raise the
 * faults set on the owning FakeFiles. The open methods let the system services do the work and
 * then wrap the file; a source that comes back in is unwrapped first. The settings are looked up
 * at each call, so a change also reaches files already open. The wrappers hold a reference to
 * their owner, which must outlive them.
 */
#include "fake_files.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "os/errors.h"

namespace sliverton::test {

class FakeFiles::Wrapped : public File {
public:
    Wrapped(std::unique_ptr<File> inner, FakeFiles& owner) : inner_(std::move(inner)), owner_(owner) {}
    // Counts only a file that Close never reached, so each file adds one to closed.
    ~Wrapped() override {
        if (!closed_) ++owner_.closed;
    }

    const File& Inner() const { return *inner_; }

    void Seek(std::int64_t o) override {
        inner_->Seek(o);
        pos_ = o;
    }
    bool Read(void* b, std::size_t n, std::size_t& got) override {
        ++owner_.reads;
        // The call count starts at 1, so a failReadOnCall of 0 never matches. A failed read leaves
        // the real file and pos_ where they were.
        if (++calls_ == owner_.failReadOnCall || Holds(owner_.badByte, n)) return (got = 0), false;
        const bool ok = inner_->Read(b, n, got);
        pos_ += static_cast<std::int64_t>(got);
        return ok;
    }
    std::size_t Write(const void* b, std::size_t n) override {
        // With failWriteAt 10, a 4-byte write at 8 puts 2 bytes and throws with that count; one
        // ending exactly at 10 passes. Past the limit the room is clamped to 0.
        if (owner_.failWriteAt >= 0 && pos_ + static_cast<std::int64_t>(n) > owner_.failWriteAt) {
            const auto room = static_cast<std::size_t>(std::max<std::int64_t>(owner_.failWriteAt - pos_, 0));
            if (room) pos_ += static_cast<std::int64_t>(inner_->Write(b, room));
            throw WriteError(OsErrorText("write to", Name(), ENOSPC), room);
        }
        const std::size_t put = inner_->Write(b, owner_.writeCap ? std::min(n, owner_.writeCap) : n);
        pos_ += static_cast<std::int64_t>(put);
        return put;
    }
    std::optional<std::size_t> Transfer(File& target, std::size_t n) override {
        // The real transfer needs the real file on both sides, so a target that is not a wrapper
        // gets no transfer.
        auto* to = dynamic_cast<Wrapped*>(&target);
        if (!owner_.fastPath || !to) return std::nullopt;
        ++owner_.transfers;
        // With badByte 100 and position 96, a request for 16 bytes is cut to 4; at 100 itself it
        // becomes 0.
        const std::size_t ask =
            Holds(owner_.badByte, n) ? static_cast<std::size_t>(owner_.badByte - pos_) : n;
        if (owner_.buffered) {
            if (buffer_.empty()) buffer_.resize(kTransferBuffer);
            // Both positions move through the wrappers' own reads and writes.
            return CopyThroughBuffer(*this, *to, buffer_.data(), buffer_.size(), ask);
        }
        auto moved = inner_->Transfer(*to->inner_, ask);
        // Without a value nothing moved, and both positions stay.
        if (moved) {
            pos_ += static_cast<std::int64_t>(*moved);
            to->pos_ += static_cast<std::int64_t>(*moved);
        }
        return moved;
    }
    void Truncate(std::int64_t size) override {
        inner_->Truncate(size);
        pos_ = size;
    }
    std::optional<std::int64_t> DataFrom(std::int64_t o) override {
        return owner_.fastPath ? inner_->DataFrom(o) : std::nullopt;
    }
    std::optional<std::int64_t> HoleFrom(std::int64_t o) override {
        return owner_.fastPath ? inner_->HoleFrom(o) : std::nullopt;
    }
    bool Extend(std::int64_t size) override {
        if (!owner_.fastPath || !inner_->Extend(size)) return false;
        pos_ = size;
        return true;
    }
    void Sync() override {
        if (owner_.failSync) throw IoError(OsErrorText("write to", Name(), EIO));
        inner_->Sync();
    }
    void Close() override {
        if (!closed_) ++owner_.closed;
        closed_ = true;
        inner_->Close();
    }
    const std::string& Name() const override { return inner_->Name(); }
    std::optional<std::int64_t> Size() override { return inner_->Size(); }

private:
    // The stretch is half open: 4 bytes at 96 cover 96 to 99, not 100.
    bool Holds(std::int64_t at, std::size_t n) const {
        return at >= pos_ && at < pos_ + static_cast<std::int64_t>(n);
    }

    std::unique_ptr<File> inner_;
    FakeFiles& owner_;
    // Must follow every move of the real file, because badByte and failWriteAt are compared with
    // it.
    std::int64_t pos_ = 0;
    int calls_ = 0;
    std::vector<char> buffer_;
    bool closed_ = false;
};

std::unique_ptr<File> FakeFiles::OpenRead(const std::string& name) {
    auto f = SystemFileServices::OpenRead(name);
    // A null result is passed on unwrapped, so the caller still sees that the open failed.
    if (!f) return f;
    return std::make_unique<Wrapped>(std::move(f), *this);
}

CreateResult FakeFiles::CreateWrite(const std::string& name, const File* source, std::unique_ptr<File>& out) {
    // The real services recognise only their own files as the source.
    const auto* wrapped = dynamic_cast<const Wrapped*>(source);
    CreateResult r = SystemFileServices::CreateWrite(name, wrapped ? &wrapped->Inner() : source, out);
    if (out) out = std::make_unique<Wrapped>(std::move(out), *this);
    return r;
}

std::optional<TargetRoom> FakeFiles::RoomFor(const std::string& name, const File& source) {
    // roomUnknown wins over a room that is set as well.
    if (roomUnknown) return std::nullopt;
    if (room) return room;
    const auto* wrapped = dynamic_cast<const Wrapped*>(&source);
    return SystemFileServices::RoomFor(name, wrapped ? wrapped->Inner() : source);
}

ResumeOpen FakeFiles::OpenToResume(const std::string& name, const File* source, std::unique_ptr<File>& out,
                                   std::int64_t& size) {
    const auto* wrapped = dynamic_cast<const Wrapped*>(source);
    const ResumeOpen r =
        SystemFileServices::OpenToResume(name, wrapped ? &wrapped->Inner() : source, out, size);
    if (out) out = std::make_unique<Wrapped>(std::move(out), *this);
    return r;
}

}  // namespace sliverton::test
