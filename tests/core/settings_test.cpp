#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "fake_files.h"
#include "os/errors.h"
#include "os/platform.h"
#include "settings/profile_text.h"
#include "settings/settings.h"
#include "test_support.h"

namespace sliverton {
namespace {

using test::Exists;
using test::FakeFiles;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// One row of the lookup table. The name also becomes part of the test's name once its punctuation
// is replaced, so two rows must still differ after that step.
struct LookupCase {
    const char* name;
    const char* contents;
    const char* section;
    const char* key;
    const char* expected;
};

class ProfileLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ProfileLookupTest, FindsTheValueTheWayTheProfileFunctionsDo) {
    const LookupCase& c = GetParam();
    // The default is a marker that no row contains as a value, which keeps a miss apart from an
    // empty value: "FromName=" must give "", while a section without the key must give
    // "<default>".
    EXPECT_EQ(ProfileLookup(c.contents, c.section, c.key, "<default>"), c.expected);
}

// The last two rows belong together. When two sections share a name and both hold the key, the
// first one counts, but a first section without the key does not end the search: with ToName=1 in
// the first [Setup] and FromName=2 in the second, the lookup of FromName gives "2".
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileLookupTest,
    ::testing::Values(
        LookupCase{"plain", "[Setup]\nFromName=a.bin\n", "Setup", "FromName", "a.bin"},
        LookupCase{"names ignore case", "[setup]\nfromname=a\n", "Setup", "FromName", "a"},
        LookupCase{"blanks around", "  [ Setup ]  \r\n  FromName  =   a b  \r\n", "Setup", "FromName", "a b"},
        LookupCase{"double quotes", "[Setup]\nFromName=\" a \"\n", "Setup", "FromName", " a "},
        LookupCase{"single quotes", "[Setup]\nFromName='x'\n", "Setup", "FromName", "x"},
        LookupCase{"unpaired quote kept", "[Setup]\nFromName=\"x'\n", "Setup", "FromName", "\"x'"},
        LookupCase{"empty value", "[Setup]\nFromName=\n", "Setup", "FromName", ""},
        LookupCase{"missing key", "[Setup]\nToName=b\n", "Setup", "FromName", "<default>"},
        LookupCase{"key in other section", "[Other]\nFromName=b\n", "Setup", "FromName", "<default>"},
        LookupCase{"missing section", "", "Setup", "FromName", "<default>"},
        LookupCase{"value may hold =", "[Setup]\nFromName=a=b\n", "Setup", "FromName", "a=b"},
        LookupCase{"comment is no key", "[Setup]\n;FromName=x\nFromName=y\n", "Setup", "FromName", "y"},
        LookupCase{"last line without break", "[Setup]\nFromName=end", "Setup", "FromName", "end"},
        LookupCase{"CR-only line breaks", "[Setup]\rFromName=cr\rToName=t\r", "Setup", "FromName", "cr"},
        LookupCase{"UTF-8 byte order mark", "\xEF\xBB\xBF[Setup]\nFromName=bom\n", "Setup", "FromName",
                   "bom"},
        LookupCase{"first section wins", "[Setup]\nFromName=1\n[Setup]\nFromName=2\n", "Setup", "FromName",
                   "1"},
        LookupCase{"later section of that name", "[Setup]\nToName=1\n[Setup]\nFromName=2\n", "Setup",
                   "FromName", "2"}),
    [](const auto& info) {
        // GoogleTest accepts just letters, digits and underscores in a parameter name, so "UTF-8
        // byte order mark" turns into "UTF_8_byte_order_mark".
        std::string n = info.param.name;
        // The cast inside the loop matters because isalnum is undefined for negative values, which
        // a plain char can hold.
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// A long value is cut, not refused: of 5000 characters the first 2047 come back, and the default
// is not used.
TEST(ProfileLookupTest, ReturnsAtMost2047Characters) {
    std::string contents = "[Setup]\nFromName=" + std::string(5000, 'x') + "\n";
    EXPECT_EQ(ProfileLookup(contents, "Setup", "FromName", ""), std::string(2047, 'x'));
}

std::string Times(std::size_t n, const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// 2047 characters, not bytes, and never a cut inside one.
TEST(ProfileLookupTest, CutsAtACharacterBoundary) {
    const std::string e = "\xC3\xA9";             // é
    const std::string face = "\xF0\x9F\x98\x80";  // four bytes
    const std::string x2046(2046, 'x');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Times(1500, e), Times(1500, e)},
        {Times(2100, e), Times(2047, e)},
        {x2046 + e + "yyy", x2046 + e},
        {x2046 + face + "y", x2046 + face},
        // Bytes that are no UTF-8 are a character each.
        {std::string(3000, '\xE9'), std::string(2047, '\xE9')},
        {x2046 + "\xE2\x82z", x2046 + "\xE2"},
        {x2046 + "\xED\xA0\x80", x2046 + "\xED"},  // an encoded surrogate is no character
    };
    for (const auto& [value, expected] : cases) {
        const std::string got = ProfileLookup("[Setup]\nFromName=" + value + "\n", "Setup", "FromName", "");
        EXPECT_EQ(got, expected) << value.size() << " bytes";
    }
    EXPECT_TRUE(IsUtf8(Times(3, e) + face));
    EXPECT_FALSE(IsUtf8("caf\xE9"));
    EXPECT_FALSE(IsUtf8("\xC0\xAF"));  // overlong
}

// The section and key match regardless of case but keep the spelling of the file, so [SETUP] and
// the indented "fromname = " stay and just old.bin is swapped. The blank after "keep me" and the
// missing line break after X=1 are there to catch an update that tidies lines it should leave
// alone.
TEST(ProfileUpdateTest, KeepsEveryOtherByte) {
    const std::string before =
        "; my notes\r\n[Other]\r\nKey = keep me \r\n\r\n[SETUP]\r\n  fromname = old.bin\r\nToName=t\r\n"
        "[Tail]\r\nX=1";
    const std::string after = ProfileUpdate(before, "Setup", "FromName", "new.bin");
    EXPECT_EQ(after,
              "; my notes\r\n[Other]\r\nKey = keep me \r\n\r\n[SETUP]\r\n  fromname = new.bin\r\nToName=t\r\n"
              "[Tail]\r\nX=1");
}

// The new key goes after the last line with content and before the blank line that separates the
// section from [Next]. Its line break is CRLF because the file uses CRLF; a bare LF would leave
// the file with mixed breaks. In the second check the unfinished line "ToName=t" must be closed
// first, or the result would read "ToName=tFromName=f".
TEST(ProfileUpdateTest, AddsKeyAtTheEndOfItsSectionWithTheFilesLineBreak) {
    const std::string before = "[Setup]\r\nToName=t\r\n\r\n[Next]\r\nA=1\r\n";
    EXPECT_EQ(ProfileUpdate(before, "Setup", "FromName", "f"),
              "[Setup]\r\nToName=t\r\nFromName=f\r\n\r\n[Next]\r\nA=1\r\n");
    // A section ending the file without a line break.
    EXPECT_EQ(ProfileUpdate("[Setup]\nToName=t", "Setup", "FromName", "f"),
              "[Setup]\nToName=t\nFromName=f\n");
}

// Empty text has no line break to copy, so LF is used. With "[Other]\r\nA=1" the CRLF comes from
// the text, the open last line is closed, and the new section follows without a blank line
// between.
TEST(ProfileUpdateTest, AddsSectionToAFileWithoutIt) {
    EXPECT_EQ(ProfileUpdate("", "Setup", "FromName", "a"), "[Setup]\nFromName=a\n");
    EXPECT_EQ(ProfileUpdate("[Other]\r\nA=1", "Setup", "FromName", "a"),
              "[Other]\r\nA=1\r\n[Setup]\r\nFromName=a\r\n");
}

// Storing a value twice must give the same bytes as storing it once. Blanks at either end are the
// hard cases, since a lookup trims them around an unquoted value and an update that compared or
// wrote them carelessly could grow the line on each save. Both routes are tried: replacing an
// existing key and adding one to empty text.
TEST(ProfileUpdateTest, RewritingTheSameValueLeavesTheFileAsItWas) {
    for (const char* value : {" lead", "\tx", "plain", "trail  ", ""}) {
        // This first update may change the text, as "old" gives way to the value. The comparison
        // starts from its result.
        const std::string once = ProfileUpdate("[Setup]\nFromName = old\n", "Setup", "FromName", value);
        EXPECT_EQ(ProfileUpdate(once, "Setup", "FromName", value), once) << "'" << value << "'";
        const std::string added = ProfileUpdate("", "Setup", "FromName", value);
        EXPECT_EQ(ProfileUpdate(added, "Setup", "FromName", value), added) << "'" << value << "'";
    }
}

// A raw line break would split the value, and its tail could then be read as a key or a section
// header. CR and LF are replaced one for one, so "a\r\nb" gets two spaces while "b\nc" and "c\rd"
// get one.
TEST(ProfileUpdateTest, LineBreaksInAValueBecomeSpaces) {
    const std::string after = ProfileUpdate("", "Setup", "FromName", "a\r\nb\nc\rd");
    EXPECT_EQ(after, "[Setup]\nFromName=a  b c d\n");
    EXPECT_EQ(ProfileLookup(after, "Setup", "ToName", "none"), "none");
}

TEST(ReplaceExtensionWithIniTest, ReplacesOnlyAnExtensionOfTheFileName) {
    EXPECT_EQ(ReplaceExtensionWithIni("/opt/tools/Sliverton.exe"), "/opt/tools/Sliverton.ini");
    EXPECT_EQ(ReplaceExtensionWithIni("/usr/bin/sliverton"), "/usr/bin/sliverton.ini");
    EXPECT_EQ(ReplaceExtensionWithIni("/home/a.b/sliverton"), "/home/a.b/sliverton.ini");
    EXPECT_EQ(ReplaceExtensionWithIni("/x/archive.tar.gz"), "/x/archive.tar.ini");
}

#ifdef _WIN32
// A colon ends the folder part as well, because "D:tool.exe" names a file relative to the current
// folder of that drive. In "D.x:tool" the dot stands before the colon, so nothing is replaced and
// .ini is appended.
TEST(ReplaceExtensionWithIniTest, OnWindowsAfterTheLastBackslashSlashOrColon) {
    EXPECT_EQ(ReplaceExtensionWithIni("C:\\Tools\\Sliverton.exe"), "C:\\Tools\\Sliverton.ini");
    EXPECT_EQ(ReplaceExtensionWithIni("C:\\a.b\\sliverton"), "C:\\a.b\\sliverton.ini");
    EXPECT_EQ(ReplaceExtensionWithIni("\\\\server\\share.x\\tool.exe"), "\\\\server\\share.x\\tool.ini");
    EXPECT_EQ(ReplaceExtensionWithIni("C:\\a.b/tool"), "C:\\a.b/tool.ini");
    EXPECT_EQ(ReplaceExtensionWithIni("D:tool.exe"), "D:tool.ini");
    EXPECT_EQ(ReplaceExtensionWithIni("D.x:tool"), "D.x:tool.ini");
}
#endif

// A new file's lines end as the system's text files do: CR LF on Windows.
TEST(SettingsFileTest, MissingFileReadsAsDefaultAndFirstWriteCreatesIt) {
    TempDir dir;
    SettingsFile settings(dir / "s.ini");
    EXPECT_EQ(settings.ReadString("Setup", "FromName", ""), "");
    settings.WriteString("Setup", "FromName", "C src.bin");
    settings.WriteString("Setup", "ToName", "out/dst.bin");
    const std::string eol = test::kNewFileLineBreak;
    EXPECT_EQ(ReadFile(dir / "s.ini"),
              "[Setup]" + eol + "FromName=C src.bin" + eol + "ToName=out/dst.bin" + eol);
    EXPECT_EQ(SettingsFile(dir / "s.ini").ReadString("Setup", "ToName", ""), "out/dst.bin");
}

TEST(SettingsFileTest, ALongAccentedNameComesBackWhole) {
    TempDir dir;
    const std::string name = Times(1500, "\xC3\xA9");
    SettingsFile(dir / "s.ini").WriteString("Setup", "FromName", name);
    EXPECT_EQ(SettingsFile(dir / "s.ini").ReadString("Setup", "FromName", ""), name);
    SettingsFile(dir / "s.ini").WriteString("Setup", "FromName", Times(2100, "\xC3\xA9"));
    EXPECT_EQ(SettingsFile(dir / "s.ini").ReadString("Setup", "FromName", ""), Times(2047, "\xC3\xA9"));
}

#ifdef _WIN32
std::wstring WideOf(const std::string& utf8) {
    std::wstring w(utf8.size() + 1, L'\0');
    w.resize(static_cast<std::size_t>(::MultiByteToWideChar(
        CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), static_cast<int>(w.size()))));
    return w;
}

