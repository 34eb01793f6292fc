#include "about_hook.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "qt_host.h"

namespace sliverton::ui {

// Until the About window exists, a plain modal box with the name and version.
void ShowAboutWindow(QWidget* owner, UrlOpener& /*urls*/) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Program information"),
                    QStringLiteral("Sliverton\nVersion %1").arg(QCoreApplication::applicationVersion()),
                    QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace sliverton::ui
