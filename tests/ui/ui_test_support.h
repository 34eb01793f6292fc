// Shared pieces of the widget tests: real files with a chosen command line,
// recorders for notices, error boxes and opened addresses, a helper that
// answers modal windows, and the main window set up in a temporary folder.
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QMap>
#include <QStringList>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Unit1.h"
#include "application.h"
#include "fake_files.h"
#include "os/platform.h"
#include "qt_host.h"
#include "test_support.h"

namespace sliverton::test {

class UrlRecorder : public ui::UrlOpener {
public:
    void Open(const QUrl& url) override { opened << url.toString(); }
    QStringList opened;
};

// One control against its design: the geometry (a width of -1: placed at the
// top-left corner and sized to its text), the text of a label or button and
// the hint.
void CheckDesign(QWidget* w, const QRect& geometry, const QString& text, const QString& hint);

// "caption | text", with "[error] " in front when the box has the error icon.
QString FormatNotice(const QString& caption, const QString& text, NoticeIcon icon);

struct ShownError {
    QString caption;
    QString text;
    int visibleWindows;  // top-level windows on screen when the box came up
};

// Takes the place of the application error box while it lives.
class ErrorBoxRecorder {
public:
    ErrorBoxRecorder();
    ~ErrorBoxRecorder();
    QList<ShownError> shown;
};

// The text the error box shows for a position text the core refuses.
QString InvalidIntegerBoxText(const std::string& text);

// Polls for a visible top-level widget of class T and answers it once, within
// a deadline, so a test can go on past a call that opens a modal window.
class ModalAnswerer : public QObject {
public:
    ModalAnswerer(std::function<QWidget*()> find, std::function<void(QWidget*)> answer, int timeoutMs);
    bool answered() const { return answered_; }

private:
    QTimer timer_;
    bool answered_ = false;
};

template <typename T>
std::unique_ptr<ModalAnswerer> AnswerNext(std::function<void(T*)> answer, int timeoutMs = 5000) {
    return std::make_unique<ModalAnswerer>(
        []() -> QWidget* {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) return t;
            return nullptr;
        },
        [answer](QWidget* w) { answer(static_cast<T*>(w)); }, timeoutMs);
}

// What a screen reader hears for each control of a window, walked through
// Qt's accessibility interfaces: object name -> accessible name.
QMap<QString, QString> AccessibleNames(QWidget* window);

// Names that are empty or used twice in `names`, as "object: name" lines.
QStringList UnclearNames(const QMap<QString, QString>& names);

// Brings a window to the front; offscreen, nothing is active after a box has closed.
bool Activate(QWidget* window);

// A left click in the middle of a widget.
void ClickOn(QWidget* w);

// Replaces the whole text of the focused edit by typing.
void TypeOver(QLineEdit* edit, const QString& text);

// The main window over a temporary folder: the executable "lives" in dir/bin,
// so the settings file is dir/bin/sliverton.ini.
class FormFixture {
public:
    FormFixture();

    // Creates the window (running its start-up) and records its notices.
    TForm1& Create();
    // Creates it if needed, shows it and makes it the active window.
    TForm1& Show();

    template <typename T = QWidget>
    T* Get(const char* name) {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        if (!w) qFatal("no control %s", name);
        return w;
    }
    QLineEdit* Edit(const char* name) { return Get<QLineEdit>(name); }
    std::string SettingsFile() const { return dir / "bin/sliverton.ini"; }

    TempDir dir;
    FakeFiles files;  // the command line and the executable's place (and with it the settings file)
    UrlRecorder urls;
    ErrorBoxRecorder errors;
    QStringList notices;
    std::unique_ptr<TForm1> form;
};

}  // namespace sliverton::test

// A test program's main with the application object the program itself uses.
#define SLIVERTON_UI_TEST_MAIN(TestClass)     \
    int main(int argc, char** argv) {         \
        SlivertonApplication app(argc, argv); \
        TestClass tc;                         \
        return QTest::qExec(&tc, argc, argv); \
    }