// Files as the system's own profile functions write and read them: 8-bit
// text in the ANSI code page (1252 here), CR LF.
class SettingsEncodingTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::GetACP() != 1252)
            GTEST_SKIP() << "the cases are in code page 1252; this system uses " << ::GetACP();
    }
    std::string ProfileA(const char* key) {
        char value[4096] = {};
        ::GetPrivateProfileStringA("Setup", key, "", value, sizeof value, path.c_str());
        return value;
    }
    std::wstring ProfileW(const char* key) {
        wchar_t value[4096] = {};
        ::GetPrivateProfileStringW(L"Setup", WideOf(key).c_str(), L"", value, 4096, WideOf(path).c_str());
        return value;
    }
    TempDir dir;
    std::string path = dir / "s.ini";
};

TEST_F(SettingsEncodingTest, ReadsWhatTheProfileFunctionsWrote) {
    ASSERT_TRUE(::WritePrivateProfileStringA("Setup", "FromName", "caf\xE9.bin", path.c_str()));
    ASSERT_TRUE(::WritePrivateProfileStringA("Setup", "ToName", "t.bin", path.c_str()));
    ASSERT_TRUE(::WritePrivateProfileStringA("Other", "Key", "x", path.c_str()));
    const std::string written = ReadFile(path);
    ASSERT_NE(written.find("FromName=caf\xE9.bin\r\n"), std::string::npos) << written;
    EXPECT_EQ(SettingsFile(path).ReadString("Setup", "FromName", ""), "caf\xC3\xA9.bin");

    // Written back: in the code page again, the other lines and their CR LF kept.
    SettingsFile(path).WriteStrings("Setup",
                                    {{"FromName", "\xC3\xA0 la caf\xC3\xA9.bin"}, {"ToName", "t.bin"}});
    std::string expected = written;
    expected.replace(expected.find("caf\xE9.bin"), 8, "\xE0 la caf\xE9.bin");
    EXPECT_EQ(ReadFile(path), expected);
    EXPECT_EQ(ProfileA("FromName"), "\xE0 la caf\xE9.bin");
    EXPECT_EQ(SettingsFile(path).ReadString("Setup", "FromName", ""), "\xC3\xA0 la caf\xC3\xA9.bin");
}

