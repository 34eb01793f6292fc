// Awkward file names handed to the command line after "--": they are names,
// never options, their bytes are used exactly as given (and shown so, but for
// control characters, which the one-line notices show escaped), and names the
// OS cannot take end in a "Problem." notice, not a crash.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fault_support.h"
#include "test_support.h"

namespace sliverton::faults {
namespace {

using test::Exists;
using test::MakeFile;
using test::Pattern;
using test::ReadFile;
using test::TempDir;

struct Name {
    const char* label;
    std::string name;
    std::string shown = "";  // in the command line's one-line notices, when not the name itself
};

class OddNameTest : public ::testing::TestWithParam<Name> {
protected:
    TempDir dir;
};

TEST_P(OddNameTest, CopiesUnderTheExactName) {
    const std::string& name = GetParam().name;
    const std::string target = name + ".out";
    MakeFile(dir / name, 10000);
    Untouched source(dir / name);
    // Relative, from the test folder, so the name is exactly the argument.
    Outcome o = RunProgram(CliArgs({name, "100", "7000", target}), dir.path());
    Report("source and target named \"" + std::string(GetParam().label) + "\"", o);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out, "Succeeded. 6900 bytes have been written.\n");
    ASSERT_TRUE(Exists(dir / target)) << "the target went elsewhere";
    EXPECT_TRUE(ReadFile(dir / target) == Pattern(100, 6900));
    EXPECT_TRUE(source.Check());
}

TEST_P(OddNameTest, ErrorNoticeQuotesTheNameByteForByte) {
    const std::string& name = GetParam().name;
    // A name for a source whose first read fails, so the notice has to name it.
    ASSERT_EQ(::symlink("/proc/self/mem", (dir / name).c_str()), 0);
    Outcome o = RunProgram(CliArgs({name, "0", "10", name + ".out"}), dir.path());
    Report("read error on a source named \"" + std::string(GetParam().label) + "\"", o);
    EXPECT_EQ(o.exitCode, 2);
    const std::string shown = GetParam().shown.empty() ? name : GetParam().shown;
    EXPECT_EQ(o.out, "Error Error reading source file " + shown +
                         " ..\nPartial success. 0 bytes have been written.\n");
}

INSTANTIATE_TEST_SUITE_P(Names, OddNameTest,
                         ::testing::Values(Name{"Spaces", "with  spaces "}, Name{"LeadingSpace", " lead"},
                                           Name{"Quotes", "it's \"quoted\""}, Name{"LeadingDash", "-src"},
                                           Name{"LooksLikeQuiet", "-q"}, Name{"LooksLikeHelp", "--help"},
                                           Name{"DoubleDash", "--"},
                                           Name{"Newline", "two\nlines", "two\\nlines"},
                                           Name{"Tab", "tab\there", "tab\\there"},
                                           Name{"CarriageReturn", "over\rwrite", "over\\rwrite"},
                                           Name{"TerminalEscape", "\x1b[2Jgone\x7f", "\\x1b[2Jgone\\x7f"},
                                           Name{"NotUtf8", "\xff\xfe latin1 \xe9\x80"},
                                           Name{"ShellCharacters", "$HOME;`id`|&*?[x]"},
                                           Name{"Backslash", "back\\slash"}, Name{"Positions", "0x10"}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- path lengths ---------------------------------------------------------

// A path of exactly `length` bytes under `base`: folders of 200 characters,
// then a file name that makes up the rest. Folders are created; the file not.
std::string PathOfLength(const std::string& base, std::size_t length) {
    std::string path = base;
    while (length - path.size() > 255 + 1) {
        path += "/" + std::string(200, 'd');
        ::mkdir(path.c_str(), 0755);
    }
    const std::size_t rest = length - path.size() - 1;
    return path + "/" + std::string(rest, 'f');
}

class LongPathTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string src = dir / "src.bin";
    std::string dst = dir / "out.bin";
};

TEST_F(LongPathTest, PathsOf4095BytesWork) {
    // PATH_MAX is 4096 with the terminating NUL.
    const std::string longSrc = PathOfLength(dir.path(), 4095);
    ASSERT_EQ(longSrc.size(), 4095u);
    MakeFile(longSrc, 5000);
    Outcome o = RunProgram(CliArgs({longSrc, "0", "5000", dst}));
    Report("source path of 4095 bytes", o);
    EXPECT_EQ(o.out, "Succeeded. 5000 bytes have been written.\n");
    EXPECT_TRUE(ReadFile(dst) == Pattern(0, 5000));

    const std::string longDst = longSrc.substr(0, longSrc.size() - 1) + "g";
    o = RunProgram(CliArgs({longSrc, "0", "5000", longDst}));
    Report("source and target paths of 4095 bytes", o);
    EXPECT_EQ(o.out, "Succeeded. 5000 bytes have been written.\n");
    EXPECT_TRUE(ReadFile(longDst) == Pattern(0, 5000));
}

TEST_F(LongPathTest, LongerPathsAreAProblemNotACrash) {
    MakeFile(src, 5000);
    Untouched source(src);
    for (std::size_t length : {4096, 4097, 10000, 100000}) {
        const std::string tooLong = PathOfLength(dir.path(), length);
        Outcome o = RunProgram(CliArgs({tooLong, "0", "5000", dst}));
        Report("source path of " + std::to_string(length) + " bytes (ENAMETOOLONG)", o);
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_EQ(o.out, "Problem. Could not open source file.\n");
        EXPECT_FALSE(Exists(dst));

        o = RunProgram(CliArgs({src, "0", "5000", tooLong}));
        Report("target path of " + std::to_string(length) + " bytes (ENAMETOOLONG)", o);
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_EQ(o.out, "Problem. Could not create target file.\n");
    }
    const std::string longName = std::string(256, 'n');  // one over NAME_MAX
    Outcome o = RunProgram(CliArgs({src, "0", "5000", longName}), dir.path());
    Report("target file name of 256 bytes (ENAMETOOLONG)", o);
    EXPECT_EQ(o.out, "Problem. Could not create target file.\n");
    EXPECT_TRUE(source.Check());
}

TEST_F(LongPathTest, ShortRelativeNameUnderADeepWorkingFolder) {
    // The folder's full path is over 6000 bytes, beyond PATH_MAX, so it can
    // only be reached one folder at a time; the short names given still work.
    std::string back(4096, '\0');
    ASSERT_TRUE(::getcwd(back.data(), back.size()));
    struct Restore {
        const char* to;
        ~Restore() { (void)::chdir(to); }
    } restore{back.c_str()};
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const std::string hop(200, 'd');
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(::mkdir(hop.c_str(), 0755) == 0 && ::chdir(hop.c_str()) == 0) << i;
    MakeFile("src.bin", 5000);

    Outcome o = RunProgram(CliArgs({"src.bin", "0", "5000", "out.bin"}));  // in this working folder
    Report("relative names from a working folder over 6000 bytes deep", o);
    EXPECT_EQ(o.out, "Succeeded. 5000 bytes have been written.\n");
    EXPECT_TRUE(ReadFile("out.bin") == Pattern(0, 5000));

    // Removing a tree deeper than PATH_MAX needs a tool that walks by descriptors.
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    EXPECT_EQ(RunProgram({"rm", "-rf", "--", hop}).exitCode, 0);
}

}  // namespace
}  // namespace sliverton::faults
