// The Qt host services on their own: notices, the application error box, the
// exception safety net, progress and the event pump.
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>
#include <stdexcept>

#include "os/errors.h"
#include "ui_test_support.h"

using namespace sliverton;
using namespace sliverton::test;
using sliverton::ui::QtHost;

namespace {

// A window with one button, to see whether clicks still reach it.
class ClickTarget : public QWidget {
public:
    ClickTarget() {
        auto* layout = new QVBoxLayout(this);
        button = new QPushButton(QStringLiteral("press"), this);
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        resize(200, 80);
    }
    // Through the window system, as a user would: modality applies.
    void ClickThroughWindow() {
        QTest::mouseClick(windowHandle(), Qt::LeftButton, {}, button->mapTo(this, button->rect().center()));
    }
    QPushButton* button;
    int clicks = 0;
};

class ThrowingWidget : public QWidget {
protected:
    void keyPressEvent(QKeyEvent*) override {
        throw IoError("Cannot write to out.bin: No space left on device");
    }
    void mousePressEvent(QMouseEvent*) override {
        throw InvalidIntegerError("'x' is not a valid integer value");
    }
};

class CountingObject : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) {
            ++delivered;
            return true;
        }
        return QObject::event(e);
    }
    int delivered = 0;
};

}  // namespace

class QtHostTest : public QObject {
    Q_OBJECT

private slots:
    void noticeWaitsWithWindowsUsable_data();
    void noticeWaitsWithWindowsUsable();
    void dismissingNoticesEndsTheWait();
    void errorBoxIsApplicationModal();
    void escapingExceptionsReachErrorBox();
    void progressShowsAndSets();
    void eventPumpDispatchesAtMostOncePerInterval();
};

void QtHostTest::noticeWaitsWithWindowsUsable_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("boxIcon");
    QTest::newRow("plain") << int(NoticeKind::Problem) << int(QMessageBox::NoIcon);
    QTest::newRow("error icon") << int(NoticeKind::Error) << int(QMessageBox::Critical);
}

void QtHostTest::noticeWaitsWithWindowsUsable() {
    QFETCH(int, kind);
    QFETCH(int, boxIcon);
    ClickTarget other;
    other.show();
    QVERIFY(Activate(&other));
    QtHost host(nullptr);

    QString caption, text;
    int shownIcon = -1;
    bool nonModal = false, keepsAppAlive = true;
    auto answer = AnswerNext<QMessageBox>([&](QMessageBox* box) {
        caption = box->windowTitle();
        text = box->text();
        shownIcon = box->icon();
        nonModal = box->windowModality() == Qt::NonModal && !box->parentWidget();
        keepsAppAlive = box->testAttribute(Qt::WA_QuitOnClose);
        // The other window still takes clicks while the notice is up.
        other.ClickThroughWindow();
        box->button(QMessageBox::Ok)->click();
    });
    host.Notice(static_cast<NoticeKind>(kind), "Problem.", "C:/x not found...");

    // Notice returned only after the box had been answered.
    QVERIFY(answer->answered());
    QCOMPARE(caption, QStringLiteral("Problem."));
    QCOMPARE(text, QStringLiteral("C:/x not found..."));
    QCOMPARE(shownIcon, boxIcon);
    QVERIFY(nonModal);
    QVERIFY(!keepsAppAlive);
    QCOMPARE(other.clicks, 1);
}

void QtHostTest::dismissingNoticesEndsTheWait() {
    QtHost host(nullptr);
    auto answer = AnswerNext<QMessageBox>([&](QMessageBox*) { host.DismissNotices(); });
    host.Notice(NoticeKind::Succeeded, "Succeeded.", "5 bytes have been written.");
    QVERIFY(answer->answered());
    QTRY_VERIFY([] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible()) return false;
        return true;
    }());
}

void QtHostTest::errorBoxIsApplicationModal() {
    ClickTarget other;
    other.show();
    QVERIFY(Activate(&other));

    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool appModal = false;
    auto answer = AnswerNext<QMessageBox>([&](QMessageBox* box) {
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        appModal = box->windowModality() == Qt::ApplicationModal;
        other.ClickThroughWindow();
        box->button(QMessageBox::Ok)->click();
    });
    ui::ShowErrorBox("Cannot write to out.bin: No space left on device");
    QVERIFY(answer->answered());
    QCOMPARE(caption, QStringLiteral("Sliverton"));
    // The full stop is added because "e" sorts after ".".
    QCOMPARE(text, QStringLiteral("Cannot write to out.bin: No space left on device."));
    QCOMPARE(icon, QMessageBox::Critical);
    QVERIFY(appModal);
    QCOMPARE(other.clicks, 0);
}

void QtHostTest::escapingExceptionsReachErrorBox() {
    ErrorBoxRecorder errors;
    ThrowingWidget w;
    w.resize(100, 100);
    w.show();
    QVERIFY(Activate(&w));

    QTimer::singleShot(0, [] { throw std::runtime_error("boom"); });
    QTRY_COMPARE(errors.shown.size(), 1);
    QTest::keyClick(&w, Qt::Key_A);
    QTRY_COMPARE(errors.shown.size(), 2);
    QTest::mouseClick(&w, Qt::LeftButton);
    QTRY_COMPARE(errors.shown.size(), 3);

    QStringList texts;
    for (const ShownError& e : errors.shown) {
        QCOMPARE(e.caption, QStringLiteral("Sliverton"));
        texts << e.text;
    }
    QCOMPARE(texts, QStringList({"boom.", "Cannot write to out.bin: No space left on device.",
                                 "'x' is not a valid integer value."}));

    // And the program goes on.
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    QTRY_VERIFY(fired);
}

void QtHostTest::progressShowsAndSets() {
    QProgressBar bar;
    bar.setRange(0, 100);
    bar.setValue(60);
    bar.hide();
    QtHost host(&bar);
    host.ShowProgress();
    QVERIFY(!bar.isHidden());
    QSignalSpy changes(&bar, &QProgressBar::valueChanged);
    for (int p : {0, 0, 0, 1, 1, 100}) host.Progress(p);
    QCOMPARE(bar.value(), 100);
    QCOMPARE(changes.count(), 3);
}

void QtHostTest::eventPumpDispatchesAtMostOncePerInterval() {
    QtHost host(nullptr);
    CountingObject target;
    host.SetPumpInterval(std::chrono::hours(1));

    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    host.EventPump();
    QCOMPARE(target.delivered, 1);

    // Within the interval the pump returns at once and the event waits.
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    host.EventPump();
    QCOMPARE(target.delivered, 1);

    host.SetPumpInterval(std::chrono::microseconds(0));
    host.EventPump();
    QCOMPARE(target.delivered, 2);

    // After a slow block the interval is over, and the very next call
    // dispatches: a pump that counted calls between clock reads would hold
    // the event back for several slow blocks. (The sleep spans a few ticks
    // of the coarse clock at any kernel tick rate.)
    host.SetPumpInterval(std::chrono::milliseconds(1));
    host.EventPump();
    for (int slowBlock = 0; slowBlock < 3; ++slowBlock) {
        QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
        QTest::qSleep(25);
        host.EventPump();
        QCOMPARE(target.delivered, 3 + slowBlock);
    }
}

SLIVERTON_UI_TEST_MAIN(QtHostTest)
#include "qt_host_test.moc"