// Every name the program can hold comes back: one the code page can't
// spell, or whose bytes there would read as other UTF-8, is stored as UTF-8.
TEST_F(SettingsEncodingTest, NamesTheCodePageCannotHoldStayUtf8) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ANSI", "na\xC3\xAFve.bin"},                  // naïve: 8-bit in the file
        {"Chinese", "\xE6\x95\xB0\xE6\x8D\xAE.bin"},   // no such letters in 1252
        {"mixed", "caf\xC3\xA9 \xE6\x95\xB0.bin"},     // é alone would fit, the rest not
        {"looks like UTF-8", "\xC3\x83\xC2\xA9.bin"},  // "Ã©" is C3 A9 in 1252, which is é in UTF-8
        {"best fit only", "\xC4\x80.bin"},             // Ā: 1252 has only a look-alike
    };
    for (const auto& [what, name] : cases) {
        SCOPED_TRACE(what);
        SettingsFile(path).WriteString("Setup", "FromName", name);
        EXPECT_EQ(SettingsFile(path).ReadString("Setup", "FromName", ""), name);
        const std::string bytes = ReadFile(path);
        const bool ansi = std::string(what) == "ANSI";
        EXPECT_EQ(bytes.find(name) == std::string::npos, ansi) << bytes;
        if (ansi) {
            EXPECT_EQ(ProfileW("FromName"), WideOf(name));
        }
    }
}
#endif

