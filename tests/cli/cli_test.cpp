// The command-line front end, driven from outside: arguments in; stdout,
// stderr, exit status and files out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

#include "settings/settings.h"
#include "test_support.h"

namespace sliverton {
namespace {

using test::Exists;
using test::MakeFile;
using test::Pattern;
using test::ProcessResult;
using test::ReadFile;
using test::TempDir;

// Puts the path of the built program in front, so `args` holds just what a user would type after
// the program's name. A test that passes relative names gives `workDir` too, or they would be
// looked up in whatever folder the tests run in.
ProcessResult Cli(std::vector<std::string> args, const std::string& workDir = "") {
    args.insert(args.begin(), SLIVERTON_CLI_PATH);
    return test::RunProcess(args, {.workDir = workDir});
}

// GoogleTest builds a new fixture for each test, so tests share no files. `dir` has to stay
// declared before the two names, whose initialisers use it. Both are only names at first: a test
// that needs the source makes it, and `dst` should appear through the program's work alone.
class CliTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string src = dir / "src.bin";
    std::string dst = dir / "out.bin";
};

TEST_F(CliTest, CopiesASliceAndPrintsTheOutcomeOnStandardOutput) {
    MakeFile(src, 100000);
    // The end is exclusive and may be written in another base than the start: 0x1000 is 4096, and
    // 4096 - 1000 gives the 3096 bytes expected below.
    ProcessResult r = Cli({src, "1000", "0x1000", dst});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Succeeded. 3096 bytes have been written.\n");
    EXPECT_EQ(r.err, "");  // no progress line when stderr is not a terminal
    // Pattern takes an offset and a length, so a slice copied from the wrong place differs even
    // when its size is right. Comparing inside EXPECT_TRUE keeps a failure from printing the
    // binary contents.
    EXPECT_TRUE(ReadFile(dst) == Pattern(1000, 3096));
}

// One run of the program and all it should leave behind. `name` becomes part of the test's name,
// so it has to be unique in the table and made of letters and digits.
struct ExitCase {
    const char* name;
    std::vector<std::string> args;  // "SRC", "DST" stand for the fixture's files
    int exitCode;
    const char* out;
    const char* err;
};

// CliTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class CliExitTest : public CliTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(CliExitTest, ReportsEachOutcomeWithItsExitStatus) {
    const ExitCase& c = GetParam();
    MakeFile(src, 5000);
    std::vector<std::string> args = c.args;
    // Only a whole argument is replaced, in a copy of the row, because the fixture's paths aren't
    // known when the table is built. Names such as "/nonexistent/out" pass through as they are.
    for (std::string& a : args) {
        if (a == "SRC") a = src;
        if (a == "DST") a = dst;
    }
    ProcessResult r = Cli(args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // Nothing but a success creates the target here.
    EXPECT_EQ(Exists(dst), c.exitCode == 0);
    // This matters most for the SameFile row, where the source is also the destination: opening it
    // for writing before the comparison would empty it.
    EXPECT_TRUE(ReadFile(src) == Pattern(0, 5000));
}

const char* kUsageLine =
    "usage: sliverton-cli [--quiet] [--no-clobber | --resume] [--rescue [--map FILE]] [--json] [--hash "
    "ALG[,ALG...]] "
    "[--verify] [--] "
    "SOURCE "
    "FROM "
    "TO DESTINATION\n";

INSTANTIATE_TEST_SUITE_P(
    Table, CliExitTest,
    ::testing::Values(
        ExitCase{
            "Succeeded", {"SRC", "0", "5000", "DST"}, 0, "Succeeded. 5000 bytes have been written.\n", ""},
        ExitCase{"QuietSucceeded",
                 {"--quiet", "SRC", "4000", "9000", "DST"},
                 0,
                 "Succeeded. 1000 bytes have been written.\n",
                 ""},
        ExitCase{
            "NoDestination", {"SRC", "0", "10", ""}, 1, "", "Problem. No destination filename entered.\n"},
        ExitCase{"BadPositions",
                 {"SRC", "10", "5", "DST"},
                 1,
                 "",
                 "Problem. invalid file positions entered (slice starting position must be lower than the "
                 "ending position) ...\n"},
        ExitCase{"MissingSource",
                 {"/nonexistent/x", "0", "10", "DST"},
                 1,
                 "",
                 "Problem. Could not open source file.\n"},
        ExitCase{"TargetNotCreated",
                 {"SRC", "0", "10", "/nonexistent/out"},
                 1,
                 "",
                 "Problem. Could not create target file.\n"},
        ExitCase{"SameFile",
                 {"SRC", "0", "10", "SRC"},
                 1,
                 "",
                 "Problem. Source and destination are the same file.\n"},
        ExitCase{"NotANumber",
                 {"SRC", "ten", "20", "DST"},
                 3,
                 "",
                 "sliverton-cli: FROM: 'ten' is not a valid offset\n"},
        ExitCase{"UnknownUnit",
                 {"SRC", "0", "1XB", "DST"},
                 3,
                 "",
                 "sliverton-cli: TO: '1XB' is not a valid offset\n"},
        // A negative number is an offset, refused as a position, not an unknown option.
        ExitCase{"NegativeEnd",
                 {"SRC", "0", "-1", "DST"},
                 1,
                 "",
                 "Problem. invalid file positions entered (slice starting position must be lower than the "
                 "ending position) ...\n"},
        ExitCase{"ZeroLength",
                 {"SRC", "0x10", "+0", "DST"},
                 1,
                 "",
                 "Problem. invalid file positions entered (slice starting position must be lower than the "
                 "ending position) ...\n"},
        ExitCase{"UnitOverflow",
                 {"SRC", "8388608T", "8388609T", "DST"},
                 3,
                 "",
                 "sliverton-cli: FROM: '8388608T' is beyond the largest offset, 9223372036854775807\n"},
        ExitCase{"BelowTheSmallest",
                 {"SRC", "-9223372036854775809", "0", "DST"},
                 3,
                 "",
                 "sliverton-cli: FROM: '-9223372036854775809' is below the smallest offset, "
                 "-9223372036854775808\n"},
        ExitCase{"LengthOverflow",
                 {"SRC", "1", "+9223372036854775807", "DST"},
                 3,
                 "",
                 "sliverton-cli: TO: '+9223372036854775807' reaches beyond the largest offset, "
                 "9223372036854775807, from 1\n"},
        ExitCase{"UnknownDigest",
                 {"--hash", "sha256,crc32", "SRC", "0", "10", "DST"},
                 64,
                 "",
                 "sliverton-cli: unknown digest 'crc32' (known: md5, sha1, sha256, sha512, blake2b-512)\n"},
        ExitCase{"EmptyDigestName",
                 {"--hash=sha256,", "SRC", "0", "10", "DST"},
                 64,
                 "",
                 "sliverton-cli: unknown digest '' (known: md5, sha1, sha256, sha512, blake2b-512)\n"},
        ExitCase{"HashWithoutItsList", {"SRC", "0", "10", "DST", "--hash"}, 64, "", kUsageLine},
        ExitCase{"VerifyOfStandardOutput",
                 {"--verify", "SRC", "0", "10", "-"},
                 64,
                 "",
                 "sliverton-cli: --verify: DESTINATION standard output, which can't be read back after "
                 "writing\n"},
        ExitCase{"TooFewOperands", {"SRC", "0", "10"}, 64, "", kUsageLine},
        ExitCase{"TooManyOperands", {"SRC", "0", "10", "DST", "extra"}, 64, "", kUsageLine},
        ExitCase{"UnknownOption",
                 {"--fast", "SRC", "0", "10", "DST"},
                 64,
                 "",
                 "sliverton-cli: unknown option '--fast'\nusage: sliverton-cli [--quiet] [--no-clobber | "
                 "--resume] [--rescue [--map FILE]] [--json] "
                 "[--hash ALG[,ALG...]] [--verify] [--] SOURCE FROM TO DESTINATION\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, TakesUnitsAndALengthForTheEnd) {
    const std::int64_t MiB = 1024 * 1024;
    MakeFile(src, 3 * MiB);
    // A leading "+" makes the end a length counted from the start: 1048576 + 524288 = 1572864.
    ProcessResult r = Cli({src, "1MiB", "+512K", dst});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Succeeded. 524288 bytes have been written.\n");
    EXPECT_TRUE(ReadFile(dst) == Pattern(1048576, 1572864 - 1048576));

    // Decimal units, hex with a unit, and an option after the operands.
    r = Cli({src, "1kB", "0x1FK", dst, "-q"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Succeeded. 30744 bytes have been written.\n");
    // 0x1FK is 31 * 1024 = 31744, and 1kB is 1000, which leaves 30744 bytes. The first run left
    // 524288 bytes in the same target, so equality also shows that a shorter copy leaves no old
    // tail behind.
    EXPECT_TRUE(ReadFile(dst) == Pattern(1000, 31 * 1024 - 1000));
}

// /dev/full and /proc are Linux.
#ifndef _WIN32
TEST_F(CliTest, WriteErrorNamesTheFileAndExitsWithThree) {
    MakeFile(src, 10000);
    // /dev/full opens for writing but fails each write with ENOSPC. The error therefore comes
    // after the target was opened, unlike in the TargetNotCreated row, which exits with 1.
    ProcessResult r = Cli({src, "0", "10000", "/dev/full"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "sliverton-cli: Cannot write to /dev/full: No space left on device\n");
}

TEST_F(CliTest, ReadErrorIsAPartialSuccessWithExitTwo) {
    // /proc/self/mem has nothing mapped at offset 0: the very first read fails with EIO.
    ProcessResult r = Cli({"/proc/self/mem", "0", "4096", dst});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "Partial success. 0 bytes have been written.\n");
    EXPECT_EQ(r.err, "Error Error reading source file /proc/self/mem ..\n");
    // The target is created although nothing could be read, so a partial success may leave an
    // empty file.
    EXPECT_EQ(test::FileSize(dst), 0);
}

#endif

TEST_F(CliTest, DashDashLetsNamesStartWithADash) {
    MakeFile(dir / "-src.bin", 3000);
    // The names have to be relative for this: a full path would not begin with a dash. Without
    // "--" they would be taken for options.
    ProcessResult r = Cli({"--", "-src.bin", "0", "3000", "-out.bin"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ReadFile(dir / "-out.bin") == Pattern(0, 3000));
}

TEST_F(CliTest, StartBeyondTheFileSystemsLimitCopiesNothing) {
    MakeFile(src, 5000);
    test::WriteFile(dst, "precious\n");
    // 16 TiB: ext4 refuses to position there at all; it is still just beyond the end.
    ProcessResult r = Cli({src, "17592186044416", "17592186044426", dst});
    // A start past the end is a success with an empty slice, as long as start is below end. The
    // existing target is still replaced, so its old contents are gone.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Succeeded. 0 bytes have been written.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(test::FileSize(dst), 0);
}

TEST_F(CliTest, NegativeStartLeavesAnExistingTargetAlone) {
    MakeFile(dir / "src.bin", 5000);
    test::WriteFile(dir / "o", "precious\n");
    // -1 is below 10, so the order check lets these positions pass, and the run fails only when
    // positioning in the source. That has to happen before the target is opened for writing, or
    // "precious" would be lost. The NegativeEnd row fails the order check instead and exits with
    // 1.
    ProcessResult r = Cli({"--", "src.bin", "-1", "10", "o"}, dir.path());
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "");
#ifdef _WIN32
    // The system's wording after the colon is left open here; rfind with position 0 matches at the
    // start of the text only.
    EXPECT_EQ(r.err.rfind("sliverton-cli: Cannot position in src.bin: ", 0), 0u) << r.err;
#else
    EXPECT_EQ(r.err, "sliverton-cli: Cannot position in src.bin: Invalid argument\n");
#endif
    EXPECT_EQ(ReadFile(dir / "o"), "precious\n");
}

#ifdef _WIN32
// The names come from the UTF-16 command line, not from main's code-page arguments.
TEST_F(CliTest, NamesBeyondAsciiComeThroughTheCommandLine) {
    // A path built from a plain std::string is read in the code page on Windows, while one built
    // from a u8string is read as UTF-8.
    auto wide = [](const std::string& s) { return std::filesystem::path(std::u8string(s.begin(), s.end())); };
    const std::string name = dir / "\xC3\xBCn\xC3\xAF-\xE2\x82\xAC.bin";  // "ünï-€.bin"
    const std::string out = dir / "\xCE\xB1\xCE\xB2\xCE\xB3.bin";         // "αβγ.bin"
    MakeFile(src, 3000);
    // MakeFile and ReadFile get ASCII names only. The copies to and from the other names go
    // through std::filesystem, so the check doesn't depend on how those helpers decode a name.
    std::filesystem::copy_file(std::filesystem::path(src), wide(name));
    ProcessResult r = Cli({name, "10", "2010", out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Succeeded. 2000 bytes have been written.\n");
    ASSERT_TRUE(std::filesystem::exists(wide(out)));
    std::filesystem::copy_file(wide(out), std::filesystem::path(dst));
    EXPECT_TRUE(ReadFile(dst) == Pattern(10, 2000));
}
#endif

TEST_F(CliTest, NeverWritesASettingsFile) {
    MakeFile(src, 3000);
    // Asserted, because a missing settings file proves nothing if the copy never ran.
    ASSERT_EQ(Cli({src, "0", "10", dst}).exitCode, 0);
    const std::string ini = ReplaceExtensionWithIni(SLIVERTON_CLI_PATH);
    EXPECT_FALSE(Exists(ini));
}

// Windows takes these names for devices: a copy "into" one would reach a
// serial port or nothing and still say it succeeded. Elsewhere they are files.
TEST_F(CliTest, WindowsDeviceNamesAreRefusedThereOnly) {
    MakeFile(src, 3000);
    // The names vary what must not matter: case, an extension, a blank before the dot, a folder in
    // front.
    for (const std::string name : {"aux.txt", "com1.bin", "nul", "con.txt", "LPT1 .log", "sub/prn"}) {
        SCOPED_TRACE(name);
        // "sub/prn" needs its folder where it is an ordinary file. Making it again on later passes
        // does no harm.
        std::filesystem::create_directories(std::filesystem::path(dir / "sub"));
        ProcessResult r = Cli({src, "0", "100", name}, dir.path());
#ifdef _WIN32
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Problem. " + name + " is a device name on Windows, not a file\n");
#else
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(ReadFile(dir / name) == Pattern(0, 100));
#endif
    }
#ifdef _WIN32
    // A source the same way; in the "\\.\" form a device is meant.
    ProcessResult r = Cli({"C:\\nul", "0", "100", dst});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Problem. C:\\nul is a device name on Windows, not a file\n");
    EXPECT_FALSE(Exists(dst));
    // The null device discards what it is given, so the outcome line is the only sign that the
    // copy went through.
    r = Cli({src, "0", "100", "\\\\.\\NUL"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Succeeded. 100 bytes have been written.\n");
#endif
}

// Sets an environment variable for the programs a test starts, and puts the
// old value back afterwards.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before Set runs, since the pointer from getenv may not survive a
        // change to the environment.
        if (const char* old = std::getenv(name)) old_ = old;
        Set(value.c_str());
    }
    // A variable that was unset is removed again rather than left empty, which a program could
    // tell apart on POSIX systems.
    ~ScopedVariable() { Set(old_ ? old_->c_str() : nullptr); }

private:
    // A null value removes the variable. _putenv_s does that when given an empty string; setenv
    // needs its last argument to be 1 to replace an existing value.
    void Set(const char* value) {
#ifdef _WIN32
        ::_putenv_s(name_, value ? value : "");
#else
        value ? ::setenv(name_, value, 1) : ::unsetenv(name_);
#endif
    }
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

#ifdef _WIN32
// The variable naming the user's folder, and the settings file's path below it. They have to match
// where the program looks, or the row "in the user's folder" would see its copy go through.
constexpr const char* kUserFolderVariable = "APPDATA";
constexpr const char* kUserSettings = "Sliverton\\sliverton.ini";
#else
constexpr const char* kUserFolderVariable = "XDG_CONFIG_HOME";
constexpr const char* kUserSettings = "sliverton/sliverton.ini";
#endif

// The window beside the command line keeps its names in a settings file: a
// copy into it would spoil them, or be replaced by the next names it records.
TEST_F(CliTest, RefusesTheWindowsSettingsFile) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::string target;
        bool exists;  // the target is there before the run
        bool refused;
        std::pair<std::string, std::string> link = {};  // a symbolic link made first: where, to what
    };
    auto in = [](const std::string& folder, const std::string& name) {
        return (fs::path(folder) / name).string();
    };
    const std::string bin = dir / "bin";
    const std::string beside = in(bin, "sliverton.ini");
    const std::string user = in(dir / "config", kUserSettings);
    const std::string soft = dir / "soft.ini", elsewhere = dir / "elsewhere.ini";
    const Case cases[] = {
        {"beside it", beside, true, true},
        {"beside it, spelt another way", in(bin, "../bin/./sliverton.ini"), true, true},
        {"beside it, not made yet", beside, false, true},
        {"in the user's folder", user, true, true},
#ifndef _WIN32
        {"through a symbolic link", soft, true, true, {soft, beside}},
        {"through a symbolic link, not made yet", soft, false, true, {soft, beside}},
        {"where its dangling link leads", elsewhere, false, true, {beside, elsewhere}},
#endif
        {"a neighbour of it", in(bin, "sliverton.ini.old"), false, false},
    };
    // A program folder of the test's own, so a copy that gets through can't
    // spoil the build folder's settings.
    fs::create_directories(fs::path(bin));
    fs::create_directories(fs::path(user).parent_path());
    const std::string cli = in(bin, fs::path(SLIVERTON_CLI_PATH).filename().string());
    fs::copy_file(fs::path(SLIVERTON_CLI_PATH), fs::path(cli));
    ScopedVariable userFolder(kUserFolderVariable, dir / "config");
    MakeFile(src, 3000);
    const std::string names = "[Setup]\nFromName=a.bin\nToName=b.bin\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& f : {beside, user, soft, elsewhere, c.target}) fs::remove(fs::path(f));
        if (!c.link.first.empty()) fs::create_symlink(c.link.second, c.link.first);
        if (c.exists) test::WriteFile(c.target, names);
        ProcessResult r = test::RunProcess({cli, src, "0", "10", c.target});
        if (c.refused) {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "Problem. The destination is the program's settings file.\n");
            // Nothing made where the target leads.
            EXPECT_EQ(Exists(c.link.first == c.target ? c.link.second : c.target), c.exists);
            if (c.exists) {
                EXPECT_EQ(ReadFile(c.target), names);
            }
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_TRUE(ReadFile(c.target) == Pattern(0, 10));
        }
    }
}

#ifdef _WIN32
// Real files past 4 GiB, where a count narrowed to a 32-bit size_t wraps; on
// Windows only, where no hole is skipped and every byte goes through the copy.
TEST(CliBigFileTest, SlicesPastFourGiBAreCopiedExactly) {
    TempDir dir;
    const std::string src = dir / "five.bin", dst = dir / "out.bin";
    test::MakeBigSparseSource(src);
    constexpr std::uint64_t k4G = std::uint64_t{4} << 30;
    const struct {
        std::uint64_t from, to;
    } cases[] = {{512 << 10, k4G + (512 << 10)}, {0, k4G + (512 << 10)}, {0, test::kBigSourceSize}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        ProcessResult r = Cli({src, std::to_string(c.from), std::to_string(c.to), dst});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "Succeeded. " + std::to_string(c.to - c.from) + " bytes have been written.\n");
        EXPECT_EQ(test::BigSliceDifference(dst, c.from, c.to), "");
        std::filesystem::remove(dst);
    }
}
#endif

TEST(CliInfoTest, HelpAndVersion) {
    ProcessResult v = Cli({"--version"});
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_EQ(v.out, "sliverton-cli 1.2.0\n");
    ProcessResult h = Cli({"--help"});
    EXPECT_EQ(h.exitCode, 0);
    EXPECT_EQ(h.err, "");
    // Help that was asked for goes to standard output with status 0; the same usage line after a
    // mistake goes to standard error with 64.
    EXPECT_EQ(h.out.rfind(kUsageLine, 0), 0u) << h.out;
    // Each argument, the offset syntax, the exit statuses and the examples.
    for (const char* part :
         {"  SOURCE ", "  FROM ",        "  TO ",      "  DESTINATION ",
          "+LENGTH",   "\"$\"",          "\"0x\"",     "K  KiB  1024",
          "kB  1000",  "T  TiB  1024^4", "TB  1000^4", "Exit status:",
          "\n  0 ",    "\n  1 ",         "\n  2 ",     "\n  3 ",
          "\n  64 ",   "--quiet",        "--version",  "sliverton-cli disk.img 1MiB +512K part.bin"})
        EXPECT_NE(h.out.find(part), std::string::npos) << part;
    EXPECT_EQ(Cli({"-h"}).out, h.out);
}

// An address nothing answers at: no file of that name is looked for, nothing
// is created, and the password never shows. The Windows build says it can't
// read addresses at all.
TEST_F(CliTest, AnAddressNothingAnswersAtIsRefusedWithoutItsPassword) {
    ProcessResult r = Cli({"http://someone:s3cret@127.0.0.1:1/disk.img", "0", "10", dst});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "");
#ifdef _WIN32
    EXPECT_EQ(r.err,
              "Problem. http://***@127.0.0.1:1/disk.img: this build can't read addresses; download the file "
              "first\n");
#else
    EXPECT_NE(r.err.find("sliverton-cli: http://***@127.0.0.1:1/disk.img: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Problem. Could not open source file.\n"), std::string::npos) << r.err;
#endif
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(dst));
}

}  // namespace
}  // namespace sliverton
