/*
 * Runs CopyRange on files in a temporary folder and compares the outcome, the notices, the
 * progress values, the target's bytes and the settings file with what is expected. The fixture's
 * Run overloads all end in one call that gives CopyRange a recording host, a file service and a
 * settings recorder. Real files are the default; FakeFiles and VirtualFiles come in where a test
 * needs a failure, the plain block loop or a huge source. Host and state last for the whole test,
 * so the tests that loop over cases clear the recorded notices before each run.
 */
#include "copy/range_copy.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "fake_files.h"
#include "os/errors.h"
#include "os/platform.h"
#include "settings/settings.h"
#include "test_support.h"
#include "virtual_files.h"

namespace sliverton {
namespace {

using test::Exists;
using test::FakeFiles;
using test::FileSize;
using test::MakeFile;
using test::Pattern;
using test::ReadFile;
using test::RecordedNotice;
using test::RecordingHost;
using test::TempDir;
using test::VirtualFiles;

// The notices are compared in full, so a change to a title, text or icon in the program has to be
// repeated here. Refusals carry no icon; the read error further down is the one notice expected
// with the Error icon.
const RecordedNotice kNoDest{"Problem.", "No destination filename entered.", NoticeIcon::None};
const RecordedNotice kBadPositions{
    "Problem.",
    "invalid file positions entered (slice starting position must be lower than the ending position) ...",
    NoticeIcon::None};
const RecordedNotice kNoSource{"Problem.", "Could not open source file.", NoticeIcon::None};
const RecordedNotice kNoTarget{"Problem.", "Could not create target file.", NoticeIcon::None};
const RecordedNotice kSameFile{"Problem.", "Source and destination are the same file.", NoticeIcon::None};

RecordedNotice Succeeded(std::int64_t n) {
    return {"Succeeded.", std::to_string(n) + " bytes have been written.", NoticeIcon::None};
}
// Expected after a failed read or a short write. A source that simply ends before the "to"
// position still counts as Succeeded, as the ToBeyondEnd row shows.
RecordedNotice Partial(std::int64_t n) {
    return {"Partial success.", std::to_string(n) + " bytes have been written.", NoticeIcon::None};
}

class RangeCopyTest : public ::testing::Test {
protected:
    // Must stay ahead of the three names: members are initialised in declaration order, and each
    // name is built from dir.
    TempDir dir;
    std::string src = dir / "src.bin";
    std::string dst = dir / "out.bin";
    std::string ini = dir / "sliverton.ini";

    // Reads src and dst at the moment of the call, so a test can point dst elsewhere first and
    // still use the short form.
    CopyOutcome Run(const std::string& from, const std::string& to, FileServices& fs) {
        return Run({src, dst, from, to}, fs);
    }
    CopyOutcome Run(const std::string& from, const std::string& to) { return Run(from, to, files); }
    // The settings recorder is new for each run, but state is the fixture's own. That sharing lets
    // a nested run find the outer one still busy, and lets a test look at the counters and the
    // running flag afterwards.
    CopyOutcome Run(const CopyFields& f, FileServices& fs) {
        SettingsNameRecorder names(ini);
        return CopyRange(f, state, {host, fs, names});
    }
    CopyOutcome Run(const CopyFields& f) { return Run(f, files); }

    // Nothing was created and the settings stayed as they were.
    void ExpectUntouched() {
        EXPECT_FALSE(Exists(dst));
        EXPECT_FALSE(Exists(ini));
    }