// Files that only look like a writer's temporaries (a copy's target, say)
// are never removed by a write: only what a killed writer marked as its own
// goes (see the kill test in the fault suite).
TEST(SettingsFileTest, WriteKeepsFilesNamedLikeItsTemporaries) {
    TempDir dir;
    WriteFile(dir / "s.ini", "[Setup]\nFromName=a\n");
    // The names vary one part at a time: the number of digits after .tmp, no digits, a letter
    // before the digit, another base name and a further suffix. A cleanup that went by the name
    // pattern alone would delete one of them.
    const std::vector<std::string> others = {"s.ini.tmp7",       "s.ini.tmp123456", "s.ini.tmp",
                                             "s.ini.tmp1234567", "s.ini.tmpx1",     "t.ini.tmp12",
                                             "s.ini.tmp12.bak"};
    for (const std::string& other : others) WriteFile(dir / other, "keep");

    SettingsFile(dir / "s.ini").WriteString("Setup", "FromName", "b");
    EXPECT_EQ(ReadFile(dir / "s.ini"), "[Setup]\nFromName=b\n");
    for (const std::string& other : others) EXPECT_EQ(ReadFile(dir / other), "keep") << other;
}

// Several values in one write: the file is replaced once, with all of them.
TEST(SettingsFileTest, WriteStringsStoresAllValuesInOneReplacement) {
    TempDir dir;
    WriteFile(dir / "s.ini", "; kept\n[Setup]\nToName=old\n[Other]\nx=1\n");
    SettingsFile(dir / "s.ini").WriteStrings("Setup", {{"FromName", "a b.bin"}, {"ToName", "out.bin"}});
    EXPECT_EQ(ReadFile(dir / "s.ini"), "; kept\n[Setup]\nToName=out.bin\nFromName=a b.bin\n[Other]\nx=1\n");
}

