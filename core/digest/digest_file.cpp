#include "digest/digest_file.h"

#include <optional>

#include "os/errors.h"

namespace sliverton {

std::size_t HashingTarget::Write(const void* buffer, std::size_t count) {
    std::size_t put = 0;
    try {
        put = inner_->Write(buffer, count);
    } catch (const WriteError& e) {
        digests_.Data(buffer, e.written);
        end_ += static_cast<std::int64_t>(e.written);
        throw;
    }
    digests_.Data(buffer, put);
    end_ += static_cast<std::int64_t>(put);
    return put;
}

void HashingTarget::Truncate(std::int64_t size) {
    inner_->Truncate(size);
    if (size < end_) {
        digests_.Lose();
        return;
    }
    digests_.Zeros(static_cast<std::uint64_t>(size - end_));
    end_ = size;
}

bool HashingTarget::Extend(std::int64_t size) {
    if (!inner_->Extend(size)) return false;
    if (size < end_) {
        digests_.Lose();
        return true;
    }
    digests_.Zeros(static_cast<std::uint64_t>(size - end_));
    end_ = size;
    return true;
}

namespace {

enum class Run { Done, EndOfFile, Failed };

// Hashes the data from `at` up to `to` as it is read; `at` ends where the
// reading stopped.
Run HashData(File& file, DigestPipeline& pipeline, std::int64_t& at, std::int64_t to) {
    while (at < to) {
        char* buffer = pipeline.Acquire();
        const auto ask = static_cast<std::size_t>(
            std::min<std::int64_t>(to - at, static_cast<std::int64_t>(DigestPipeline::BufferSize())));
        std::size_t got = 0;
        if (!file.Read(buffer, ask, got)) return Run::Failed;
        pipeline.Commit(got);
        at += static_cast<std::int64_t>(got);
        if (got == 0) return Run::EndOfFile;
    }
    return Run::Done;
}

}  // namespace

bool DigestOfFile(File& file, std::int64_t length, const std::vector<std::string>& names,
                  std::vector<std::string>& digests, std::uint64_t& bytes) {
    DigestPipeline pipeline(names);
    std::int64_t at = 0;
    Run run = Run::Done;
    while (at < length && run == Run::Done) {
        // A hole up to the next data (or the end).
        const std::optional<std::int64_t> data = file.DataFrom(at);
        if (data && *data > at) {
            const std::int64_t to = std::min(*data, length);
            pipeline.Zeros(static_cast<std::uint64_t>(to - at));
            at = to;
            if (at == length) break;
            file.Seek(at);
        }
        // Data up to the next hole; all of it when the file can't tell.
        const std::int64_t to = std::min(data ? file.HoleFrom(at).value_or(length) : length, length);
        if (to <= at) break;  // the end of the file
        run = HashData(file, pipeline, at, to);
    }
    if (run == Run::Failed) return false;
    digests = pipeline.Finish();
    bytes = pipeline.Bytes();
    return true;
}

}  // namespace sliverton
