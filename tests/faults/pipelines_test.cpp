// The command line in pipelines and scripts: "-" for standard input and
// output, pipes and FIFOs on either side, --no-clobber, the JSON result and
// the progress line on a real terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fault_support.h"
#include "test_support.h"

namespace sliverton::faults {
namespace {

using test::Exists;
using test::FileSize;
using test::MakeFile;
using test::Pattern;
using test::ReadFile;
using test::TempDir;

// Runs shell text with $C the command line, $S a 3 MiB source and $O the
// output file; what comes back is standard error (and anything not redirected).
Outcome Shell(const TempDir& dir, const std::string& text) {
    return RunProgram({"sh", "-c", "C=\"$1\"; S=\"$2\"; O=\"$3\"; " + text, "sh", kCliPath, dir / "src.bin",
                       dir / "out.bin"},
                      dir.path());
}

struct PipeCase {
    const char* name;
    const char* shell;  // leaves the slice in $O
    std::int64_t from, length;
};

// 3 MiB source; the slices start off any block and page boundary.
constexpr PipeCase kPipes[] = {
    {"PipeIn", "cat \"$S\" | \"$C\" -q - 1000003 +1500000 \"$O\"", 1000003, 1500000},
    {"PipeOut", "\"$C\" -q \"$S\" 1000003 +1500000 - | cat >\"$O\"", 1000003, 1500000},
    {"PipeInAndOut", "cat \"$S\" | \"$C\" -q - 1000003 +1500000 - | cat >\"$O\"", 1000003, 1500000},
    {"SeekableFileIn", "\"$C\" -q - 1000003 +1500000 \"$O\" <\"$S\"", 1000003, 1500000},
    {"FileOut", "\"$C\" -q \"$S\" 1000003 +1500000 - >\"$O\"", 1000003, 1500000},
    {"StreamEndsEarly", "head -c 2000000 \"$S\" | \"$C\" -q - 1000003 +1500000 \"$O\"", 1000003, 999997},
    {"StreamEndsBeforeTheStart", "head -c 1000 \"$S\" | \"$C\" -q - 1000003 +1500000 \"$O\"", 1000003, 0},
    {"FilterOfFilters", "cat \"$S\" | \"$C\" -q - 5 +2000000 - | \"$C\" -q - 7 +3000000 - >\"$O\"", 12,
     1999993},
    {"FifoIn", "mkfifo f && (cat \"$S\" >f &) && \"$C\" -q f 1000003 +1500000 \"$O\"", 1000003, 1500000},
    // The reader first: a FIFO nobody reads is refused at once (see the fault suite).
    {"FifoOut", "mkfifo f && { cat f >\"$O\" & sleep 0.3; \"$C\" -q \"$S\" 1000003 +1500000 f; wait; }",
     1000003, 1500000},
};

class PipelineTest : public ::testing::TestWithParam<PipeCase> {};

TEST_P(PipelineTest, CopiesExactlyTheSliceAndSaysSoOnStandardError) {
    const PipeCase& c = GetParam();
    TempDir dir;
    MakeFile(dir / "src.bin", 3 << 20);
    Outcome o = Shell(dir, c.shell);
    Report(std::string("pipeline: ") + c.shell, o,
           "output " + std::to_string(FileSize(dir / "out.bin")) + " bytes");
    EXPECT_EQ(o.exitCode, 0);
    // The outcome on standard error wherever the slice went (a filter of filters says it twice).
    const std::string said = "Succeeded. " + std::to_string(c.length) + " bytes have been written.\n";
    EXPECT_TRUE(o.out.size() >= said.size() &&
                o.out.compare(o.out.size() - said.size(), said.size(), said) == 0)
        << o.out;
    EXPECT_TRUE(ReadFile(dir / "out.bin") ==
                Pattern(static_cast<std::uint64_t>(c.from), static_cast<std::uint64_t>(c.length)));
}

INSTANTIATE_TEST_SUITE_P(Shell, PipelineTest, ::testing::ValuesIn(kPipes),
                         [](const auto& info) { return std::string(info.param.name); });

// Where "-" can't be standard output: a terminal, or with options that need it.
TEST(PipelineRefusalTest, StandardOutputRefusedWhereItCantTakeTheSlice) {
    TempDir dir;
    MakeFile(dir / "src.bin", 1000);
    struct Case {
        const char* shell;
        const char* message;
    } cases[] = {
        {"\"$C\" -n \"$S\" 0 10 - >\"$O\"", "--no-clobber can't apply to standard output"},
        {"\"$C\" --json \"$S\" 0 10 - >\"$O\"", "--json and the slice would both go to standard output"},
        {"script -qec \"'$C' '$S' 0 10 -\" /dev/null >\"$O\"", "standard output is a terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shell);
        Outcome o = Shell(dir, c.shell);
        Report(std::string("refused: ") + c.shell, o);
        if (o.exitCode == 127) GTEST_SKIP() << "no script(1) here";
        EXPECT_EQ(o.exitCode, 64);
        const std::string said = o.out + ReadFile(dir / "out.bin");
        EXPECT_NE(said.find(std::string("sliverton-cli: DESTINATION -: ") + c.message), std::string::npos)
            << said;
        EXPECT_EQ(said.find("Succeeded"), std::string::npos);
    }
}

// --no-clobber: an existing name, even a link that leads nowhere, is refused
// and left as it was; of two runs racing for one new name exactly one wins.
TEST(NoClobberTest, RefusesWhatExistsAndExactlyOneOfTwoRacersWins) {
    TempDir dir;
    MakeFile(dir / "src.bin", 100000);
    test::WriteFile(dir / "existing", "keep");
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
    for (const char* name : {"existing", "dangling"}) {
        SCOPED_TRACE(name);
        Outcome o = RunProgram({kCliPath, "-n", dir / "src.bin", "0", "10", dir / name});
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_EQ(o.out, "Problem. " + (dir / name) + " exists\n");
    }
    EXPECT_EQ(ReadFile(dir / "existing"), "keep");
    EXPECT_FALSE(Exists(dir / "nowhere")) << "the link was followed";

    for (int round = 0; round < 5; ++round) {
        const std::string target = dir / ("race" + std::to_string(round));
        const std::string run = "\"$C\" -q -n \"$S\" 0 100000 \"" + target + "\"";
        Outcome o = Shell(dir, run + " & " + run + " & wait");
        const auto wins = [&](const std::string& text) {
            std::size_t n = 0;
            for (std::size_t at = o.out.find(text); at != std::string::npos; at = o.out.find(text, at + 1))
                ++n;
            return n;
        };
        EXPECT_EQ(wins("Succeeded. 100000 bytes have been written."), 1u) << o.out;
        EXPECT_EQ(wins(" exists"), 1u) << o.out;
        EXPECT_TRUE(ReadFile(target) == Pattern(0, 100000));
    }
}

// --json: one object that python's json module reads back, for every kind of
// outcome and for names with a newline, a quote, a backslash and a byte that
// is no UTF-8.
TEST(JsonResultTest, EveryOutcomeIsOneValidObject) {
    TempDir dir;
    MakeFile(dir / "src.bin", 10000);
    const std::string odd = dir / "we\nird\"\\\xff.bin";
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* outcome;
        std::int64_t written;
    } cases[] = {
        {{dir / "src.bin", "10", "+100", odd}, 0, "succeeded", 100},
        {{dir / "src.bin", "9990", "+100", dir / "b.bin"}, 0, "succeeded", 10},
        {{dir / "missing", "0", "10", dir / "c.bin"}, 1, "refused", 0},
        {{dir / "src.bin", "10", "5", dir / "d.bin"}, 1, "refused", 0},
        {{dir / "src.bin", "1x", "5", dir / "e.bin"}, 3, "error", 0},
        {{dir / "src.bin", "0", "10", "/dev/full"}, 3, "error", 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{kCliPath, "--json", "--"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const test::ProcessResult r = test::RunProcess(argv, {dir.path(), 30, test::Streams::Separate});
        SCOPED_TRACE(r.out + r.err);
        EXPECT_EQ(r.exitCode, c.exit);
        test::WriteFile(dir / "result.json", r.out);
        // Read back by another program's parser; the fields a script wants.
        const Outcome check = RunProgram(
            {"python3", "-c",
             "import json, sys\n"
             "lines = open(sys.argv[1], encoding='utf-8').read().splitlines()\n"
             "assert len(lines) == 1, lines\n"
             "j = json.loads(lines[0])\n"
             "print(j['outcome'], j['bytes_written'], j['destination'] == sys.argv[2], bool(j['notice']),\n"
             "      type(j['seconds']).__name__, j['source'] == sys.argv[3])\n",
             dir / "result.json", c.args[3], c.args[0]});
        EXPECT_EQ(check.out, std::string(c.outcome) + " " + std::to_string(c.written) + " " +
                                 (c.args[3] == odd ? "False" : "True") + " True float True\n");
        EXPECT_EQ(check.exitCode, 0);
    }
}

// The progress line on a real terminal: percent, bytes of the total in binary
// units, the rate, and the time left once the rate has settled; cleared
// before the outcome.
TEST(ProgressLineTest, ShowsItsFieldsOnATerminalAndIsClearedBeforeTheOutcome) {
    TempDir dir;
    MakeFile(dir / "src.bin", 64 << 20);
    // The stream starts late, so the rate has settled by the first line.
    Outcome o = Shell(dir, "script -qec \"cat '$S' | (sleep 1.2; cat) | '$C' - 0 +64M '$O'\" /dev/null");
    if (o.exitCode == 127) GTEST_SKIP() << "no script(1) here";
    Report("the progress line under script(1)", o);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_NE(o.out.find("% "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(" of 64.0 MiB"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("/s  "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(" left"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\r\033[KSucceeded. 67108864 bytes have been written."), std::string::npos) << o.out;
}

}  // namespace
}  // namespace sliverton::faults