// The file's line ends stay as they are (CR LF where Windows wrote it), and
// on POSIX systems its permissions too.
TEST(SettingsFileTest, WriteReplacesTheFileAndLeavesNoTemporaryFiles) {
#ifdef _WIN32
    const std::string eol = "\r\n";
#else
    const std::string eol = "\n";
#endif
    TempDir dir;
    WriteFile(dir / "s.ini", "[Setup]" + eol + "FromName=a" + eol + "[Other]" + eol + "X=1" + eol);
#ifndef _WIN32
    ASSERT_EQ(::chmod((dir / "s.ini").c_str(), 0640), 0);
#endif
    SettingsFile(dir / "s.ini").WriteString("Setup", "FromName", "b");
    EXPECT_EQ(ReadFile(dir / "s.ini"), "[Setup]" + eol + "FromName=b" + eol + "[Other]" + eol + "X=1" + eol);
#ifndef _WIN32
    struct stat st;
    ASSERT_EQ(::stat((dir / "s.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.exists() ? 1 : 0;
    EXPECT_EQ(entries, 1);
}

// What keeps a settings file in `dir` from being written, as a user would set
// it up: the read-only attribute on Windows, a read-only folder elsewhere.
// The file's path, or "" where this user writes anyway.
std::string FrozenSettingsFile(const TempDir& dir, const std::string& contents) {
#ifdef _WIN32
    WriteFile(dir / "s.ini", contents);
    if (!::SetFileAttributesW(std::filesystem::path(dir / "s.ini").c_str(), FILE_ATTRIBUTE_READONLY))
        return "";
    return dir / "s.ini";
#else
    if (::geteuid() == 0) return "";
    if (::mkdir((dir / "ro").c_str(), 0700) != 0) return "";
    WriteFile(dir / "ro/s.ini", contents);
    if (::chmod((dir / "ro").c_str(), 0500) != 0) return "";
    return dir / "ro/s.ini";
#endif
}

TEST(SettingsFileTest, RefusedWriteNamesThePathAndKeepsTheOldFile) {
    TempDir dir;
    const std::string path = FrozenSettingsFile(dir, "[Setup]\nFromName=old\n");
    if (path.empty()) GTEST_SKIP() << "root writes into read-only folders";
    SettingsFile settings(path);
    try {
        settings.WriteString("Setup", "FromName", "new");
        FAIL() << "write to a read-only settings file succeeded";
    } catch (const SettingsWriteError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFile(path), "[Setup]\nFromName=old\n");
}

// Reading treats a path it cannot read as a file like a missing one and hands back the default;
// "d" is used so that this differs from an empty value. Writing must report the same situation as
// SettingsWriteError, the type callers catch.
TEST(SettingsFileTest, ASettingsPathThatIsAFolderReadsEmptyAndRefusesWrites) {
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir / "s.ini"));
    SettingsFile settings(dir / "s.ini");
    EXPECT_EQ(settings.ReadString("Setup", "FromName", "d"), "d");
    EXPECT_THROW(settings.WriteString("Setup", "FromName", "x"), SettingsWriteError);
}

TEST(SettingsPathTest, BesideTheExecutableWhenThatFolderIsWritable) {
    TempDir dir;
    auto files = FakeFiles::WithExecutable(dir / "sliverton");
    EXPECT_EQ(SettingsPath(files), dir / "sliverton.ini");
}

// Sets the variable that names the user's settings folder for one test.
class UserSettingsFolder {
public:
#ifdef _WIN32
    static constexpr const char* kMissingProgram = "C:\\nonexistent-folder\\bin\\sliverton.exe";
    static constexpr const char* kFileInIt = "Sliverton\\sliverton.ini";
    explicit UserSettingsFolder(const std::string& dir) {
        const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", old_, 4096);
        had_ = n > 0 && n < 4096;
        EXPECT_TRUE(::SetEnvironmentVariableW(L"APPDATA", std::filesystem::path(dir).c_str()));
    }
    ~UserSettingsFolder() { ::SetEnvironmentVariableW(L"APPDATA", had_ ? old_ : nullptr); }

private:
    wchar_t old_[4096];
    bool had_ = false;
#else
    static constexpr const char* kMissingProgram = "/nonexistent-folder/bin/sliverton";
    static constexpr const char* kFileInIt = "sliverton/sliverton.ini";
    explicit UserSettingsFolder(const std::string& dir) {
        EXPECT_EQ(::setenv("XDG_CONFIG_HOME", dir.c_str(), 1), 0);
    }
    ~UserSettingsFolder() { ::unsetenv("XDG_CONFIG_HOME"); }
#endif
};

// The application data folder on Windows, the user's configuration folder elsewhere.
TEST(SettingsPathTest, FallsBackToTheUsersSettingsFolder) {
    TempDir dir;
    UserSettingsFolder folder(dir.path());
    auto files = FakeFiles::WithExecutable(UserSettingsFolder::kMissingProgram);
    EXPECT_EQ(SettingsPath(files), dir / UserSettingsFolder::kFileInIt);
    // Writing creates the folder.
    SettingsFile(SettingsPath(files)).WriteString("Setup", "ToName", "t");
    const std::string eol = test::kNewFileLineBreak;
    EXPECT_EQ(ReadFile(dir / UserSettingsFolder::kFileInIt), "[Setup]" + eol + "ToName=t" + eol);
}

#ifdef _WIN32
// Anything under Program Files, whatever the case, keeps its settings with the user.
TEST(SettingsPathTest, AProgramUnderProgramFilesKeepsItsSettingsWithTheUser) {
    TempDir programs, appData;
    wchar_t oldPrograms[4096], oldAppData[4096];
    const DWORD p = ::GetEnvironmentVariableW(L"ProgramFiles", oldPrograms, 4096);
    const DWORD a = ::GetEnvironmentVariableW(L"APPDATA", oldAppData, 4096);
    ASSERT_TRUE(::SetEnvironmentVariableW(L"ProgramFiles", std::filesystem::path(programs.path()).c_str()));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"APPDATA", std::filesystem::path(appData.path()).c_str()));
    std::filesystem::create_directory(programs / "Sliverton");
    auto files = FakeFiles::WithExecutable(programs /
                                           "Sliverton\\Sliverton.exe");  // a folder that could hold the file
    EXPECT_EQ(SettingsPath(files), appData / "Sliverton\\sliverton.ini");
    std::string upper = programs / "SLIVERTON\\SLIVERTON.EXE";
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(InSystemProgramFolder(upper));
    EXPECT_FALSE(InSystemProgramFolder(programs.path() + "2\\Sliverton.exe"));
    EXPECT_FALSE(InSystemProgramFolder(programs.path()));
    ::SetEnvironmentVariableW(L"ProgramFiles", p > 0 && p < 4096 ? oldPrograms : nullptr);
    ::SetEnvironmentVariableW(L"APPDATA", a > 0 && a < 4096 ? oldAppData : nullptr);
}

