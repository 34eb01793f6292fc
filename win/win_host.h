// The Windows side of what the core asks of a front end: notices as message
// boxes with no owner, the progress bar, the processing of pending messages.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "os/host.h"
#include "window/handlers.h"

namespace sliverton::win {

class Win32Host : public Host {
public:
    using NoticeFunction =
        std::function<void(const std::string& caption, const std::string& text, NoticeIcon)>;

    // A message box with no owner: the call waits for it while every window
    // stays usable.
    void Notice(NoticeKind kind, const std::string& caption, const std::string& text) override;
    void Progress(int percent) override;
    // Dispatches what is pending, but at most once per pump interval: a copy
    // calls this after every 2048-byte block.
    void EventPump() override;

    void SetProgressBar(HWND bar) { bar_ = bar; }
    // Routes notices elsewhere (tests record them); an empty function restores the boxes.
    void SetNoticeFunction(NoticeFunction f) { noticeFunction_ = std::move(f); }
    // Closes the notice boxes still open, so a run waiting on one can finish.
    void DismissNotices();

private:
    HWND bar_ = nullptr;
    int shown_ = -1;
    int openNotices_ = 0;
    NoticeFunction noticeFunction_;
    PumpThrottle pump_;
};

}  // namespace sliverton::win
