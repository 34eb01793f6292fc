// The flow both windows' handlers run, driven through a fake view: what it
// reads, writes and asks of the window, in the order the window would see it.
#include "window/window_flow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fake_files.h"
#include "os/errors.h"
#include "os/platform.h"
#include "test_support.h"

namespace sliverton {
namespace {

using test::FakeFiles;
using test::MakeFile;
using test::Pattern;
using test::ReadFile;
using test::RecordingHost;
using test::TempDir;

// One line per thing the window is asked to do, notices among them.
using Log = std::vector<std::string>;

std::string Shown(const CopyFields& f) { return f.srcFile + "|" + f.destFile + "|" + f.from + "|" + f.to; }

class FakeView : public WindowView {
public:
    explicit FakeView(Log& log) : log_(log) {}
    CopyFields fields;
    int closes = 0;

    CopyFields ReadFields() override { return fields; }
    void WriteFields(const CopyFields& shown, const CopyFields& now) override {
        EXPECT_EQ(Shown(shown), Shown(fields)) << "the flow must pass what the fields held";
        fields = now;
        log_.push_back("show " + Shown(now));
    }
    void FocusDestination() override { log_.push_back("focus destination"); }
    void CloseLater() override {
        ++closes;
        log_.push_back("close");
    }

private:
    Log& log_;
};

class LoggingHost : public RecordingHost {
public:
    explicit LoggingHost(Log& log) : log_(log) {}
    void Notice(NoticeKind kind, const std::string& caption, const std::string& text) override {
        RecordingHost::Notice(kind, caption, text);
        log_.push_back(caption + " " + text);
    }

private:
    Log& log_;
};

class WindowFlowTest : public ::testing::Test {
protected:
    TempDir dir;
    const std::string data = dir / "data.bin";
    const std::string out = dir / "out.bin";
    Log log;
    FakeView view{log};
    LoggingHost host{log};
    // The program in the test's folder, so its settings file is the test's own.
    FakeFiles files = FakeFiles::WithExecutable(dir / "sliverton");
    WindowFlow flow{view, host, files};

    void SetUp() override {
        MakeFile(data, 64 * 1024);
        files.currentDir = dir.path();
    }
};

TEST_F(WindowFlowTest, StartUpFillsTheFieldsAndFocusesTheTargetOnlyWhenTheSliceIsGiven) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        Log expected;
    };
    const Case cases[] = {
        {"a file and a slice", {data, "100", "+1K"}, {"show " + data + "||100|1124", "focus destination"}},
        {"a file alone", {data}, {"show " + data + "|||"}},
        {"nothing", {}, {"show |||"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        view.fields = {};
        files.args = c.args;
        flow.Create();
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(WindowFlowTest, StartUpShowsWhatItFilledBeforeItsErrorReachesTheCaller) {
    files.args = {data, "12x", "20"};
    EXPECT_THROW(flow.Create(), InvalidIntegerError);
    EXPECT_EQ(log, Log{"show " + data + "|||"});
}

TEST_F(WindowFlowTest, LeavingTheSourceCompletesTheNameAndSetsTheWholeFile) {
    view.fields = {"data.bin", "", "7", "9"};
    flow.LeaveSource();
    const std::string completed = dir.path() + kPathSeparator + "data.bin";
    EXPECT_EQ(log, Log{"show " + completed + "||0|65536"});
    EXPECT_TRUE(host.notices.empty());
}

// The notice is shown beside the completed name and the old start; the start
// is reset once the notice is gone.
TEST_F(WindowFlowTest, LeavingAMissingSourceShowsTheFieldsBeforeItsNotice) {
    const std::string missing = dir / "missing.bin";
    view.fields = {missing, "", "7", "9"};
    flow.LeaveSource();
    EXPECT_EQ(log, (Log{"show " + missing + "||7|9", "Problem. " + missing + " not found...",
                        "show " + missing + "||0|9"}));
}

TEST_F(WindowFlowTest, OkCopiesTheSliceOnceWhateverIsClickedDuringTheRun) {
    view.fields = {data, out, "1000", "41000"};
    int clicks = 0;
    host.onPump = [&] {
        ++clicks;
        flow.Ok();
    };
    flow.Ok();
    EXPECT_GT(clicks, 0);
    EXPECT_EQ(log, Log{"Succeeded. 40000 bytes have been written."});
    EXPECT_TRUE(ReadFile(out) == Pattern(1000, 40000));
    EXPECT_FALSE(flow.State().running);
}

TEST_F(WindowFlowTest, ACloseDuringARunStopsItAndClosesTheWindowAfterIt) {
    view.fields = {data, out, "0", "65536"};
    files.fastPath = false;  // block by block, so the stop comes before the end
    int refused = 0;
    host.onPump = [&] {
        if (!flow.CloseRequested()) ++refused;
    };
    flow.Ok();
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(host.notices.empty());  // a stopped run tells nothing
    EXPECT_EQ(view.closes, 1);
    EXPECT_LT(flow.State().written, 65536);
    // Not running, the window may close at once, and no later run closes it.
    EXPECT_TRUE(flow.CloseRequested());
    host.onPump = nullptr;
    std::remove(out.c_str());
    flow.Ok();
    EXPECT_EQ(view.closes, 1);
    EXPECT_EQ(host.notices.size(), 1u);
}

TEST(SwapBannersTest, TheSecondTakesTheFirstsPlaceAndTheyTakeTurns) {
    BannerPlace first{11, 219, true};
    BannerPlace second{32, 224, false};
    SwapBanners(first, second);
    EXPECT_EQ((std::vector{second.left, second.top}), (std::vector{11, 219}));
    EXPECT_FALSE(first.visible);
    EXPECT_TRUE(second.visible);
    SwapBanners(first, second);
    EXPECT_EQ((std::vector{second.left, second.top}), (std::vector{11, 219}));
    EXPECT_TRUE(first.visible);
    EXPECT_FALSE(second.visible);
}

}  // namespace
}  // namespace sliverton
