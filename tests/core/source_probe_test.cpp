/*
 * Tests the helpers that inspect a copy's source file, and ProbeSource, which ties them to the
 * entry fields. The helper tests run tables of names through the collapsing, size and existence
 * functions. The probe tests fill a CopyFields, pass it with a recording host to ProbeSource, then
 * compare the rewritten fields and the notices raised. Files come from a fixture that builds a
 * small tree in a temporary folder, and the current directory is either set through a fake or
 * really changed. The order inside a probe matters too: name and size are in place before a
 * notice, and the start is reset after it.
 */
#include "window/source_probe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "copy/range_copy.h"
#include "fake_files.h"
#include "os/platform.h"
#include "test_support.h"

namespace sliverton {
namespace {

using test::Expand;
using test::FakeFiles;
using test::MakeFile;
using test::MakeSparseFile;
using test::RecordedNotice;
using test::RecordingHost;
using test::TempDir;

// The unsigned 64-bit literal carries the width into products: 5 * kGiB is 5368709120, which
// 32-bit arithmetic could not hold.
constexpr std::uint64_t kGiB = 1ull << 30;

TEST(CollapseRepeatsTest, ShrinksRunsAndDropsLeadingOnes) {
    struct Case {
        const char* what;
        char c;
        std::string in;
        std::string out;
    };
    // Leading runs vanish entirely while later runs keep one character. With 'a', "aabaaac" loses
    // its first two, keeps b, shrinks the next three to one and ends as "bac". The 0xE9 case
    // matters because that char is negative where char is signed.
    const Case cases[] = {
        {"doubled after a directory", '/', "dir//file.bin", "dir/file.bin"},
        {"runs inside shrink to one", '/', "a//b///c", "a/b/c"},
        {"a trailing run keeps one", '/', "a///", "a/"},
        {"a single leading one goes", '/', "/home/u/file.bin", "home/u/file.bin"},
        {"a leading run goes", '/', "///a", "a"},
        {"only separators", '/', "////", ""},
        {"nothing to collapse", '/', "file.bin", "file.bin"},
        {"runs of other characters stay", '/', "aa//bb..", "aa/bb.."},
        {"a drive root joined with a name", '\\', "C:\\\\file.bin", "C:\\file.bin"},
        {"a network path loses its leading pair", '\\', "\\\\server\\share\\f.bin", "server\\share\\f.bin"},
        {"any character", 'a', "aabaaac", "bac"},
        {"an 8-bit character", '\xE9', "\xE9x\xE9\xE9y", "x\xE9y"},
        {"empty", '/', "", ""},
    };
    // SCOPED_TRACE puts the case's description into a failure message, and EXPECT_EQ lets the
    // remaining cases run after a mismatch.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CollapseRepeats(c.c, c.in), c.out);
    }
}

// GoogleTest builds a new fixture object for each test, so SetUp makes the files again and a test
// may rewrite data.bin without disturbing another.
class SourceProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        MakeFile(dir / "data.bin", 1000);
        MakeFile(dir / "empty.bin", 0);
        // The folder has to exist before inner.bin can be made in it. It also serves as the
        // directory that must not pass for a file.
        std::filesystem::create_directory(dir / "sub");
        MakeFile(dir / "sub/inner.bin", 10);
        // Above 4 GiB, and with the top bit of the low half set, so a size
        // kept in 32 bits or a sign-extended low half shows.
        MakeSparseFile(dir / "big.bin", 0x180000001ull, 0, "x");
        // Sparse, so the 5 GiB size needn't be written out; the single byte sits at the last
        // offset, 5 GiB - 1.
        MakeSparseFile(dir / "five.bin", 5 * kGiB, 5 * kGiB - 1, "z");
#ifndef _WIN32
        // Symbolic links need privileges on Windows.
        std::filesystem::create_symlink(dir / "data.bin", dir / "link.bin");
        // A link can be made without its target. Nothing creates gone.bin, so this one leads
        // nowhere.
        std::filesystem::create_symlink(dir / "gone.bin", dir / "dangling.bin");
#endif
    }

    TempDir dir;
    SystemFileServices files;
};

