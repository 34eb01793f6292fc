#include "digest/digest_file.h"

#include <cerrno>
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

// Hands the pipeline the first `length` bytes of `file` (fewer where it ends
// first), from where it stands at 0. False when a read failed.
bool HashFile(File& file, std::int64_t length, DigestPipeline& pipeline) {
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
    return run != Run::Failed;
}

// A file seen from `from` on, as if that were its start.
class SliceView : public File {
public:
    SliceView(File& inner, std::int64_t from) : inner_(inner), from_(from) {}
    void Seek(std::int64_t offset) override { inner_.Seek(from_ + offset); }
    bool Read(void* buffer, std::size_t count, std::size_t& got) override {
        return inner_.Read(buffer, count, got);
    }
    std::size_t Write(const void* buffer, std::size_t count) override { return inner_.Write(buffer, count); }
    std::optional<std::int64_t> DataFrom(std::int64_t offset) override {
        return Less(inner_.DataFrom(from_ + offset));
    }
    std::optional<std::int64_t> HoleFrom(std::int64_t offset) override {
        return Less(inner_.HoleFrom(from_ + offset));
    }
    void Close() override {}
    const std::string& Name() const override { return inner_.Name(); }

private:
    std::optional<std::int64_t> Less(std::optional<std::int64_t> at) const {
        if (at) *at -= from_;
        return at;
    }
    File& inner_;
    std::int64_t from_;
};

}  // namespace

void HashingTarget::Keep(std::int64_t size) {
    inner_->Truncate(size);
    inner_->Seek(0);
    const std::uint64_t before = digests_.Bytes();
    if (!HashFile(*inner_, size, digests_) || digests_.Bytes() - before != static_cast<std::uint64_t>(size))
        throw IoError(OsErrorText("read back", inner_->Name(), EIO));
    inner_->Seek(size);
    end_ = size;
}

bool DigestOfFile(File& file, std::int64_t length, const std::vector<std::string>& names,
                  std::vector<std::string>& digests, std::uint64_t& bytes) {
    DigestPipeline pipeline(names);
    if (!HashFile(file, length, pipeline)) return false;
    digests = pipeline.Finish();
    bytes = pipeline.Bytes();
    return true;
}

bool DigestOfSlice(File& file, std::int64_t from, std::int64_t length, const std::vector<std::string>& names,
                   std::vector<std::string>& digests, std::uint64_t& bytes) {
    SliceView view(file, from);
    view.Seek(0);
    return DigestOfFile(view, length, names, digests, bytes);
}

}  // namespace sliverton