    // Collects notices, progress values and pumps over every run of a test; nothing in Run resets
    // them.
    RecordingHost host;
    SystemFileServices files;
    CopyState state;
};

// 10240 bytes are five blocks of 2048, so each block adds 20 percent and the last one lands on
// exactly 100.
TEST_F(RangeCopyTest, WholeFileCopiesEverythingAndRecordsBothNames) {
    MakeFile(src, 5 * 2048);
    // The block loop itself (range_copy_fast_test holds the faster way to it).
    FakeFiles blocks;
    blocks.fastPath = false;
    EXPECT_EQ(Run("0", "10240", blocks), CopyOutcome::Succeeded);
    EXPECT_TRUE(ReadFile(dst) == ReadFile(src));
    EXPECT_EQ(host.notices, std::vector{Succeeded(10240)});
    EXPECT_EQ(host.kinds, std::vector{NoticeKind::Succeeded});
    // One progress update and one pump per block.
    EXPECT_EQ(host.progress, (std::vector{20, 40, 60, 80, 100}));
    EXPECT_EQ(host.pumps, 5);
    EXPECT_TRUE(host.progressShown);
    const std::string eol = test::kNewFileLineBreak;
    // Compares the whole text of the file, so an extra key, another order or another line break
    // would fail too.
    EXPECT_EQ(ReadFile(ini), "[Setup]" + eol + "FromName=" + src + eol + "ToName=" + dst + eol);
    EXPECT_EQ(state.written, 10240);
    EXPECT_EQ(state.remaining, 0);
    EXPECT_FALSE(state.running);
}

// One row of the slice table. The positions are text, as CopyRange receives them, so blanks and
// hex prefixes are covered as well.
struct SliceCase {
    const char* name;
    std::int64_t size;
    const char* from;
    const char* to;
    std::int64_t start;     // where the copied bytes begin
    std::int64_t expected;  // bytes copied
    // Percentage of the length asked for, not of the bytes available. For ToBeyondEnd, 9900 bytes
    // of the 19900 requested give 49.7, truncated to 49, and the run still succeeds.
    int lastProgress;
};

class SliceTest : public RangeCopyTest, public ::testing::WithParamInterface<SliceCase> {};

TEST_P(SliceTest, CopiesTheRightBytesAndReportsThem) {
    const SliceCase& c = GetParam();
    MakeFile(src, static_cast<std::uint64_t>(c.size));
    EXPECT_EQ(Run(c.from, c.to), CopyOutcome::Succeeded);
    // With nothing expected the pattern is empty, so this also checks that a target was created
    // and holds no bytes.
    EXPECT_TRUE(ReadFile(dst) ==
                Pattern(static_cast<std::uint64_t>(c.start), static_cast<std::uint64_t>(c.expected)));
    EXPECT_EQ(host.notices, std::vector{Succeeded(c.expected)});
    // Stops the test here because back() on an empty vector is undefined. It also demands at least
    // one progress report from a run that copies nothing.
    ASSERT_FALSE(host.progress.empty());
    EXPECT_EQ(host.progress.back(), c.lastProgress);
}

// Lengths follow from "to" minus "from", cut at the end of the source: $10 is 16 and 0x1000 is
// 4096, which leaves 4080 bytes. PartialLastBlock is two full blocks and one of 904 bytes. The
// last "from" position is one below the largest signed 64-bit value, so adding a block length to
// it would overflow.
INSTANTIATE_TEST_SUITE_P(
    Table, SliceTest,
    ::testing::Values(
        SliceCase{"Middle", 10000, "10", "5000", 10, 4990, 100},
        SliceCase{"BlanksAroundPositions", 10000, "  10   ", " 5000 ", 10, 4990, 100},
        SliceCase{"HexPositions", 10000, "$10", "0x1000", 16, 4080, 100},
        SliceCase{"OneByte", 10000, "9999", "10000", 9999, 1, 100},
        SliceCase{"ToBeyondEnd", 10000, "100", "20000", 100, 9900, 49},
        SliceCase{"FromAtEnd", 10000, "10000", "20000", 10000, 0, 0},
        SliceCase{"FromBeyondEnd", 10000, "50000", "60000", 0, 0, 0},
        // Beyond what the file system can hold (16 TiB on ext4), where
        // positioning itself is refused: still just beyond the end.
        SliceCase{"FromBeyondFileSystemLimit", 10000, "17592186044416", "17592186044426", 0, 0, 0},
        SliceCase{"FarFromLongerThanAChunk", 10000, "17592186044416", "17592190238720", 0, 0, 0},
        SliceCase{"FromAtLargestPosition", 10000, "9223372036854775806", "9223372036854775807", 0, 0, 0},
        SliceCase{"EmptySource", 0, "0", "100", 0, 0, 0},
        SliceCase{"PartialLastBlock", 5000, "0", "5000", 0, 5000, 100}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the refusal table: the fields as entered and the single notice they must lead to.
struct RefusalCase {
    const char* name;
    CopyFields fields;  // "SRC" and "DST" stand for the fixture's names
    RecordedNotice notice;
};

class RefusalTest : public RangeCopyTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, RefusesBeforeTouchingAnything) {
    // A copy, since the parameter is const and the fixture's paths are only known once the
    // temporary folder exists.
    RefusalCase c = GetParam();
    MakeFile(src, 4096);
    // Replaces only an exact match, so an empty name and "missing.bin" reach CopyRange as written.
    auto sub = [&](std::string& s) {
        if (s == "SRC") s = src;
        if (s == "DST") s = dst;
    };
    sub(c.fields.srcFile);
    sub(c.fields.destFile);
    EXPECT_EQ(Run(c.fields), CopyOutcome::Refused);
    EXPECT_EQ(host.notices, std::vector{c.notice});
    EXPECT_EQ(host.kinds, std::vector{NoticeKind::Problem});
    EXPECT_TRUE(host.progress.empty());
    ExpectUntouched();
    EXPECT_TRUE(ReadFile(src) == Pattern(0, 4096));
}

// The rows also fix the order of the checks: destination name first, then positions, then opening
// the source. An empty destination with 100 to 0 has two faults and must report the name. -5 to 0
// is in ascending order, yet it is refused because the "to" text is "0", with or without blanks
// around it.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusalTest,
    ::testing::Values(RefusalCase{"EmptyDestination", {"SRC", "", "0", "100"}, kNoDest},
                      RefusalCase{"EmptyDestinationBeforeBadPositions", {"SRC", "", "100", "0"}, kNoDest},
                      RefusalCase{"FromEqualsTo", {"SRC", "DST", "100", "100"}, kBadPositions},
                      RefusalCase{"ToBelowFrom", {"SRC", "DST", "200", "100"}, kBadPositions},
                      RefusalCase{"ToIsZero", {"SRC", "DST", "-5", "0"}, kBadPositions},
                      RefusalCase{"ToIsZeroWithBlanks", {"SRC", "DST", "-5", "   0   "}, kBadPositions},
                      // "00" is not the text "0": only the numbers decide, and -1 < 0 passes on to the open.
                      RefusalCase{"DoubleZeroJudgedByNumbers", {"missing.bin", "DST", "-1", "00"}, kNoSource},
                      RefusalCase{"MissingSource", {"missing.bin", "DST", "0", "100"}, kNoSource},
                      RefusalCase{"EmptySourceName", {"", "DST", "0", "100"}, kNoSource},
                      RefusalCase{"SourceIsAFolder", {"/tmp", "DST", "0", "100"}, kNoSource}),
    [](const auto& info) { return std::string(info.param.name); });

// Both positions are converted before the fields are judged: "12a" comes with an empty destination
// and must still throw instead of giving the notice about the missing name.
TEST_F(RangeCopyTest, PositionThatIsNotANumberThrowsBeforeAnyOtherCheck) {
    MakeFile(src, 100);
    EXPECT_THROW(Run({src, "", "12a", "100"}), InvalidIntegerError);
    // Twenty nines are above the largest signed 64-bit value, about 9.2 * 10^18, so a number that
    // is too big counts as no number at all.
    EXPECT_THROW(Run({src, dst, "0", "99999999999999999999"}), InvalidIntegerError);
    EXPECT_TRUE(host.notices.empty());
    ExpectUntouched();
    EXPECT_FALSE(state.running);
}

// The start is sought before the target is created and before the names are recorded. In the other
// order, the old target would be emptied and the settings rewritten for a copy that cannot begin.
TEST_F(RangeCopyTest, StartThatCannotBeReachedChangesNoFile) {
    struct Case {
        const char* what;
        const char* from;
        // Null where the system's wording is not fixed; then only the start of the message is
        // compared.
        const char* reason;
    };
    const Case cases[] = {
#ifdef _WIN32
        // No FIFOs on Windows, and the system's reason is in its own words.
        {"a negative start", "-1", nullptr},
#else
        {"a negative start", "-1", "Invalid argument"},
        {"a pipe as the source", "0", "Illegal seek"},
#endif
    };
    const std::string settings = "[Setup]\nFromName=old.bin\nToName=old-out.bin\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous pass left a file under this name, and mkfifo fails if the name is taken.
        std::filesystem::remove(src);
#ifndef _WIN32
        // The start position doubles as the switch: "0" makes a pipe, anything else an ordinary
        // file. A new case that starts at 0 would get a pipe too.
        if (std::string(c.from) == "0")
            ASSERT_EQ(::mkfifo(src.c_str(), 0644), 0);
        else
#endif
            MakeFile(src, 5000);
        // Target and settings are written anew for each case, so the comparisons below show what
        // this pass alone did to them.
        test::WriteFile(dst, "precious\n");
        test::WriteFile(ini, settings);
        host.notices.clear();
        host.progressShown = false;
        try {
            Run(c.from, "10");
            ADD_FAILURE() << "no error";
        } catch (const IoError& e) {
            const std::string prefix = "Cannot position in " + src + ": ";
            // rfind with position 0 can match only at the very start, which makes it a "begins
            // with" test.
            if (c.reason)
                EXPECT_EQ(e.what(), prefix + c.reason);
            else
                EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
        }
        EXPECT_EQ(ReadFile(dst), "precious\n");
        EXPECT_EQ(ReadFile(ini), settings);
        EXPECT_TRUE(host.notices.empty());
        EXPECT_FALSE(host.progressShown);
        EXPECT_FALSE(state.running);
    }
}

// The names are recorded only once both files are open. Here the source opens but the target's
// folder does not exist, so no settings file may appear.
TEST_F(RangeCopyTest, TargetThatCannotBeCreatedLeavesSettingsAlone) {
    MakeFile(src, 100);
    dst = dir / "no-such-folder/out.bin";
    EXPECT_EQ(Run("0", "100"), CopyOutcome::Refused);
    EXPECT_EQ(host.notices, std::vector{kNoTarget});
    EXPECT_FALSE(Exists(ini));
}

// The old target is far longer than the 1000 bytes copied; without truncation a tail of 'z' would
// remain and the comparison would fail.
TEST_F(RangeCopyTest, ExistingTargetIsReplaced) {
    MakeFile(src, 3000);
    test::WriteFile(dst, std::string(100000, 'z'));
    EXPECT_EQ(Run("1000", "2000"), CopyOutcome::Succeeded);
    EXPECT_TRUE(ReadFile(dst) == Pattern(1000, 1000));
}

// The spellings of one file this system has: each names `file` in `dir`,
// the current folder. Made here where they are links.
#ifdef _WIN32
// Drive letters, either separator, case and "." all name the one file.
std::vector<std::string> SpellingsOf(const TempDir& dir, const std::string& file, const std::string& leaf) {
    std::filesystem::create_directories(dir / "sub");
    std::string upper = file, slashes = file, leafUpper = leaf, leafMixed = leaf;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : leafUpper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!leafMixed.empty())
        leafMixed[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(leafMixed[0])));
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    return {file,
            leaf,
            ".\\" + leaf,
            leafUpper,
            upper,
            slashes,
            "sub\\..\\" + leaf,
            "./sub/../" + leafMixed,
            dir.path() + "\\\\" + leaf};
}
#else
// Relative, through "..", doubled separators, a symbolic and a hard link.
std::vector<std::string> SpellingsOf(const TempDir& dir, const std::string& file, const std::string& leaf) {
    ::mkdir((dir / "sub").c_str(), 0700);
    // The "sub/.." spelling needs the folder made above, since the system walks through it when it
    // resolves the path.
    std::vector<std::string> spellings{
        file, leaf, "./" + leaf, "sub/../" + leaf, dir.path() + "//" + leaf, dir / ("link-" + leaf)};
    ::unlink((dir / ("link-" + leaf)).c_str());
    // symlink fails on a name that exists, and the settings test calls this twice in one folder,
    // hence the unlink before it. The file itself may be missing: the link is then made all the
    // same and points at nothing.
    EXPECT_EQ(::symlink(file.c_str(), (dir / ("link-" + leaf)).c_str()), 0);
    ::unlink((dir / ("hard-" + leaf)).c_str());
    // Fails when the file does not exist, and that spelling is then left out. The unlink above
    // also clears a hard link kept from an earlier call, which would still hold the old contents.
    if (::link(file.c_str(), (dir / ("hard-" + leaf)).c_str()) == 0)
        spellings.push_back(dir / ("hard-" + leaf));
    return spellings;
}
#endif

