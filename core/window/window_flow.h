// What the main window's handlers do, whatever toolkit draws the window: the
// order of the steps, the guard against a second run, a close asked for
// while a copy runs. A front end reads its fields, calls in here, and shows
// what the flow writes back.
#pragma once

#include <optional>
#include <string>

#include "copy/copy_fields.h"
#include "copy/range_copy.h"
#include "partitions/partitions.h"

namespace sliverton {

class FileServices;
class Host;

// The window as the flow sees it.
class WindowView {
public:
    virtual ~WindowView() = default;
    virtual CopyFields ReadFields() = 0;
    // Shows `now`; `shown` is what the fields held when they were read, so a
    // front end can leave the fields that did not change alone.
    virtual void WriteFields(const CopyFields& shown, const CopyFields& now) = 0;
    virtual void FocusDestination() = 0;
    // Closes the window once the running handler has returned.
    virtual void CloseLater() = 0;
};

// Where a banner sits and whether it is shown.
struct BannerPlace {
    int left = 0;
    int top = 0;
    bool visible = false;
};

// The banner timer's step: the second banner moves onto the first one's
// place, then both change visibility. From the first tick on the two take
// turns in one place.
void SwapBanners(BannerPlace& first, BannerPlace& second);

class WindowFlow {
public:
    WindowFlow(WindowView& view, Host& host, FileServices& files) : view_(view), host_(host), files_(files) {}

    // Creating the window: the fields from the command line or the settings
    // file. What was filled before an error stays filled; the error is the
    // caller's to show.
    void Create();

    // The source field has lost the focus (or a file was dropped on the window).
    void LeaveSource();

    // OK, Enter in a field. Does nothing while a run is going.
    void Ok();

    // The user closes the window. True when it may close now; false while a
    // copy runs: the copy is asked to stop after its block, and the window
    // closes once it has returned (the caller should dismiss any notice the
    // run waits on).
    bool CloseRequested();

    // A partition chosen in the position fields' menu, from the table read
    // for it. While the fields still name that source and its bytes, OK copies
    // it as the command line's --partition does: past the end of the source
    // it ends in "Partial success.".
    void ChoosePartition(const std::string& source, const PartitionTable& table, int number);

    const CopyState& State() const { return state_; }

private:
    WindowView& view_;
    Host& host_;
    FileServices& files_;
    CopyState state_;
    bool closeAfterRun_ = false;
    struct Chosen {
        std::string source;
        PartitionTable table;
        int number = 0;
    };
    std::optional<Chosen> chosen_;
};

}  // namespace sliverton