#else
TEST(SettingsPathTest, AnInstalledProgramKeepsItsSettingsWithTheUserEvenWhenItsFolderIsWritable) {
    // Run as root, /usr/bin is writable: the file must still not land there.
    TempDir dir;
    UserSettingsFolder folder(dir.path());
    for (const char* exe : {"/usr/bin/sliverton", "/bin/sliverton", "/usr/local/bin/sliverton"}) {
        auto files = FakeFiles::WithExecutable(exe);
        EXPECT_EQ(SettingsPath(files), dir / UserSettingsFolder::kFileInIt) << exe;
    }
}

TEST(SettingsPathTest, SystemProgramFoldersAreRecognisedThroughLinksAndNotByPrefix) {
    TempDir dir;
    ASSERT_EQ(::symlink("/usr/bin", (dir / "linked-bin").c_str()), 0);
    EXPECT_TRUE(InSystemProgramFolder(dir / "linked-bin/sliverton"));
    EXPECT_TRUE(InSystemProgramFolder("/usr/local/bin/sliverton"));
    EXPECT_FALSE(InSystemProgramFolder("/usr/binaries/sliverton"));
    EXPECT_FALSE(InSystemProgramFolder("/usr/bin/sub/sliverton"));
    EXPECT_FALSE(InSystemProgramFolder(dir / "sliverton"));
}
#endif

// The running program's own path, absolute: "C:\...\x.exe" on Windows.
TEST(SettingsPathTest, RealExecutableIsTheRunningProgram) {
    SystemFileServices files;
    const std::string exe = files.ExecutablePath();
    ASSERT_GT(exe.size(), 4u);
#ifdef _WIN32
    EXPECT_EQ(exe.substr(1, 2), ":\\");
    EXPECT_EQ(exe.substr(exe.size() - 4), ".exe");
#else
    EXPECT_EQ(exe.front(), '/');
#endif
    EXPECT_TRUE(test::Exists(exe));
}

}  // namespace
}  // namespace sliverton
