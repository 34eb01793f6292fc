// A source of any size that exists only in memory, and a target that only
// counts: slices of several GiB without moving GiBs through the disk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/platform.h"

namespace sliverton::test {

class VirtualFiles : public FileServices {
public:
    std::int64_t sourceSize = 0;
    bool fastPath = false;           // whether the source offers Transfer
    std::int64_t received = 0;       // bytes the target holds
    std::int64_t firstOffset = -1;   // where the source was first read from
    std::string lastWrite;           // the bytes of the last block-sized write
    std::int64_t holeFrom = -1;      // the source has a hole from here (with fastPath) ...
    std::int64_t holeTo = -1;        // ... to here, and the target can grow over it
    std::optional<TargetRoom> room;  // what the target's file system tells; unset: nothing
    bool created = false;            // the target was created

    bool HasHole() const { return fastPath && holeFrom >= 0; }

    class Sink : public File {
    public:
        explicit Sink(VirtualFiles& v) : v_(v) {}
        // Ignored because the target keeps a total, not a position: bytes written twice to one
        // place count twice.
        void Seek(std::int64_t) override {}
        bool Read(void*, std::size_t, std::size_t& got) override { return (got = 0), false; }
        std::size_t Write(const void* b, std::size_t n) override {
            v_.lastWrite.assign(static_cast<const char*>(b), n);
            return Receive(n);
        }
        // Shared by Write and Source::Transfer; transferred bytes are counted here but leave
        // `lastWrite` as it was.
        std::size_t Receive(std::size_t n) {
            v_.received += static_cast<std::int64_t>(n);
            return n;
        }
        void Truncate(std::int64_t size) override { v_.received = size; }
        // Sets the total outright, so growing from 20 to 60 over a hole counts those 40 bytes as
        // held, and later writes add to 60.
        bool Extend(std::int64_t size) override {
            if (!v_.HasHole()) return false;
            v_.received = size;
            return true;
        }
        void Close() override {}
        const std::string& Name() const override { return name_; }

    private:
        VirtualFiles& v_;
        std::string name_ = "sink";
    };

    class Source : public File {
    public:
        explicit Source(VirtualFiles& v) : v_(v) {}
        void Seek(std::int64_t o) override { pos_ = o; }
        bool Read(void* b, std::size_t n, std::size_t& got) override {
            got = Take(n);
            std::memset(b, 'v', got);
            return true;
        }
        std::size_t Write(const void*, std::size_t) override { return 0; }
        std::optional<std::size_t> Transfer(File& target, std::size_t n) override {
            if (!v_.fastPath) return std::nullopt;
            return static_cast<Sink&>(target).Receive(Take(n));
        }
        std::optional<std::int64_t> DataFrom(std::int64_t o) override {
            if (!v_.HasHole()) return std::nullopt;
            const std::int64_t at = o >= v_.holeFrom && o < v_.holeTo ? v_.holeTo : o;
            return std::min(at, std::max(o, v_.sourceSize));
        }
        std::optional<std::int64_t> HoleFrom(std::int64_t o) override {
            if (!v_.HasHole()) return std::nullopt;
            return o < v_.holeFrom ? v_.holeFrom : std::max(o, v_.sourceSize);
        }
        void Close() override {}
        const std::string& Name() const override { return name_; }
        std::optional<std::int64_t> Size() override { return v_.sourceSize; }

    private:
        std::size_t Take(std::size_t n) {
            // Recorded once, even if the read yields nothing; later reads and reopened sources
            // leave it alone.
            if (v_.firstOffset < 0) v_.firstOffset = pos_;
            // At position 90 of 100, asking for 64 yields 10; a position past the end makes the
            // difference negative, which clamps to 0.
            const auto got = static_cast<std::size_t>(
                std::clamp<std::int64_t>(v_.sourceSize - pos_, 0, static_cast<std::int64_t>(n)));
            pos_ += static_cast<std::int64_t>(got);
            return got;
        }
        VirtualFiles& v_;
        std::int64_t pos_ = 0;
        std::string name_ = "virtual";
    };

    std::unique_ptr<File> OpenRead(const std::string&) override { return std::make_unique<Source>(*this); }
    CreateResult CreateWrite(const std::string&, const File*, std::unique_ptr<File>& out) override {
        out = std::make_unique<Sink>(*this);
        created = true;
        return CreateResult::Created;
    }
    std::optional<TargetRoom> RoomFor(const std::string&, const File&) override { return room; }
    FindData FindFirst(const std::string&) override { return {}; }
    std::string CurrentDirectory() override { return "/"; }
    std::string ExecutablePath() override { return "/virtual"; }
    std::vector<std::string> Arguments() override { return {}; }
};

}  // namespace sliverton::test
