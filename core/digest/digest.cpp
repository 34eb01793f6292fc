#include "digest/digest.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "digest/digest_library.h"

namespace sliverton {

namespace {

struct Algorithm {
    const char* name;
    int id;
};

constexpr Algorithm kAlgorithms[] = {
    {"md5", GCRY_MD_MD5},
    {"sha1", GCRY_MD_SHA1},
    {"sha256", GCRY_MD_SHA256},
    {"sha512", GCRY_MD_SHA512},
    {"blake2b-512", GCRY_MD_BLAKE2B_512},
};

// The library wants to be set up once before its first use; no secure memory
// is needed for digests of file data. Null when it can't be had here.
const DigestLibrary* Library() {
    static const DigestLibrary* const lib = [] {
        const DigestLibrary* l = LoadDigestLibrary();
        if (l) {
            l->check_version(nullptr);
            l->control(GCRYCTL_DISABLE_SECMEM, 0);
            l->control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
        return l;
    }();
    return lib;
}

// A build of the library may leave an algorithm out (or forbid it in its
// FIPS mode).
bool Available(const Algorithm& a) {
    const DigestLibrary* l = Library();
    return l && l->md_algo_info(a.id, GCRYCTL_TEST_ALGO, nullptr, nullptr) == 0;
}

const Algorithm* Find(const std::string& name) {
    for (const Algorithm& a : kAlgorithms)
        if (name == a.name) return Available(a) ? &a : nullptr;
    return nullptr;
}

// Zeros hashed in place of a hole: in the cache all the while.
constexpr std::size_t kZeros = 64 << 10;
const char zeros[kZeros] = {};

// A few buffers of the size the copy's buffered transfers write at once:
// enough for the hashing to go on while the next one fills.
constexpr int kBuffers = 4;
constexpr std::size_t kBufferSize = 512 << 10;

}  // namespace

std::vector<std::string> KnownDigests() {
    std::vector<std::string> names;
    for (const Algorithm& a : kAlgorithms)
        if (Available(a)) names.emplace_back(a.name);
    return names;
}

std::vector<std::string> ParseDigestNames(const std::string& list, std::string& unknown) {
    std::vector<std::string> names;
    unknown.clear();
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = list.find(',', at);
        const std::string name = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (!Find(name)) {
            unknown = name;
            return {};
        }
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        if (comma == std::string::npos) return names;
        at = comma + 1;
    }
}

// Without the library no name is known, so the set stays empty and takes
// bytes without hashing them.
struct DigestSet::Handle {
    const DigestLibrary* lib = Library();
    gcry_md_hd_t md = nullptr;
    ~Handle() {
        if (md) lib->md_close(md);
    }
};

DigestSet::DigestSet(const std::vector<std::string>& names) : handle_(std::make_unique<Handle>()) {
    if (!handle_->lib || handle_->lib->md_open(&handle_->md, 0, 0) != 0) return;
    for (const std::string& name : names) {
        const Algorithm* a = Find(name);
        if (!a) continue;
        algorithms_.push_back(a->id);
        handle_->lib->md_enable(handle_->md, a->id);
    }
}

DigestSet::~DigestSet() = default;

void DigestSet::Update(const void* bytes, std::size_t count) {
    if (handle_->md) handle_->lib->md_write(handle_->md, bytes, count);
}

void DigestSet::UpdateZeros(std::uint64_t count) {
    while (handle_->md && count > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, kZeros));
        handle_->lib->md_write(handle_->md, zeros, n);
        count -= n;
    }
}

std::vector<std::string> DigestSet::Hex() {
    static const char digits[] = "0123456789abcdef";
    std::vector<std::string> out;
    for (const int id : algorithms_) {
        const unsigned char* d = handle_->lib->md_read(handle_->md, id);
        std::string hex;
        for (unsigned i = 0; i < handle_->lib->md_get_algo_dlen(id); ++i) {
            hex += digits[d[i] >> 4];
            hex += digits[d[i] & 15];
        }
        out.push_back(std::move(hex));
    }
    return out;
}

