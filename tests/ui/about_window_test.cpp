// The About window: its design, opened from the real main window on the
// offscreen platform, its links, what closes it, and its life per click.
#include <QAccessible>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QToolButton>
#include <QtTest>

#include "mask_edit.h"
#include "ui_test_support.h"
#include "unit2.h"

using namespace sliverton;
using namespace sliverton::test;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Latin1(const char* s) { return QString::fromLatin1(s); }

template <typename T = QWidget>
T* Child(QWidget* window, const char* name) {
    T* w = window->findChild<T*>(Latin1(name));
    if (!w) qFatal("no control %s", name);
    return w;
}

QList<TfrmAbout*> AboutWindows() {
    QList<TfrmAbout*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* a = qobject_cast<TfrmAbout*>(w)) found << a;
    return found;
}

// Clicks through the window system, as a user's click arrives: a window
// blocked by a modal one never sees it.
void ClickThroughWindow(QWidget* control) {
    QWidget* window = control->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      control->mapTo(window, control->rect().center()));
}

// Clicks OK on the way out of an answer, unless the window has closed: a
// check that fails must not leave the test waiting on a modal window.
class CloseWhenDone {
public:
    explicit CloseWhenDone(TfrmAbout* about) : about_(about) {}
    ~CloseWhenDone() {
        if (about_ && about_->isVisible()) ClickOn(Child(about_, "sbtOK"));
    }

private:
    QPointer<TfrmAbout> about_;
};

void PressOnWindow(QWidget* window, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
    QTest::keyClick(window->windowHandle(), key, mods);
}

// What the About window looks like once its events have settled.
struct AboutWindow {
    UrlRecorder urls;
    TfrmAbout form{urls};

    AboutWindow() {
        form.show();
        if (!QTest::qWaitForWindowExposed(&form)) qFatal("the About window did not come up");
    }
    template <typename T = QWidget>
    T* Get(const char* name) {
        return Child<T>(&form, name);
    }
};

const QStringList kTahomaLike{"Tahoma", "Liberation Sans", "DejaVu Sans"};
const QStringList kArialLike{"Arial", "Liberation Sans", "Arimo"};
const QColor kGreen(0, 128, 0);
const QColor kNavy(0, 0, 128);

}  // namespace

class AboutWindowTest : public QObject {
    Q_OBJECT

private slots:
    void layoutMatchesDesign_data();
    void layoutMatchesDesign();
    void windowProperties();
    void faces();
    void textsFitTheirBoxes();
    void separatorIsATopLine();
    void opensModalOverDisabledMainWindow();
    void linksOpenTheirAddressesAndLeaveItOpen();
    void onlyOkCloses_data();
    void onlyOkCloses();
    void everyOpeningBuildsAFreshWindow();
    void openedWhileCopyRunsPausesIt();
    void linksReachedFromTheKeyboard();
    void screenReaderNamesTellControlsApart();
};

// ---- the design -------------------------------------------------------------

void AboutWindowTest::layoutMatchesDesign_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");  // width -1: sized to its text
    QTest::addColumn<QString>("text");
    auto row = [](const char* name, QRect r, const QString& text = {}) {
        QTest::newRow(name) << Latin1(name) << r << text;
    };
    const QRect autoSized(0, 0, -1, -1);
    row("Bevel1", {8, 8, 333, 129});
    row("Label1", {56, 16, 109, 24}, "Sliverton");
    row("lblV", {248, 24, 80, 14}, "Version 1.2");
    row("lblC", autoSized.translated(16, 48), "Copyright");
    row("Label3", {67, 48, 233, 13}, "2024-2026 Sliverworks");
    row("Label5", autoSized.translated(14, 64), " Website:");
    row("Label6", autoSized.translated(176, 64), "email:");
    row("lblURL", {62, 64, 109, 13}, "sliverworks.example");
    row("lblMail", {206, 64, 125, 13}, "hi@sliverworks.example");
    row("imgBadge", {237, 95, 88, 32});
    row("sbtOK", {148, 143, 65, 24}, "&OK");
    row("Bevel3", {16, 85, 316, 4});
    row("Label2", {16, 96, 217, 33},
        "Sliverton will extract the specified portion\nof a file and save it under its own file name.");
    row("Image1", {16, 16, 32, 32});
}

