// The settings file under bad contents and refused writes, on real files:
// reading never crashes and gives the stored value or the default, writing
// changes one line and keeps every other byte, a refused write names the path
// and leaves the old file, and a writer killed at any moment leaves a whole file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "fault_support.h"
#include "kept_bytes.h"
#include "os/errors.h"
#include "settings/profile_text.h"
#include "settings/settings.h"
#include "test_support.h"

namespace sliverton::faults {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using namespace std::string_literals;

constexpr const char* kDefault = "<default>";

std::string Lookup(const std::string& path, const std::string& section, const std::string& key) {
    return SettingsFile(path).ReadString(section, key, kDefault);
}

std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

struct ContentsCase {
    const char* name;
    std::string (*contents)();     // made when the case runs, not when the cases are listed
    std::string fromName, toName;  // what reading finds
    std::string otherValue;        // [Other] k, which no write may change
};

std::string TenMegabytes() {
    std::string big;
    for (int i = 0; big.size() < 10u << 20; ++i)
        big += "[Section" + std::to_string(i) + "]\nkey=value " + std::to_string(i) + "\n";
    return big + "[Setup]\nFromName=big\nToName=end\n[Other]\nk=v\n" + big.substr(0, 1 << 20);
}

const ContentsCase kContentsCases[] = {
    {"Empty", [] { return ""s; }, kDefault, kDefault, kDefault},
    {"BlankLines", [] { return "\n\n  \t\n\r\n"s; }, kDefault, kDefault, kDefault},
    {"BinaryGarbage", [] { return RandomBytes(64 << 10, 20261215); }, kDefault, kDefault, kDefault},
    {"GarbageThenSettings",
     [] { return RandomBytes(64 << 10, 20261215) + "\n[Setup]\nFromName=a\nToName=b\n[Other]\nk=v\n"; }, "a",
     "b", "v"},
    {"TenMegabytes", TenMegabytes, "big", "end", "v"},
    {"LinesOver4096",
     [] {
         return std::string(5000, 'x') + "[Setup] FromName=wrong\n; " + std::string(10000, 'c') +
                "\n[Setup]\nFromName=" + std::string(5000, 'v') +
                "\nToName=ok\n[Other]\nk=" + std::string(4097, 'w') + "\n";
     },
     std::string(2047, 'v'), "ok", std::string(2047, 'w')},
    {"NulBytes", [] { return "\0\0junk\0\n[Setup]\nFromName=ab\0cd\nToName=\0\n[Other]\nk=v\0w\n"s; }, "ab",
     "", "v"},
    {"Utf8ByteOrderMark",
     [] { return "\xEF\xBB\xBF[Setup]\r\nFromName=a\r\nToName=b\r\n[Other]\r\nk=v\r\n"s; }, "a", "b", "v"},
    {"CarriageReturnsOnly", [] { return "[Setup]\rFromName=a\rToName=b\r[Other]\rk=v\r"s; }, "a", "b", "v"},
    {"SetupTwice",
     [] { return "[Setup]\nFromName=first\n[Other]\nk=v\n[SETUP]\nFromName=second\nToName=t2\n"s; }, "first",
     "t2", "v"},
    {"NoLineBreakAtTheEnd", [] { return "[Other]\nk=v\n[Setup]\nFromName=a"s; }, "a", kDefault, "v"},
};

class SettingsContentsTest : public ::testing::TestWithParam<ContentsCase> {};

TEST_P(SettingsContentsTest, ReadsTheDocumentedValueAndWritesOneLine) {
    const ContentsCase& c = GetParam();
    TempDir dir;
    const std::string ini = dir / "sliverton.ini";
    const std::string contents = c.contents();
    WriteFile(ini, contents);
    std::cout << "[fault] settings file \"" << c.name << "\", " << contents.size() << " bytes" << std::endl;

    EXPECT_EQ(Lookup(ini, "Setup", "FromName"), c.fromName);
    EXPECT_EQ(Lookup(ini, "Setup", "ToName"), c.toName);
    EXPECT_EQ(Lookup(ini, "Other", "k"), c.otherValue);

    // The two writes a copy run makes, one at a time.
    std::string before = contents;
    for (const auto& [key, value] :
         {std::pair{"FromName", "/new/from name.bin"}, std::pair{"ToName", "new to"}}) {
        SettingsFile(ini).WriteString("Setup", key, value);
        const std::string after = ReadFile(ini);
        // One write changes one line or adds lines; every other byte stays.
        std::string why;
        EXPECT_TRUE(test::KeptEveryOtherByte(before, after, &why)) << "writing " << key << ": " << why;
        EXPECT_EQ(Lookup(ini, "Setup", key), value);
        before = after;
    }
    EXPECT_EQ(Lookup(ini, "Setup", "FromName"), "/new/from name.bin");
    EXPECT_EQ(Lookup(ini, "Other", "k"), c.otherValue);
    std::cout << "[saw]   read \"" << c.fromName.substr(0, 40) << "\" and \"" << c.toName.substr(0, 40)
              << "\"; after both writes the file has " << before.size() << " bytes" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Contents, SettingsContentsTest, ::testing::ValuesIn(kContentsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFaultTest, LayoutOfTheFileSurvivesWrites) {
    TempDir dir;
    const std::string ini = dir / "sliverton.ini";
    WriteFile(ini, "\xEF\xBB\xBF[Setup]\rFromName=a\r[Other]\rk=v\r");
    SettingsFile(ini).WriteString("Setup", "FromName", "b");
    SettingsFile(ini).WriteString("Setup", "ToName", "c");
    // The byte order mark stays in front, the lone CRs stay the line breaks.
    EXPECT_EQ(ReadFile(ini), "\xEF\xBB\xBF[Setup]\rFromName=b\rToName=c\r[Other]\rk=v\r");

    WriteFile(ini, "[Setup]\nFromName=first\n[Other]\nk=v\n[Setup]\nFromName=second\nToName=t2\n");
    SettingsFile(ini).WriteString("Setup", "FromName", "F");
    SettingsFile(ini).WriteString("Setup", "ToName", "T");
    // With the section twice, each key is changed where it is read from.
    EXPECT_EQ(ReadFile(ini), "[Setup]\nFromName=F\n[Other]\nk=v\n[Setup]\nFromName=second\nToName=T\n");
}

// ---- refused writes ---------------------------------------------------------

// The write fails, names the path, and the old file is still there, whole.
std::string ExpectRefused(const std::string& ini) {
    try {
        SettingsFile(ini).WriteString("Setup", "FromName", "new");
        return "the write succeeded";
    } catch (const SettingsWriteError& e) {
        std::cout << "[saw]   SettingsWriteError \"" << e.what() << "\"" << std::endl;
        if (std::string(e.what()).find(ini) == std::string::npos)
            return std::string("no path in: ") + e.what();
    }
    return "";
}

const std::string kOld = "; kept\n[Setup]\nFromName=old\nToName=old.out\n";

TEST(SettingsFaultTest, PathThatIsAFolder) {
    TempDir dir;
    const std::string ini = dir / "sliverton.ini";
    ASSERT_EQ(::mkdir(ini.c_str(), 0755), 0);
    std::cout << "[fault] the settings path is a folder" << std::endl;
    EXPECT_EQ(Lookup(ini, "Setup", "FromName"), kDefault);
    EXPECT_EQ(ExpectRefused(ini), "");
    EXPECT_EQ(Listing(ini), "");
    EXPECT_EQ(Listing(dir.path()), "sliverton.ini ");
}

TEST(SettingsFaultTest, UnreadableFileForAnOrdinaryUser) {
    TempDir dir;
    if (std::string why = OpenForNobody(dir.path()); !why.empty()) GTEST_SKIP() << why;
    const std::string ini = dir / "sliverton.ini";
    WriteFile(ini, kOld);
    ASSERT_EQ(::chmod(ini.c_str(), 0), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    std::cout << "[fault] settings file of mode 0000, read and written as an ordinary user" << std::endl;
    const std::string r = InChild(DropToNobody, [&]() -> std::string {
        if (Lookup(ini, "Setup", "FromName") != kDefault)
            return "an unreadable file did not read as the default";
        // Replacing a file it cannot read would lose what else is in it.
        return ExpectRefused(ini);
    });
    EXPECT_EQ(r, "");
    EXPECT_EQ(ReadFile(ini), kOld);
    EXPECT_EQ(Listing(dir.path()), "sliverton.ini ");
}

// The folder would allow the rename that replaces the file; the file's own
// mode must still be honoured.
TEST(SettingsFaultTest, ReadOnlyFileForAnOrdinaryUser) {
    TempDir dir;
    if (std::string why = OpenForNobody(dir.path()); !why.empty()) GTEST_SKIP() << why;
    const std::string ini = dir / "sliverton.ini";
    WriteFile(ini, kOld);
    ASSERT_EQ(::chmod(ini.c_str(), 0444), 0);
    // The folder is open to everyone: only the file's own mode says no.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    std::cout << "[fault] settings file of mode 0444 in a folder anyone may write, as an ordinary user"
              << std::endl;
    const std::string r = InChild(DropToNobody, [&]() -> std::string {
        if (Lookup(ini, "Setup", "FromName") != "old") return "the old value unread";
        return ExpectRefused(ini);
    });
    EXPECT_EQ(r, "") << "a read-only settings file was replaced";
    EXPECT_EQ(ReadFile(ini), kOld);
    EXPECT_EQ(Listing(dir.path()), "sliverton.ini ");
}

struct ReadOnlyPlace {
    const char* name;
    bool bindMount;  // a read-only mount (even root is refused), else folder mode 0555 and nobody
};

class ReadOnlyFolderTest : public ::testing::TestWithParam<ReadOnlyPlace> {};

TEST_P(ReadOnlyFolderTest, WriteNamesThePathAndKeepsTheOldFile) {
    const ReadOnlyPlace& c = GetParam();
    TempDir dir;
    const std::string ro = dir / "ro", ini = ro + "/sliverton.ini";
    ASSERT_EQ(::mkdir(ro.c_str(), 0755), 0);
    WriteFile(ini, kOld);
    if (!c.bindMount) {
        if (std::string why = OpenForNobody(dir.path()); !why.empty()) GTEST_SKIP() << why;
        ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);
    }
    std::cout << "[fault] settings folder "
              << (c.bindMount ? "on a read-only mount" : "of mode 0555, as nobody") << std::endl;
    const std::string r = InChild([&] { return c.bindMount ? ReadOnlyBindMount(ro) : DropToNobody(); },
                                  [&]() -> std::string {
                                      if (Lookup(ini, "Setup", "FromName") != "old")
                                          return "the old value unread";
                                      return ExpectRefused(ini);
                                  });
    if (r.rfind("SKIP ", 0) == 0) GTEST_SKIP() << r;
    EXPECT_EQ(r, "");
    EXPECT_EQ(ReadFile(ini), kOld);
    EXPECT_EQ(Listing(ro), "sliverton.ini ");
}

INSTANTIATE_TEST_SUITE_P(Refused, ReadOnlyFolderTest,
                         ::testing::Values(ReadOnlyPlace{"OrdinaryUser", false},
                                           ReadOnlyPlace{"ReadOnlyMount", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- what a killed writer leaves -------------------------------------------

// A writer killed after it wrote its temporary file, before the rename: the
// next write removes that file, and only files of our own pattern beside our
// own file, marked by a writer, that no live writer holds.
TEST(SettingsKillTest, NextWriteRemovesAKilledWritersTemporaryFile) {
    if (const std::string why = StraceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const std::string ini = dir / "sliverton.ini";
    WriteFile(ini, "[Setup]\nFromName=old\n");
    // Look-alikes that are not ours, and a live writer's file (it holds the lock).
    for (const char* other :
         {"sliverton.ini.tmpX1", "sliverton.ini.tmp1234567", "other.ini.tmp12", "sliverton.ini.tmp"})
        WriteFile(dir / other, "keep");
    const std::string live = dir / "sliverton.ini.tmp424242";
    WriteFile(live, "live");
    // Marked as a writer marks its own: its name in the writers' attribute.
    const std::string leaf = "sliverton.ini.tmp424242";
    if (::setxattr(live.c_str(), "user.sliverton.temporary", leaf.data(), leaf.size(), 0) != 0)
        GTEST_SKIP() << "the temporary folder keeps no user attributes: " << std::strerror(errno);
    const int liveFd = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(liveFd, 0);
    ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);

    const Outcome o = RunProgram({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                                  "inject=fsync:signal=SIGKILL", SETTINGS_HAMMER_PATH, ini, "k"});
    Report("SIGKILL at the settings writer's fsync of its temporary file", o);
    std::vector<std::string> left;
    std::istringstream names(Listing(dir.path()));
    for (std::string name; names >> name;)
        if (name.rfind("sliverton.ini.tmp", 0) == 0 && name.size() > 17 && name.size() <= 23 &&
            name.find_first_not_of("0123456789", 17) == std::string::npos && dir / name != live)
            left.push_back(name);
    ASSERT_EQ(left.size(), 1u) << "the killed writer left no temporary file: " << Listing(dir.path());
    EXPECT_EQ(ReadFile(ini), "[Setup]\nFromName=old\n");

    SettingsFile(ini).WriteString("Setup", "FromName", "new");
    EXPECT_FALSE(Exists(dir / left[0]));
    EXPECT_EQ(
        Listing(dir.path()),
        "other.ini.tmp12 sliverton.ini sliverton.ini.tmp sliverton.ini.tmp1234567 sliverton.ini.tmp424242 "
        "sliverton.ini.tmpX1 ");
    EXPECT_EQ(ReadFile(live), "live");
    EXPECT_EQ(ReadFile(ini), "[Setup]\nFromName=new\n");
    ::close(liveFd);

    // Once its writer is gone, that one goes too.
    SettingsFile(ini).WriteString("Setup", "FromName", "newer");
    EXPECT_FALSE(Exists(live));
}

// When the status of the opened settings file can't be had, the write fails
// with that error, not with one made up from an unfilled status.
TEST(SettingsFstatTest, AFailedStatusOfTheOpenFileKeepsItsError) {
    if (const std::string why = StraceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const std::string ini = dir / "sliverton.ini";
    WriteFile(ini, "[Setup]\nFromName=old\n");
    // A write asks for the file's status three times: through the link (lstat),
    // by name (stat), then of the opened file (glibc's fstat is newfstatat with
    // an empty name). The third fails.
    const Outcome o =
        RunProgram({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=newfstatat", "-e",
                    "inject=newfstatat:error=EIO:when=3", "-P", ini, SETTINGS_HAMMER_PATH, ini, "k"});
    Report("EIO from the status query of the opened settings file", o);
    EXPECT_NE(o.out.find("Cannot write to settings file " + ini + ": Input/output error"), std::string::npos)
        << Describe(o);
    EXPECT_EQ(ReadFile(ini), "[Setup]\nFromName=old\n");
}

// ---- a writer killed at random moments --------------------------------------

TEST(SettingsKillTest, SigkillWhileWritingNeverLeavesATornOrEmptyFile) {
    TempDir dir;
    const std::string ini = dir / "sliverton.ini";
    std::string original = "; the user's own notes stay\n";
    for (int i = 0; i < 1500; ++i)
        original += "[Section" + std::to_string(i) + "]\nkey=value " + std::to_string(i) + "\n";
    original += "[Setup]\nFromName=initial-from\nToName=initial-to\nExtra=keep\n";
    for (int i = 0; i < 1500; ++i)
        original += "[More" + std::to_string(i) + "]\nkey=more " + std::to_string(i) + "\n";
    WriteFile(ini, original);

    const unsigned seed = 20261215;
    std::mt19937 rng(seed);
    // Kills land 0-10 ms after the writer starts; on a machine so slow (a
    // sanitizer build on a busy host) that no write ends within that, the
    // window widens, or the run would prove nothing.
    int maxDelayUs = 10000;
    const std::regex fromValue("initial-from|k[0-9]+-[0-9]+-from"), toValue("initial-to|k[0-9]+-[0-9]+-to");
    const int kills = 300;
    int changed = 0, midWrite = 0;
    std::cout << "[fault] SIGKILL 0-10 ms into the writes, " << kills
              << " times, to a process writing both names over and "
              << "over into a " << original.size() << "-byte settings file (seed " << seed << ")"
              << std::endl;

    for (int i = 0; i < kills; ++i) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(ready[1], STDOUT_FILENO);
            ::close(ready[0]);
            ::close(ready[1]);
            const std::string tag = "k" + std::to_string(i);
            ::execl(SETTINGS_HAMMER_PATH, SETTINGS_HAMMER_PATH, ini.c_str(), tag.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        char byte = 0;
        const bool started = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (i > 0 && i % 50 == 0 && changed == 0 && maxDelayUs < 320000) maxDelayUs *= 2;
        if (started)
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int>(0, maxDelayUs)(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself, status " << status;

        // A killed writer may leave its temporary file; the settings file itself must be whole.
        std::string listing = Listing(dir.path());
        if (listing != "sliverton.ini ") {
            ++midWrite;
            ASSERT_EQ(RunProgram({"sh", "-c", "rm -f -- \"$1\".tmp*", "sh", ini}).exitCode, 0);
            ASSERT_EQ(Listing(dir.path()), "sliverton.ini ")
                << "something other than a temporary file appeared";
        }
        const std::string now = ReadFile(ini);
        const std::string from = ProfileLookup(now, "Setup", "FromName", ""),
                          to = ProfileLookup(now, "Setup", "ToName", "");
        ASSERT_TRUE(std::regex_match(from, fromValue)) << "kill " << i << ": FromName \"" << from << "\"";
        ASSERT_TRUE(std::regex_match(to, toValue)) << "kill " << i << ": ToName \"" << to << "\"";
        ASSERT_TRUE(now ==
                    ProfileUpdate(ProfileUpdate(original, "Setup", "FromName", from), "Setup", "ToName", to))
            << "kill " << i << ": bytes other than the two values changed";
        if (from != "initial-from") ++changed;
    }
    std::cout << "[saw]   the file parsed with whole values after all " << kills << " kills (the last within "
              << maxDelayUs / 1000 << " ms); " << changed << " found values from a killed writer, "
              << midWrite << " kills landed mid-write and left a temporary file behind" << std::endl;
    // Otherwise the loop never hit a write and proved nothing.
    EXPECT_GT(changed, 0);
    EXPECT_GT(midWrite, 0);
}

}  // namespace
}  // namespace sliverton::faults
