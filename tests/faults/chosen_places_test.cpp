// Nothing is written where someone else chose, and nothing is claimed that
// was not checked, with the real programs in the real setups: links another
// user planted (setpriv), a window started without an environment and with
// its own folder read-only (a private mount), settings made read-only for
// root, a FIFO whose writer comes late, a target appended to while --verify
// reads it back (strace holds the read-back), a folder as standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "fake_files.h"
#include "fault_support.h"
#include "os/errors.h"
#include "settings/settings.h"
#include "test_support.h"

namespace sliverton::faults {
namespace {

using namespace std::chrono_literals;
using test::Exists;
using test::FileSize;
using test::MakeFile;
using test::Pattern;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

constexpr uid_t kNobody = 65534;

std::string NeedsRoot() { return ::geteuid() == 0 ? "" : "another user's files can be made only by root"; }

// A symbolic link as user nobody makes it.
void LinkAsNobody(const std::string& target, const std::string& link) {
    ASSERT_EQ(RunProgram(AsNobody({"ln", "-s", target, link})).exitCode, 0);
    struct stat st;
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, kNobody);
}

std::string Refusal(const std::string& target, const char* why) { return "Problem. " + target + why; }
constexpr const char* kForeign = " is another user's symbolic link; nothing is written through it\n";
constexpr const char* kNowhere = " is a symbolic link that leads nowhere; nothing is created through it\n";

class ChosenPlacesTest : public ::testing::Test {
protected:
    ChosenPlacesTest() { UseSettingsIn(dir.path()); }
    TempDir dir;
    const std::string src = dir / "src.bin";
};

// Run by root in a folder nobody may write to (a shared case folder, that
// user's home): nobody's links are never followed, links that lead nowhere
// create nothing, root's own links work as before.
TEST_F(ChosenPlacesTest, TargetLinksOfAnotherUserAreRefused) {
    if (const std::string why = NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
    if (const std::string why = OpenForNobody(dir.path()); !why.empty()) GTEST_SKIP() << why;
    MakeFile(src, 5000);
    struct Case {
        const char* name;
        bool nobodysFolder;  // the folder is nobody's own, else root's and open to all
        bool nobodysLink;
        bool leadsNowhere;
        const char* refusal;  // nullptr: the copy goes through the link
    };
    const Case cases[] = {
        {"nobody's link in a shared folder", false, true, false, kForeign},
        {"nobody's link in nobody's own folder", true, true, false, kForeign},
        {"nobody's link that leads nowhere", false, true, true, kForeign},
        {"root's own link that leads nowhere", false, false, true, kNowhere},
        {"root's own link", false, false, false, nullptr},
        {"root's own link in nobody's folder", true, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir / (std::string("case-") + std::to_string(&c - cases));
        ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
        if (c.nobodysFolder) {
            ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
        }
        // A file of root's the link leads to (authorized_keys, say).
        const std::string victim = dir / (std::string("victim-") + std::to_string(&c - cases));
        if (!c.leadsNowhere) WriteFile(victim, "root's own\n");
        const std::string link = folder + "/part.bin";
        if (c.nobodysLink)
            LinkAsNobody(victim, link);
        else
            ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);

        const Outcome o = RunProgram(CliArgs({src, "0", "100", link}));
        Report(c.name, o);
        if (c.refusal) {
            EXPECT_EQ(o.exitCode, 1);
            EXPECT_EQ(o.out, Refusal(link, c.refusal));
            if (c.leadsNowhere)
                EXPECT_FALSE(Exists(victim)) << "created where the link's maker chose";
            else
                EXPECT_EQ(ReadFile(victim), "root's own\n");
        } else {
            EXPECT_EQ(o.exitCode, 0) << o.out;
            EXPECT_EQ(ReadFile(victim), Pattern(0, 100));
        }
        struct stat st;
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    }
}

// The settings file's path leads through another user's link: no write goes
// through it, nor does start-up read names from where that user chose.
TEST(ChosenSettingsTest, SettingsThroughAnotherUsersLinkAreRefused) {
    if (const std::string why = NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const std::string victim = dir / "victim.txt";
    const std::string ini = dir / "sliverton.ini";
    struct Case {
        const char* name;
        uid_t linkOwner;
        bool refused;
    };
    for (const Case& c : {Case{"nobody's link", kNobody, true}, Case{"root's own link", 0, false}}) {
        SCOPED_TRACE(c.name);
        WriteFile(victim, "[Setup]\nFromName=/planted/source\n");
        ::unlink(ini.c_str());
        ASSERT_EQ(::symlink(victim.c_str(), ini.c_str()), 0);
        ASSERT_EQ(::lchown(ini.c_str(), c.linkOwner, c.linkOwner), 0);
        SettingsFile settings(ini);
        if (c.refused) {
            EXPECT_EQ(settings.ReadString("Setup", "FromName", ""), "") << "names seeded by another user";
            try {
                settings.WriteString("Setup", "ToName", "out.bin");
                ADD_FAILURE() << "written through " << c.name;
            } catch (const SettingsWriteError& e) {
                EXPECT_EQ(std::string(e.what()),
                          "Cannot write to settings file " + ini + ": it is another user's symbolic link");
            }
            EXPECT_EQ(ReadFile(victim), "[Setup]\nFromName=/planted/source\n");
        } else {
            EXPECT_EQ(settings.ReadString("Setup", "FromName", ""), "/planted/source");
            settings.WriteString("Setup", "ToName", "out.bin");
            EXPECT_EQ(ReadFile(victim), "[Setup]\nFromName=/planted/source\nToName=out.bin\n");
        }
    }
}

// Root passes every access check; a settings file with no write permission
// bits was made read-only on purpose, and stays as it is.
TEST(ChosenSettingsTest, ReadOnlySettingsAreRefusedForRootToo) {
    if (const std::string why = NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const std::string ini = dir / "sliverton.ini";
    struct Case {
        mode_t mode;
        bool refused;
    };
    for (const Case& c : {Case{0444, true}, Case{0400, true}, Case{0000, true}, Case{0644, false},
                          Case{0200, false}, Case{0464, false}}) {
        SCOPED_TRACE(c.mode);
        WriteFile(ini, "[Setup]\nToName=old.bin\n");
        ASSERT_EQ(::chmod(ini.c_str(), c.mode), 0);
        SettingsFile settings(ini);
        if (c.refused) {
            EXPECT_THROW(settings.WriteString("Setup", "ToName", "new.bin"), SettingsWriteError);
            EXPECT_EQ(ReadFile(ini), "[Setup]\nToName=old.bin\n");
        } else {
            settings.WriteString("Setup", "ToName", "new.bin");
            EXPECT_EQ(ReadFile(ini), "[Setup]\nToName=new.bin\n");
        }
        struct stat st;
        ASSERT_EQ(::stat(ini.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
}

// The real window (through its driver) started without HOME and
// XDG_CONFIG_HOME, its own folder read-only: the settings go to the home the
// user database gives, never to a shared folder; a user without a home gets
// the error box before any byte is copied. The same driver with the settings'
// folder on a read-only disk is told that, not a missing folder.
#ifdef SLIVERTON_WINDOW_DRIVER_PATH
struct EnvironmentCase {
    const char* name;
    bool asNobody;         // nobody's home, /nonexistent, is not there
    bool configReadOnly;   // XDG_CONFIG_HOME on a read-only mount instead
    const char* expected;  // the driver's lines; $T is the test's folder
    const char* kept;      // where the names are found afterwards; empty: nowhere
};

class WindowEnvironmentTest : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(WindowEnvironmentTest, SettingsNeverGoToAFolderOthersCanWrite) {
    const EnvironmentCase& c = GetParam();
    if (const std::string why = NeedsRoot(); !why.empty()) GTEST_SKIP() << why << " (mounts)";
    TempDir dir;
    if (const std::string why = OpenForNobody(dir.path()); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string bin = dir / "bin", ro = dir / "ro";
    ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(ro.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(ro.c_str(), 0777), 0);
    MakeFile(dir / "src.bin", 5000);
    const std::string shared = "/tmp/sliverton/sliverton.ini";
    const bool sharedBefore = Exists(shared);
    const std::string sharedText = sharedBefore ? ReadFile(shared) : "";
    // In a mount namespace of its own: the program's folder read-only, root's
    // home a fresh tmpfs (so the test writes nothing into the real one).
    const passwd* root = ::getpwuid(0);
    ASSERT_NE(root, nullptr);
    const std::string home = root->pw_dir;
    std::string script =
        "set -e; mount --make-rprivate /; mount --bind \"$1\" \"$1\"; mount -o remount,bind,ro \"$1\" \"$1\";"
        "mount --bind \"$2\" \"$2\"; mount -o remount,bind,ro \"$2\" \"$2\"; mount -t tmpfs tmpfs \"$3\"; "
        "set +e;";
    script += c.asNobody ? " setpriv --reuid=65534 --regid=65534 --clear-groups --" : "";
    script +=
        c.configReadOnly ? " env -u HOME XDG_CONFIG_HOME=\"$2/config\"" : " env -u HOME -u XDG_CONFIG_HOME";
    script +=
        " SLIVERTON_DRIVER_EXE=\"$1/sliverton\" \"$4\" -- \"$5/src.bin\" 0 100 \"$5/out.bin\";"
        " echo \"exit $?\"; cat \"$3/.config/sliverton/sliverton.ini\" 2>/dev/null || true";
    const Outcome o = RunProgram({"unshare", "--mount", "sh", "-c", script, "sh", bin, ro, home,
                                  SLIVERTON_WINDOW_DRIVER_PATH, dir.path()});
    Report(c.name, o);
    std::string expected = c.expected;
    for (std::size_t at; (at = expected.find("$T")) != std::string::npos;)
        expected.replace(at, 2, dir.path());
    EXPECT_EQ(o.out, expected);
    // Before any byte: the target is there, empty.
    EXPECT_EQ(FileSize(dir / "out.bin"), std::string(c.kept).empty() ? 0 : 100);
    EXPECT_EQ(Exists(shared), sharedBefore) << "settings in the shared temporary folder";
    if (sharedBefore) {
        EXPECT_EQ(ReadFile(shared), sharedText);
    }
    EXPECT_FALSE(Exists(bin + "/sliverton.ini"));
}

INSTANTIATE_TEST_SUITE_P(
    Started, WindowEnvironmentTest,
    ::testing::Values(
        EnvironmentCase{"RootWithoutEnvironment", false, false,
                        "Succeeded. 100 bytes have been written.\nexit 0\n[Setup]\nFromName=$T/src.bin\n"
                        "ToName=$T/out.bin\n",
                        "home"},
        // Nobody's home, /nonexistent, is not there: the folder beside the
        // program is all there is, and it is read-only.
        EnvironmentCase{"NobodyWithoutAHome", true, false,
                        "error box: Cannot write to settings file $T/bin/sliverton.ini: Read-only file "
                        "system.\nexit 3\n",
                        ""},
        EnvironmentCase{"SettingsFolderOnAReadOnlyDisk", false, true,
                        "error box: Cannot write to settings file $T/ro/config/sliverton/sliverton.ini: "
                        "Read-only file system.\nexit 3\n",
                        ""}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

// Without a home, an environment or a folder of its own, the settings can't
// be kept: reads find nothing, and the write says why.
TEST(ChosenSettingsTest, PerUserPathComesFromTheUserDatabase) {
    const char* home = std::getenv("HOME");
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string savedHome = home ? home : "", savedXdg = xdg ? xdg : "";
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    const std::string path = PerUserSettingsPath();
    if (home) ::setenv("HOME", savedHome.c_str(), 1);
    if (xdg) ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
    const passwd* user = ::getpwuid(::geteuid());
    struct stat st;
    if (user && user->pw_dir && user->pw_dir[0] == '/' && ::stat(user->pw_dir, &st) == 0 &&
        S_ISDIR(st.st_mode))
        EXPECT_EQ(path, std::string(user->pw_dir) + "/.config/sliverton/sliverton.ini");
    else
        EXPECT_EQ(path, "");
    EXPECT_EQ(path.rfind("/tmp/", 0), std::string::npos);

    SettingsFile nowhere("");
    EXPECT_EQ(nowhere.ReadString("Setup", "FromName", ""), "");
    try {
        nowhere.WriteString("Setup", "FromName", "x");
        ADD_FAILURE() << "written nowhere";
    } catch (const SettingsWriteError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot write to settings file: the user has no home folder to keep it in");
    }
}

// An installed program (never beside itself) run by a user without a home:
// no settings path at all, rather than the program's folder.
TEST(ChosenSettingsTest, InstalledProgramOfAUserWithoutAHomeKeepsNoSettings) {
    if (const std::string why = NeedsRoot(); !why.empty()) GTEST_SKIP() << why << " (to be nobody)";
    const std::string failures = InChild(DropToNobody, [] {
        ::unsetenv("HOME");
        ::unsetenv("XDG_CONFIG_HOME");
        const passwd* user = ::getpwuid(::geteuid());
        struct stat st;
        if (user && user->pw_dir && ::stat(user->pw_dir, &st) == 0)
            return std::string("SKIP nobody has a home here");
        test::FakeFiles files;
        files.exePath = "/usr/bin/sliverton";
        const std::string path = SettingsPath(files);
        return path.empty() ? std::string() : "settings path " + path;
    });
    if (failures.rfind("SKIP ", 0) == 0) GTEST_SKIP() << failures;
    EXPECT_EQ(failures, "");
}

// A FIFO whose writer comes a moment after the command line opened it: the
// copy waits for it, as cat and dd do, and takes its bytes.
TEST(ChosenStreamTest, FifoWaitsForALateWriter) {
    ::signal(SIGPIPE, SIG_IGN);
    for (const auto delay : {0ms, 50ms, 300ms, 1000ms}) {
        SCOPED_TRACE(delay.count());
        TempDir dir;
        const std::string fifo = dir / "pipe", out = dir / "out.bin";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        const std::string data = Pattern(0, 5000);
        std::thread producer([&] {
            std::this_thread::sleep_for(delay);
            // Gives up when nobody reads (a run that ended without waiting).
            int fd = -1;
            for (int i = 0; i < 200 && fd < 0; ++i) {
                fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) std::this_thread::sleep_for(10ms);
            }
            if (fd < 0) return;
            ::fcntl(fd, F_SETFL, 0);
            // The reader takes 100 bytes and goes; the rest is refused.
            [[maybe_unused]] const ssize_t n = ::write(fd, data.data(), data.size());
            ::close(fd);
        });
        const Outcome o = test::RunProcess({kCliPath, "--quiet", fifo, "0", "100", out}, {"", 20});
        producer.join();
        EXPECT_EQ(o.exitCode, 0) << Describe(o);
        EXPECT_EQ(o.out, "Succeeded. 100 bytes have been written.\n");
        EXPECT_EQ(ReadFile(out), data.substr(0, 100));
    }
}

// --verify reads the whole target back: one that another process appended
// to, or cut, while the read-back waited (strace holds its first call on the
// target) is not the slice, and no digest line claims it is.
TEST(ChosenStreamTest, VerifyReadsTheWholeTargetBack) {
    if (const std::string why = StraceUnavailable(); !why.empty()) GTEST_SKIP() << why;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> meddle;
        bool differs;
    };
    const Case cases[] = {
        {"appended to",
         [](const std::string& f) {
             const int fd = ::open(f.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
             if (fd >= 0 && ::write(fd, "X", 1) == 1) ::close(fd);
         },
         true},
        {"cut by a byte", [](const std::string& f) { EXPECT_EQ(::truncate(f.c_str(), 99999), 0); }, true},
        {"left alone", [](const std::string&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string src = dir / "src.bin", out = dir / "out.bin";
        MakeFile(src, 200000);
        std::thread meddler([&] {
            // Once the copy has written the whole slice, during the read-back's wait.
            for (int i = 0; i < 1000 && !(Exists(out) && FileSize(out) == 100000); ++i)
                std::this_thread::sleep_for(5ms);
            std::this_thread::sleep_for(200ms);
            c.meddle(out);
        });
        std::vector<std::string> argv = Strace();
        argv.insert(argv.end(),
                    {"-P", out, "-e", "trace=fadvise64", "-e", "inject=fadvise64:delay_exit=1000000",
                     kCliPath, "--quiet", "--hash", "sha256", "--verify", src, "0", "100000", out});
        const Outcome o = test::RunProcess(argv, {"", 60});
        meddler.join();
        Report(c.name, o);
        if (c.differs) {
            EXPECT_EQ(o.exitCode, 3) << Describe(o);
            EXPECT_EQ(o.out, "") << "an outcome or a digest line for a target that is not the slice";
            EXPECT_NE(o.err.find(out + " differs from the slice of " + src + " after writing"),
                      std::string::npos)
                << o.err;
        } else {
            EXPECT_EQ(o.exitCode, 0) << Describe(o);
            EXPECT_EQ(o.out.rfind("Succeeded. 100000 bytes have been written.\n", 0), 0u) << o.out;
        }
    }
}

// A folder as standard input is refused as a folder named as SOURCE is:
// before anything is created.
TEST(ChosenStreamTest, FolderAsStandardInputIsRefusedAsAFolderSource) {
    TempDir dir;
    const std::string folder = dir / "folder";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    for (const bool asInput : {false, true}) {
        SCOPED_TRACE(asInput ? "standard input" : "SOURCE");
        const std::string out = dir / (asInput ? "in.bin" : "named.bin");
        const Outcome o = RunProgram({"sh", "-c", "exec \"$0\" --quiet -- \"$1\" 0 100 \"$2\" < \"$3\"",
                                      kCliPath, asInput ? "-" : folder, out, asInput ? folder : "/dev/null"});
        EXPECT_EQ(o.exitCode, 1) << Describe(o);
        EXPECT_EQ(o.out, "Problem. Could not open source file.\n");
        EXPECT_FALSE(Exists(out));
    }
}

}  // namespace
}  // namespace sliverton::faults