void AboutWindowTest::layoutMatchesDesign() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    AboutWindow about;
    // Hints are off in this window.
    CheckDesign(about.Get(name.toLatin1().constData()), geometry, text, QString());
}

void AboutWindowTest::windowProperties() {
    AboutWindow about;
    TfrmAbout& form = about.form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Program information"));
    QCOMPARE(form.size(), QSize(349, 171));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    // A title bar and no caption buttons at all.
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(flags & Qt::WindowTitleHint);
    for (Qt::WindowType button :
         {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
          Qt::WindowMaximizeButtonHint, Qt::WindowContextHelpButtonHint})
        QVERIFY2(!(flags & button), qPrintable(QString::number(button, 16)));
    {
        // Centred as placed, before it is shown: the offscreen platform then
        // shifts a window by its made-up frame. Odd sizes round by a pixel.
        UrlRecorder urls;
        TfrmAbout unshown(urls);
        const QRect screen = unshown.screen()->availableGeometry();
        QVERIFY2((unshown.geometry().center() - screen.center()).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1,%2").arg(unshown.x()).arg(unshown.y())));
    }
    QCOMPARE(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));
    QVERIFY(form.UseWin98Gradient());
    QVERIFY(form.UseSystemCaptionFont());
    QCOMPARE(form.CaptionFont().family(), QStringLiteral("Tahoma"));
    QCOMPARE(form.CaptionFont().pixelSize(), 11);
    QVERIFY(form.CaptionFont().bold());

    // The pictures come from the compiled-in resources; the badge is as big as
    // its picture.
    QCOMPARE(about.Get<QLabel>("Image1")->pixmap().size(), QSize(32, 32));
    auto* badge = about.Get<QLabel>("imgBadge");
    QCOMPARE(badge->pixmap().size(), QSize(88, 32));
    QCOMPARE(badge->size(), badge->pixmap().size());

    // A raised button that never takes the focus, tick beside its text.
    auto* ok = about.Get<QToolButton>("sbtOK");
    QVERIFY(!ok->autoRaise());
    QCOMPARE(ok->focusPolicy(), Qt::NoFocus);
    QCOMPARE(ok->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QVERIFY(!ok->icon().isNull());
}

void AboutWindowTest::faces() {
    AboutWindow about;
    const QFont font = about.form.font();
    QCOMPARE(font.pixelSize(), 11);
    QVERIFY2(kTahomaLike.contains(QFontInfo(font).family()), qPrintable(QFontInfo(font).family()));

    auto* title = about.Get<QLabel>("Label1");
    QCOMPARE(title->font().pixelSize(), 21);
    QVERIFY(title->font().bold() && title->font().italic());
    QVERIFY2(kArialLike.contains(QFontInfo(title->font()).family()),
             qPrintable(QFontInfo(title->font()).family()));
    QCOMPARE(title->palette().color(QPalette::WindowText), kGreen);
    QCOMPARE(about.Get<QLabel>("Label3")->palette().color(QPalette::WindowText), kNavy);

    // Links look like links, and only they and the badge show the hand.
    for (const char* link : {"lblURL", "lblMail"}) {
        auto* l = about.Get<QLabel>(link);
        QCOMPARE(l->palette().color(QPalette::WindowText), kNavy);
        QVERIFY2(l->font().underline(), link);
        QCOMPARE(l->font().pixelSize(), 11);
    }
    for (QWidget* w : about.form.findChildren<QWidget*>()) {
        const bool link = QStringList({"lblURL", "lblMail", "imgBadge"}).contains(w->objectName());
        QVERIFY2((w->cursor().shape() == Qt::PointingHandCursor) == link, qPrintable(w->objectName()));
    }
    for (const char* plain : {"lblV", "lblC", "Label5", "Label6", "Label2"}) {
        auto* l = about.Get<QLabel>(plain);
        QVERIFY2(!l->font().underline() && !l->font().bold(), plain);
        QCOMPARE(l->font().pixelSize(), 11);
    }
    QVERIFY(about.Get<QLabel>("lblV")->alignment() & Qt::AlignRight);
    QVERIFY(about.Get<QLabel>("Label2")->wordWrap());
}

void AboutWindowTest::textsFitTheirBoxes() {
    AboutWindow about;
    // The fixed boxes were laid out for the designed faces; a wider face clips
    // the addresses or pushes the description onto a third line.
    for (const char* name : {"Label1", "lblV", "Label3", "lblURL", "lblMail"}) {
        auto* l = about.Get<QLabel>(name);
        const int needed = QFontMetrics(l->font()).horizontalAdvance(l->text());
        QVERIFY2(needed <= l->width(),
                 qPrintable(QStringLiteral("%1: %2 > %3").arg(name).arg(needed).arg(l->width())));
    }
    auto* description = about.Get<QLabel>("Label2");
    const QFontMetrics dm(description->font());
    for (const QString& line : description->text().split(QLatin1Char('\n')))
        QVERIFY2(dm.horizontalAdvance(line) <= description->width(), qPrintable(line));
    QVERIFY(description->heightForWidth(description->width()) <= description->height());

    // Labels sized to their texts end before the control that follows them.
    const std::pair<const char*, const char*> neighbours[] = {
        {"lblC", "Label3"}, {"Label5", "lblURL"}, {"Label6", "lblMail"}, {"lblURL", "Label6"}};
    for (const auto& [left, right] : neighbours)
        QVERIFY2(about.Get(left)->geometry().right() < about.Get(right)->x(), left);
}

void AboutWindowTest::separatorIsATopLine() {
    AboutWindow about;
    QWidget* bevel = about.Get("Bevel3");
    const QImage img = bevel->grab().toImage();
    QCOMPARE(img.height(), 4);
    const QColor face = about.form.palette().color(QPalette::Button);
    auto rowColour = [&](int y) { return img.pixelColor(img.width() / 2, y); };
    // A sunken line in the top two rows: shadow over highlight; below it only
    // the face.
    QVERIFY(rowColour(0).lightness() < face.lightness());
    QVERIFY(rowColour(1).lightness() > rowColour(0).lightness());
    QCOMPARE(rowColour(2), face);
    QCOMPARE(rowColour(3), face);
}

// ---- opened from the main window ----------------------------------------------

void AboutWindowTest::opensModalOverDisabledMainWindow() {
    FormFixture fx;
    TForm1& main = fx.Show();
    auto* banner = fx.Get("adImgGlim");
    const QString glimPage = QStringLiteral("https://www.sliverworks.example/dl_glim.htm");

    struct Seen {
        QPointer<TfrmAbout> about;
        bool ownedByMain = false, appModal = false, isModalWindow = false, active = false;
        int aboutWindows = 0;
        bool secondOpened = false;
        QStringList urlsWhileOpen;
    } seen;
    auto answer = AnswerNext<TfrmAbout>([&](TfrmAbout* about) {
        CloseWhenDone done(about);
        seen.about = about;
        seen.ownedByMain = about->parentWidget() == &main;
        seen.appModal = about->windowModality() == Qt::ApplicationModal;
        seen.isModalWindow = QGuiApplication::modalWindow() == about->windowHandle();
        seen.active = QTest::qWaitForWindowActive(about);
        // The main window takes no clicks meanwhile: neither its banner nor
        // its About button. Should a
        // second window come up all the same, it is closed again and counted.
        ModalAnswerer stray(
            [about]() -> QWidget* {
                for (TfrmAbout* a : AboutWindows())
                    if (a != about && a->isVisible()) return a;
                return nullptr;
            },
            [](QWidget* w) { ClickOn(Child(w, "sbtOK")); }, 2000);
        ClickThroughWindow(banner);
        ClickThroughWindow(fx.Get("sbtAbout"));
        QTest::qWait(20);
        seen.urlsWhileOpen = fx.urls.opened;
        seen.aboutWindows = AboutWindows().size();
        seen.secondOpened = stray.answered();
    });
    ClickOn(fx.Get("sbtAbout"));
    QVERIFY(answer->answered());
    QVERIFY(seen.ownedByMain);
    QVERIFY(seen.appModal);
    QVERIFY(seen.isModalWindow);
    QVERIFY(seen.active);
    QCOMPARE(seen.urlsWhileOpen, QStringList{});
    QCOMPARE(seen.aboutWindows, 1);
    QVERIFY(!seen.secondOpened);

    // Closed, released, and the main window takes the same click again.
    QTRY_VERIFY(seen.about.isNull());
    QVERIFY(main.findChildren<TfrmAbout*>().isEmpty());
    QVERIFY(Activate(&main));
    ClickThroughWindow(banner);
    QCOMPARE(fx.urls.opened, QStringList{glimPage});
}

void AboutWindowTest::linksOpenTheirAddressesAndLeaveItOpen() {
    FormFixture fx;
    fx.Show();
    QStringList openedAfter[3];
    bool stillOpen = true;
    auto answer = AnswerNext<TfrmAbout>([&](TfrmAbout* about) {
        CloseWhenDone done(about);
        QVERIFY(QTest::qWaitForWindowActive(about));
        int i = 0;
        for (const char* link : {"lblURL", "lblMail", "imgBadge"}) {
            ClickThroughWindow(Child(about, link));
            openedAfter[i++] = fx.urls.opened;
            stillOpen = stillOpen && about->isVisible();
        }
    });
    ClickOn(fx.Get("sbtAbout"));
    QVERIFY(answer->answered());
    QVERIFY(stillOpen);

    // The web label opens the address, not the text it shows.
    const QString web = QStringLiteral("https://www.sliverworks.example/");
    const QString mail = QStringLiteral("mailto:") + QStringLiteral("hi@sliverworks.example");
    const QString vendor = QStringLiteral("https://www.brambleforge.example/cpp20/");
    QCOMPARE(openedAfter[0], QStringList{web});
    QCOMPARE(openedAfter[1], QStringList({web, mail}));
    QCOMPARE(openedAfter[2], QStringList({web, mail, vendor}));
    QCOMPARE(QUrl(web).scheme(), QStringLiteral("https"));
    QVERIFY(QUrl(web).isValid() && QUrl(vendor).isValid() &&
            QUrl(vendor).scheme() == QStringLiteral("https"));
    QCOMPARE(QUrl(mail).path(), QStringLiteral("hi@sliverworks.example"));
}

void AboutWindowTest::onlyOkCloses_data() {
    QTest::addColumn<QString>("closer");
    QTest::newRow("click on OK") << "click";
    QTest::newRow("Alt+O") << "alt+o";
}

void AboutWindowTest::onlyOkCloses() {
    QFETCH(QString, closer);
    FormFixture fx;
    fx.Show();
    QStringList survived;
    bool closed = false;
    auto answer = AnswerNext<TfrmAbout>([&](TfrmAbout* about) {
        CloseWhenDone done(about);
        QVERIFY(QTest::qWaitForWindowActive(about));
        auto check = [&](const char* what) {
            QTest::qWait(10);
            if (about->isVisible()) survived << Latin1(what);
        };
        PressOnWindow(about, Qt::Key_Escape);
        check("Escape");
        PressOnWindow(about, Qt::Key_Return);
        check("Return");
        PressOnWindow(about, Qt::Key_Space);
        check("Space");
        // Asked to close by anything but OK: the window system, or code.
        about->windowHandle()->close();
        check("window close");
        about->close();
        check("widget close");
        ClickThroughWindow(Child(about, "Label2"));
        check("click on the description");

        if (closer == QStringLiteral("click"))
            ClickThroughWindow(Child(about, "sbtOK"));
        else
            PressOnWindow(about, Qt::Key_O, Qt::AltModifier);
        QTRY_VERIFY(!about->isVisible());
        closed = true;
    });
    ClickOn(fx.Get("sbtAbout"));
    QVERIFY(answer->answered());
    QCOMPARE(survived, QStringList({"Escape", "Return", "Space", "window close", "widget close",
                                    "click on the description"}));
    QVERIFY(closed);
    QVERIFY(AboutWindows().isEmpty() || !AboutWindows().first()->isVisible());
}

void AboutWindowTest::everyOpeningBuildsAFreshWindow() {
    FormFixture fx;
    fx.Show();
    int destroyed = 0;
    QList<QPointer<TfrmAbout>> opened;
    QStringList versionShown;
    auto openOnce = [&] {
        auto answer = AnswerNext<TfrmAbout>([&](TfrmAbout* about) {
            CloseWhenDone done(about);
            opened << about;
            connect(about, &QObject::destroyed, this, [&] { ++destroyed; });
            auto* version = Child<QLabel>(about, "lblV");
            versionShown << version->text();
            // Something the next window must not inherit.
            version->setText(QStringLiteral("changed"));
        });
        ClickOn(fx.Get("sbtAbout"));
        QVERIFY(answer->answered());
    };

    openOnce();
    // Released, not deleted under its own click: it goes once the events
    // queued for it have run.
    QCOMPARE(opened.size(), 1);
    QVERIFY(!opened[0].isNull());
    QTRY_COMPARE(destroyed, 1);
    QVERIFY(Activate(fx.form.get()));

    openOnce();
    QCOMPARE(opened.size(), 2);
    QVERIFY(opened[0].isNull());
    QTRY_COMPARE(destroyed, 2);
    QCOMPARE(versionShown, QStringList({"Version 1.2", "Version 1.2"}));
    QVERIFY(fx.form->findChildren<TfrmAbout*>().isEmpty());
}

void AboutWindowTest::openedWhileCopyRunsPausesIt() {
    FormFixture fx;
    const std::string src = fx.dir / "big.bin";
    const std::string dst = fx.dir / "out.bin";
    const std::int64_t size = 3 * 1024 * 1024 + 100;
    MakeFile(src, size);
    fx.Show();
    // Fill the fields; leaving the source runs the probe, which sets 0 and the size.
    ClickOn(fx.Edit("edSrcFile"));
    QTest::keyClicks(fx.Edit("edSrcFile"), Q(src));
    QTest::keyClick(fx.Edit("edSrcFile"), Qt::Key_Tab);
    QTRY_COMPARE(static_cast<MaskEdit*>(fx.Edit("spe2"))->FieldText().trimmed(), QString::number(size));
    QTest::keyClicks(fx.Edit("edDestFile"), Q(dst));
    fx.form->Host().SetPumpInterval(std::chrono::microseconds(0));

    // The window stays up for a while of its own modal loop, with the copy's
    // pump below it on the stack; then OK closes it.
    QPointer<TfrmAbout> shown;
    bool runningWhenOpened = false;
    auto answer = AnswerNext<TfrmAbout>([&](TfrmAbout* about) {
        shown = about;
        runningWhenOpened = fx.form->State().running;
        QTimer::singleShot(100, about, [about] { ClickOn(Child(about, "sbtOK")); });
    });
    // In the copy's first pump, as a user's click between two blocks: the
    // click returns only once the window has closed, and the copy has not
    // moved on meanwhile.
    bool closedBeforeReturn = false, runningAfterReturn = false;
    std::int64_t writtenAtClick = -1, writtenAtReturn = -1;
    QTimer::singleShot(0, this, [&] {
        writtenAtClick = fx.form->State().written;
        ClickOn(fx.Get("sbtAbout"));
        closedBeforeReturn = answer->answered() && (shown.isNull() || !shown->isVisible());
        writtenAtReturn = fx.form->State().written;
        runningAfterReturn = fx.form->State().running;
    });
    ClickOn(fx.Get("sbtOK"));
    QTest::qWait(20);

    QVERIFY(answer->answered());
    QVERIFY(runningWhenOpened);
    QVERIFY(closedBeforeReturn);
    QVERIFY(runningAfterReturn);
    QCOMPARE(writtenAtReturn, writtenAtClick);
    QVERIFY(writtenAtClick < size);
    // And then it went on to the end.
    QCOMPARE(fx.notices, QStringList{QStringLiteral("Succeeded. | %1 bytes have been written.").arg(size)});
    QCOMPARE(FileSize(dst), size);
    QVERIFY(ReadFile(dst) == Pattern(0, size));
    QCOMPARE(fx.errors.shown.size(), 0);
}

// ---- keyboard and screen readers ------------------------------------------------

void AboutWindowTest::linksReachedFromTheKeyboard() {
    FormFixture fx;
    fx.Show();
    QStringList focusPath, openedAfter;
    bool stillOpen = true;
    auto answer = AnswerNext<TfrmAbout>([&](TfrmAbout* about) {
        CloseWhenDone done(about);
        QVERIFY(QTest::qWaitForWindowActive(about));
        // Opened, the window holds the focus itself: Enter opens nothing.
        auto focused = [] {
            return QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                               : QStringLiteral("(none)");
        };
        focusPath << focused();
        PressOnWindow(about, Qt::Key_Return);
        openedAfter << fx.urls.opened.join(QLatin1Char(' '));
        const Qt::Key press[] = {Qt::Key_Return, Qt::Key_Space, Qt::Key_Enter};
        for (Qt::Key key : press) {
            PressOnWindow(about, Qt::Key_Tab);
            focusPath << focused();
            PressOnWindow(about, key);
            openedAfter << fx.urls.opened.join(QLatin1Char(' '));
            stillOpen = stillOpen && about->isVisible();
        }
        // Tab goes round the three links; Shift+Tab back.
        PressOnWindow(about, Qt::Key_Tab);
        focusPath << focused();
        PressOnWindow(about, Qt::Key_Backtab, Qt::ShiftModifier);
        focusPath << focused();
    });
    ClickOn(fx.Get("sbtAbout"));
    QVERIFY(answer->answered());
    QVERIFY(stillOpen);
    QCOMPARE(focusPath, QStringList({"frmAbout", "lblURL", "lblMail", "imgBadge", "lblURL", "imgBadge"}));
    const QString web = QStringLiteral("https://www.sliverworks.example/");
    const QString mail = QStringLiteral("mailto:") + QStringLiteral("hi@sliverworks.example");
    const QString vendor = QStringLiteral("https://www.brambleforge.example/cpp20/");
    QCOMPARE(openedAfter, QStringList({"", web, web + " " + mail, web + " " + mail + " " + vendor}));
    // The main window's banners stay out of the Tab order.
    QCOMPARE(fx.Get("adImgGlim")->focusPolicy(), Qt::NoFocus);
}

void AboutWindowTest::screenReaderNamesTellControlsApart() {
    AboutWindow about;
    const QMap<QString, QString> names = AccessibleNames(&about.form);
    QCOMPARE(UnclearNames(names), QStringList{});
    for (const char* control : {"Bevel1", "Label1", "lblV", "lblC", "Label3", "Label5", "Label6", "lblURL",
                                "lblMail", "imgBadge", "sbtOK", "Bevel3", "Label2", "Image1"})
        QVERIFY2(names.contains(QLatin1String(control)), control);
    QCOMPARE(names.value("lblURL"), QStringLiteral("Open the maker's web site"));
    QCOMPARE(names.value("lblMail"), QStringLiteral("Write an e-mail to the maker"));
    QCOMPARE(names.value("imgBadge"), QStringLiteral("Open the tool vendor's page"));
    QCOMPARE(names.value("sbtOK"), QStringLiteral("OK"));
    // The addresses themselves come with the links.
    QCOMPARE(QAccessible::queryAccessibleInterface(about.Get("lblMail"))->text(QAccessible::Description),
             QStringLiteral("hi@sliverworks.example"));
}

SLIVERTON_UI_TEST_MAIN(AboutWindowTest)
#include "about_window_test.moc"
