// A copy's target that hashes what is written to it, and the read-back that
// hashes a finished target again from its medium.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "digest/digest.h"
#include "os/platform.h"

namespace sliverton {

// Passes everything on to the target it wraps and hands the pipeline each
// run of bytes the target took, and a hole's length as zeros. A target cut
// back below what was hashed (a run stopped or failed, when no digest is
// wanted) marks the digests lost. The kernel's
// copy between files can't serve it: the copy's bytes go through the
// source's buffer instead, where they can be hashed on their way.
class HashingTarget : public File {
public:
    HashingTarget(std::unique_ptr<File> inner, DigestPipeline& digests)
        : inner_(std::move(inner)), digests_(digests) {}

    void Seek(std::int64_t offset) override { inner_->Seek(offset); }
    bool Read(void* buffer, std::size_t count, std::size_t& got) override {
        return inner_->Read(buffer, count, got);
    }
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::size_t TransferStep() const override { return inner_->TransferStep(); }
    void Truncate(std::int64_t size) override;
    bool Extend(std::int64_t size) override;
    // The bytes kept are read back and hashed first, so the digests are the
    // whole file's.
    void Keep(std::int64_t size) override;
    void Sync() override { inner_->Sync(); }
    void Close() override { inner_->Close(); }
    const std::string& Name() const override { return inner_->Name(); }

private:
    std::unique_ptr<File> inner_;
    DigestPipeline& digests_;
    std::int64_t end_ = 0;  // bytes hashed, from the target's start
};

// Reads the first `length` bytes of `file` (fewer where it ends first) and
// returns their digests and how many there were: holes where the file can
// tell are hashed as zeros without a read, the rest is read into the
// pipeline's buffers while it hashes the ones before. False when a read
// failed.
bool DigestOfFile(File& file, std::int64_t length, const std::vector<std::string>& names,
                  std::vector<std::string>& digests, std::uint64_t& bytes);

// The same for the `length` bytes of `file` from `from` on.
bool DigestOfSlice(File& file, std::int64_t from, std::int64_t length, const std::vector<std::string>& names,
                   std::vector<std::string>& digests, std::uint64_t& bytes);

}  // namespace sliverton
