// The Qt side of what the core asks of a front end: notices, progress, the
// event pump; beside them the application error box and URL opening, which
// the windows use directly.
#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/host.h"
#include "window/handlers.h"

class QMessageBox;
class QProgressBar;

namespace sliverton::ui {

// Opens web pages and mail addresses with whatever the desktop has registered
// for them. The windows take it as a reference so tests can see the addresses.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void Open(const QUrl& url) = 0;
};

class DesktopUrlOpener : public UrlOpener {
public:
    void Open(const QUrl& url) override;
};

// The error box, its replacement for tests and Guarded: the core's, shown by Qt.
using sliverton::Guarded;
using sliverton::PostErrorBox;
using sliverton::SetErrorBoxFunction;
using sliverton::ShowErrorBox;

class QtHost : public Host {
public:
    using NoticeFunction = std::function<void(const QString& caption, const QString& text, NoticeIcon icon)>;

    explicit QtHost(QProgressBar* bar) : bar_(bar) {}
    ~QtHost() override;

    // A message box with no owner: the call waits for it to be dismissed while
    // every window stays usable, and it never keeps the program alive on its own.
    void Notice(NoticeKind kind, const std::string& caption, const std::string& text) override;
    void ShowProgress() override;
    void Progress(int percent) override;

    // Dispatches what is pending, but at most once per pump interval: a copy
    // calls this after every 2048-byte block, and a full dispatch per block
    // would cost more than the block itself.
    void EventPump() override;

    // The real box behind Notice.
    void ShowNoticeBox(const QString& caption, const QString& text, NoticeIcon icon);

    // Routes notices elsewhere (tests record them); an empty function restores
    // the real boxes.
    void SetNoticeFunction(NoticeFunction f) { noticeFunction_ = std::move(f); }
    void SetProgressBar(QProgressBar* bar) { bar_ = bar; }
    void SetPumpInterval(std::chrono::microseconds interval) { pump_.SetInterval(interval); }

    // Closes every notice box still open, so a copy waiting on one can finish.
    void DismissNotices();

private:
    QProgressBar* bar_;
    NoticeFunction noticeFunction_;
    std::vector<QPointer<QMessageBox>> openNotices_;
    PumpThrottle pump_;
};

}  // namespace sliverton::ui