// Zero stands both for an empty file and for one that can't be found, so a caller needs FileExists
// to tell the two apart.
TEST_F(SourceProbeTest, QueryFileSizeGivesTheFull64BitSizeOrZero) {
    struct Case {
        const char* name;
        std::int64_t size;
    };
    // Cut to 32 bits, five.bin would come out as 1073741824, and the low half of big.bin read as
    // signed would be -2147483647. A link reports the size of the file it leads to, 1000 here, not
    // its own.
    const Case cases[] = {
        {"$T/data.bin", 1000},       {"$T/empty.bin", 0},
        {"$T/five.bin", 5368709120}, {"$T/big.bin", 6442450945},  // 0x1'8000'0001
        {"$T/missing.bin", 0},       {"", 0},
#ifndef _WIN32
        {"$T/link.bin", 1000},       {"$T/dangling.bin", 0},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QueryFileSize(files, Expand(c.name, dir.path())), c.size);
    }
}

TEST_F(SourceProbeTest, FileExistsOnlyForFiles) {
    struct Case {
        const char* name;
        bool exists;
    };
    // Wildcards are taken literally: "*.bin" would match several files in the folder, yet no file
    // has that name. A trailing separator rules a name out even when the rest names a real file,
    // while doubled separators inside a path do no harm.
    const Case cases[] = {
        {"$T/data.bin", true},
        {"$T/empty.bin", true},
        {"$T/five.bin", true},
        {"$T//sub//inner.bin", true},
        {"$T/sub", false},
        {"$T/sub/", false},
        {"$T", false},
        {"$T/missing.bin", false},
        {"$T/data.bin/", false},
        {"$T/*.bin", false},
        {"$T/data.bi?", false},
        {"", false},
#ifdef _WIN32
        {"$T\\sub\\inner.bin", true},
        {"$T\\SUB\\INNER.BIN", true},
        {"$T\\sub\\", false},
#else
        {"$T/link.bin", true},   {"$T/dangling.bin", false},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileExists(files, Expand(c.name, dir.path())), c.exists);
    }
}