// Runs in `dir` as the current folder, and back.
struct InFolder {
    // back is initialised before the body changes folder, so it holds the folder to return to. As
    // a local of the test, the object is destroyed before the fixture and its dir, so the process
    // has left the folder by then.
    explicit InFolder(const std::string& dir) : back(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InFolder() { std::filesystem::current_path(back); }
    std::filesystem::path back;
};

// The check has to come before the target is created: creating it would truncate the source, and
// the bytes to copy would be gone.
TEST_F(RangeCopyTest, DestinationThatIsTheSourceUnderAnySpellingIsRefused) {
    MakeFile(src, 5000);
    // Several of the spellings are relative and name the right file only from inside dir.
    InFolder here(dir.path());
    for (const std::string& spelling : SpellingsOf(dir, src, "src.bin")) {
        host.notices.clear();
        EXPECT_EQ(Run({src, spelling, "0", "5000"}), CopyOutcome::Refused) << spelling;
        EXPECT_EQ(host.notices, std::vector{kSameFile}) << spelling;
        EXPECT_TRUE(ReadFile(src) == Pattern(0, 5000)) << spelling;
    }
    EXPECT_FALSE(Exists(ini));
}

TEST_F(RangeCopyTest, DestinationThatIsTheSettingsFileIsRefusedBeforeAnythingIsWritten) {
    const RecordedNotice kSettings{"Problem.", "The destination is the program's settings file.",
                                   NoticeIcon::None};
    const std::string old = "[Setup]\nFromName=a\nToName=b\n";
    MakeFile(src, 5000);
    InFolder here(dir.path());
    // The second pass runs without a settings file, so the refusal cannot depend on finding one on
    // disk, and the refused run must not create it either.
    for (const bool exists : {true, false}) {
        std::filesystem::remove(ini);
        if (exists) test::WriteFile(ini, old);
        // (A hard link is made only to a file that exists.)
        for (const std::string& spelling : SpellingsOf(dir, ini, "sliverton.ini")) {
            host.notices.clear();
            EXPECT_EQ(Run({src, spelling, "0", "5000"}), CopyOutcome::Refused) << spelling;
            EXPECT_EQ(host.notices, std::vector{kSettings}) << spelling;
            if (exists)
                EXPECT_EQ(ReadFile(ini), old) << spelling;
            else
                EXPECT_FALSE(Exists(ini)) << spelling;
        }
    }
    // A name beside it is an ordinary target.
    EXPECT_EQ(Run({src, dir / "sliverton.ini.bak", "0", "5000"}), CopyOutcome::Succeeded);
}

#ifdef _WIN32
// Names are UTF-8 inside the program and reach the system as UTF-16.
TEST_F(RangeCopyTest, NamesBeyondAsciiAreOpenedCreatedAndRecordedAsGiven) {
    const std::string name = dir / "\xC3\xBCn\xC3\xAF-\xE2\x82\xAC.bin";  // "ünï-€.bin"
    const std::string out = dir / "\xCE\xB1\xCE\xB2\xCE\xB3.bin";         // "αβγ.bin"
    // Goes through u8string because on Windows a path built from a plain std::string is read in
    // the system's code page, not as UTF-8.
    auto wide = [](const std::string& s) { return std::filesystem::path(std::u8string(s.begin(), s.end())); };
    MakeFile(src, 7000);
    std::filesystem::copy_file(std::filesystem::path(src), wide(name));
    EXPECT_EQ(files.FindFirst(name).size, 7000u);
    EXPECT_EQ(Run({name, out, "100", "4100"}), CopyOutcome::Succeeded);
    EXPECT_EQ(host.notices, std::vector{Succeeded(4000)});
    EXPECT_EQ(std::filesystem::file_size(wide(out)), 4000u);
    // Copied back to the plain name so that the byte check does not itself depend on opening a
    // name beyond ASCII. copy_file throws if dst exists, but this run wrote to out.
    std::filesystem::copy_file(wide(out), std::filesystem::path(dst));
    EXPECT_TRUE(ReadFile(dst) == Pattern(100, 4000));
    EXPECT_EQ(SettingsFile(ini).ReadString("Setup", "FromName", ""), name);
    EXPECT_EQ(SettingsFile(ini).ReadString("Setup", "ToName", ""), out);
}
#endif

TEST_F(RangeCopyTest, OffsetsAndLengthsBeyondFourGiB) {
    // The start is 2^32 + 12345. Cut to 32 bits it would become 12345, far from the only place
    // where the pattern was written.
    const std::uint64_t fiveGiB = 5ull << 30, at = (4ull << 30) + 12345;
    test::MakeSparseFile(src, fiveGiB, at, Pattern(at, 10000));
    EXPECT_EQ(Run(std::to_string(at), std::to_string(at + 10000)), CopyOutcome::Succeeded);
    EXPECT_TRUE(ReadFile(dst) == Pattern(at, 10000));
    EXPECT_EQ(host.notices, std::vector{Succeeded(10000)});
}

// Windows has no device that is always full.
#ifndef _WIN32
TEST_F(RangeCopyTest, WriteErrorReachesTheCallerNamingTheFileAndShowsNoOutcome) {
    MakeFile(src, 10000);
    // Opening this device works and each write to it fails with "no space left", so the error
    // arises in the copy itself and not at creation.
    dst = "/dev/full";
    try {
        Run("0", "10000");
        FAIL() << "writing to /dev/full succeeded";
    } catch (const IoError& e) {
        EXPECT_STREQ(e.what(), "Cannot write to /dev/full: No space left on device");
    }
    EXPECT_TRUE(host.notices.empty());
    EXPECT_FALSE(state.running);
    // Both files were open, so the names were recorded first.
    EXPECT_TRUE(Exists(ini));
}

#endif

TEST_F(RangeCopyTest, SecondRunWhilePumpingDoesNothing) {
    MakeFile(src, 4 * 2048);
    // Starts with a value other than the expected Busy, so the check below fails if the nested run
    // never took place.
    CopyOutcome inner = CopyOutcome::Succeeded;
    int pumps = 0;
    host.onPump = [&] {
        // Only the second of the four pumps starts a nested run. It shares state with the outer
        // run, which is still marked as running, and it must leave no notice, no file and no
        // change to the outer copy.
        if (++pumps == 2) inner = Run({src, dir / "other.bin", "0", "10"});
    };
    FakeFiles blocks;
    blocks.fastPath = false;
    EXPECT_EQ(Run("0", "8192", blocks), CopyOutcome::Succeeded);
    EXPECT_EQ(inner, CopyOutcome::Busy);
    EXPECT_FALSE(Exists(dir / "other.bin"));
    EXPECT_EQ(host.notices, std::vector{Succeeded(8192)});
    EXPECT_TRUE(ReadFile(dst) == Pattern(0, 8192));
}

TEST_F(RangeCopyTest, StopRequestEndsTheRunAfterTheCurrentBlockQuietly) {
    MakeFile(src, 10 * 2048);
    host.onPump = [&] {
        // The pump follows the write of its block, so a request made in the third pump leaves
        // three whole blocks, 6144 bytes, in the target.
        if (host.pumps == 3) state.stopRequested = true;
    };
    FakeFiles blocks;
    blocks.fastPath = false;
    EXPECT_EQ(Run("0", "20480", blocks), CopyOutcome::Stopped);
    EXPECT_TRUE(host.notices.empty());
    EXPECT_EQ(state.written, 3 * 2048);
    EXPECT_TRUE(ReadFile(dst) == Pattern(0, 3 * 2048));
    EXPECT_FALSE(state.running);
    // The next run starts afresh.
    EXPECT_EQ(Run("0", "100"), CopyOutcome::Succeeded);
}

// Calls one and two deliver 2048 bytes each and the third fails, which gives 4096 bytes. The error
// notice comes first and the partial count second.
TEST_F(RangeCopyTest, ReadFailureMidFileReportsTheBlocksBeforeIt) {
    MakeFile(src, 20000);
    FakeFiles faulty;
    faulty.fastPath = false;  // reads are counted in blocks
    faulty.failReadOnCall = 3;
    EXPECT_EQ(Run("100", "20000", faulty), CopyOutcome::Partial);
    const RecordedNotice readError{"Error", "Error reading source file " + src + " ..", NoticeIcon::Error};
    EXPECT_EQ(host.notices, (std::vector{readError, Partial(4096)}));
    EXPECT_EQ(host.kinds, (std::vector{NoticeKind::Error, NoticeKind::Partial}));
    EXPECT_TRUE(ReadFile(dst) == Pattern(100, 4096));
    // Source and target are both closed, even though the run ended early.
    EXPECT_EQ(faulty.closed, 2);
    EXPECT_EQ(host.progress.size(), 3u);  // the failed block still reports
}

TEST_F(RangeCopyTest, ReadFailureOnTheFirstBlockWritesNothing) {
    MakeFile(src, 20000);
    FakeFiles faulty;
    faulty.fastPath = false;
    faulty.failReadOnCall = 1;
    EXPECT_EQ(Run("0", "20000", faulty), CopyOutcome::Partial);
    // Looks at the last notice only, since the read error is reported before it.
    EXPECT_EQ(host.notices.back(), Partial(0));
    // The target was created before the first read, so it exists and is empty.
    EXPECT_EQ(FileSize(dst), 0);
}

// The first block of 2048 bytes is cut to 1000 and the run ends there. Unlike a read failure, this
// brings no separate error notice.
TEST_F(RangeCopyTest, ShortWriteIsNotCalledASuccessAndCountsOnlyWhatWasWritten) {
    MakeFile(src, 20000);
    FakeFiles faulty;
    faulty.fastPath = false;
    faulty.writeCap = 1000;
    EXPECT_EQ(Run("0", "20000", faulty), CopyOutcome::Partial);
    EXPECT_EQ(host.notices, std::vector{Partial(1000)});
    EXPECT_TRUE(ReadFile(dst) == Pattern(0, 1000));
}

TEST_F(RangeCopyTest, SliceLongerThanTwoGiBStartingBeyondFourGiBIsCopiedInFull) {
    VirtualFiles v;
    // Both numbers are too big for 32 bits, signed for the length and unsigned for the start.
    const std::int64_t from = (4ll << 30) + 7, len = (2ll << 30) + 4097;
    // The source goes on for 100 bytes after the slice, so the copy has to stop at the "to"
    // position and not at the end of the data.
    v.sourceSize = from + len + 100;
    EXPECT_EQ(Run(std::to_string(from), std::to_string(from + len), v), CopyOutcome::Succeeded);
    EXPECT_EQ(v.firstOffset, from);
    EXPECT_EQ(v.received, len);
    // 2^31 is a multiple of 2048 and 4097 is two blocks and one byte, so the last write is a
    // single byte.
    EXPECT_EQ(v.lastWrite.size(), static_cast<std::size_t>(len % 2048));
    EXPECT_EQ(host.notices, std::vector{Succeeded(len)});
    EXPECT_EQ(host.progress.back(), 100);
    // Rounds up to whole blocks: 1048576 + 3 = 1048579 reports, one for each block.
    EXPECT_EQ(host.progress.size(), static_cast<std::size_t>((len + 2047) / 2048));
    // A percentage that overflowed on the way would drop back and break the order.
    EXPECT_TRUE(std::is_sorted(host.progress.begin(), host.progress.end()));
    // Block 524288 brings written to exactly 2^30 bytes of 2^31 + 4097: 49.99...%, truncated.
    EXPECT_EQ(host.progress[524287], 49);
}

}  // namespace
}  // namespace sliverton
