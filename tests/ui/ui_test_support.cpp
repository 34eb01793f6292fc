/*
 * Builds the main window over a temporary folder, drives it with synthetic input and turns what it
 * reports into strings that tests can compare. The fixture creates the window on first use and
 * hooks its notices, while error boxes go to a recorder through a replaceable function. Boxes that
 * block their caller are answered from a timer, which keeps firing inside the box's own event
 * loop. The remaining helpers check layout and accessible names.
 */
#include "ui_test_support.h"

#include <sys/stat.h>

#include <QAccessible>
#include <QLabel>
#include <QToolButton>
#include <algorithm>

#include "os/errors.h"
#include "text/numbers.h"

namespace sliverton::test {

QMap<QString, QString> AccessibleNames(QWidget* window) {
    QMap<QString, QString> names;
    // A std::function, because the lambda calls itself for each child. Objects without a name are
    // listed under their index within the parent.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* a) {
        for (int i = 0; i < a->childCount(); ++i) {
            QAccessibleInterface* child = a->child(i);
            if (!child) continue;
            QObject* o = child->object();
            names.insert(
                o && !o->objectName().isEmpty() ? o->objectName() : QStringLiteral("(unnamed %1)").arg(i),
                child->text(QAccessible::Name));
            walk(child);
        }
    };
    QAccessibleInterface* top = QAccessible::queryAccessibleInterface(window);
    names.insert(window->objectName(), top->text(QAccessible::Name));
    walk(top);
    return names;
}

QStringList UnclearNames(const QMap<QString, QString>& names) {
    QStringList unclear;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        const QString name = it.value().trimmed();
        // The count includes the name itself, so more than 1 means another control shares it. Case
        // and outer spaces are ignored: "Open" and "open " are both reported.
        if (name.isEmpty() || std::count_if(names.cbegin(), names.cend(), [&](const QString& other) {
                                  return other.trimmed().compare(name, Qt::CaseInsensitive) == 0;
                              }) > 1)
            unclear << it.key() + QStringLiteral(": ") + it.value();
    }
    return unclear;
}

// A failed check returns from this function only, and the calling test runs on with the failure
// recorded.
void CheckDesign(QWidget* w, const QRect& geometry, const QString& text, const QString& hint) {
    QVERIFY(w);
    if (geometry.width() < 0) {
        QCOMPARE(w->pos(), geometry.topLeft());
        QCOMPARE(w->size(), w->sizeHint());
    } else {
        QCOMPARE(w->geometry(), geometry);
    }
    // A label that shows a picture has no text to compare.
    if (auto* label = qobject_cast<QLabel*>(w); label && label->pixmap().isNull())
        QCOMPARE(label->text(), text);
    if (auto* button = qobject_cast<QToolButton*>(w)) QCOMPARE(button->text(), text);
    QCOMPARE(w->toolTip(), hint);
}

QString FormatNotice(const QString& caption, const QString& text, NoticeIcon icon) {
    return (icon == NoticeIcon::Error ? QStringLiteral("[error] ") : QString()) + caption +
           QStringLiteral(" | ") + text;
}

ErrorBoxRecorder::ErrorBoxRecorder() {
    // The function holds a pointer to this recorder, so the destructor has to take it out again.
    // Windows are counted at the moment of the call, before the entry is added.
    ui::SetErrorBoxFunction([this](const std::string& caption, const std::string& text) {
        int visible = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) visible += w->isVisible() ? 1 : 0;
        shown.append({QString::fromStdString(caption), QString::fromStdString(text), visible});
    });
}

ErrorBoxRecorder::~ErrorBoxRecorder() { ui::SetErrorBoxFunction({}); }

// Takes the message from the real parser, so tests need no copy of its wording. A text that does
// parse ends the test program.
QString InvalidIntegerBoxText(const std::string& text) {
    try {
        StrToInt64(text);
    } catch (const InvalidIntegerError& e) {
        return QString::fromStdString(ErrorBoxText(e.what()));
    }
    qFatal("%s is a valid integer", text.c_str());
}

ModalAnswerer::ModalAnswerer(std::function<QWidget*()> find, std::function<void(QWidget*)> answer,
                             int timeoutMs) {
    // Shared, because the callback is copied into the connection and outlives this constructor.
    // Once the time is up polling stops and answered() stays false.
    auto deadline = std::make_shared<QDeadlineTimer>(timeoutMs);
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, this, [this, find, answer, deadline] {
        if (deadline->hasExpired()) {
            timer_.stop();
            return;
        }
        if (QWidget* w = find()) {
            // Stopped and marked before the answer runs: the answer may itself run an event loop,
            // where another tick would answer the same window twice.
            timer_.stop();
            answered_ = true;
            answer(w);
        }
    });
    timer_.start();
}

bool Activate(QWidget* window) {
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

void ClickOn(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

void TypeOver(QLineEdit* edit, const QString& text) {
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    // Deletes the selection even when the new text is empty and nothing is typed after it.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

FormFixture::FormFixture() {
    ::mkdir((dir / "bin").c_str(), 0755);
    // Must be set before Create, which builds the window over these files.
    files.exePath = dir / "bin/sliverton";
}

TForm1& FormFixture::Create() {
    if (!form) {
        form = std::make_unique<TForm1>(files, urls);
        // Set once per window, so calling Create again neither rebuilds it nor records notices
        // twice. The form is the fixture's last member and is destroyed first, while the list used
        // here still exists.
        form->Host().SetNoticeFunction([this](const QString& caption, const QString& text, NoticeIcon icon) {
            notices << FormatNotice(caption, text, icon);
        });
    }
    return *form;
}

TForm1& FormFixture::Show() {
    Create();
    form->show();
    // Without an active window later key and focus steps would fail in misleading ways, so the
    // whole program stops here.
    if (!QTest::qWaitForWindowExposed(form.get()) || !Activate(form.get()))
        qFatal("the window did not come up");
    return *form;
}

}  // namespace sliverton::test