// A name without a separator is completed with the current directory; one that has a separator is
// kept. The end position takes the size when the file is found, even a size of 0, and otherwise
// keeps its old value.
TEST_F(SourceProbeTest, ProbeSourceCompletesChecksAndPreparesThePositions) {
    struct Case {
        const char* what;
        std::string cwd;
        std::string src;
        std::string expectedSrc;
        std::string expectedTo;  // "to" starts as "77"
        std::vector<std::string> notices;
    };
#ifdef _WIN32
    // The completion and its collapsing with "\\", drive letters and network folders included.
    const Case cases[] = {
        {"a bare name is completed", "$T", "data.bin", "$T\\data.bin", "1000", {}},
        {"empty text becomes the directory", "$T", "", "$T\\", "77", {"$T\\ not found..."}},
        {"a name with a backslash is kept",
         "C:\\nowhere",
         "$T\\sub\\inner.bin",
         "$T\\sub\\inner.bin",
         "10",
         {}},
        {"kept as typed, not collapsed",
         "C:\\nowhere",
         "$T\\\\sub\\\\inner.bin",
         "$T\\\\sub\\\\inner.bin",
         "10",
         {}},
        {"forward slashes alone are completed", "$T", "sub/inner.bin", "$T\\sub/inner.bin", "10", {}},
        {"a missing name", "$T", "missing.bin", "$T\\missing.bin", "77", {"$T\\missing.bin not found..."}},
        {"a directory", "$T", "sub", "$T\\sub", "77", {"$T\\sub not found..."}},
        {"a directory by full path",
         "C:\\nowhere",
         "$T\\sub\\",
         "$T\\sub\\",
         "77",
         {"$T\\sub\\ not found..."}},
        {"an empty file",
         "$T",
         "empty.bin",
         "$T\\empty.bin",
         "0",
         {"$T\\empty.bin to small for splitting..."}},
        {"a file over 4 GiB", "$T", "five.bin", "$T\\five.bin", "5368709120", {}},
        {"completed at a drive root",
         "C:\\",
         "sliverton-not-here.bin",
         "C:\\sliverton-not-here.bin",
         "77",
         {"C:\\sliverton-not-here.bin not found..."}},
        {"a network folder loses its leading pair",
         "\\\\server\\share",
         "f.bin",
         "server\\share\\f.bin",
         "77",
         {"server\\share\\f.bin not found..."}},
    };
#else
    // A backslash is an ordinary character in names here, so this is one file in the top folder
    // and its name must still be completed.
    MakeFile(dir / "back\\slash.bin", 3);

    // Cases that must keep their name run with "/nowhere" as current directory, so completing them
    // by mistake would show in both the name and the size. At the root, the directory is itself a
    // separator, and the result must begin with one slash, not two.
    const Case cases[] = {
        {"a bare name is completed", "$T", "data.bin", "$T/data.bin", "1000", {}},
        {"empty text becomes the directory", "$T", "", "$T/", "77", {"$T/ not found..."}},
        {"a name with a separator is kept", "/nowhere", "$T/sub/inner.bin", "$T/sub/inner.bin", "10", {}},
        {"kept as typed, not collapsed", "/nowhere", "$T//sub//inner.bin", "$T//sub//inner.bin", "10", {}},
        {"a missing name", "$T", "missing.bin", "$T/missing.bin", "77", {"$T/missing.bin not found..."}},
        {"a directory", "$T", "sub", "$T/sub", "77", {"$T/sub not found..."}},
        {"a directory by full path", "/nowhere", "$T/sub/", "$T/sub/", "77", {"$T/sub/ not found..."}},
        {"an empty file", "$T", "empty.bin", "$T/empty.bin", "0", {"$T/empty.bin to small for splitting..."}},
        {"a file over 4 GiB", "$T", "five.bin", "$T/five.bin", "5368709120", {}},
        {"a backslash is no separator here", "$T", "back\\slash.bin", "$T/back\\slash.bin", "3", {}},
        {"completed at the root",
         "/",
         "sliverton-not-here.bin",
         "/sliverton-not-here.bin",
         "77",
         {"/sliverton-not-here.bin not found..."}},
    };
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string& t = dir.path();
        // The fake supplies the current directory for the case, so the result doesn't depend on
        // where the test process was started.
        auto services = FakeFiles::WithCurrentDirectory(Expand(c.cwd, t));
        RecordingHost host;
        // The target name and the start hold values no probe would produce: "dest.bin" must
        // survive untouched and "123" must become "0".
        CopyFields fields{Expand(c.src, t), "dest.bin", "123", "77"};

        ProbeSource(fields, host, services);

        EXPECT_EQ(fields.srcFile, Expand(c.expectedSrc, t));
        EXPECT_EQ(fields.destFile, "dest.bin");
        EXPECT_EQ(fields.from, "0");
        EXPECT_EQ(fields.to, c.expectedTo);
        // Whole lists are compared, so a case with no notices also fails if one is raised, and a
        // repeated notice counts as a difference.
        std::vector<RecordedNotice> expected;
        for (const std::string& text : c.notices) {
            expected.push_back({"Problem.", Expand(text, t), NoticeIcon::None});
        }
        EXPECT_EQ(host.notices, expected);
        EXPECT_TRUE(host.progress.empty());
    }
}

TEST_F(SourceProbeTest, EveryProbeResetsBothPositions) {
    auto services = FakeFiles::WithCurrentDirectory(dir.path());
    RecordingHost host;
    CopyFields fields{"data.bin", "", "", ""};

    ProbeSource(fields, host, services);
    // The completed name now contains a separator, which is why the next probe keeps it instead of
    // putting the directory in front again.
    ASSERT_EQ(fields.srcFile, dir / "data.bin");

    // The user narrows the slice, then leaves the source field again unchanged.
    fields.from = "5";
    fields.to = "7";
    ProbeSource(fields, host, services);
    EXPECT_EQ(fields.srcFile, dir / "data.bin");  // not completed twice
    EXPECT_EQ(fields.from, "0");
    EXPECT_EQ(fields.to, "1000");

    // The size is looked up afresh, not remembered.
    MakeFile(dir / "data.bin", 2500);
    // The end position still holds "1000" from the previous probe, so "2500" below can only come
    // from a new lookup.
    fields.from = "9";
    ProbeSource(fields, host, services);
    EXPECT_EQ(fields.from, "0");
    EXPECT_EQ(fields.to, "2500");
    EXPECT_TRUE(host.notices.empty());
}

