// Faults in the middle of a copy run that need the core in-process: the source
// shrinking under a running copy, and the settings write refused by the OS.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "copy/range_copy.h"
#include "fault_support.h"
#include "os/errors.h"
#include "os/platform.h"
#include "settings/settings.h"
#include "test_support.h"

namespace sliverton::faults {
namespace {

using test::Exists;
using test::FileSize;
using test::MakeFile;
using test::Pattern;
using test::ReadFile;
using test::RecordingHost;
using test::TempDir;

struct Shrink {
    const char* name;
    std::int64_t size;   // of the source
    std::int64_t from;   // the slice runs to the end of the file
    int atPump;          // the event pump call that cuts the file
    std::int64_t cutTo;  // its new length
};

class ShrinkingSourceTest : public ::testing::TestWithParam<Shrink> {};

TEST_P(ShrinkingSourceTest, CountReportedIsWhatIsOnDisk) {
    const Shrink& c = GetParam();
    TempDir dir;
    const std::string src = dir / "src.bin", dst = dir / "out.bin";
    MakeFile(src, static_cast<std::uint64_t>(c.size));

    // The event pump stands in for another program that cuts the file while
    // the copy lets the window breathe between blocks.
    RecordingHost host;
    int pumps = 0;
    host.onPump = [&] {
        if (++pumps == c.atPump) {
            ASSERT_EQ(::truncate(src.c_str(), static_cast<off_t>(c.cutTo)), 0);
        }
    };
    SystemFileServices files;
    NoNameRecorder names;
    CopyState state;
    const CopyOutcome outcome =
        CopyRange({src, dst, std::to_string(c.from), std::to_string(c.size)}, state, {host, files, names});

    ASSERT_EQ(host.notices.size(), 1u);
    const std::string& text = host.notices[0].text;
    std::cout << "[fault] source of " << c.size << " bytes cut to " << c.cutTo << " at event pump "
              << c.atPump << ", slice from " << c.from << "\n[saw]   " << host.notices[0].caption << " "
              << text << "; target " << FileSize(dst) << " bytes" << std::endl;

    EXPECT_TRUE(outcome == CopyOutcome::Succeeded || outcome == CopyOutcome::Partial);
    EXPECT_EQ(text, std::to_string(FileSize(dst)) + " bytes have been written.");
    EXPECT_EQ(state.written, FileSize(dst));
    // Everything in the target came from the source as it was before the cut.
    EXPECT_TRUE(ReadFile(dst) ==
                Pattern(static_cast<std::uint64_t>(c.from), static_cast<std::uint64_t>(FileSize(dst))));
}

INSTANTIATE_TEST_SUITE_P(Pump, ShrinkingSourceTest,
                         ::testing::Values(Shrink{"ToNothing", 200000, 0, 1, 0},
                                           Shrink{"InsideTheNextBlock", 200000, 0, 1, 3000},
                                           Shrink{"BeforeTheSliceStarts", 200000, 50000, 2, 10000},
                                           Shrink{"OnABlockBoundary", 200000, 1000, 3, 1000 + 5 * 2048},
                                           // Large enough for whole-chunk transfers: cut while the first
                                           // chunk is being reported, and cut inside the second chunk.
                                           Shrink{"DuringAChunk", 6 << 20, 0, 10, 12345},
                                           Shrink{"InsideTheNextChunk", 6 << 20, 0, 5, (3 << 20) + 777}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the settings write refused during a copy run ---------------------------

struct Refusal {
    const char* name;
    bool bindMount;  // else a folder of mode 0555 and an ordinary user
};

class RefusedSettingsTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedSettingsTest, ErrorNamesThePathAndTheOldFileStays) {
    const Refusal& c = GetParam();
    TempDir dir;
    const std::string src = dir / "src.bin", dst = dir / "out.bin";
    const std::string ro = dir / "ro", ini = ro + "/sliverton.ini";
    const std::string old = "; mine\n[Setup]\nFromName=old.bin\nToName=old.out\n\n[Other]\nk=v\n";
    MakeFile(src, 10000);
    ASSERT_EQ(::mkdir(ro.c_str(), 0755), 0);
    test::WriteFile(ini, old);
    if (!c.bindMount) {
        if (std::string why = OpenForNobody(dir.path()); !why.empty()) GTEST_SKIP() << why;
        ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);
        ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);  // the target goes beside the source
        ASSERT_EQ(::chmod(src.c_str(), 0644), 0);
    }
    Untouched source(src);
    std::cout << "[fault] settings folder "
              << (c.bindMount ? "on a read-only bind mount" : "of mode 0555 for nobody")
              << " during a copy run" << std::endl;

    const std::string result =
        InChild([&] { return c.bindMount ? ReadOnlyBindMount(ro) : DropToNobody(); },
                [&]() -> std::string {
                    RecordingHost host;
                    SystemFileServices files;
                    SettingsNameRecorder names(ini);
                    CopyState state;
                    try {
                        CopyRange({src, dst, "0", "10000"}, state, {host, files, names});
                        return "the copy ran although the settings could not be written";
                    } catch (const SettingsWriteError& e) {
                        std::cout << "[saw]   SettingsWriteError \"" << e.what() << "\"" << std::endl;
                        if (std::string(e.what()).find(ini) == std::string::npos)
                            return "the error does not name " + ini;
                    }
                    if (!host.notices.empty())
                        return "an outcome notice followed: " + host.notices[0].caption;
                    return "";
                });
    if (result.rfind("SKIP ", 0) == 0) GTEST_SKIP() << result;
    EXPECT_EQ(result, "");
    EXPECT_EQ(ReadFile(ini), old);
    // No temporary file was left behind in the folder.
    EXPECT_EQ(RunProgram({"ls", "-A", ro}).out, "sliverton.ini\n");
    EXPECT_TRUE(source.Check());
    // The copy stopped before the first block: the target is there, empty.
    EXPECT_EQ(FileSize(dst), 0);
}

INSTANTIATE_TEST_SUITE_P(Settings, RefusedSettingsTest,
                         ::testing::Values(Refusal{"ReadOnlyFolderForAnOrdinaryUser", false},
                                           Refusal{"ReadOnlyMount", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sliverton::faults
