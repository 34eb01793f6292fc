// Digests of the bytes a copy writes (md5, sha1, sha256, ...), from libgcrypt,
// computed on threads of their own so that hashing overlaps the reading and
// writing of the next stretch.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sliverton {

// The names the digests go by, in the order they are listed: md5, sha1,
// sha256, sha512, and blake2b-512 where the library has it.
std::vector<std::string> KnownDigests();

// "sha256,md5" as the names it lists, each once, in the order given; an
// empty name or one that is not known is returned in `unknown` and nothing
// else is.
std::vector<std::string> ParseDigestNames(const std::string& list, std::string& unknown);

// Several digests over one run of bytes, on the calling thread.
class DigestSet {
public:
    // The names must be known ones.
    explicit DigestSet(const std::vector<std::string>& names);
    ~DigestSet();
    DigestSet(const DigestSet&) = delete;
    DigestSet& operator=(const DigestSet&) = delete;

    void Update(const void* bytes, std::size_t count);
    // `count` zero bytes, from memory.
    void UpdateZeros(std::uint64_t count);
    // The digests in lowercase hexadecimal, in the order of the names.
    std::vector<std::string> Hex();

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::vector<int> algorithms_;
};

// Digests fed through a few buffers that threads of their own hash while the
// caller goes on: one thread per digest, each reading the same buffers, so that
// several digests take about as long as the slowest of them alone. Bytes are
// taken in the order they are handed in, zeros included.
class DigestPipeline {
public:
    explicit DigestPipeline(const std::vector<std::string>& names);
    ~DigestPipeline();
    DigestPipeline(const DigestPipeline&) = delete;
    DigestPipeline& operator=(const DigestPipeline&) = delete;

    // Copies the bytes into the buffers; waits only while all of them are
    // still being hashed.
    void Data(const void* bytes, std::size_t count);

    // `count` zero bytes, hashed from memory: a hole costs no read.
    void Zeros(std::uint64_t count);

    // A buffer of BufferSize() bytes for a caller that reads into it itself,
    // then hands over the first `count` of them with Commit.
    char* Acquire();
    void Commit(std::size_t count);
    static std::size_t BufferSize();

    // How many bytes were handed in so far.
    std::uint64_t Bytes() const { return bytes_; }

    // Marks the bytes handed in as no longer those of the file they came from
    // (it was cut back below them), for good.
    void Lose() { lost_ = true; }
    bool Lost() const { return lost_; }

    // Waits for the hashing to end and returns the digests in hexadecimal,
    // in the order of the names. Nothing may be handed in afterwards.
    std::vector<std::string> Finish();

private:
    struct Job {
        int buffer;  // -1 for zeros
        std::uint64_t count;
    };
    // One digest, its thread and the jobs it has still to hash.
    struct Lane {
        explicit Lane(const std::string& name) : set(std::vector<std::string>{name}) {}
        DigestSet set;
        std::deque<Job> queue;
        std::thread worker;
    };
    void Post(Job job);
    void Work(Lane& lane);
    void HashZeros(DigestSet& set, std::uint64_t count);
    void Stop();

    std::vector<std::unique_ptr<Lane>> lanes_;
    std::vector<std::unique_ptr<char[]>> buffers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> free_;
    std::vector<std::size_t> readers_;  // per buffer: the lanes yet to hash it
    int open_ = -1;                     // the buffer being filled by Data, or acquired
    std::size_t filled_ = 0;            // bytes in it
    bool closing_ = false;
    std::atomic<bool> abandoned_ = false;
    std::uint64_t bytes_ = 0;
    bool lost_ = false;
    std::optional<std::vector<std::string>> result_;
};

}  // namespace sliverton