TEST_F(SourceProbeTest, EveryProbeOfAProblemNamesItAgain) {
    auto services = FakeFiles::WithCurrentDirectory(dir.path());
    RecordingHost host;
    CopyFields fields{"empty.bin", "", "4", "8"};

    ProbeSource(fields, host, services);
    // The first probe left the start at "0"; without a new value here the second reset would not
    // show.
    fields.from = "4";
    ProbeSource(fields, host, services);

    // The slash operator yields text, so the message is simply the full path of empty.bin with the
    // rest of the sentence attached.
    const RecordedNotice tooSmall{"Problem.", dir / "empty.bin to small for splitting...", NoticeIcon::None};
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(host.notices, (std::vector<RecordedNotice>{tooSmall, tooSmall}));
    EXPECT_EQ(fields.from, "0");
    EXPECT_EQ(fields.to, "0");
}

// Sees the fields as they are while the notice is up.
class SnapshotHost : public RecordingHost {
public:
    // Refers to the caller's live fields, so they must outlive the host; the test below declares
    // them first.
    explicit SnapshotHost(const CopyFields& fields) : fields_(fields) {}
    void Notice(NoticeKind kind, const std::string& caption, const std::string& text) override {
        // Copies the fields at the moment of the notice, since ProbeSource goes on changing them
        // once this call returns.
        seen.push_back(fields_);
        RecordingHost::Notice(kind, caption, text);
    }
    std::vector<CopyFields> seen;

private:
    // Must stay a reference: a copy would show the values from construction, not those during the
    // probe.
    const CopyFields& fields_;
};

// Pins the order of a probe: complete the name, store the size if the file exists, raise the
// notice, then set the start to "0". For empty.bin the notice sees an end of "0" but a start of
// "12"; for missing.bin the end stays "34" throughout.
TEST_F(SourceProbeTest, StartIsResetOnlyAfterTheNotice) {
    auto services = FakeFiles::WithCurrentDirectory(dir.path());

    CopyFields empty{"empty.bin", "", "12", "34"};
    SnapshotHost emptyHost(empty);
    ProbeSource(empty, emptyHost, services);
    // An ASSERT, because the lines below index the first snapshot and must not run if none was
    // taken.
    ASSERT_EQ(emptyHost.seen.size(), 1u);
    EXPECT_EQ(emptyHost.seen[0].to, "0");  // the size is in before the notice
    EXPECT_EQ(emptyHost.seen[0].from, "12");
    EXPECT_EQ(empty.from, "0");

    CopyFields missing{"missing.bin", "", "12", "34"};
    SnapshotHost missingHost(missing);
    ProbeSource(missing, missingHost, services);
    ASSERT_EQ(missingHost.seen.size(), 1u);
    EXPECT_EQ(missingHost.seen[0].srcFile, dir / "missing.bin");
    EXPECT_EQ(missingHost.seen[0].from, "12");
    EXPECT_EQ(missing.from, "0");
    EXPECT_EQ(missing.to, "34");
}

// Moves the process into a folder for one test and back again.
class ChangeDirectory {
public:
    // The old folder is saved in the initializer, before the body moves the process; the other way
    // round, the destructor would return to the new folder.
    explicit ChangeDirectory(const std::string& to) : back_(std::filesystem::current_path()) {
        std::filesystem::current_path(to);
    }
    // The current directory belongs to the whole process, so later tests would inherit the change.
    // As a local of the test body, this object is destroyed before the fixture's folder object.
    ~ChangeDirectory() { std::filesystem::current_path(back_); }

private:
    std::filesystem::path back_;
};

TEST_F(SourceProbeTest, UsesTheProcessCurrentDirectory) {
    // Links are resolved first because the system may report the current directory by its real
    // path, which can differ in spelling from the temporary folder's name.
    const std::string real = std::filesystem::canonical(dir.path()).string();
    ChangeDirectory cd(real);
    RecordingHost host;

    CopyFields bare{"data.bin", "", "", ""};
    // Uses the fixture's real file services, so the directory comes from the process itself and
    // not from a fake.
    ProbeSource(bare, host, files);
    EXPECT_EQ(bare.srcFile, real + kPathSeparator + "data.bin");
    EXPECT_EQ(bare.to, "1000");

    // A relative name with a separator stays relative and is found from here.
    const std::string inner = std::string("sub") + kPathSeparator + "inner.bin";
    CopyFields relative{inner, "", "", ""};
    ProbeSource(relative, host, files);
    EXPECT_EQ(relative.srcFile, inner);
    EXPECT_EQ(relative.to, "10");
    // Both probes share one host, so this covers the bare and the relative name together.
    EXPECT_TRUE(host.notices.empty());
}

}  // namespace
}  // namespace sliverton
