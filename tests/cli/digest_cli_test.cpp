// --hash and --verify from outside: the digests printed for a slice against
// digests of the same bytes read straight from the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>

#include "digest/digest.h"
#include "test_support.h"

namespace sliverton {
namespace {

using test::Pattern;
using test::ProcessResult;
using test::TempDir;

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kGiB = 1 << 30;

ProcessResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), SLIVERTON_CLI_PATH);
    return test::RunProcess(args);
}

// The digests of bytes [from, to) of a file (to clamped at its end), read
// with the standard library.
std::vector<std::string> DigestsOf(const std::string& path, std::uint64_t from, std::uint64_t to,
                                   const std::vector<std::string>& names) {
    DigestSet set(names);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    std::vector<char> buffer(kMiB);
    for (std::uint64_t at = from; at < to && in;) {
        in.read(buffer.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(buffer.size(), to - at)));
        set.Update(buffer.data(), static_cast<std::size_t>(in.gcount()));
        at += static_cast<std::uint64_t>(in.gcount());
    }
    return set.Hex();
}

struct DigestCase {
    const char* name;
    std::uint64_t size;     // of the source
    std::uint64_t dataAt;   // a sparse source holds `dataLen` bytes here, in holes;
    std::uint64_t dataLen;  // all of it is data when dataLen is 0
    std::uint64_t from, to;
};

class DigestTest : public ::testing::TestWithParam<DigestCase> {
protected:
    TempDir dir;
    std::string src = dir / "src.bin";
    std::string dst = dir / "out.bin";
};

// Both digests on standard output after the outcome, as sha256sum prints
// them, and --verify finding the target as written: holes hashed as zeros,
// the short last block, a slice past the end and one across 4 GiB alike.
TEST_P(DigestTest, PrintsTheDigestsOfTheSliceAndVerifiesThem) {
    const DigestCase& c = GetParam();
    if (c.dataLen == 0)
        test::MakeFile(src, c.size);
    else
        test::MakeSparseFile(src, c.size, c.dataAt, Pattern(c.dataAt, c.dataLen));
    const std::uint64_t end = std::min(c.to, c.size);
    const std::uint64_t length = end > c.from ? end - c.from : 0;
    const std::vector<std::string> want = DigestsOf(src, c.from, end, {"sha256", "md5"});

    ProcessResult r =
        Cli({"--hash", "sha256,md5", "--verify", src, std::to_string(c.from), std::to_string(c.to), dst});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Succeeded. " + std::to_string(length) + " bytes have been written.\n" + want[0] + "  " +
                         dst + "\n" + want[1] + "  " + dst + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(test::FileSize(dst), static_cast<std::int64_t>(length));
}

INSTANTIATE_TEST_SUITE_P(
    Slices, DigestTest,
    ::testing::Values(DigestCase{"UnalignedAcrossBuffers", 3 * kMiB + 777, 0, 0, 12345, 3 * kMiB + 100},
                      DigestCase{"TailShorterThanTheSlice", 5000, 0, 0, 4095, 10000},
                      DigestCase{"EmptyTail", 5000, 0, 0, 5000, 6000},
                      DigestCase{"AcrossAHole", 8 * kMiB, 6 * kMiB + 3, 5000, 1000, 7 * kMiB + 5},
                      DigestCase{"AcrossFourGiB", 4 * kGiB + kMiB, 4 * kGiB - 3000, 6000, 4 * kGiB - kMiB - 7,
                                 4 * kGiB + 10000}),
    [](const auto& info) { return std::string(info.param.name); });

// --json carries the digests by name instead of the lines, and says the
// target was verified.
TEST(DigestJsonTest, CarriesTheDigestsByName) {
    TempDir dir;
    const std::string src = dir / "src.bin", dst = dir / "out.bin";
    test::MakeFile(src, 70000);
    const std::vector<std::string> want = DigestsOf(src, 100, 70000, {"md5", "sha1"});
    ProcessResult r = Cli({"--json", "--hash=sha1,md5", "--verify", src, "100", "70000", dst});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"digests\":{\"md5\":\"" + want[0] + "\",\"sha1\":\"" + want[1] + "\"}"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"verified\":true"), std::string::npos) << r.out;
}

// Every digest on a thread of its own, all fed the same buffers: each must
// come out as one set hashing the bytes alone would make it, whatever mix of
// copied pieces, zeros and buffers read into in place, and however much the
// lanes drift apart (the cheapest digest beside the dearest).
TEST(DigestPipelineTest, EachDigestSeesEveryByteInOrder) {
    const std::vector<std::string> names = KnownDigests();
    ASSERT_GE(names.size(), 2u) << "libgcrypt was not found";
    const std::string data = Pattern(7, 3 * DigestPipeline::BufferSize() + 4321);
    const std::string zeros(100000, '\0');
    std::vector<std::unique_ptr<DigestSet>> alone;
    for (const std::string& n : names)
        alone.push_back(std::make_unique<DigestSet>(std::vector<std::string>{n}));
    const auto both = [&](const char* p, std::size_t n) {
        for (auto& a : alone) a->Update(p, n);
    };

    DigestPipeline pipeline(names);
    for (std::size_t at = 0, step = 1; at < data.size(); at += step, step = step * 3 + 1) {
        const std::size_t n = std::min(step, data.size() - at);
        pipeline.Data(data.data() + at, n);
        both(data.data() + at, n);
        if (step == 40) {
            pipeline.Zeros(zeros.size());
            both(zeros.data(), zeros.size());
        }
    }
    char* in = pipeline.Acquire();
    std::memcpy(in, data.data(), 5000);
    pipeline.Commit(5000);
    both(data.data(), 5000);
    pipeline.Zeros(zeros.size());
    both(zeros.data(), zeros.size());

    const std::vector<std::string> got = pipeline.Finish();
    ASSERT_EQ(got.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(got[i], alone[i]->Hex()[0]) << names[i];
    EXPECT_EQ(pipeline.Bytes(), data.size() + 5000 + 2 * zeros.size());
}

// A run that fails with a TiB of zeros still queued for every digest must not
// wait for them (hashing them would take a quarter of an hour at least):
// dropping the pipeline returns at once.
TEST(DigestPipelineTest, DroppedMidWayStopsEveryLane) {
    const auto started = std::chrono::steady_clock::now();
    auto pipeline = std::make_unique<DigestPipeline>(std::vector<std::string>{"sha256", "md5", "sha512"});
    const std::string data = Pattern(0, 1000);
    pipeline->Data(data.data(), data.size());
    pipeline->Zeros(std::uint64_t{1} << 40);
    pipeline->Data(data.data(), data.size());
    pipeline.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

}  // namespace
}  // namespace sliverton
