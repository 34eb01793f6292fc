// The wrapper every command-line source is read through: on a stream that
// can't be positioned and hands out a little at a time (a pipe), the slice's
// start is skipped by reading, whole blocks go into the target and the rest
// waits for the next read; a failed read is reported where its block is; on
// a file that can be positioned, it is positioned, keeping its length.
#include "copy/forward_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "copy/range_copy.h"
#include "os/errors.h"
#include "test_support.h"

namespace sliverton {
namespace {

using test::Pattern;

// A pipe: no positioning, at most `piece` bytes a read, and every read from
// `badAt` on fails (a read never crosses it).
class FakePipe : public File {
public:
    FakePipe(std::string bytes, std::size_t piece, std::int64_t badAt = -1)
        : bytes_(std::move(bytes)), piece_(piece), badAt_(badAt) {}
    void Seek(std::int64_t) override { throw IoError("Cannot position in " + name_ + ": Illegal seek"); }
    bool Read(void* buffer, std::size_t count, std::size_t& got) override {
        got = 0;
        std::size_t end = bytes_.size();
        if (badAt_ >= 0) {
            if (pos_ >= static_cast<std::size_t>(badAt_)) return false;
            end = std::min(end, static_cast<std::size_t>(badAt_));
        }
        got = std::min({count, piece_, end - pos_});
        std::copy_n(bytes_.data() + pos_, got, static_cast<char*>(buffer));
        pos_ += got;
        return true;
    }
    std::size_t Write(const void*, std::size_t) override { return 0; }
    void Close() override {}
    const std::string& Name() const override { return name_; }

private:
    std::string bytes_;
    std::size_t piece_;
    std::int64_t badAt_;
    std::size_t pos_ = 0;
    std::string name_ = "pipe";
};

// A target that keeps what it is given, as a pipe into the next program would.
class KeptTarget : public File {
public:
    void Seek(std::int64_t) override {}
    bool Read(void*, std::size_t, std::size_t& got) override { return (got = 0), false; }
    std::size_t Write(const void* buffer, std::size_t count) override {
        bytes.append(static_cast<const char*>(buffer), count);
        return count;
    }
    void Close() override {}
    const std::string& Name() const override { return name_; }
    std::string bytes;

private:
    std::string name_ = "target";
};

// Everything a source still hands out, read as the block loop reads it.
std::string ReadRest(File& source) {
    std::string rest;
    char block[kBlock<std::size_t>];
    for (std::size_t got = 1; got > 0;) {
        EXPECT_TRUE(source.Read(block, sizeof block, got));
        rest.append(block, got);
    }
    return rest;
}

TEST(ForwardSourceTest, SkipsAStreamsStartByReadingAndMovesWholeBlocks) {
    constexpr std::int64_t kFrom = 5000;
    const std::string bytes = Pattern(0, 100000);
    // One byte a read, a pipe's usual piece, more than a block, more than the transfer.
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{1000}, std::size_t{4096}, std::size_t{1} << 20}) {
        SCOPED_TRACE(piece);
        ForwardSource source(std::make_unique<FakePipe>(bytes, piece));
        source.Seek(kFrom);
        EXPECT_EQ(source.Size(), std::nullopt) << "a stream read ahead has no length to go by";
        KeptTarget target;
        const std::optional<std::size_t> moved = source.Transfer(target, 10 * kBlock<std::size_t> + 100);
        ASSERT_TRUE(moved.has_value());
        EXPECT_EQ(*moved, 10 * kBlock<std::size_t>);
        EXPECT_EQ(target.bytes, bytes.substr(kFrom, *moved));
        // What was read ahead past the whole blocks comes next, nothing lost or doubled.
        EXPECT_EQ(target.bytes + ReadRest(source), bytes.substr(kFrom));
    }
}

TEST(ForwardSourceTest, AStreamCantGoBack) {
    ForwardSource source(std::make_unique<FakePipe>(Pattern(0, 10000), 1000));
    source.Seek(3000);
    source.Seek(3000);
    char byte = 0;
    std::size_t got = 0;
    ASSERT_TRUE(source.Read(&byte, 1, got));
    EXPECT_EQ(std::string(1, byte), Pattern(3000, 1));
    try {
        source.Seek(1000);
        ADD_FAILURE() << "went back on a stream";
    } catch (const IoError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot position in pipe: a stream can't go back");
    }
    // Past the end: simply at the end.
    source.Seek(20000);
    EXPECT_EQ(ReadRest(source), "");
}

TEST(ForwardSourceTest, AFailedReadLosesItsBlockAndIsReportedNext) {
    // The read fails 700 bytes into the sixth block.
    const std::int64_t bad = 5 * kBlock<std::int64_t> + 700;
    const std::string bytes = Pattern(0, 100000);
    ForwardSource source(std::make_unique<FakePipe>(bytes, 1000, bad));
    KeptTarget target;
    const std::optional<std::size_t> moved = source.Transfer(target, 8 * kBlock<std::size_t>);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(*moved, 5 * kBlock<std::size_t>);
    EXPECT_EQ(target.bytes, bytes.substr(0, *moved));
    // The block loop's read of the sixth block is the one that fails.
    char block[kBlock<std::size_t>];
    std::size_t got = 1;
    EXPECT_FALSE(source.Read(block, sizeof block, got));
    EXPECT_EQ(got, 0u);
}

TEST(ForwardSourceTest, AFileKeepsItsLengthAndGoesBack) {
    test::TempDir dir;
    const std::string path = dir / "src.bin";
    test::MakeFile(path, 100000);
    SystemFileServices files;
    ForwardSource source(files.OpenRead(path));
    source.Seek(50000);
    EXPECT_EQ(source.Size(), 100000);
    char bytes[10];
    std::size_t got = 0;
    ASSERT_TRUE(source.Read(bytes, sizeof bytes, got));
    EXPECT_EQ(std::string(bytes, got), Pattern(50000, 10));
    // Back, which a stream could not do.
    source.Seek(20000);
    ASSERT_TRUE(source.Read(bytes, sizeof bytes, got));
    EXPECT_EQ(std::string(bytes, got), Pattern(20000, 10));
    source.Close();
}

}  // namespace
}  // namespace sliverton
