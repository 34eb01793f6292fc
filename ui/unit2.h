// TfrmAbout: the About window: name, version, copyright, what the program
// does, and links to the maker's site, its mail and the tool vendor's page.
#pragma once

#include <memory>

#include "GradForm.h"

class QEventLoop;

namespace Ui {
class TfrmAbout;
}

namespace sliverton::ui {
class UrlOpener;
}

class TfrmAbout : public TdfsGradientForm {
    Q_OBJECT

public:
    // A window of its own, kept on top of `owner` and destroyed with it.
    explicit TfrmAbout(sliverton::ui::UrlOpener& urls, QWidget* owner = nullptr);
    ~TfrmAbout() override;

    // Shows the window modal to the whole application and returns once it has
    // closed; events keep flowing meanwhile, so a copy paused in its event
    // pump goes on afterwards.
    void ShowModal();

protected:
    // sbtOK is the only way out: every other close request (the window
    // manager's close, Alt+F4, a close() from elsewhere) is refused, as the
    // window has no close box to offer one.
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private slots:
    void lblURLClick();
    void lblMailClick();
    void imgBadgeClick();
    void sbtOKClick();

private:
    void ApplyPixelFonts();
    void SetLinksFocusable(bool focusable);

    std::unique_ptr<Ui::TfrmAbout> ui;
    sliverton::ui::UrlOpener& urls_;
    QEventLoop* modalLoop_ = nullptr;
    bool closing_ = false;  // sbtOK asked to close
};
