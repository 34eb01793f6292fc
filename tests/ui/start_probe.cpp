// The window started as the program starts it, on this process's command line:
// the application object and the window over the real files with the same
// arguments. Once the window is up it prints what the user would see, one
// "key=value" line each, and ends:
//
//   source=  from=  to=  (the fields)  focus=  (the focused field)
//   direction=ltr|rtl  (the window's layout)
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>
#include <cstdio>

#include "Unit1.h"
#include "application.h"
#include "mask_edit.h"
#include "os/platform.h"
#include "qt_host.h"

namespace {

class NoUrls : public sliverton::ui::UrlOpener {
public:
    void Open(const QUrl&) override {}
};

void Print(const char* key, const QString& value) {
    std::printf("%s=%s\n", key, value.toLocal8Bit().constData());
}

}  // namespace

int main(int argc, char** argv) {
    SlivertonApplication app(argc, argv);
    sliverton::PosixFileServices files(argc, argv);
    NoUrls urls;
    TForm1 form(files, urls);
    form.show();
    QTimer::singleShot(0, &form, [&form] {
        if (!QTest::qWaitForWindowActive(&form)) std::printf("window not active\n");
        Print("source", form.findChild<QLineEdit*>(QStringLiteral("edSrcFile"))->text());
        Print("from", form.findChild<MaskEdit*>(QStringLiteral("spe1"))->FieldText().trimmed());
        Print("to", form.findChild<MaskEdit*>(QStringLiteral("spe2"))->FieldText().trimmed());
        QWidget* focus = QApplication::focusWidget();
        Print("focus", focus ? focus->objectName() : QStringLiteral("(none)"));
        Print("direction",
              form.layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr"));
        std::fflush(stdout);
        QApplication::quit();
    });
    return QApplication::exec();
}
