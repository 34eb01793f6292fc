// The real main window, offscreen, run through one copy and reporting like
// the command line, so the fault suite can put the window under the same
// faults:
//
//   window_fault_driver [--quiet] [--] SOURCE FROM TO DESTINATION
//
// It fills the four fields, clicks OK, and prints every notice as
// "Caption Text" and an application error box as "error box: Text", one per
// line, in the order they came up. Exit status as the command line's: 0 after
// "Succeeded.", 1 after "Problem.", 2 after "Partial success.", 3 after an
// error box; 4 when the run ended without any of them. The settings file is
// the one beside $SLIVERTON_DRIVER_EXE (a pretend executable path) when set.
#include <QLineEdit>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Unit1.h"
#include "application.h"
#include "fake_files.h"
#include "mask_edit.h"
#include "os/platform.h"
#include "os/process.h"
#include "qt_host.h"

namespace {

class NoUrls : public sliverton::ui::UrlOpener {
public:
    void Open(const QUrl&) override {}
};

int exitCode = 4;

void Line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Qt's own chatter (the offscreen platform, runtime folders) would mix with
// the report.
void Quiet(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        std::abort();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // As the window's own entry does, first of all.
    if (!sliverton::PrepareProcess()) return 5;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg == "--quiet") {
        } else {
            operands.push_back(arg);
        }
    }
    if (operands.size() != 4) {
        std::fprintf(stderr, "usage: window_fault_driver [--quiet] [--] SOURCE FROM TO DESTINATION\n");
        return 64;
    }

    // Always offscreen: it runs in test suites, with or without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(Quiet);
    // The names are the driver's; Qt gets none of them as its own options.
    int qtArgc = 1;
    SlivertonApplication app(qtArgc, argv);

    sliverton::ui::SetErrorBoxFunction([](const std::string&, const std::string& text) {
        Line("error box: " + text);
        exitCode = 3;
    });
    // No start-up arguments: the window starts as it does from a desktop icon.
    sliverton::test::FakeFiles files;
    if (const char* exe = std::getenv("SLIVERTON_DRIVER_EXE"); exe && *exe) files.exePath = exe;
    NoUrls urls;
    TForm1 form(files, urls);
    form.Host().SetNoticeFunction([](const QString& caption, const QString& text, sliverton::NoticeIcon) {
        Line(caption.toStdString() + " " + text.toStdString());
        if (caption == QStringLiteral("Succeeded.")) exitCode = 0;
        if (caption == QStringLiteral("Problem.")) exitCode = 1;
        if (caption == QStringLiteral("Partial success.")) exitCode = 2;
    });
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "window_fault_driver: the window did not come up\n");
        return 5;
    }

    auto field = [&](const char* name) { return form.findChild<QLineEdit*>(QString::fromLatin1(name)); };
    field("edSrcFile")->setText(QString::fromStdString(operands[0]));
    static_cast<MaskEdit*>(field("spe1"))->SetFieldText(QString::fromStdString(operands[1]));
    static_cast<MaskEdit*>(field("spe2"))->SetFieldText(QString::fromStdString(operands[2]));
    field("edDestFile")->setText(QString::fromStdString(operands[3]));

    QWidget* ok = form.findChild<QWidget*>(QStringLiteral("sbtOK"));
    QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    // An error box is posted until the handler has returned.
    for (int i = 0; i < 20 && exitCode == 4; ++i) QTest::qWait(10);
    return exitCode;
}
