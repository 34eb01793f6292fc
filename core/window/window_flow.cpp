#include "window/window_flow.h"

#include <functional>
#include <utility>

#include "os/host.h"
#include "settings/settings.h"
#include "window/source_probe.h"
#include "window/start_args.h"

namespace sliverton {

namespace {

// Shows the fields as they stand before every notice, so a notice sits beside
// the texts the core has written so far.
class FieldSyncHost : public ForwardingHost {
public:
    FieldSyncHost(Host& inner, std::function<void()> sync) : ForwardingHost(inner), sync_(std::move(sync)) {}
    void Notice(NoticeKind kind, const std::string& caption, const std::string& text) override {
        sync_();
        inner_.Notice(kind, caption, text);
    }

private:
    std::function<void()> sync_;
};

// The fields as read, and what they should show now.
struct FieldEdit {
    explicit FieldEdit(WindowView& v) : view(v), shown(v.ReadFields()), now(shown) {}
    void Show() {
        view.WriteFields(shown, now);
        shown = now;
    }
    WindowView& view;
    CopyFields shown;
    CopyFields now;
};

// A position field's digits without the blank positions around them.
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

void SwapBanners(BannerPlace& first, BannerPlace& second) {
    second.left = first.left;
    second.top = first.top;
    first.visible = !first.visible;
    second.visible = !second.visible;
}

void WindowFlow::Create() {
    FieldEdit edit(view_);
    bool sliceGiven = false;
    try {
        sliceGiven = ApplyStartArguments(edit.now, host_, files_, SettingsPath(files_));
    } catch (...) {
        edit.Show();
        throw;
    }
    edit.Show();
    // Leaving the source field would probe it and replace the slice given by
    // the whole file; what is missing is the target.
    if (sliceGiven) view_.FocusDestination();
}

void WindowFlow::LeaveSource() {
    FieldEdit edit(view_);
    FieldSyncHost host(host_, [&edit] { edit.Show(); });
    ProbeSource(edit.now, host, files_);
    edit.Show();
}

void WindowFlow::Ok() {
    // A click that arrives while a run pumps events or shows a notice.
    if (state_.running) return;
    const CopyFields fields = view_.ReadFields();
    SettingsNameRecorder names(SettingsPath(files_));

    // However the run ends, a close asked for meanwhile happens now that the
    // copy no longer stands on the window.
    struct CloseWhenAsked {
        WindowFlow& flow;
        ~CloseWhenAsked() {
            if (!flow.closeAfterRun_) return;
            flow.closeAfterRun_ = false;
            flow.view_.CloseLater();
        }
    } closeWhenAsked{*this};

    if (chosen_ && chosen_->source == fields.srcFile) {
        const Partition& p = FindPartition(chosen_->table, chosen_->source, chosen_->number);
        if (Trimmed(fields.from) == std::to_string(p.first) && Trimmed(fields.to) == std::to_string(p.end)) {
            try {
                CopyPartition(chosen_->table, fields.srcFile, chosen_->number, fields.destFile, state_,
                              {host_, files_, names});
            } catch (const PartitionError& e) {
                host_.Notice(NoticeKind::Problem, "Problem.", e.what());
            }
            return;
        }
    }
    CopyRange(fields, state_, {host_, files_, names});
}

void WindowFlow::ChoosePartition(const std::string& source, const PartitionTable& table, int number) {
    chosen_ = Chosen{source, table, number};
}

bool WindowFlow::CloseRequested() {
    if (!state_.running) return true;
    state_.stopRequested = true;
    closeAfterRun_ = true;
    return false;
}

}  // namespace sliverton
