#include "qt_host.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressBar>
#include <algorithm>

#include "application.h"
#include "os/errors.h"
#include "os/platform.h"

// The core's error box, shown by Qt.
namespace sliverton {

void ShowErrorBox(const std::string& message) {
    const QString caption = QCoreApplication::applicationName();
    const QString text = QString::fromStdString(ErrorBoxText(message));
    if (DivertErrorBox(caption.toStdString(), text.toStdString())) return;
    // It may come before the main window has painted.
    SlivertonApplication::InstallWindowIcon();
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void PostErrorBox(const std::string& message) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [message] { ShowErrorBox(message); }, Qt::QueuedConnection);
}

}  // namespace sliverton

namespace sliverton::ui {

void DesktopUrlOpener::Open(const QUrl& url) { QDesktopServices::openUrl(url); }

QtHost::~QtHost() = default;

void QtHost::Notice(NoticeKind kind, const std::string& caption, const std::string& text) {
    const QString qCaption = QString::fromStdString(caption);
    const QString qText = QString::fromStdString(text);
    const NoticeIcon icon = IconOf(kind);
    if (noticeFunction_)
        noticeFunction_(qCaption, qText, icon);
    else
        ShowNoticeBox(qCaption, qText, icon);
}

void QtHost::ShowNoticeBox(const QString& qCaption, const QString& qText, NoticeIcon icon) {
    // It may come before the main window has painted.
    SlivertonApplication::InstallWindowIcon();
    // exec() would make the box modal; a shown box and a local loop let the
    // caller wait while the windows stay enabled.
    QMessageBox box(icon == NoticeIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon, qCaption, qText,
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::NonModal);
    box.setAttribute(Qt::WA_QuitOnClose, false);
    QEventLoop loop;
    QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    openNotices_.emplace_back(&box);
    box.show();
    loop.exec();
    std::erase_if(openNotices_, [&box](const QPointer<QMessageBox>& p) { return p == &box || !p; });
}

void QtHost::DismissNotices() {
    // Copy first: each box that finishes returns into Notice, which edits the list.
    const std::vector<QPointer<QMessageBox>> open = openNotices_;
    for (const QPointer<QMessageBox>& box : open)
        if (box) box->done(QMessageBox::Ok);
}

void QtHost::ShowProgress() {
    if (bar_ && bar_->isHidden()) bar_->show();
}

void QtHost::Progress(int percent) {
    // The bar repaints on every setValue that changes its text; most blocks
    // leave the integer percentage where it was.
    if (bar_ && bar_->value() != percent) bar_->setValue(percent);
}

void QtHost::EventPump() {
    pump_.Pump([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
}

}  // namespace sliverton::ui
