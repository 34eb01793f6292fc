// --rescue over a medium with bad sectors (a FUSE file system that fails the
// reads touching listed sectors), against ddrescue as the peer that reads
// and continues our map.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fault_support.h"
#include "test_support.h"

namespace sliverton::faults {
namespace {

using test::MakeFile;
using test::Pattern;
using test::ReadFile;
using test::TempDir;
using Stretches = std::vector<std::pair<std::int64_t, std::int64_t>>;

constexpr std::int64_t kMedium = 4 << 20;
// Neither end on a sector boundary.
constexpr std::int64_t kFrom = 1000, kTo = 3999000;

// Runs `body` (sh) with the medium mounted: $MED is the failing file, $CLI
// the command line, $D the test's folder. Exit 99 when the medium did not come up.
Outcome OnBadMedium(const std::string& dir, const std::string& bad, const std::string& delay,
                    const std::string& body, int timeoutSec = 120) {
    return RunProgram(
        {"unshare", "-m", "--propagation", "private", "sh", "-c",
         "/usr/bin/python3 \"$1\" \"$2/src.bin\" \"$2/mnt\" --bad \"$3\" --delay \"$4\" "
         "--count \"$2/failed\" >\"$2/fs.log\" 2>&1 & pid=$!\n"
         "i=0; until mountpoint -q \"$2/mnt\"; do\n"
         "  i=$((i + 1)); [ $i -gt 100 ] && { kill $pid; cat \"$2/fs.log\"; exit 99; }; sleep 0.1\n"
         "done\n"
         "MED=\"$2/mnt/src.bin\" CLI=\"$5\" D=\"$2\" sh -c \"$6\"; rc=$?\n"
         "umount \"$2/mnt\"; wait $pid; exit $rc",
         "sh", BAD_SECTORS_FS_PATH, dir, bad, delay, kCliPath, body},
        "", timeoutSec);
}

// The slice with zeros where it could not be read.
std::string Expected(const Stretches& bad) {
    std::string s = Pattern(kFrom, kTo - kFrom);
    for (const auto& [a, e] : bad)
        s.replace(static_cast<std::size_t>(a - kFrom), static_cast<std::size_t>(e - a),
                  static_cast<std::size_t>(e - a), '\0');
    return s;
}

// A map's blocks as "pos size status" lines in decimal, the comments and the status line left out.
std::vector<std::string> Blocks(const std::string& map) {
    std::vector<std::string> out;
    std::istringstream lines(map);
    std::string line;
    bool status = false;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (!status) {
            status = true;
            continue;
        }
        std::istringstream w(line);
        std::string pos, size, st;
        w >> pos >> size >> st;
        out.push_back(std::to_string(std::stoll(pos, nullptr, 0)) + " " +
                      std::to_string(std::stoll(size, nullptr, 0)) + " " + st);
    }
    return out;
}

// What the map of a finished rescue of the slice lists.
std::vector<std::string> ExpectedBlocks(const Stretches& bad) {
    std::vector<std::string> out{"0 " + std::to_string(kFrom) + " ?"};
    std::int64_t at = kFrom;
    auto add = [&](std::int64_t a, std::int64_t e, const char* st) {
        if (a < e) out.push_back(std::to_string(a) + " " + std::to_string(e - a) + " " + st);
    };
    for (const auto& [a, e] : bad) {
        add(at, a, "+");
        add(a, e, "-");
        at = e;
    }
    add(at, kTo, "+");
    add(kTo, kMedium, "?");
    return out;
}

struct BadCase {
    const char* name;
    const char* sectors;  // as the medium takes them
    Stretches unreadable;
};

class RescueTest : public ::testing::TestWithParam<BadCase> {};

// Every readable byte at its offset, zeros in exactly the bad sectors; the
// map, --json and the line on standard error name exactly those; exit 2.
TEST_P(RescueTest, ReadsAllButTheBadSectors) {
    if (std::string why = FuseUnavailable(); !why.empty()) GTEST_SKIP() << why;
    const BadCase& c = GetParam();
    TempDir dir;
    MakeFile(dir / "src.bin", kMedium);
    ASSERT_EQ(::mkdir((dir / "mnt").c_str(), 0755), 0);
    Outcome o =
        OnBadMedium(dir.path(), c.sectors, "0.001",
                    "\"$CLI\" --quiet --json --rescue --map \"$D/map\" -- \"$MED\" " + std::to_string(kFrom) +
                        " " + std::to_string(kTo) + " \"$D/out\" >\"$D/json\"");
    if (o.exitCode == 99) GTEST_SKIP() << "the FUSE medium did not come up: " << o.out;
    Report(std::string("--rescue over bad sectors ") + c.sectors, o);
    EXPECT_EQ(o.exitCode, 2) << o.out;
    EXPECT_TRUE(ReadFile(dir / "out") == Expected(c.unreadable))
        << "the target is not the slice with zeros in the bad sectors";
    EXPECT_EQ(Blocks(ReadFile(dir / "map")), ExpectedBlocks(c.unreadable));

    const nlohmann::json j = nlohmann::json::parse(ReadFile(dir / "json"));
    EXPECT_EQ(j["outcome"], "partial");
    std::int64_t bad = 0;
    nlohmann::json pairs = nlohmann::json::array();
    for (const auto& [a, e] : c.unreadable) {
        pairs.push_back({a, e});
        bad += e - a;
    }
    EXPECT_EQ(j["unreadable"], pairs);
    EXPECT_EQ(j["bytes_written"], kTo - kFrom - bad);
    EXPECT_EQ(j["notice"],
              "Partial success. " + std::to_string(kTo - kFrom - bad) + " bytes have been written.");

    // Without --json: the outcome line, then the stretches on standard error.
    o = OnBadMedium(dir.path(), c.sectors, "0",
                    "\"$CLI\" --quiet --rescue -- \"$MED\" " + std::to_string(kFrom) + " " +
                        std::to_string(kTo) + " \"$D/out2\"");
    EXPECT_EQ(o.exitCode, 2) << o.out;
    std::string line = "Partial success. " + std::to_string(kTo - kFrom - bad) +
                       " bytes have been written.\n" + "sliverton-cli: " + std::to_string(bad) +
                       " bytes could not be read, in " + std::to_string(c.unreadable.size()) +
                       (c.unreadable.size() == 1 ? " stretch" : " stretches") + " of SOURCE:";
    for (std::size_t i = 0; i < c.unreadable.size(); ++i)
        line += (i ? ", [" : " [") + std::to_string(c.unreadable[i].first) + ", " +
                std::to_string(c.unreadable[i].second) + ")";
    EXPECT_EQ(o.out, line + "\n");
    EXPECT_TRUE(ReadFile(dir / "out2") == Expected(c.unreadable));
}

INSTANTIATE_TEST_SUITE_P(
    Fuse, RescueTest,
    ::testing::Values(BadCase{"ScatteredSectors",
                              "100,2000,5000-5002",
                              {{51200, 51712}, {1024000, 1024512}, {2560000, 2561024}}},
                      BadCase{"BadArea", "3000-3400", {{1536000, 1740800}}},
                      BadCase{"FirstAndLastByte", "1,7810", {{1000, 1024}, {3998720, 3999000}}},
                      BadCase{"AreaAcrossTheEnd", "7700-8000", {{3942400, 3999000}}}),
    [](const auto& info) { return std::string(info.param.name); });

bool HaveDdrescue() { return RunProgram({"sh", "-c", "command -v ddrescue"}).exitCode == 0; }

// ddrescue given our finished map has nothing left to do: its map after the
// run lists the same blocks and the target stays as it is; and what it
// rescues from the same medium on its own is our target byte for byte.
TEST(RescuePeerTest, DdrescueContinuesOurMapAndAgreesOnTheBytes) {
    if (std::string why = FuseUnavailable(); !why.empty()) GTEST_SKIP() << why;
    if (!HaveDdrescue()) GTEST_SKIP() << "no ddrescue (scripts/install-deps installs gddrescue)";
    TempDir dir;
    MakeFile(dir / "src.bin", kMedium);
    ASSERT_EQ(::mkdir((dir / "mnt").c_str(), 0755), 0);
    const std::string slice = "-i " + std::to_string(kFrom) + " -o 0 -s " + std::to_string(kTo - kFrom);
    const Stretches bad = {{1000, 1024}, {51200, 51712}, {1536000, 1740800}};
    Outcome o = OnBadMedium(dir.path(), "1,100,3000-3400", "0.001",
                            "\"$CLI\" --quiet --rescue --map \"$D/map\" -- \"$MED\" " +
                                std::to_string(kFrom) + " " + std::to_string(kTo) +
                                " \"$D/out\" >/dev/null 2>&1; [ $? -eq 2 ] || exit 3\n"
                                "cp \"$D/map\" \"$D/map2\" && cp \"$D/out\" \"$D/out2\" || exit 4\n"
                                "ddrescue -q " +
                                slice +
                                " \"$MED\" \"$D/out2\" \"$D/map2\" || exit 5\n"
                                "ddrescue -q " +
                                slice + " \"$MED\" \"$D/dd.out\" \"$D/dd.map\" || exit 6\n");
    if (o.exitCode == 99) GTEST_SKIP() << "the FUSE medium did not come up: " << o.out;
    Report("ddrescue after --rescue, and beside it", o);
    ASSERT_EQ(o.exitCode, 0) << o.out;
    const std::string ours = ReadFile(dir / "map");
    EXPECT_EQ(Blocks(ours), ExpectedBlocks(bad));
    EXPECT_EQ(Blocks(ReadFile(dir / "map2")), Blocks(ours)) << "ddrescue found something left to do";
    EXPECT_TRUE(ReadFile(dir / "out2") == Expected(bad));
    EXPECT_EQ(Blocks(ReadFile(dir / "dd.map")), Blocks(ours));
    EXPECT_TRUE(ReadFile(dir / "dd.out") == ReadFile(dir / "out"))
        << "ddrescue's own target differs from ours";
}

// Killed during its last pass, a rescue with --map goes on from the map to the
// same target and map as one that ran through, reading less the second time.
TEST(RescuePeerTest, KilledRescueGoesOnFromItsMap) {
    if (std::string why = FuseUnavailable(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    MakeFile(dir / "src.bin", kMedium);
    ASSERT_EQ(::mkdir((dir / "mnt").c_str(), 0755), 0);
    const Stretches bad = {{51200, 51712}, {1536000, 2048000}};
    const std::string run = "\"$CLI\" --quiet --json --rescue --map \"$D/map\" -- \"$MED\" " +
                            std::to_string(kFrom) + " " + std::to_string(kTo) + " \"$D/out\"";
    // 1000 bad sectors at 3 ms: a last pass of about 3 s, with a map saved every 2 s.
    // The kill waits for a bad sector of the long stretch in the map: the lone one
    // at sector 100 can be marked before that pass begins on a loaded machine.
    const std::string inLastPass =
        "in_last_pass() { while read -r p s st; do case $p in 0x*) [ \"$st\" = - ] && [ $((p)) -ge " +
        std::to_string(bad[1].first) + " ] && return 0;; esac; done <\"$D/map\"; return 1; }\n";
    Outcome o = OnBadMedium(dir.path(), "100,3000-4000", "0.003",
                            inLastPass + run +
                                " >/dev/null 2>&1 & pid=$!\n"
                                "i=0; until in_last_pass 2>/dev/null; do\n"
                                "  i=$((i + 1)); [ $i -gt 300 ] && exit 7; sleep 0.05; done\n"
                                "kill -9 $pid; wait $pid; cp \"$D/map\" \"$D/map.killed\"\n" +
                                run + " >\"$D/json\"; [ $? -eq 2 ] || exit 8\n",
                            120);
    if (o.exitCode == 99) GTEST_SKIP() << "the FUSE medium did not come up: " << o.out;
    Report("--rescue killed with SIGKILL, then run again with its map", o);
    ASSERT_EQ(o.exitCode, 0) << o.out;
    const std::vector<std::string> killed = Blocks(ReadFile(dir / "map.killed"));
    EXPECT_NE(killed, ExpectedBlocks(bad)) << "the first run was not stopped before its end";
    EXPECT_TRUE(ReadFile(dir / "out") == Expected(bad));
    EXPECT_EQ(Blocks(ReadFile(dir / "map")), ExpectedBlocks(bad));
    const nlohmann::json j = nlohmann::json::parse(ReadFile(dir / "json"));
    EXPECT_GT(j["already_there"].get<std::int64_t>(), 0) << j.dump();
    EXPECT_LT(j["failed_reads"].get<std::int64_t>(), 1001) << j.dump();
}

// On a medium that reads, --rescue is a copy; its map then refuses another
// slice, and what can't take bytes at their offsets is refused before anything is opened.
TEST(RescueUsageTest, AMapForAnotherSliceAndWhatCantBeRescuedAreRefused) {
    TempDir dir;
    const std::string src = dir / "src.bin", out = dir / "out", map = dir / "map";
    MakeFile(src, 300000);
    Outcome o = RunProgram({kCliPath, "--quiet", "--rescue", "--map", map, "--", src, "777", "+200000", out});
    EXPECT_EQ(o.exitCode, 0) << o.out;
    EXPECT_EQ(o.out, "Succeeded. 200000 bytes have been written.\n");
    EXPECT_TRUE(ReadFile(out) == Pattern(777, 200000));
    EXPECT_EQ(Blocks(ReadFile(map)), (std::vector<std::string>{"0 777 ?", "777 200000 +", "200777 99223 ?"}));

    const std::string before = ReadFile(map);
    o = RunProgram({kCliPath, "--quiet", "--rescue", "--map", map, "--", src, "778", "+200000", out});
    EXPECT_EQ(o.exitCode, 1) << o.out;
    EXPECT_NE(o.out.find("Problem."), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("is the map of another slice"), std::string::npos) << o.out;
    EXPECT_EQ(ReadFile(map), before);
    EXPECT_TRUE(ReadFile(out) == Pattern(777, 200000));

    // The same slice again: nothing left to read, the target as it was.
    o = RunProgram(
        {kCliPath, "--quiet", "--json", "--rescue", "--map", map, "--", src, "777", "+200000", out});
    EXPECT_EQ(o.exitCode, 0) << o.out;
    EXPECT_NE(o.out.find("\"already_there\":200000"), std::string::npos) << o.out;
    EXPECT_TRUE(ReadFile(out) == Pattern(777, 200000));

    struct Refusal {
        std::vector<std::string> args;
        const char* says;
    };
    for (const Refusal& r : std::vector<Refusal>{
             {{"--map", map, "--", src, "0", "10", out}, "usage:"},
             {{"--rescue", "--hash", "sha256", "--", src, "0", "10", out}, "--rescue: --hash"},
             {{"--rescue", "--verify", "--", src, "0", "10", out}, "--rescue: --verify"},
             {{"--rescue", "--", "-", "0", "10", out}, "--rescue: SOURCE -"},
             {{"--rescue", "--", src, "0", "10", "-"}, "--rescue: DESTINATION -"},
             {{"--rescue", "--", src, "0", "10", "/dev/null"},
              "--rescue: DESTINATION /dev/null is a character device"},
         }) {
        std::vector<std::string> argv{kCliPath, "--quiet"};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        o = RunProgram(argv);
        EXPECT_EQ(o.exitCode, 64) << o.out;
        EXPECT_NE(o.out.find(r.says), std::string::npos) << o.out;
    }
}

}  // namespace
}  // namespace sliverton::faults
