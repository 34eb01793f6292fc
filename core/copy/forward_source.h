// Every source the command line reads, read forward from the slice's start:
// positioned where the source can be, else its start skipped by reading (a
// stream: standard input, a pipe); the kernel's transfer where the two files
// have one, else a buffer that moves whole blocks (also into a stream).
#pragma once

#include <memory>

#include "os/platform.h"

namespace sliverton {

class ForwardSource : public File {
public:
    explicit ForwardSource(std::unique_ptr<File> inner) : inner_(std::move(inner)) {}

    // The file read, for the services that know their own files (whether a
    // target is the source under another name, say).
    const File& Inner() const { return *inner_; }

    // Positions where the source can be positioned; else reads and drops the
    // bytes up to `offset` (a stream that ends first is simply at its end).
    // A stream can't go back.
    void Seek(std::int64_t offset) override;

    bool Read(void* buffer, std::size_t count, std::size_t& got) override;
    std::size_t Write(const void* buffer, std::size_t count) override { return inner_->Write(buffer, count); }

    // The kernel's own transfer where the two files have one; else reads
    // until `count` bytes or the end of the stream (a pipe delivers a little
    // at a time) and writes the whole blocks among them. The rest is kept for
    // the next read, so the block loop finds it where the target ends: no
    // target has to be cut back, which a pipe can't be.
    std::optional<std::size_t> Transfer(File& target, std::size_t count) override;

    std::size_t TransferStep() const override { return inner_->TransferStep(); }
    std::optional<std::int64_t> DataFrom(std::int64_t offset) override;
    std::optional<std::int64_t> HoleFrom(std::int64_t offset) override;
    void Expect(std::int64_t end) override { inner_->Expect(end); }
    std::optional<std::int64_t> Size() override;
    void Close() override { inner_->Close(); }
    const std::string& Name() const override { return inner_->Name(); }

private:
    // The inner file stands where the next byte handed out lies, and can be
    // positioned: nothing read ahead waits in the buffer (a buffered transfer
    // that wrote all it read leaves none, so a file's holes are still found
    // and skipped).
    bool InStep() const { return positioned_ && kept_ == 0 && !failed_; }
    std::size_t Buffered(File& target, std::size_t count);
    std::size_t Fill(std::size_t want);

    std::unique_ptr<File> inner_;
    std::int64_t pos_ = 0;            // where the next byte handed out lies in the slice's source
    std::unique_ptr<char[]> buffer_;  // read ahead, kTransferBuffer bytes
    std::size_t kept_ = 0;            // bytes at the buffer's start not handed out yet
    bool buffered_ = false;           // the buffer is in use: the kernel's transfer is not tried again
    bool failed_ = false;             // a read failed after the bytes kept
    bool positioned_ = true;          // the inner file took every Seek so far
};

}  // namespace sliverton
