#include "about_hook.h"

#include <QPointer>

#include "unit2.h"

namespace sliverton::ui {

void ShowAboutWindow(QWidget* owner, UrlOpener& urls) {
    // Built for this click alone; nothing carries over to the next one.
    QPointer<TfrmAbout> frmAbout = new TfrmAbout(urls, owner);
    frmAbout->ShowModal();
    // Destroyed once the events still queued for it have been handled.
    if (frmAbout) frmAbout->deleteLater();
}

}  // namespace sliverton::ui