// A name that is not known gets no lane, as DigestSet leaves it out.
DigestPipeline::DigestPipeline(const std::vector<std::string>& names) {
    for (int i = 0; i < kBuffers; ++i) {
        buffers_.push_back(std::make_unique_for_overwrite<char[]>(kBufferSize));
        free_.push_back(i);
    }
    readers_.assign(kBuffers, 0);
    for (const std::string& name : names)
        if (Find(name)) lanes_.push_back(std::make_unique<Lane>(name));
    try {
        for (const std::unique_ptr<Lane>& lane : lanes_)
            lane->worker = std::thread([this, &l = *lane] { Work(l); });
    } catch (...) {
        Stop();
        throw;
    }
}

// A run that ended without its digests: what is queued is not wanted, nor the
// rest of a long stretch of zeros being hashed.
DigestPipeline::~DigestPipeline() { Stop(); }

void DigestPipeline::Stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const std::unique_ptr<Lane>& lane : lanes_) lane->queue.clear();
        closing_ = true;
        abandoned_ = true;
    }
    changed_.notify_all();
    for (const std::unique_ptr<Lane>& lane : lanes_)
        if (lane->worker.joinable()) lane->worker.join();
}

std::size_t DigestPipeline::BufferSize() { return kBufferSize; }

char* DigestPipeline::Acquire() {
    if (open_ >= 0 && filled_ > 0) Post({open_, filled_});
    if (open_ < 0) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !free_.empty(); });
        open_ = free_.back();
        free_.pop_back();
    }
    filled_ = 0;
    return buffers_[static_cast<std::size_t>(open_)].get();
}

void DigestPipeline::Commit(std::size_t count) {
    filled_ = std::min(count, kBufferSize);
    bytes_ += filled_;
    if (filled_ > 0) Post({open_, filled_});
}

void DigestPipeline::Data(const void* bytes, std::size_t count) {
    const char* p = static_cast<const char*>(bytes);
    while (count > 0) {
        if (open_ < 0) Acquire();
        const std::size_t n = std::min(count, kBufferSize - filled_);
        std::memcpy(buffers_[static_cast<std::size_t>(open_)].get() + filled_, p, n);
        filled_ += n;
        bytes_ += n;
        p += n;
        count -= n;
        if (filled_ == kBufferSize) Post({open_, filled_});
    }
}

void DigestPipeline::Zeros(std::uint64_t count) {
    if (count == 0) return;
    if (open_ >= 0 && filled_ > 0) Post({open_, filled_});
    bytes_ += count;
    Post({-1, count});
}

// Hands a filled buffer (or zeros) to every lane; the buffer is no longer the
// caller's, and is free again once the last lane has hashed it.
void DigestPipeline::Post(Job job) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (job.buffer >= 0) {
            if (lanes_.empty())
                free_.push_back(job.buffer);
            else
                readers_[static_cast<std::size_t>(job.buffer)] = lanes_.size();
        }
        for (const std::unique_ptr<Lane>& lane : lanes_) lane->queue.push_back(job);
    }
    if (job.buffer >= 0) {
        open_ = -1;
        filled_ = 0;
    }
    changed_.notify_all();
}

std::vector<std::string> DigestPipeline::Finish() {
    if (result_) return *result_;
    if (open_ >= 0 && filled_ > 0) Post({open_, filled_});
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    std::vector<std::string> hex;
    for (const std::unique_ptr<Lane>& lane : lanes_) {
        lane->worker.join();
        for (std::string& h : lane->set.Hex()) hex.push_back(std::move(h));
    }
    result_ = std::move(hex);
    return *result_;
}

// In pieces: a hole of a TiB takes minutes to hash, and a run that fails
// meanwhile must not wait for them.
void DigestPipeline::HashZeros(DigestSet& set, std::uint64_t count) {
    constexpr std::uint64_t kPiece = 64 << 20;
    while (count > 0 && !abandoned_) {
        const std::uint64_t n = std::min(count, kPiece);
        set.UpdateZeros(n);
        count -= n;
    }
}

void DigestPipeline::Work(Lane& lane) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !lane.queue.empty() || closing_; });
        if (lane.queue.empty()) return;
        const Job job = lane.queue.front();
        lane.queue.pop_front();
        lock.unlock();
        if (job.buffer < 0)
            HashZeros(lane.set, job.count);
        else
            lane.set.Update(buffers_[static_cast<std::size_t>(job.buffer)].get(),
                            static_cast<std::size_t>(job.count));
        lock.lock();
        if (job.buffer >= 0 && --readers_[static_cast<std::size_t>(job.buffer)] == 0) {
            free_.push_back(job.buffer);
            changed_.notify_all();
        }
    }
}

}  // namespace sliverton
