#include "copy/forward_source.h"

#include <algorithm>
#include <cstring>

#include "copy/range_copy.h"
#include "os/errors.h"
#include "text/numbers.h"

namespace sliverton {

void ForwardSource::Seek(std::int64_t offset) {
    if (offset == pos_) return;
    if (InStep()) {
        try {
            inner_->Seek(offset);
            pos_ = offset;
            return;
        } catch (const IoError&) {
            positioned_ = false;
            if (offset < pos_) throw;
        }
    }
    if (offset < pos_) throw IoError("Cannot position in " + Name() + ": a stream can't go back");
    // Read and dropped, through the buffer: what is left of it is kept.
    while (pos_ < offset) {
        if (kept_ == 0 && (failed_ || Fill(kTransferBuffer) == 0)) {
            pos_ = offset;  // the end of the stream, or a failed read the next read reports
            return;
        }
        const std::size_t drop = AtMost(offset - pos_, kept_);
        std::memmove(buffer_.get(), buffer_.get() + drop, kept_ - drop);
        kept_ -= drop;
        pos_ += static_cast<std::int64_t>(drop);
    }
}

bool ForwardSource::Read(void* buffer, std::size_t count, std::size_t& got) {
    got = 0;
    if (kept_ > 0) {
        got = std::min(count, kept_);
        std::memcpy(buffer, buffer_.get(), got);
        std::memmove(buffer_.get(), buffer_.get() + got, kept_ - got);
        kept_ -= got;
        pos_ += static_cast<std::int64_t>(got);
        return true;
    }
    if (failed_) {
        failed_ = false;
        return false;
    }
    const bool ok = inner_->Read(buffer, count, got);
    pos_ += static_cast<std::int64_t>(got);
    return ok;
}

std::optional<std::size_t> ForwardSource::Transfer(File& target, std::size_t count) {
    if (!buffered_) {
        const std::optional<std::size_t> direct = inner_->Transfer(target, count);
        if (direct) {
            pos_ += static_cast<std::int64_t>(*direct);
            return direct;
        }
        buffered_ = true;
    }
    return Buffered(target, count);
}

std::size_t ForwardSource::Buffered(File& target, std::size_t count) {
    std::size_t done = 0;
    while (done < count && !failed_) {
        const std::size_t want = std::min(kTransferBuffer, count - done);
        const std::size_t have = Fill(want);
        const std::size_t whole = std::min(want, have) / kBlock<std::size_t> * kBlock<std::size_t>;
        if (whole == 0) break;
        try {
            target.Write(buffer_.get(), whole);
        } catch (const WriteError& e) {
            throw WriteError(e.what(), done + e.written);
        }
        std::memmove(buffer_.get(), buffer_.get() + whole, kept_ - whole);
        kept_ -= whole;
        pos_ += static_cast<std::int64_t>(whole);
        done += whole;
        if (whole < want) break;
    }
    // The bytes read before a failed read are lost with it, as the read of
    // their block would have failed: the block loop reports the failure there.
    if (failed_) kept_ = 0;
    return done;
}

// Reads until the buffer holds `want` bytes, the stream ends or a read fails.
std::size_t ForwardSource::Fill(std::size_t want) {
    buffered_ = true;
    // Left unwritten: zeroing it would touch every page of it, where a small
    // slice needs one.
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kTransferBuffer);
    want = std::min(want, kTransferBuffer);
    while (kept_ < want && !failed_) {
        std::size_t got = 0;
        if (!inner_->Read(buffer_.get() + kept_, want - kept_, got)) {
            failed_ = true;
            break;
        }
        if (got == 0) break;
        kept_ += got;
    }
    return kept_;
}

std::optional<std::int64_t> ForwardSource::DataFrom(std::int64_t offset) {
    return InStep() ? inner_->DataFrom(offset) : std::nullopt;
}

std::optional<std::int64_t> ForwardSource::HoleFrom(std::int64_t offset) {
    return InStep() ? inner_->HoleFrom(offset) : std::nullopt;
}

// A stream read ahead or skipped by reading has no length to go by.
std::optional<std::int64_t> ForwardSource::Size() { return InStep() ? inner_->Size() : std::nullopt; }

}  // namespace sliverton
