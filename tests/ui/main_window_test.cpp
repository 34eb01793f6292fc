// The main window driven through key and mouse events on the offscreen
// platform, over real files in a temporary folder.
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>
#include <filesystem>

#include "mask_edit.h"
#include "os/errors.h"
#include "ui_test_support.h"
#include "unit2.h"

using namespace sliverton;
using namespace sliverton::test;

namespace {

// Decodes the bytes as UTF-8. Bytes that are no UTF-8 become U+FFFD, so the result can't be turned
// back into the same path; namesThatAreNoTextReachTheCore therefore compares saved names and file
// contents through std::string.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// For spe1 and spe2, the masked position fields. The cast is unchecked, so a plain edit such as
// edSrcFile must not be passed. Trimming drops the blanks around the digits, so the result
// compares directly with a number's text, and a field without digits gives an empty string.
QString Trimmed(QLineEdit* e) { return static_cast<MaskEdit*>(e)->FieldText().trimmed(); }

// Null while no widget of the application has the keyboard focus, for instance while the window is
// not active. FocusedName allows for that; keys sent straight to Focused() need the focus to be in
// place first.
QWidget* Focused() { return QApplication::focusWidget(); }

// The object name, which is the name the design tables use. "(none)" stands in for a missing
// focus, so a failed comparison prints something readable instead of dereferencing null.
QString FocusedName() { return Focused() ? Focused()->objectName() : QStringLiteral("(none)"); }

// Sends the key to whatever holds the focus, so the step follows the window's own Tab order, and
// leaving edSrcFile this way sets off the probe. Needs a focused widget.
void PressTab() { QTest::keyClick(Focused(), Qt::Key_Tab); }

// Makes the current directory a test folder for the time of one test.
class CurrentDirectory {
public:
    // The old directory is read in the initializer list, before the body switches, so the
    // destructor has the right one to go back to. The tests declare this object after their
    // FormFixture: it is destroyed first, and the process has left the fixture's folder before the
    // fixture goes.
    explicit CurrentDirectory(const std::string& dir) : old_(QDir::currentPath()) {
        QDir::setCurrent(Q(dir));
    }
    ~CurrentDirectory() { QDir::setCurrent(old_); }

private:
    QString old_;
};

// Whether this process still has a file open under one of the names.
bool HasOpen(const std::vector<std::string>& paths) {
    namespace fs = std::filesystem;
    // On Linux this directory holds one symbolic link per open descriptor, named by its number and
    // pointing at the opened file. The match below is on the whole path, so names must be spelled
    // as the kernel reports them: absolute and with links resolved. A file deleted while open has
    // " (deleted)" added to its link and would not match.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        // The overload with an error code doesn't throw. A descriptor can be closed between being
        // listed and being read, the one used for the listing among them, and such an entry is
        // passed over rather than ending the test.
        std::error_code ec;
        const fs::path target = fs::read_symlink(entry.path(), ec);
        if (ec) continue;
        for (const auto& p : paths)
            if (target == fs::path(p)) return true;
    }
    return false;
}

// The window opens with the focus in the source field, so the first step
// elsewhere runs the probe on the empty name (the current directory, which is
// no file). Waits for it and forgets its notice.
void SettleFirstProbe(FormFixture& fx) {
    // The probe runs from the event loop after the focus has moved, so the notice is waited for.
    // The caller must already have moved the focus out of edSrcFile, and nothing else may have
    // given a notice, since exactly one is expected.
    QTRY_COMPARE(fx.notices.size(), 1);
    // The empty name is completed to the current directory, a slash and nothing, which leaves the
    // slash right before " not found...". The directory itself is not compared, as it differs from
    // test to test.
    QVERIFY(fx.notices[0].endsWith(QStringLiteral("/ not found...")));
    // Without this, later comparisons of the whole list would also find the start-up notice.
    fx.notices.clear();
}

// Types a source name and leaves the field with Tab, which runs the probe;
// then the destination, and positions where given.
void FillFields(FormFixture& fx, const std::string& source, const QString& dest, const QString& from,
                const QString& to) {
    // Both names are typed with keyClicks, which adds to a field's content, so edSrcFile and
    // edDestFile must be empty on entry. A failed check in here returns from this helper alone;
    // callers look at QTest::currentTestFailed() afterwards and leave too.
    ClickOn(fx.Edit("edSrcFile"));
    QTest::keyClicks(fx.Edit("edSrcFile"), Q(source));
    PressTab();
    // "0" in "from" is the sign that the probe has run. Positions typed before that would be
    // overwritten by the probe with 0 and the file's size, so the wait has to come before any of
    // them is entered.
    QTRY_COMPARE(Trimmed(fx.Edit("spe1")), QStringLiteral("0"));
    QCOMPARE(FocusedName(), QStringLiteral("edDestFile"));
    QTest::keyClicks(fx.Edit("edDestFile"), dest);
    PressTab();
    // An empty `from` or `to` leaves what the probe filled in: 0 and the file's size, which
    // together mean the whole file.
    if (!from.isEmpty()) TypeOver(fx.Edit("spe1"), from);
    PressTab();
    // Ends with the focus in spe2 and no further Tab. One more would wrap round to edSrcFile, and
    // leaving that again would run the probe over the positions just typed.
    if (!to.isEmpty()) TypeOver(fx.Edit("spe2"), to);
}

// Drags `data` onto the middle of `target` and drops it there, through the
// window as the window system delivers a drop. Returns the action the window
// took, Qt::IgnoreAction when it refused.
Qt::DropAction DropOn(QWidget* target, QMimeData* data, Qt::DropActions offered) {
    // The events go to the window's handle instead of the target widget, so Qt finds the widget
    // under the point itself. That needs a window that has been shown, and coordinates relative to
    // the window, hence the mapTo. `data` stays the caller's and must outlive the call.
    QWidget* window = target->window();
    QWindow* handle = window->windowHandle();
    const QPointF at = target->mapTo(window, target->rect().center());
    QDragEnterEvent enter(at.toPoint(), offered, data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(handle, &enter);
    QDragMoveEvent move(at.toPoint(), offered, data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(handle, &move);
    // A refusal is read from the move event. A drag that is not accepted gets a leave event in
    // place of a drop, so the window is not left in the middle of a drag when the next test step
    // comes.
    if (!move.isAccepted()) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(handle, &leave);
        return Qt::IgnoreAction;
    }
    QDropEvent drop(at, offered, data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(handle, &drop);
    // dropAction() has a value even when nobody took the drop, so it counts only when the event
    // was accepted. The value is what the dragging program would be told: CopyAction for a copy,
    // or LinkAction where the window chose that from the offer.
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

}  // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills a table, and
// the slot of the same name without the ending runs once per row, reading its columns with QFETCH;
// the names must pair exactly. Tests that drive the window in this process build their own
// FormFixture, so fields, settings file and recorded notices, error boxes and opened addresses
// start afresh. Many then call FillFields, press OK or Enter, and compare the notices and the
// written file.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void layoutMatchesDesign_data();
    void layoutMatchesDesign();
    void textsFitTheirBoxes();
    void windowProperties();
    void startUp_data();
    void startUp();
    void startedWithASliceCopiesItOnceTargetIsNamed_data();
    void startedWithASliceCopiesItOnceTargetIsNamed();
    void commandLineIsTheUsers_data();
    void commandLineIsTheUsers();
    void leavingSourceRunsProbe_data();
    void leavingSourceRunsProbe();
    void probeRunsOnEveryDeparture();
    void leavingSourceOnADiskFillsInItsSize();
    void okRunsCopyWithNotices_data();
    void okRunsCopyWithNotices();
    void tabOrder();
    void accessKeys_data();
    void accessKeys();
    void speedButtonsLeaveFocusInSource();
    void browse_data();
    void browse();
    void bannersSwapOnTimer();
    void bannerClicksOpenMakerPages();
    void diskTooSmallIsToldBeforeTheTargetExists();
    void unreachableStartChangesNoFile_data();
    void unreachableStartChangesNoFile();
    void enterInAnyFieldCopies_data();
    void enterInAnyFieldCopies();
    void enterDoesWhatOkDoes_data();
    void enterDoesWhatOkDoes();
    void secondRunWhileACopyRunsStartsNothing_data();
    void secondRunWhileACopyRunsStartsNothing();
    void f1OpensAbout();
    void closingDuringRunningCopyStopsAfterBlock();
    void closingWhileRunsNoticeIsUp();
    void handlerErrorReachesErrorBox();
    void positionFieldRefusesBlankFirstPosition_data();
    void positionFieldRefusesBlankFirstPosition();
    void pasteIntoPositionFieldIsTakenWholeOrRefused_data();
    void pasteIntoPositionFieldIsTakenWholeOrRefused();
    void escAfterTheProbeGoesBackToTheProbedValue();
    void enteredPositionFieldShowsItsFirstPosition();
    void versionOption();
    void droppedFileBecomesSource_data();
    void droppedFileBecomesSource();
    void namesThatAreNoTextReachTheCore_data();
    void namesThatAreNoTextReachTheCore();
    void screenReaderNamesTellControlsApart();
};

// ---- the design -------------------------------------------------------------

void MainWindowTest::layoutMatchesDesign_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");  // width -1: sized to its text
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");
    // Values are streamed in the order in which addColumn declared the columns. Text and hint
    // default to "", so rows that leave them out, such as Bevel2's, hand CheckDesign empty
    // strings.
    auto row = [](const char* name, QRect r, const char* text = "", const char* hint = "") {
        QTest::newRow(name) << QString::fromLatin1(name) << r << QString::fromLatin1(text)
                            << QString::fromLatin1(hint);
    };
    // Translating moves the rectangle and keeps its size, so the -1 marker survives:
    // autoSized.translated(24, 52) starts at x 24, y 52 and still has width -1. The position is
    // thus checked while the size is left to the label's text.
    const QRect autoSized(0, 0, -1, -1);
    row("Bevel2", {8, 216, 206, 57});
    row("Bevel1", {8, 8, 329, 200});
    row("Label1", {24, 24, 138, 17}, "Copy piece of a file:");
    row("Label2", autoSized.translated(24, 52), "&Copy file:");
    row("Label3", autoSized.translated(24, 76), "&to:");
    row("Label4", autoSized.translated(24, 116), "&from byte:");
    row("Label5", autoSized.translated(24, 148), "t&o:");
    row("sbtOK", {256, 216, 81, 24}, "&OK", "click here to start \"extraction\" ..");
    row("sbtFileSelect", {299, 48, 23, 22}, "", "select a file ..");
    row("sbtAbout", {224, 216, 25, 25}, "", "a few notes about this program ..");
    row("sbtCancel", {256, 248, 81, 24}, "&Cancel", "click here to terminate without any action ..");
    row("Label7", {24, 176, 242, 22},
        "Also supported:\nSliverton <filename/dir> <from> <to> [<filename/dir>]");
    row("adImgGlim", {11, 219, 200, 50}, "", "click for more information!");
    // Designed at a different place than the other banner. bannersSwapOnTimer shows it moved to
    // 11,219, where adImgGlim stands, at its first turn; this row holds because the window has
    // just come up and no swap has happened yet.
    row("adImgTarn", {32, 224, 200, 50}, "", "click for more information!");
    row("edSrcFile", {80, 48, 220, 21}, "",
        "please enter the name of the file which to\nextract your preferred \"byte portion\" from ..\n"
        "(you can use the button right of the field to select)");
    row("spe1", {80, 112, 121, 21}, "",
        "please enter the position to start the\nextraction from (0=first byte)");
    row("spe2", {80, 144, 121, 21}, "",
        "please enter the position of the file\nat which the extraction should end.");
    row("edDestFile", {80, 72, 241, 21}, "",
        "please enter the filename under which\nyour requested file portion should be saved ..");
    row("pBar", {216, 112, 105, 53});
}

void MainWindowTest::layoutMatchesDesign() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(QString, hint);
    FormFixture fx;
    fx.Show();
    // Hints of several lines show their lines one under the other.
    CheckDesign(fx.Get(name.toLatin1().constData()), geometry, text, hint);
}

void MainWindowTest::textsFitTheirBoxes() {
    FormFixture fx;
    fx.Show();
    // The fixed boxes were measured with the designed faces; a wider
    // substitute clips the title's last character.
    auto* title = fx.Get<QLabel>("Label1");
    // The advance is measured with the label's own font, after any substitution, against the fixed
    // width of 138 pixels. On failure the resolved family is printed, which is what tells a
    // missing font from a changed text.
    QVERIFY2(QFontMetrics(title->font()).horizontalAdvance(title->text()) <= title->width(),
             qPrintable(QFontInfo(title->font()).family()));
    // The label's text holds two lines separated by a line break. Font metrics measure a plain run
    // of characters, so the lines are split and measured one at a time against the box.
    auto* usage = fx.Get<QLabel>("Label7");
    const QFontMetrics um(usage->font());
    for (const QString& line : usage->text().split(QLatin1Char('\n')))
        QVERIFY2(um.horizontalAdvance(line) <= usage->width(), qPrintable(line));
    // Two lines share a box that is 22 pixels high, so the font's line height may be 11 at most. A
    // taller substitute would cut the second line off even if its width fits.
    QVERIFY(2 * um.height() <= usage->height());
}

void MainWindowTest::windowProperties() {
    FormFixture fx;
    TForm1& form = fx.Show();
    QCOMPARE(form.windowTitle(), QStringLiteral("Sliverton"));
    QCOMPARE(form.size(), QSize(344, 280));
    // Equal minimum and maximum sizes are what keep the user from resizing the window; the
    // controls have fixed places and would not follow.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    // Given once the window has painted.
    QTRY_VERIFY(!form.windowIcon().isNull());
    QVERIFY(form.UseWin98Gradient());
    QVERIFY(form.UseSystemCaptionFont());
    QCOMPARE(form.GradientStopColor(), QColor(Qt::blue));

    // Pixel-sized faces that resolve to Tahoma and Arial or their stand-ins.
    QCOMPARE(form.font().pixelSize(), 11);
    const QStringList tahomaLike{QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                                 QStringLiteral("DejaVu Sans")};
    QVERIFY2(tahomaLike.contains(QFontInfo(form.font()).family()),
             qPrintable(QFontInfo(form.font()).family()));
    auto* title = fx.Get<QLabel>("Label1");
    QCOMPARE(title->font().pixelSize(), 15);
    QVERIFY(title->font().bold() && title->font().italic());
    QVERIFY(QStringList({"Arial", "Liberation Sans", "Arimo"}).contains(QFontInfo(title->font()).family()));
    QCOMPARE(title->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    QCOMPARE(fx.Get<QLabel>("Label7")->font().pixelSize(), 9);

    // The pictures come from the compiled-in resources.
    for (const char* banner : {"adImgGlim", "adImgTarn"})
        QCOMPARE(fx.Get<QLabel>(banner)->pixmap().size(), QSize(200, 50));
    for (const char* button : {"sbtOK", "sbtFileSelect", "sbtAbout", "sbtCancel"})
        QVERIFY2(!fx.Get<QToolButton>(button)->icon().isNull(), button);

    auto* bar = fx.Get<QProgressBar>("pBar");
    QCOMPARE(bar->orientation(), Qt::Vertical);
    // The range makes the bar's value a percentage; the progress columns of startUp and
    // okRunsCopyWithNotices are read on this scale.
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
}

// ---- start-up -----------------------------------------------------------------

void MainWindowTest::startUp_data() {
    QTest::addColumn<QStringList>("args");  // "{data}" and "{missing}" stand for files in the folder
    QTest::addColumn<bool>("settings");     // a settings file from an earlier run
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("dest");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("progress");
    QTest::addColumn<QString>("error");  // the error box's text; empty: none
    QTest::addColumn<QString>("focus");

    // `none` is an empty string, which startUp reads as "no error box". In the rows below, those
    // with an error text expect the bar at 60 and those without one expect it at 0.
    const QString none, src = QStringLiteral("edSrcFile"), dest = QStringLiteral("edDestFile");
    const QString noEnd = QStringLiteral("TO is missing: the slice needs an end after FROM.");
    QTest::newRow("no arguments, first start") << QStringList{} << false << ""
                                               << ""
                                               << ""
                                               << "" << 0 << none << src;
    QTest::newRow("no arguments, after a run") << QStringList{} << true << "/old/src.bin"
                                               << "/old/dst.bin"
                                               << ""
                                               << "" << 0 << none << src;
    // Both positions given: what is missing is the target.
    QTest::newRow("file from to") << QStringList{"{data}", "100", "200"} << true << "{data}"
                                  << ""
                                  << "100"
                                  << "200" << 0 << none << dest;
    // The settings file exists here, yet the target stays empty: a file named on the command line
    // keeps both remembered names out, not just the source. Without positions the focus stays in
    // the source.
    QTest::newRow("file alone") << QStringList{"{data}"} << true << "{data}"
                                << ""
                                << ""
                                << "" << 0 << none << src;
    // A FROM that parses is kept although TO is missing, and the message speaks of the missing
    // end. Compare the refused arguments further down, where both fields stay empty.
    QTest::newRow("file from, no end") << QStringList{"{data}", "100"} << false << "{data}"
                                       << ""
                                       << "100"
                                       << "" << 60 << noEnd << src;
    // A name that leads to no file is dropped without an error box. Its positions go with it, and
    // the remembered names are not brought back in its place, so the window comes up empty.
    QTest::newRow("missing file") << QStringList{"{missing}", "100", "200"} << true << ""
                                  << ""
                                  << ""
                                  << "" << 0 << none << src;
    // Read as the command line reads them, shown as their values in decimal.
    QTest::newRow("units and a length") << QStringList{"{data}", "1MiB", "+512K"} << false << "{data}"
                                        << ""
                                        << "1048576"
                                        << "1572864" << 0 << none << dest;
    // Without a plus sign TO is a position counted from the start of the file: 2MiB is 2 * 1048576
    // = 2097152, not 2 MiB after FROM.
    QTest::newRow("units at both ends") << QStringList{"{data}", "1MiB", "2MiB"} << false << "{data}"
                                        << ""
                                        << "1048576"
                                        << "2097152" << 0 << none << dest;
    // A plus sign makes TO a length counted from FROM: 10 + 100 = 110.
    QTest::newRow("a length from the start") << QStringList{"{data}", "10", "+100"} << false << "{data}"
                                             << ""
                                             << "10"
                                             << "110" << 0 << none << dest;
    // 0x and $ both introduce base 16, so 0x10 is 16 and $20 is 32. The fields take digits alone,
    // which is why the decimal value is shown.
    QTest::newRow("hexadecimal") << QStringList{"{data}", "0x10", "$20"} << false << "{data}"
                                 << ""
                                 << "16"
                                 << "32" << 0 << none << dest;
    // On FROM a plus is a mere sign, as there is nothing before it to count from; on TO it would
    // mean a length. Zeros in front do not make a number octal: 0100 is one hundred.
    QTest::newRow("leading zeros and a sign")
        << QStringList{"{data}", "+0100", "00000000000000000200"} << false << "{data}"
        << ""
        << "100"
        << "200" << 0 << none << dest;
    // The position fields hold twenty digits, and these arguments are longer than that. They are
    // taken by value, so the zeros in front drop out before the digits reach the field.
    QTest::newRow("beyond twenty digits")
        << QStringList{"{data}", "0000000000000000000000100", "000000000000000000000000000200"} << false
        << "{data}"
        << ""
        << "100"
        << "200" << 0 << none << dest;
    // What the parser refuses leaves no digits behind that OK could copy.
    // Told in the command line's words, naming the argument.
    for (const auto& [what, from, to, message] :
         {std::tuple{"an exponent", "1e3", "2000", "FROM: '1e3' is not a valid offset."},
          std::tuple{"a decimal point", "1.5K", "2000", "FROM: '1.5K' is not a valid offset."},
          std::tuple{"a thousands separator", "3", "1,000", "TO: '1,000' is not a valid offset."},
          std::tuple{"an unknown unit", "1MiB", "2XB", "TO: '2XB' is not a valid offset."},
          std::tuple{
              "a length beyond the largest offset", "1", "+9223372036854775807",
              "TO: '+9223372036854775807' reaches beyond the largest offset, 9223372036854775807, from 1."},
          std::tuple{"a length of one past the largest offset", "9223372036854775807", "+1",
                     "TO: '+1' reaches beyond the largest offset, 9223372036854775807, from "
                     "9223372036854775807."},
          std::tuple{"a start beyond the largest offset", "9223372036854775808", "+1",
                     "FROM: '9223372036854775808' is beyond the largest offset, 9223372036854775807."}})
        QTest::newRow(what) << QStringList{"{data}", from, to} << false << "{data}"
                            << ""
                            << ""
                            << "" << 60 << QString::fromUtf8(message) << src;
    // A negative number gets a message of its own, without the FROM or TO in front that the
    // parser's other refusals carry. The 200 beside it is not kept either.
    QTest::newRow("negative start") << QStringList{"{data}", "-5", "200"} << false << "{data}"
                                    << ""
                                    << ""
                                    << "" << 60
                                    << "'-5' is not a valid position: a position can't be negative." << src;
    // The message repeats the argument as typed, -0x10, and not its value -16. The valid FROM of 5
    // is dropped along with it, so no half of a slice is left in the fields.
    QTest::newRow("negative end") << QStringList{"{data}", "5", "-0x10"} << false << "{data}"
                                  << ""
                                  << ""
                                  << "" << 60
                                  << "'-0x10' is not a valid position: a position can't be negative." << src;
}

void MainWindowTest::startUp() {
    QFETCH(QStringList, args);
    QFETCH(bool, settings);
    QFETCH(QString, source);
    QFETCH(QString, dest);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, progress);
    QFETCH(QString, error);
    QFETCH(QString, focus);

    FormFixture fx;
    MakeFile(fx.dir / "data.bin", 5000);
    // The rows are built before any fixture exists, so they can't know the temporary folder. The
    // placeholders are filled in here, for the arguments as well as for the expected source.
    auto expand = [&](QString s) {
        return s.replace(QStringLiteral("{data}"), Q(fx.dir / "data.bin"))
            .replace(QStringLiteral("{missing}"), Q(fx.dir / "missing.bin"));
    };
    // Arguments and settings file must be in place before Create(): the window reads them while it
    // is being made, and later changes would not show in the fields.
    for (const QString& a : args) fx.files.args.push_back(expand(a).toStdString());
    if (settings) WriteFile(fx.SettingsFile(), "[Setup]\nFromName=/old/src.bin\nToName=/old/dst.bin\n");

    // Creating and showing are kept apart so that the error box can be looked at in between. Its
    // visibleWindows count of 0 proves that it came up before the main window did.
    fx.Create();
    if (error.isEmpty()) {
        QCOMPARE(fx.errors.shown.size(), 0);
    } else {
        // Shown while the window is being created, before it appears.
        QCOMPARE(fx.errors.shown.size(), 1);
        QCOMPARE(fx.errors.shown[0].caption, QStringLiteral("Sliverton"));
        QCOMPARE(fx.errors.shown[0].text, error);
        QCOMPARE(fx.errors.shown[0].visibleWindows, 0);
    }
    fx.Show();
    QCOMPARE(fx.Edit("edSrcFile")->text(), expand(source));
    QCOMPARE(fx.Edit("edDestFile")->text(), dest);
    QCOMPARE(Trimmed(fx.Edit("spe1")), from);
    QCOMPARE(Trimmed(fx.Edit("spe2")), to);
    QCOMPARE(fx.Get<QProgressBar>("pBar")->value(), progress);
    QCOMPARE(FocusedName(), focus);
}

void MainWindowTest::startedWithASliceCopiesItOnceTargetIsNamed_data() {
    QTest::addColumn<QStringList>("positions");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("error");  // the error boxes' texts, at start and on Enter; empty: none
    QTest::newRow("a slice in the command line's words") << QStringList{"1MiB", "+512K"} << "1048576"
                                                         << "1572864"
                                                         << "";
    QTest::newRow("plain offsets") << QStringList{"100", "200"} << "100"
                                   << "200"
                                   << "";
    // Refused at start: no position is left over for Enter to copy.
    QTest::newRow("a start the parser refuses") << QStringList{"1e3", "2000"} << ""
                                                << ""
                                                << "FROM: '1e3' is not a valid offset.|'' is not a valid "
                                                   "integer value.";
}

// The start-up leaves a complete slice in the fields, and naming the target followed by Enter has
// to copy just that slice. A probe in between would replace it by 0 and the file's size, so the
// positions are compared again at the end.
void MainWindowTest::startedWithASliceCopiesItOnceTargetIsNamed() {
    QFETCH(QStringList, positions);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, error);
    FormFixture fx;
    // 2 << 20 is 2097152 bytes, so the largest slice of the rows, 1048576 to 1572864, lies inside
    // the file and the byte count in the notice is the full length asked for.
    MakeFile(fx.dir / "data.bin", 2 << 20);
    CurrentDirectory cwd(fx.dir.path());
    // A bare name, found through the current directory set above; the two must stay in this order
    // with Show(), which starts the window on these arguments.
    fx.files.args = {"data.bin", positions[0].toStdString(), positions[1].toStdString()};
    fx.Show();
    if (error.isEmpty()) {
        QCOMPARE(FocusedName(), QStringLiteral("edDestFile"));
        QTest::keyClicks(Focused(), QStringLiteral("out.bin"));
    } else {
        // The focus stays in the source: leaving it would probe the file and
        // fill in positions. The target is named without that.
        QCOMPARE(FocusedName(), QStringLiteral("edSrcFile"));
        fx.Edit("edDestFile")->setText(QStringLiteral("out.bin"));
    }
    QTest::keyClick(Focused(), Qt::Key_Return);
    auto errors = [&fx] {
        QStringList texts;
        for (const ShownError& e : fx.errors.shown) texts << e.text;
        return texts;
    };
    if (error.isEmpty()) {
        QCOMPARE(errors(), QStringList{});
        // For 1MiB and +512K this is 1572864 - 1048576 = 524288; for 100 and 200 it is 100. The
        // end is exclusive, so no one is added.
        const qint64 count = to.toLongLong() - from.toLongLong();
        QCOMPARE(fx.notices,
                 QStringList{QStringLiteral("Succeeded. | %1 bytes have been written.").arg(count)});
        QCOMPARE(ReadFile(fx.dir / "out.bin"),
                 Pattern(from.toULongLong(), static_cast<std::uint64_t>(count)));
    } else {
        // The row's error holds two texts joined by a bar: the refusal at start-up, then the one
        // for the empty "from" field on Enter. The second box comes up only after the key handler
        // has finished, hence the waiting comparison.
        QTRY_COMPARE(errors(), error.split(QLatin1Char('|')));
        QCOMPARE(fx.notices, QStringList{});
        QVERIFY(!Exists(fx.dir / "out.bin"));
    }
    // No probe came in between: the positions are still the ones given.
    QTest::qWait(20);
    QCOMPARE(Trimmed(fx.Edit("spe1")), from);
    QCOMPARE(Trimmed(fx.Edit("spe2")), to);
    if (!error.isEmpty()) return;

    // Going back into the source and out again still probes it.
    QTest::keyClick(Focused(), Qt::Key_C, Qt::AltModifier);
    PressTab();
    // The wait is on "to", where the old value, 1572864 or 200, differs from the file's size.
    // Seeing 2097152 there means the probe has run, and "from" can be compared at once.
    QTRY_COMPARE(Trimmed(fx.Edit("spe2")), QStringLiteral("2097152"));
    QCOMPARE(Trimmed(fx.Edit("spe1")), QStringLiteral("0"));
}

void MainWindowTest::commandLineIsTheUsers_data() {
    QTest::addColumn<QString>("name");
    // Each a Qt option taken literally would change the window or stop it.
    QTest::newRow("-reverse") << "-reverse";
    // Qt's own -style, like -platform below, takes the argument after it as its value. Left to Qt,
    // the name and the 1 would both be gone before the window saw them, and from=1 could not be
    // printed.
    QTest::newRow("-style") << "-style";
    QTest::newRow("-platform") << "-platform";
}

// Needs a process of its own, because Qt takes its options out of the arguments while the
// application object is constructed, and the test program's was built long before. The started
// program prints what its window shows, one key and value per line.
void MainWindowTest::commandLineIsTheUsers() {
    QFETCH(QString, name);
    TempDir dir;
    // The file is really called "-reverse" or the like and lies in the working directory, so the
    // window finds it as a source. A missing file would leave the fields empty, as startUp shows.
    MakeFile(dir / name.toStdString(), 50);
    QProcess p;
    p.setWorkingDirectory(Q(dir.path()));
    // The platform comes from the environment alone.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // With these two gone the child can't reach a desktop session even where the tests are run
    // from one, and the offscreen platform set above is what remains.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(SLIVERTON_START_PROBE_PATH), {name, QStringLiteral("1"), QStringLiteral("2")});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    const QStringList lines =
        QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The whole output is compared, in order, so an additional line fails too. direction=ltr is
    // the part that a -reverse taken by Qt would change; from=1 and to=2 show that no argument was
    // swallowed.
    QCOMPARE(lines, QStringList({"source=" + name, "from=1", "to=2", "focus=edDestFile", "direction=ltr"}));
}

// ---- the source probe -----------------------------------------------------------

void MainWindowTest::leavingSourceRunsProbe_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("to");      // what "to" holds afterwards
    QTest::addColumn<QString>("notice");  // "{src}" stands for the completed name

    // The size goes into "to" as the exclusive end, so together with a "from" of 0 the fields
    // describe the whole file.
    QTest::newRow("existing file") << "data.bin"
                                   << "5000"
                                   << "";
    // For a name that is not found "to" keeps the 77 typed before, while "from" is still reset to
    // 0 as in the other rows.
    QTest::newRow("missing file") << "missing.bin"
                                  << "77"
                                  << "Problem. | {src} not found...";
    // An empty file does exist, so its size replaces the 77, and the notice comes on top of that.
    // The wording is compared literally, "to small" included.
    QTest::newRow("empty file") << "empty.bin"
                                << "0"
                                << "Problem. | {src} to small for splitting...";
}

void MainWindowTest::leavingSourceRunsProbe() {
    QFETCH(QString, typed);
    QFETCH(QString, to);
    QFETCH(QString, notice);

    FormFixture fx;
    MakeFile(fx.dir / "data.bin", 5000);
    MakeFile(fx.dir / "empty.bin", 0);
    CurrentDirectory cwd(fx.dir.path());
    fx.Show();

    ClickOn(fx.Edit("spe1"));
    SettleFirstProbe(fx);
    // 5 and 77 differ from what a probe writes, so the comparisons at the end can tell a reset
    // field from one that was left alone.
    TypeOver(fx.Edit("spe1"), QStringLiteral("5"));
    PressTab();
    TypeOver(fx.Edit("spe2"), QStringLiteral("77"));
    ClickOn(fx.Edit("edSrcFile"));
    TypeOver(fx.Edit("edSrcFile"), typed);
    // What the fields show while the notice is up.
    QStringList shownWithNotice;
    // Installed after the start-up probe has been dealt with, so it sees this test's notice alone.
    // It goes on filling fx.notices and additionally reads the fields at the moment of the notice;
    // reading them after the test step could not show in which order they were set.
    fx.form->Host().SetNoticeFunction([&](const QString& caption, const QString& text, NoticeIcon icon) {
        fx.notices << FormatNotice(caption, text, icon);
        shownWithNotice << fx.Edit("edSrcFile")->text() << Trimmed(fx.Edit("spe2"));
    });
    PressTab();

    // A bare name is completed with the current directory.
    const QString completed = Q(fx.dir.path()) + QLatin1Char('/') + typed;
    // The new text is there only once the probe has run, which makes it the thing to wait for; the
    // positions and the notice can then be compared without waiting.
    QTRY_COMPARE(fx.Edit("edSrcFile")->text(), completed);
    QCOMPARE(Trimmed(fx.Edit("spe1")), QStringLiteral("0"));
    QCOMPARE(Trimmed(fx.Edit("spe2")), to);
    if (notice.isEmpty()) {
        QCOMPARE(fx.notices, QStringList{});
    } else {
        // The rows carry {src} because the completed name contains the temporary folder, which is
        // not known while the table is built.
        QCOMPARE(fx.notices, QStringList{QString(notice).replace("{src}", completed)});
        // The completed name and the size stand in the fields beside the notice.
        QCOMPARE(shownWithNotice, QStringList({completed, to}));
    }
    QCOMPARE(FocusedName(), QStringLiteral("edDestFile"));
}

// stat gives a disk the size 0; a loop device over a sparse image stands in
// for one (root only).
void MainWindowTest::leavingSourceOnADiskFillsInItsSize() {
    FormFixture fx;
    const std::string image = fx.dir / "disk.img";
    // 64 << 20 is 67108864, the number expected in "to". The image is sparse, so the size is there
    // without the disk space being used.
    MakeSparseFile(image, 64 << 20, 0, "x");
    // With --find --show, losetup picks a free device and prints its name, which is read back
    // below. This takes root rights and loop support; where either is missing the test is skipped
    // instead of failed.
    const ProcessResult attached = RunProcess({"losetup", "--find", "--show", image}, {"", 30});
    if (attached.exitCode != 0 || attached.out.empty())
        QSKIP(qPrintable("no loop device can be attached here: " + Q(attached.err)));
    const std::string device = attached.out.substr(0, attached.out.find('\n'));
    // A loop device stays attached after the process that set it up has ended, so it is released
    // by a destructor, which also runs when a failing check returns early. Declared after fx, it
    // goes first, before the fixture whose folder holds the image.
    struct Detach {
        std::string device;
        ~Detach() { RunProcess({"losetup", "--detach", device}, {"", 30}); }
    } detach{device};

    fx.Show();
    TypeOver(fx.Edit("edSrcFile"), Q(device));
    PressTab();
    QTRY_COMPARE(Trimmed(fx.Edit("spe2")), QStringLiteral("67108864"));
    QCOMPARE(Trimmed(fx.Edit("spe1")), QStringLiteral("0"));
    QCOMPARE(fx.notices, QStringList{});
}

void MainWindowTest::probeRunsOnEveryDeparture() {
    FormFixture fx;
    const std::string data = fx.dir / "data.bin";
    MakeFile(data, 5000);
    fx.Show();
    // Leaves 12 and 34 in the fields after a first probe, so a second probe has something of the
    // user's to overwrite.
    FillFields(fx, data, QStringLiteral("out.bin"), QStringLiteral("12"), QStringLiteral("34"));
    if (QTest::currentTestFailed()) return;
    QCOMPARE(Trimmed(fx.Edit("spe1")), QStringLiteral("12"));

    // Back into the source and out again without a change: the probe runs again.
    QTest::keyClick(Focused(), Qt::Key_C, Qt::AltModifier);
    QCOMPARE(FocusedName(), QStringLiteral("edSrcFile"));
    PressTab();
    // The probe does not ask whether the name changed: 12 and 34 give way to 0 and 5000. Code that
    // relies on typed positions must therefore keep the focus from passing through the source
    // field.
    QTRY_COMPARE(Trimmed(fx.Edit("spe1")), QStringLiteral("0"));
    QCOMPARE(Trimmed(fx.Edit("spe2")), QStringLiteral("5000"));
    QCOMPARE(fx.notices, QStringList{});
}

// ---- the copy -------------------------------------------------------------------

void MainWindowTest::okRunsCopyWithNotices_data() {
    QTest::addColumn<QString>("from");  // empty: as the probe left it
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("withDest");
    // The number of the read call that is made to fail, counted from 1; 0 lets them all succeed.
    QTest::addColumn<int>("failRead");
    QTest::addColumn<QStringList>("notices");  // "{src}" stands for the source name
    QTest::addColumn<int>("sliceFrom");        // -1: no target file
    QTest::addColumn<int>("sliceLength");
    QTest::addColumn<int>("progress");  // -1: not looked at

    QTest::newRow("whole file") << ""
                                << "" << true << 0
                                << QStringList{"Succeeded. | 5000 bytes have been written."} << 0 << 5000
                                << 100;
    // 2300 - 100 = 2200 bytes: the start is included, the end is not.
    QTest::newRow("slice") << "100"
                           << "2300" << true << 0 << QStringList{"Succeeded. | 2200 bytes have been written."}
                           << 100 << 2200 << 100;
    // The file has 5000 bytes, so 5000 - 4000 = 1000 are there to copy, and stopping at the end of
    // the file counts as success. The bar stays at 20 because it is measured against the 9000 -
    // 4000 = 5000 bytes asked for.
    QTest::newRow("end beyond the file")
        << "4000"
        << "9000" << true << 0 << QStringList{"Succeeded. | 1000 bytes have been written."} << 4000 << 1000
        << 20;
    // One block of 2048 bytes is written before the failure, and it is kept. The bar shows 2048 of
    // 5000, which is 40.96, cut down to 40. The error comes first and the partial result after it.
    QTest::newRow("second read fails") << ""
                                       << "" << true << 2
                                       << QStringList{"[error] Error | Error reading source file {src} ..",
                                                      "Partial success. | 2048 bytes have been written."}
                                       << 0 << 2048 << 40;
    // Refused before anything is written: -1 as the slice's start makes the test check that
    // neither the target nor the settings file exists.
    QTest::newRow("no destination") << ""
                                    << "" << false << 0
                                    << QStringList{"Problem. | No destination filename entered."} << -1 << 0
                                    << -1;
    // An end equal to the start is refused just like one below it; there is no successful copy of
    // an empty slice by way of equal positions.
    QTest::newRow("end not above start")
        << "300" << "300" << true << 0
        << QStringList{"Problem. | invalid file positions entered (slice starting position must be lower than the "
                       "ending position) ..."}
        << -1 << 0 << -1;
}

void MainWindowTest::okRunsCopyWithNotices() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, withDest);
    QFETCH(int, failRead);
    QFETCH(QStringList, notices);
    QFETCH(int, sliceFrom);
    QFETCH(int, sliceLength);
    QFETCH(int, progress);

    FormFixture fx;
    const std::string src = fx.dir / "data.bin";
    const std::string dst = fx.dir / "out.bin";
    MakeFile(src, 5000);
    // Set before Show(), together with the line below, so the copy finds the fake file access
    // ready. With the fast path on, the number of reads would not correspond to blocks and "the
    // second read" would mean nothing fixed.
    fx.files.failReadOnCall = failRead;
    if (failRead) fx.files.fastPath = false;  // the failing read is counted in blocks
    fx.Show();
    FillFields(fx, src, withDest ? Q(dst) : QString(), from, to);
    if (QTest::currentTestFailed()) return;
    // Returns once the copy and its notices are through, which is why the comparisons below need
    // no waiting.
    ClickOn(fx.Get("sbtOK"));

    QStringList expected;
    for (const QString& n : notices) expected << QString(n).replace(QStringLiteral("{src}"), Q(src));
    QCOMPARE(fx.notices, expected);
    QCOMPARE(fx.errors.shown.size(), 0);
    // A refused run must leave no trace: no empty target, and no names remembered for the next
    // start. Runs that wrote something, the partial one included, save both names.
    if (sliceFrom < 0) {
        QVERIFY(!Exists(dst));
        QVERIFY(!Exists(fx.SettingsFile()));
    } else {
        // Pattern(start, length) gives the bytes that MakeFile puts at those positions, so a slice
        // taken from the wrong place is caught even when its length is right.
        QCOMPARE(ReadFile(dst), Pattern(sliceFrom, sliceLength));
        // Both names are remembered for the next start.
        QCOMPARE(Q(ReadFile(fx.SettingsFile())),
                 QStringLiteral("[Setup]\nFromName=%1\nToName=%2\n").arg(Q(src), Q(dst)));
    }
    if (progress >= 0) QCOMPARE(fx.Get<QProgressBar>("pBar")->value(), progress);
}

// The disk's room is the fake's; what the core makes of real file systems is
// tested beneath the window.
void MainWindowTest::diskTooSmallIsToldBeforeTheTargetExists() {
    FormFixture fx;
    const std::string src = fx.dir / "data.bin";
    const std::string dst = fx.dir / "out.bin";
    MakeFile(src, 5000);
    TargetRoom room;
    // 3000 bytes free against the 5000 of the slice. Both figures return in the notice, so the
    // user can see how much is lacking.
    room.freeBytes = 3000;
    fx.files.room = room;
    fx.Show();
    FillFields(fx, src, Q(dst), QStringLiteral("0"), QStringLiteral("5000"));
    if (QTest::currentTestFailed()) return;
    ClickOn(fx.Get("sbtOK"));
    QCOMPARE(
        fx.notices,
        QStringList{
            QStringLiteral("Problem. | %1: the slice needs 5000 bytes, the disk has 3000 free").arg(Q(dst))});
    QCOMPARE(fx.errors.shown.size(), 0);
    // The check has to come before the target is opened and before the names are saved; doing
    // either first would leave an empty file or a changed settings file behind a refused copy.
    QVERIFY(!Exists(dst));
    QVERIFY(!Exists(fx.SettingsFile()));
}

void MainWindowTest::unreachableStartChangesNoFile_data() {
    QTest::addColumn<bool>("pipe");  // the source is a pipe, which can't be positioned
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<QString>("error");  // "{src}" stands for the source's name
    QTest::addColumn<bool>("kept");      // the existing target and settings are as they were

    // Beyond what the file system can hold (16 TiB on ext4) is beyond the end.
    QTest::newRow("start beyond the file system's limit")
        << false << "17592186044416"
        << "17592186044426" << QStringList{"Succeeded. | 0 bytes have been written."} << QString() << false;
    // A pipe opens but can't be positioned, even to 0, so the failure comes from the seek. It is
    // reported in an error box instead of a notice, and the existing target must not have been
    // emptied by then.
    QTest::newRow("a pipe as the source")
        << true << "0"
        << "10" << QStringList{} << "Cannot position in {src}: Illegal seek." << true;
}

void MainWindowTest::unreachableStartChangesNoFile() {
    QFETCH(bool, pipe);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, notices);
    QFETCH(QString, error);
    QFETCH(bool, kept);

    FormFixture fx;
    const std::string src = fx.dir / "src.bin";
    const std::string dst = fx.dir / "out.bin";
    if (pipe)
        QCOMPARE(::mkfifo(src.c_str(), 0644), 0);
    else
        MakeFile(src, 5000);
    // Content that would be lost if the target were opened for writing too early. The comparison
    // at the end finds it whole, or finds the file emptied where the copy of 0 bytes was a
    // success.
    WriteFile(dst, "precious\n");
    fx.Show();
    // Written once the window is up, so start-up does not fill the fields from it.
    const std::string settings = "[Setup]\nFromName=/old/src.bin\nToName=/old/dst.bin\n";
    WriteFile(fx.SettingsFile(), settings);
    FillFields(fx, src, Q(dst), from, to);
    if (QTest::currentTestFailed()) return;
    fx.notices.clear();  // the probe finds a pipe empty

    // With a pipe as the source the seek must fail before the target is truncated and before the
    // settings are written; the checks below read both files back to prove that order.
    ClickOn(fx.Get("sbtOK"));
    QTest::qWait(20);
    QCOMPARE(fx.notices, notices);
    if (error.isEmpty()) {
        QCOMPARE(fx.errors.shown.size(), 0);
    } else {
        QCOMPARE(fx.errors.shown.size(), 1);
        QCOMPARE(fx.errors.shown[0].text, QString(error).replace(QStringLiteral("{src}"), Q(src)));
    }
    // When the start lies past the end of the file the copy succeeds with 0 bytes, and the old
    // target is replaced by an empty file. When the source can't be positioned, the old content is
    // still there.
    QCOMPARE(ReadFile(dst), kept ? std::string("precious\n") : std::string());
    // Compares a truth value with a truth value, so it works both ways: settings must be untouched
    // where `kept` is true, and must have been rewritten where it is false.
    QCOMPARE(ReadFile(fx.SettingsFile()) == settings, kept);
}

// ---- keyboard -------------------------------------------------------------------

void MainWindowTest::enterInAnyFieldCopies_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Enter in \"to\"") << "spe2" << int(Qt::Key_Return) << int(Qt::NoModifier);
    // The keypad's Enter arrives as Key_Enter with the keypad modifier, not as Key_Return, so a
    // handler that knows just one of the two keys would miss it.
    QTest::newRow("keypad Enter in \"to\"") << "spe2" << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Enter in \"from\"") << "spe1" << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("Enter in the destination") << "edDestFile" << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter in the source")
        << "edSrcFile" << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
}

void MainWindowTest::enterInAnyFieldCopies() {
    QFETCH(QString, field);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    FormFixture fx;
    const std::string src = fx.dir / "data.bin";
    const std::string dst = fx.dir / "out.bin";
    MakeFile(src, 5000);
    fx.Show();
    FillFields(fx, src, Q(dst), QStringLiteral("100"), QStringLiteral("2300"));
    if (QTest::currentTestFailed()) return;
    // Into the field by its access key; entering the source runs nothing.
    const QHash<QString, Qt::Key> accessKey{
        {"edSrcFile", Qt::Key_C}, {"edDestFile", Qt::Key_T}, {"spe1", Qt::Key_F}, {"spe2", Qt::Key_O}};
    // FillFields ends in spe2, so going into the target, "from" or the source by access key leaves
    // a position field, not the source. Reaching a field by way of the source instead would run
    // the probe over 100 and 2300.
    QTest::keyClick(Focused(), accessKey.value(field), Qt::AltModifier);
    QCOMPARE(FocusedName(), field);

    QTest::keyClick(Focused(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(fx.notices, QStringList{"Succeeded. | 2200 bytes have been written."});
    // 2300 - 100 = 2200 bytes from position 100 on; a copy of the probed values would have been
    // 5000 bytes from 0.
    QCOMPARE(ReadFile(dst), Pattern(100, 2200));
    // The focus stayed, so leaving the source did not probe it over the slice.
    QTest::qWait(20);
    QCOMPARE(FocusedName(), field);
    QCOMPARE(Trimmed(fx.Edit("spe1")), QStringLiteral("100"));
    QCOMPARE(fx.notices.size(), 1);
}

void MainWindowTest::enterDoesWhatOkDoes_data() {
    QTest::addColumn<bool>("withDest");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    // One list for both kinds of message, so that a refusal shown in the wrong kind of window
    // fails as well.
    QTest::addColumn<QStringList>("shown");  // notices, then error boxes as "[box] text"
    QTest::newRow("no destination") << false << ""
                                    << "" << QStringList{"Problem. | No destination filename entered."};
    QTest::newRow("end not above start")
        << true << "300"
        << "300"
        << QStringList{
               "Problem. | invalid file positions entered (slice starting position must be lower than the "
               "ending position) ..."};
    // The twenty digits fit the field but not a signed 64-bit number, whose largest value is
    // 9223372036854775807. The conversion fails inside the handler and reaches the user through
    // the error box, not as a notice.
    QTest::newRow("end not a number")
        << true << ""
        << "99999999999999999999" << QStringList{"[box] " + InvalidIntegerBoxText("99999999999999999999")};
}

void MainWindowTest::enterDoesWhatOkDoes() {
    QFETCH(bool, withDest);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, shown);
    FormFixture fx;
    const std::string src = fx.dir / "data.bin";
    const std::string dst = fx.dir / "out.bin";
    MakeFile(src, 5000);
    fx.Show();
    FillFields(fx, src, withDest ? Q(dst) : QString(), from, to);
    if (QTest::currentTestFailed()) return;

    // Empties both records, runs once and returns what came up, so the two ways of starting can be
    // compared with the same expectation. The second attempt needs the fields as the first one
    // left them, which holds because a refused run changes none.
    auto attempt = [&](bool enter) {
        fx.notices.clear();
        fx.errors.shown.clear();
        if (enter)
            QTest::keyClick(Focused(), Qt::Key_Return);
        else
            ClickOn(fx.Get("sbtOK"));
        QTest::qWait(20);  // an error box comes once the handler is done
        QStringList seen = fx.notices;
        for (const ShownError& e : fx.errors.shown) seen << "[box] " + e.text;
        return seen;
    };
    // Enter goes first, while FillFields has left the focus in spe2. The buttons do not take the
    // focus, so the click that follows meets the same state.
    QCOMPARE(attempt(true), shown);
    QCOMPARE(attempt(false), shown);
    QVERIFY(!Exists(dst));
}

// OK clicked or Enter pressed again while a copy pumps events: the running
// copy goes on to its end, and no second one starts, whatever the fields say.
void MainWindowTest::secondRunWhileACopyRunsStartsNothing_data() {
    QTest::addColumn<bool>("byEnter");
    QTest::newRow("OK clicked") << false;
    QTest::newRow("Enter pressed") << true;
}

void MainWindowTest::secondRunWhileACopyRunsStartsNothing() {
    QFETCH(bool, byEnter);
    FormFixture fx;
    const std::string src = fx.dir / "big.bin";
    const std::string dst = fx.dir / "out.bin";
    const std::string other = fx.dir / "other.bin";
    // 3 MiB and 100 bytes are well over a thousand blocks, which leaves many chances for events to
    // arrive in the middle of the copy. The odd 100 bytes make the last block a short one.
    const std::int64_t size = 3 * 1024 * 1024 + 100;
    MakeFile(src, size);
    fx.Show();
    FillFields(fx, src, Q(dst), {}, {});
    if (QTest::currentTestFailed()) return;
    // With no interval between pumps the copy handles events early on. The zero timers used below
    // depend on this to fire while the copy is still running.
    fx.form->Host().SetPumpInterval(std::chrono::microseconds(0));
    const auto run = [&] {
        if (byEnter)
            QTest::keyClick(Focused(), Qt::Key_Return);
        else
            ClickOn(fx.Get("sbtOK"));
    };

    bool wasRunning = false;
    // Queued before run() is called, so it fires from the event processing inside the copy.
    // wasRunning records that it really did; without this check the test could pass with the
    // second start coming after the end.
    QTimer::singleShot(0, this, [&] {
        wasRunning = fx.form->State().running;
        // A different target makes a second copy visible: it would create other.bin. The first
        // copy must also not pick up the changed field half-way, and its full result in out.bin
        // shows that.
        fx.Edit("edDestFile")->setText(Q(other));
        run();
    });
    run();
    QTest::qWait(20);

    QVERIFY(wasRunning);
    QCOMPARE(fx.notices, QStringList{QStringLiteral("Succeeded. | %1 bytes have been written.").arg(size)});
    QCOMPARE(FileSize(dst), size);
    QVERIFY(ReadFile(dst) == Pattern(0, size));
    QVERIFY(!Exists(other));
}

void MainWindowTest::f1OpensAbout() {
    FormFixture fx;
    TForm1& form = fx.Show();
    bool modal = false;
    QString title;
    // The answerer must be armed before F1 is pressed. The About window is modal, so the key press
    // does not return until something has closed it.
    auto answer = AnswerNext<TfrmAbout>([&](TfrmAbout* about) {
        title = about->windowTitle();
        modal = about->isModal();
        // Alt+O reaches the window's OK button, which is what closes it; Escape or the window
        // system's close would not, as the tests of that window check.
        QTest::keyClick(about->windowHandle(), Qt::Key_O, Qt::AltModifier);
    });
    QTest::keyClick(form.windowHandle(), Qt::Key_F1);
    QVERIFY(answer->answered());
    QCOMPARE(title, QStringLiteral("Program information"));
    QVERIFY(modal);
    // Back from F1 only once the About window's OK has closed it.
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<TfrmAbout*>(w) || !w->isVisible());
    // The focus was in the source field and stays there: the window coming up was no departure.
    QVERIFY(Activate(&form));
    // Activating the window again gives the focus back a moment later, so it is waited for. The
    // pause after it gives a probe set off by mistake the time to show its notice.
    QTRY_COMPARE(FocusedName(), QStringLiteral("edSrcFile"));
    QTest::qWait(20);
    QCOMPARE(fx.notices, QStringList{});
}

void MainWindowTest::tabOrder() {
    FormFixture fx;
    fx.Show();
    ClickOn(fx.Edit("edSrcFile"));
    QStringList forward, backward;
    // There are four fields in the circle, so four steps visit the other three and arrive back at
    // the start. The same count backwards has to undo it in reverse.
    for (int i = 0; i < 4; ++i) {
        PressTab();
        forward << FocusedName();
    }
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(Focused(), Qt::Key_Backtab, Qt::ShiftModifier);
        backward << FocusedName();
    }
    QCOMPARE(forward, QStringList({"edDestFile", "spe1", "spe2", "edSrcFile"}));
    QCOMPARE(backward, QStringList({"spe2", "spe1", "edDestFile", "edSrcFile"}));
    // Without a focus policy these controls are left out by Tab and do not take the focus when
    // clicked. The second part matters more: clicking OK from the source field must not count as
    // leaving it.
    for (const char* name : {"sbtOK", "sbtFileSelect", "sbtAbout", "sbtCancel", "pBar"})
        QCOMPARE(fx.Get(name)->focusPolicy(), Qt::NoFocus);
}

void MainWindowTest::accessKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("target");
    // The Cancel button's text is "&Cancel" and the label's "&Copy file:", so both lay claim to C.
    // The label has to win, or Alt+C would close the window instead of going to the source.
    QTest::newRow("Alt+C, not Cancel") << int(Qt::Key_C) << "spe1"
                                       << "edSrcFile";
    QTest::newRow("Alt+T") << int(Qt::Key_T) << "spe1"
                           << "edDestFile";
    QTest::newRow("Alt+F") << int(Qt::Key_F) << "spe2"
                           << "spe1";
    // The same clash as for C, between "&OK" on the button and "t&o:" on the label of the end
    // position.
    QTest::newRow("Alt+O, not OK") << int(Qt::Key_O) << "edDestFile"
                                   << "spe2";
}

void MainWindowTest::accessKeys() {
    QFETCH(int, key);
    QFETCH(QString, start);
    QFETCH(QString, target);
    FormFixture fx;
    TForm1& form = fx.Show();
    // The spies catch a button that reacted as well as the label, which the focus alone would not
    // reveal.
    QSignalSpy okClicks(fx.Get<QToolButton>("sbtOK"), &QToolButton::clicked);
    QSignalSpy cancelClicks(fx.Get<QToolButton>("sbtCancel"), &QToolButton::clicked);

    // Several times over: a key shared with a button would reach the label
    // only every second time.
    for (int round = 0; round < 3; ++round) {
        ClickOn(fx.Get(start.toLatin1().constData()));
        QCOMPARE(FocusedName(), start);
        QTest::keyClick(Focused(), Qt::Key(key), Qt::AltModifier);
        QCOMPARE(FocusedName(), target);
    }
    QCOMPARE(okClicks.count(), 0);
    QCOMPARE(cancelClicks.count(), 0);
    QVERIFY(form.isVisible());
    // The buttons still show their letter.
    QCOMPARE(fx.Get<QToolButton>("sbtOK")->text(), QStringLiteral("&OK"));
}

// ---- the speed buttons ------------------------------------------------------------

void MainWindowTest::speedButtonsLeaveFocusInSource() {
    FormFixture fx;
    TForm1& form = fx.Show();
    ClickOn(fx.Edit("spe1"));
    SettleFirstProbe(fx);
    // 0 and 10 form a valid slice, so the missing target is the one thing OK can complain about
    // below.
    TypeOver(fx.Edit("spe1"), QStringLiteral("0"));
    PressTab();
    TypeOver(fx.Edit("spe2"), QStringLiteral("10"));
    ClickOn(fx.Edit("edSrcFile"));
    TypeOver(fx.Edit("edSrcFile"), QStringLiteral("typed.bin"));

    // OK runs the copy with the text as typed: no probe came first.
    ClickOn(fx.Get("sbtOK"));
    // The start-up notice was cleared, so a single entry means no probe ran between typing the
    // name and the click. A probe would have reported typed.bin as not found.
    QCOMPARE(fx.notices, QStringList{"Problem. | No destination filename entered."});
    QCOMPARE(FocusedName(), QStringLiteral("edSrcFile"));

    // Browse and About open their windows; closing them comes back to the
    // field, still being edited.
    auto closeOther = [&form] {
        // Browse and About block until closed, so the answerer has to exist before the click. Its
        // first function finds the window, the second closes it, and 5000 bounds the wait in
        // milliseconds.
        return std::make_unique<ModalAnswerer>(
            [&form]() -> QWidget* {
                // Tool tips are top-level windows in Qt, of the private class QTipLabel. One may
                // come up for the button under the mouse and must not be mistaken for the window
                // to close.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w != &form && w->isVisible() && !w->inherits("QTipLabel")) return w;
                return nullptr;
            },
            [](QWidget* w) {
                // The About window closes by its OK button alone.
                if (auto* ok = w->findChild<QToolButton*>(QStringLiteral("sbtOK")))
                    ClickOn(ok);
                else
                    w->close();
            },
            5000);
    };
    for (const char* button : {"sbtFileSelect", "sbtAbout"}) {
        auto answer = closeOther();
        ClickOn(fx.Get(button));
        QVERIFY2(answer->answered(), button);
        QVERIFY(Activate(&form));
        QTRY_COMPARE(FocusedName(), QStringLiteral("edSrcFile"));
    }
    QTest::qWait(20);
    // Neither window's opening nor its closing may count as leaving the source. A probe would have
    // completed the bare name with the current directory and added a second notice.
    QCOMPARE(fx.Edit("edSrcFile")->text(), QStringLiteral("typed.bin"));
    QCOMPARE(fx.notices.size(), 1);
}

void MainWindowTest::browse_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("a file chosen") << true;
    QTest::newRow("cancelled") << false;
}

void MainWindowTest::browse() {
    QFETCH(bool, accept);
    FormFixture fx;
    const std::string chosen = fx.dir / "data.bin";
    MakeFile(chosen, 100);
    fx.Show();
    ClickOn(fx.Edit("edSrcFile"));
    // This file does not exist; the dialog must still offer the typed name as its starting
    // selection. Where the dialog is cancelled the same text has to be left in the field.
    QTest::keyClicks(fx.Edit("edSrcFile"), Q(fx.dir / "start.bin"));

    QString title;
    QStringList preselected;
    auto answer = AnswerNext<QFileDialog>([&](QFileDialog* d) {
        title = d->windowTitle();
        preselected = d->selectedFiles();
        if (accept) {
            // Typed into the dialog's name field, as a user would: once it has
            // the keyboard, which comes a moment after it shows.
            QVERIFY(QTest::qWaitFor([d] { return QApplication::activeWindow() == d; }));
            // The object name is the one Qt's own file dialog gives its name field. A native
            // dialog of the platform would have no such child, so the test depends on Qt's dialog
            // being used.
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            TypeOver(name, Q(chosen));
            QTest::keyClick(name, Qt::Key_Return);
        } else {
            QTest::keyClick(d, Qt::Key_Escape);
        }
    });
    ClickOn(fx.Get("sbtFileSelect"));
    QVERIFY(answer->answered());
    QCOMPARE(title, QStringLiteral("select the file of which to exctract a certain portion.."));
    QCOMPARE(preselected, QStringList{Q(fx.dir / "start.bin")});
    QCOMPARE(fx.Edit("edSrcFile")->text(), accept ? Q(chosen) : Q(fx.dir / "start.bin"));
    // The chosen name is probed only once the field is left.
    QTest::qWait(20);
    // "to" is still empty although the chosen file exists and has 100 bytes: setting the name from
    // the dialog runs no probe, as the focus has not left the source.
    QCOMPARE(Trimmed(fx.Edit("spe2")), QString());
    QCOMPARE(fx.notices, QStringList{});
}

// ---- the banners ----------------------------------------------------------------

void MainWindowTest::bannersSwapOnTimer() {
    FormFixture fx;
    fx.Show();
    auto* timer = fx.form->findChild<QTimer*>(QStringLiteral("Timer1"));
    QVERIFY(timer);
    // Ten seconds between swaps. The interval is checked here and then cut down below, so the test
    // need not wait for it.
    QCOMPARE(timer->interval(), 10000);
    QVERIFY(timer->isActive());
    QWidget* glim = fx.Get("adImgGlim");
    QWidget* tarn = fx.Get("adImgTarn");
    QVERIFY(glim->isVisible());
    QVERIFY(!tarn->isVisible());

    struct Tick {
        bool glim, tarn;
        QPoint tarnPos;
    };
    // Filled by the handler below at each timeout. The state is copied at that moment, since the
    // banners have moved on by the time the comparisons run.
    QList<Tick> ticks;
    // Connected after the window's own handler, so it sees each tick's outcome.
    connect(timer, &QTimer::timeout, this, [&] {
        ticks.append({glim->isVisible(), tarn->isVisible(), tarn->pos()});
        // Stopped from inside the handler, so the list can't grow past two entries while
        // QTRY_COMPARE waits for exactly that size.
        if (ticks.size() == 2) timer->stop();
    });
    timer->start(5);
    QTRY_COMPARE(ticks.size(), 2);
    QCOMPARE(ticks[0].glim, false);
    QCOMPARE(ticks[0].tarn, true);
    // The second banner has been moved to the first one's place; it was designed at 32,224. The
    // position is compared again after the next tick, so it must not drift from swap to swap.
    QCOMPARE(ticks[0].tarnPos, QPoint(11, 219));
    QCOMPARE(ticks[1].glim, true);
    QCOMPARE(ticks[1].tarn, false);
    QCOMPARE(ticks[1].tarnPos, QPoint(11, 219));
}

void MainWindowTest::bannerClicksOpenMakerPages() {
    FormFixture fx;
    fx.Show();
    ClickOn(fx.Get("adImgGlim"));
    auto* timer = fx.form->findChild<QTimer*>(QStringLiteral("Timer1"));
    // Stops the timer at its first timeout. With an interval of one millisecond the banners would
    // otherwise go on swapping, and the second might be hidden again before the click.
    connect(timer, &QTimer::timeout, timer, &QTimer::stop);
    timer->start(1);
    QTRY_VERIFY(fx.Get("adImgTarn")->isVisible());
    ClickOn(fx.Get("adImgTarn"));
    QCOMPARE(fx.urls.opened, QStringList({"https://www.sliverworks.example/dl_glim.htm",
                                          "https://www.sliverworks.example/dl_tarn.htm"}));
}

// ---- mends: a close while a copy runs ---------------------------------------------

void MainWindowTest::closingDuringRunningCopyStopsAfterBlock() {
    FormFixture fx;
    const std::string src = fx.dir / "big.bin";
    const std::string dst = fx.dir / "out.bin";
    const std::int64_t size = 3 * 1024 * 1024 + 100;
    MakeFile(src, size);
    fx.Show();
    FillFields(fx, src, Q(dst), {}, {});
    if (QTest::currentTestFailed()) return;
    fx.form->Host().SetPumpInterval(std::chrono::microseconds(0));

    // Inside the application's own loop, so the end of the program can be seen.
    bool runningAtCancel = false, visibleAfterCancel = false;
    // Runs once exec() has started. The OK click inside it blocks for the whole copy, so the
    // cancelling timer has to be armed first; it then fires from the copy's event processing.
    QTimer::singleShot(0, this, [&] {
        // Armed here so it fires in the copy's first pump.
        QTimer::singleShot(0, this, [&] {
            runningAtCancel = fx.form->State().running;
            ClickOn(fx.Get("sbtCancel"));
            visibleAfterCancel = fx.form->isVisible();
        });
        ClickOn(fx.Get("sbtOK"));
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // If the window failed to close, exec() would not return. The watchdog ends it after 20
    // seconds with the code 2, which the comparison with 0 tells apart from the normal end.
    connect(&watchdog, &QTimer::timeout, this, [] { QCoreApplication::exit(2); });
    watchdog.start(20000);
    // Comes back with 0 when the last window has closed. That happens after the copy has stopped,
    // since the request to close is put off while it runs.
    const int rc = QApplication::exec();
    watchdog.stop();

    QCOMPARE(rc, 0);
    QVERIFY(runningAtCancel);
    QVERIFY(visibleAfterCancel);  // not closed under the copy's feet
    QVERIFY(!fx.form->isVisible());
    QCOMPARE(fx.notices, QStringList{});
    QCOMPARE(fx.errors.shown.size(), 0);
    const std::int64_t written = FileSize(dst);
    // The copy stops between blocks of 2048 bytes: something was written, less than the 3145828
    // bytes of the whole, and a multiple of 2048. The full size is no multiple of it, so a
    // finished copy could not pass for a stopped one.
    QVERIFY2(written > 0 && written < size && written % 2048 == 0, qPrintable(QString::number(written)));
    // What was written before the stop is kept and is the exact beginning of the source.
    QVERIFY(ReadFile(dst) == Pattern(0, static_cast<std::uint64_t>(written)));
    QVERIFY(!HasOpen({src, dst}));
}

void MainWindowTest::closingWhileRunsNoticeIsUp() {
    FormFixture fx;
    const std::string src = fx.dir / "data.bin";
    const std::string dst = fx.dir / "out.bin";
    MakeFile(src, 10000);
    // The third read fails, so two blocks of 2048 bytes are written first, which gives the 4096
    // compared at the end. The fast path is off below so that reads correspond to blocks.
    fx.files.failReadOnCall = 3;
    fx.files.fastPath = false;
    fx.Show();
    FillFields(fx, src, Q(dst), {}, {});
    if (QTest::currentTestFailed()) return;
    // Real boxes, recorded on the way.
    fx.form->Host().SetNoticeFunction([&fx](const QString& caption, const QString& text, NoticeIcon icon) {
        // Recorded before the real box opens, since ShowNoticeBox does not come back until the box
        // is gone, and by then the main window has been told to close.
        fx.notices << FormatNotice(caption, text, icon);
        fx.form->Host().ShowNoticeBox(caption, text, icon);
    });

    // The read error's notice comes up; the user closes the main window
    // instead of answering it.
    QString caption;
    bool nonModal = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    auto answer = AnswerNext<QMessageBox>([&](QMessageBox* box) {
        caption = box->windowTitle();
        icon = box->icon();
        // The notice must not be modal: a modal one would block the main window, and the click on
        // Cancel just below could not reach it.
        nonModal = box->windowModality() == Qt::NonModal;
        ClickOn(fx.Get("sbtCancel"));
    });
    // Armed before exec() and run inside it, because the end of the program is part of what is
    // tested. The answerer above is already waiting for the box this click brings up.
    QTimer::singleShot(0, this, [&] { ClickOn(fx.Get("sbtOK")); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, this, [] { QCoreApplication::exit(2); });
    watchdog.start(20000);
    // A "Partial success." box after the close would hold the loop until the watchdog.
    const int rc = QApplication::exec();
    watchdog.stop();

    QCOMPARE(rc, 0);
    QVERIFY(answer->answered());
    QCOMPARE(caption, QStringLiteral("Error"));
    QCOMPARE(icon, QMessageBox::Critical);
    QVERIFY(nonModal);
    // No outcome notice after the stop.
    QCOMPARE(fx.notices, QStringList{"[error] Error | Error reading source file " + Q(src) + " .."});
    QVERIFY(!fx.form->isVisible());
    QCOMPARE(FileSize(dst), 4096);
    QVERIFY(!HasOpen({src, dst}));
}

// ---- errors -----------------------------------------------------------------------

void MainWindowTest::handlerErrorReachesErrorBox() {
    FormFixture fx;
    const std::string src = fx.dir / "data.bin";
    const std::string dst = fx.dir / "out.bin";
    MakeFile(src, 5000);
    fx.Show();
    // Twenty nines fit the mask but not a signed 64-bit number.
    FillFields(fx, src, Q(dst), {}, QStringLiteral("99999999999999999999"));
    if (QTest::currentTestFailed()) return;
    ClickOn(fx.Get("sbtOK"));
    QTRY_COMPARE(fx.errors.shown.size(), 1);
    QCOMPARE(fx.errors.shown[0].caption, QStringLiteral("Sliverton"));
    QCOMPARE(fx.errors.shown[0].text, InvalidIntegerBoxText("99999999999999999999"));
    QCOMPARE(fx.notices, QStringList{});
    // The conversion fails after OK was pressed, and the running state must not stay set. It would
    // make the window take the next OK for a second start during a copy and ignore it, which the
    // last part of this test would notice.
    QVERIFY(!fx.form->State().running);

    // The window goes on working.
    QVERIFY(Activate(fx.form.get()));
    ClickOn(fx.Edit("spe2"));
    TypeOver(fx.Edit("spe2"), QStringLiteral("5000"));
    ClickOn(fx.Get("sbtOK"));
    // "from" still holds the probe's 0, so correcting "to" is enough for a copy of the whole file.
    QCOMPARE(fx.notices, QStringList{"Succeeded. | 5000 bytes have been written."});
}

void MainWindowTest::positionFieldRefusesBlankFirstPosition_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("next");
    QTest::newRow("from") << "spe1"
                          << "spe2";
    // Tab from "to" wraps to the source, which must not count as left.
    QTest::newRow("to") << "spe2"
                        << "edSrcFile";
}

void MainWindowTest::positionFieldRefusesBlankFirstPosition() {
    QFETCH(QString, field);
    QFETCH(QString, next);
    FormFixture fx;
    TForm1& form = fx.Show();
    QLineEdit* edit = fx.Edit(field.toLatin1().constData());

    // The click moves the focus out of the source and so runs the start-up probe, which
    // SettleFirstProbe waits for. The source text is read after that, since the probe has
    // completed the empty name by then.
    ClickOn(edit);
    SettleFirstProbe(fx);
    const QString source = fx.Edit("edSrcFile")->text();
    TypeOver(edit, QStringLiteral("7"));
    // Home puts the caret on the only digit and Delete blanks it, so the field is left with an
    // edit that is not valid at its first position.
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClick(edit, Qt::Key_Delete);  // the first position is empty again
    PressTab();
    QTRY_COMPARE(fx.errors.shown.size(), 1);
    QCOMPARE(fx.errors.shown[0].caption, QStringLiteral("Sliverton"));
    QCOMPARE(
        fx.errors.shown[0].text,
        Q(ErrorBoxText(
            "Invalid input value. Enter a digit in the first position, or press Esc to undo the change")));
    // The refusal brings the focus back to the field, although Tab had already moved it on. For
    // "to" that means through the source and back, which must not set off a probe.
    QCOMPARE(FocusedName(), field);
    QTest::qWait(20);
    // The source field was passed through, not left: no probe.
    QCOMPARE(fx.notices, QStringList{});
    QCOMPARE(fx.Edit("edSrcFile")->text(), source);

    // Esc undoes the edit and lets the focus go.
    QVERIFY(Activate(&form));
    // Esc puts back the value from before the edit, which is valid to leave; without it the next
    // Tab would be refused again and a second box would come up.
    QTest::keyClick(edit, Qt::Key_Escape);
    PressTab();
    QCOMPARE(FocusedName(), next);
    QTest::qWait(20);
    QCOMPARE(fx.errors.shown.size(), 1);
}

void MainWindowTest::pasteIntoPositionFieldIsTakenWholeOrRefused_data() {
    QTest::addColumn<QString>("how");       // "keys", "shift+insert", "menu", "drop"
    QTest::addColumn<QString>("pasted");    // over the whole field, or dropped at its start
    QTest::addColumn<QString>("expected");  // what "to" holds afterwards
    // What is not plain digits that fit would lose characters in the mask
    // and so copy another slice than the one pasted: refused whole.
    const std::pair<const char*, QString> refused[] = {{"refused: hexadecimal", QStringLiteral("0x10")},
                                                       {"refused: a blank inside", QStringLiteral("5 6")},
                                                       {"refused: letters inside", QStringLiteral("98ab76")},
                                                       {"refused: 24 digits", QString(24, QLatin1Char('1'))},
                                                       {"refused: a line break", QStringLiteral("16\n")},
                                                       {"refused: nothing", QString()}};
    // Each of these expects the 5000 that stood in the field before. Taking just the digits would
    // turn "5 6" into 56 and 0x10 into 010, both of them other positions than the pasted text
    // means.
    for (const auto& [name, text] : refused) QTest::newRow(name) << "keys" << text << "5000";
    QTest::newRow("taken: digits") << "keys"
                                   << "16"
                                   << "16";
    // Twenty digits are the most the field holds, so they are taken. Whether the number is small
    // enough for a file position is not the field's question; handlerErrorReachesErrorBox shows OK
    // refusing this very value.
    QTest::newRow("taken: twenty digits")
        << "keys" << QString(20, QLatin1Char('9')) << QString(20, QLatin1Char('9'));
    QTest::newRow("shift+insert refused") << "shift+insert"
                                          << "0x10"
                                          << "5000";
    QTest::newRow("menu refused") << "menu"
                                  << "0x10"
                                  << "5000";
    QTest::newRow("menu taken") << "menu"
                                << "16"
                                << "16";
    QTest::newRow("drop refused") << "drop"
                                  << "0x10"
                                  << "5000";
    // A drop overwrites from the first position on and does not insert: 77 over 5000 gives 7700,
    // not 775000. The menu and key rows differ because they first select the whole field.
    QTest::newRow("drop taken over the first digits") << "drop"
                                                      << "77"
                                                      << "7700";
}

void MainWindowTest::pasteIntoPositionFieldIsTakenWholeOrRefused() {
    QFETCH(QString, how);
    QFETCH(QString, pasted);
    QFETCH(QString, expected);
    FormFixture fx;
    TForm1& form = fx.Show();
    auto* edit = static_cast<MaskEdit*>(fx.Edit("spe2"));
    ClickOn(edit);
    SettleFirstProbe(fx);
    // Set through the field's own function, not typed, so the field counts as unmodified. The
    // check of isModified() at the end relies on that starting point.
    edit->SetFieldText(QStringLiteral("5000"));
    QGuiApplication::clipboard()->setText(pasted);
    if (how == "drop") {
        // Dropped at the first position, whatever its x.
        auto* data = new QMimeData;
        data->setText(pasted);
        const QPoint at = edit->mapTo(&form, QPoint(2, edit->height() / 2));
        // The three events are built here because the point matters: DropOn aims at the middle of
        // a control, while this drop goes to the left edge, two pixels in.
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(form.windowHandle(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(form.windowHandle(), &move);
        QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(form.windowHandle(), &drop);
        // The events do not take over the data, so it is released by hand once the last of them
        // has been handled.
        delete data;
    } else {
        edit->selectAll();
        if (how == "keys") {
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        } else if (how == "shift+insert") {
            QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier);
        } else {
            QTest::keyClick(form.windowHandle(), Qt::Key_Menu);
            QMenu* menu = nullptr;
            // The menu runs as a popup and may take a moment to appear. It is looked up through
            // activePopupWidget(), and the pointer is kept by the same expression that tests it.
            QVERIFY(QTest::qWaitFor(
                [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; },
                3000));
            QAction* paste = nullptr;
            for (QAction* a : menu->actions())
                if (a->text().startsWith(QStringLiteral("&Paste"))) paste = a;
            QVERIFY(paste);
            // Offered while the clipboard holds text, refused or not.
            QCOMPARE(paste->isEnabled(), !pasted.isEmpty());
            // Triggering a disabled action would do nothing, so it is asked first. The menu is
            // closed afterwards in either case, because an open popup would take the input meant
            // for the window.
            if (paste->isEnabled()) paste->trigger();
            menu->close();
        }
    }
    QCOMPARE(Trimmed(edit), expected);
    // A refused paste leaves the field unmodified as well as unchanged, so Esc and the later
    // leaving of the field behave as if nothing had been tried.
    QCOMPARE(edit->isModified(), expected != QStringLiteral("5000"));
    QCOMPARE(fx.errors.shown.size(), 0);
}

void MainWindowTest::escAfterTheProbeGoesBackToTheProbedValue() {
    FormFixture fx;
    MakeFile(fx.dir / "data.bin", 50000);
    CurrentDirectory cwd(fx.dir.path());
    // Started with positions 5 and 9, so three different values are in play: the 5 from the start,
    // the probe's 0 and the 7 typed later. Esc must lead back to the middle one.
    fx.files.args = {"data.bin", "5", "9"};
    fx.Show();
    // Into the source and straight on to "from": the probe runs after "from"
    // got the focus, and the edit there begins with what the probe put in.
    QTest::keyClick(Focused(), Qt::Key_C, Qt::AltModifier);
    QTest::keyClick(Focused(), Qt::Key_F, Qt::AltModifier);
    QTRY_COMPARE(Trimmed(fx.Edit("spe2")), QStringLiteral("50000"));
    QCOMPARE(FocusedName(), QStringLiteral("spe1"));
    QCOMPARE(Trimmed(fx.Edit("spe1")), QStringLiteral("0"));
    // The caret stands at the first position, so the 7 replaces the 0 instead of being added to
    // it.
    QTest::keyClick(Focused(), Qt::Key_7);
    QCOMPARE(Trimmed(fx.Edit("spe1")), QStringLiteral("7"));
    QTest::keyClick(Focused(), Qt::Key_Escape);
    // Esc returns to the value the edit began with. Had that been noted when the field got the
    // focus, before the probe ran, the 5 from the command line would come back here.
    QCOMPARE(Trimmed(fx.Edit("spe1")), QStringLiteral("0"));
    QVERIFY(!fx.Edit("spe1")->isModified());
}

void MainWindowTest::enteredPositionFieldShowsItsFirstPosition() {
    FormFixture fx;
    MakeFile(fx.dir / "data.bin", 100);
    CurrentDirectory cwd(fx.dir.path());
    // Nineteen digits are wider than the field's 121 pixels. With the caret at the end the field
    // would scroll, and the user would see the tail of the number without knowing that its start
    // is hidden.
    const std::string full = "1234567890123456789";
    fx.files.args = {"data.bin", full, "56789"};
    fx.Show();
    QTRY_COMPARE(FocusedName(), QStringLiteral("edDestFile"));
    // By Tab, Shift+Tab and the access keys: the caret at the first position,
    // so the narrow field does not scroll its first digits away.
    for (const auto& [key, modifiers, name] :
         {std::tuple{Qt::Key_Tab, Qt::NoModifier, "spe1"}, std::tuple{Qt::Key_Tab, Qt::NoModifier, "spe2"},
          std::tuple{Qt::Key_Backtab, Qt::ShiftModifier, "spe1"},
          std::tuple{Qt::Key_O, Qt::AltModifier, "spe2"}, std::tuple{Qt::Key_F, Qt::AltModifier, "spe1"}}) {
        QTest::keyClick(Focused(), key, modifiers);
        QCOMPARE(FocusedName(), QString::fromLatin1(name));
        QLineEdit* edit = fx.Edit(name);
        // Two separate conditions: the caret is at position 0, and position 0 is also what is
        // drawn at the left edge. A field that kept an old scroll offset could meet the first and
        // fail the second.
        QCOMPARE(edit->cursorPosition(), 0);
        // The first position shown at the field's left edge.
        QCOMPARE(edit->cursorPositionAt(QPoint(4, edit->height() / 2)), 0);
    }
    QCOMPARE(Trimmed(fx.Edit("spe1")), Q(full));
}

void MainWindowTest::versionOption() {
    QProcess p;
    // Starts the built program itself, with no platform set here. The option has to print and end
    // the program on its own; a window that stayed open would run into the ten seconds below.
    p.start(QStringLiteral(SLIVERTON_GUI_PATH), {QStringLiteral("--version")});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(QString::fromLatin1(p.readAllStandardOutput()), QStringLiteral("Sliverton 1.2.0\n"));
}

// ---- drag and drop ------------------------------------------------------------------

void MainWindowTest::droppedFileBecomesSource_data() {
    QTest::addColumn<QString>("onto");
    QTest::addColumn<QStringList>("urls");  // "{dir}" stands for the test folder
    QTest::addColumn<int>("offered");
    QTest::addColumn<int>("action");      // what the window tells the dragging program
    QTest::addColumn<QString>("source");  // afterwards; "{dir}" as above
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("notice");

    const int copyOrMove = int(Qt::CopyAction | Qt::MoveAction);
    const QString spaced = QStringLiteral("{dir}/disk image \u00e9t\u00e9.img");
    // The same name as above in URL form: a space is %20, and é is the two UTF-8 bytes C3 A9. The
    // field must show the decoded name.
    const QString spacedUrl = QStringLiteral("file://{dir}/disk%20image%20%C3%A9t%C3%A9.img");
    QTest::newRow("on the source field")
        << "edSrcFile" << QStringList{spacedUrl} << copyOrMove << int(Qt::CopyAction) << spaced << "5000"
        << "";
    QTest::newRow("on the destination field")
        << "edDestFile" << QStringList{spacedUrl} << copyOrMove << int(Qt::CopyAction) << spaced << "5000"
        << "";
    QTest::newRow("on the from field")
        << "spe1" << QStringList{spacedUrl} << copyOrMove << int(Qt::CopyAction) << spaced << "5000"
        << "";
    QTest::newRow("on a label") << "Label1" << QStringList{spacedUrl} << copyOrMove << int(Qt::CopyAction)
                                << spaced << "5000"
                                << "";
    QTest::newRow("on the progress bar")
        << "pBar" << QStringList{spacedUrl} << copyOrMove << int(Qt::CopyAction) << spaced << "5000"
        << "";
    // The first file of the list is taken and the rest ignored. "to" tells which one was probed:
    // 10 bytes for small.bin against 5000 for the other.
    QTest::newRow("several files: the first") << "Label1" << QStringList{"file://{dir}/small.bin", spacedUrl}
                                              << copyOrMove << int(Qt::CopyAction) << "{dir}/small.bin"
                                              << "10"
                                              << "";
    // Copy is preferred when offered, and link is the second choice. Both leave the file with its
    // owner, unlike the move that is also on offer here.
    QTest::newRow("a link where copying is not offered")
        << "Label1" << QStringList{"file://{dir}/small.bin"} << int(Qt::LinkAction | Qt::MoveAction)
        << int(Qt::LinkAction) << "{dir}/small.bin"
        << "10"
        << "";
    // Taking a move would have the file manager delete the file.
    QTest::newRow("only a move offered")
        << "edSrcFile" << QStringList{spacedUrl} << int(Qt::MoveAction) << int(Qt::IgnoreAction) << "typed"
        << "77"
        << "";
    // A folder is accepted as a drop, and its name is put into the field; it is the probe that
    // then reports it. "to" keeps its 77 because there is no size to fill in.
    QTest::newRow("a folder") << "Label1" << QStringList{"file://{dir}/folder"} << copyOrMove
                              << int(Qt::CopyAction) << "{dir}/folder"
                              << "77"
                              << "Problem. | {dir}/folder not found...";
    // An address that is no local file is shown in readable form, %20 turned into a space, and
    // goes through the same probe as a name, which does not find it.
    QTest::newRow("not a local file")
        << "edSrcFile" << QStringList{"https://files.example/disk%20one.img"} << copyOrMove
        << int(Qt::CopyAction) << "https://files.example/disk one.img"
        << "77"
        << "Problem. | https://files.example/disk one.img not found...";
}

void MainWindowTest::droppedFileBecomesSource() {
    QFETCH(QString, onto);
    QFETCH(QStringList, urls);
    QFETCH(int, offered);
    QFETCH(int, action);
    QFETCH(QString, source);
    QFETCH(QString, to);
    QFETCH(QString, notice);

    FormFixture fx;
    const QString dir = Q(fx.dir.path());
    MakeFile((dir + QStringLiteral("/disk image \u00e9t\u00e9.img")).toStdString(), 5000);
    MakeFile(fx.dir / "small.bin", 10);
    QVERIFY(QDir(dir).mkdir(QStringLiteral("folder")));
    fx.Show();
    ClickOn(fx.Edit("spe1"));
    SettleFirstProbe(fx);
    // 5, 77 and "typed" are the state to compare against. After a refused drop all three must
    // still be there; after an accepted one "from" is 0 and the source is replaced.
    TypeOver(fx.Edit("spe1"), QStringLiteral("5"));
    PressTab();
    TypeOver(fx.Edit("spe2"), QStringLiteral("77"));
    ClickOn(fx.Edit("edSrcFile"));
    TypeOver(fx.Edit("edSrcFile"), QStringLiteral("typed"));

    QMimeData data;
    QList<QUrl> list;
    // The placeholder is replaced before the text becomes a QUrl, so the braces are not treated as
    // part of an address.
    for (const QString& u : urls) list << QUrl(QString(u).replace(QStringLiteral("{dir}"), dir));
    data.setUrls(list);
    // File managers offer the addresses as text as well, which an edit would take.
    data.setText(QUrl::toStringList(list).join(QLatin1Char('\n')));
    QCOMPARE(int(DropOn(fx.Get(onto.toLatin1().constData()), &data, Qt::DropActions(offered))), action);

    const QString expected = QString(source).replace(QStringLiteral("{dir}"), dir);
    // In the refused row the text matches at once, so the pause that follows is what gives an
    // unwanted probe the time to show up in the notices.
    QTRY_COMPARE(fx.Edit("edSrcFile")->text(), expected);
    QTest::qWait(20);
    QCOMPARE(fx.notices, notice.isEmpty()
                             ? QStringList{}
                             : QStringList{QString(notice).replace(QStringLiteral("{dir}"), dir)});
    // Probed as when the field is left: "from" reset, "to" the size or kept.
    QCOMPARE(Trimmed(fx.Edit("spe1")),
             action == int(Qt::IgnoreAction) ? QStringLiteral("5") : QStringLiteral("0"));
    QCOMPARE(Trimmed(fx.Edit("spe2")), to);
    // Holds for the drop on the destination field too: wherever the file lands, it becomes the
    // source, and the target is left to the user.
    QCOMPARE(fx.Edit("edDestFile")->text(), QString());
    QCOMPARE(fx.errors.shown.size(), 0);
    // The dropped address went nowhere as text.
    for (QLineEdit* e : fx.form->findChildren<QLineEdit*>())
        QVERIFY2(!e->text().contains(QStringLiteral("file:")), qPrintable(e->objectName()));
}

// ---- names in any encoding -------------------------------------------------------

void MainWindowTest::namesThatAreNoTextReachTheCore_data() {
    QTest::addColumn<QString>("way");  // how the source name reaches the window
    QTest::newRow("at start-up") << "arguments";
    QTest::newRow("dropped") << "drop";
    QTest::newRow("from the settings file") << "settings";
}

// Names on POSIX systems are bytes, not text: one in Latin-1 is no UTF-8 and
// no QString holds it. The window must still copy the file it shows.
void MainWindowTest::namesThatAreNoTextReachTheCore() {
    QFETCH(QString, way);
    FormFixture fx;
    // E9 alone, followed by an ASCII letter or a dot, is not a valid UTF-8 sequence, which makes
    // this a name that can't pass through QString unharmed.
    const std::string source = fx.dir / "\xE9t\xE9.bin";  // "été.bin" in Latin-1
    const std::string target = fx.dir / "\xFFout.bin";
    MakeFile(source, 5000);
    std::int64_t copied = 5000;
    if (way == "arguments") {
        fx.files.args = {source, "0x10", "+10"};
        // 0x10 is 16 and +10 is a length, so the slice runs from 16 to 26 and 10 bytes are copied.
        // The other two ways copy the whole 5000.
        copied = 10;
    } else if (way == "settings") {
        WriteFile(fx.SettingsFile(), "[Setup]\nFromName=" + source + "\nToName=" + target + "\n");
    }
    fx.Show();
    if (way == "drop") {
        QMimeData data;
        // As a file manager sends it: the name's bytes percent-encoded.
        data.setData(QStringLiteral("text/uri-list"),
                     "file://" + QByteArray::fromStdString(source).toPercentEncoding("/") + "\r\n");
        // A drop runs the probe at once, so waiting for the size in "to" shows that the file was
        // found under its raw bytes and not under the name on display.
        QCOMPARE(int(DropOn(fx.Get("Label1"), &data, Qt::CopyAction)), int(Qt::CopyAction));
        QTRY_COMPARE(Trimmed(fx.Edit("spe2")), QStringLiteral("5000"));
    }
    // Shown readably: the folder, the two letters that are no UTF-8 replaced.
    QCOMPARE(fx.Edit("edSrcFile")->text(), Q(fx.dir / "\uFFFDt\uFFFD.bin"));

    // Leaving the source probes it under its own bytes: found, its size in
    // "to". (Started with a slice, the focus is in the target already.)
    ClickOn(fx.Edit("edDestFile"));
    // Where the window was started with a slice the click causes no probe, since the focus was
    // already out of the source, and 16 and 26 stay. Otherwise 0 and 5000 come from the probe.
    QTRY_COMPARE(Trimmed(fx.Edit("spe1")), way == "arguments" ? QStringLiteral("16") : QStringLiteral("0"));
    QCOMPARE(Trimmed(fx.Edit("spe2")), way == "arguments" ? QStringLiteral("26") : QStringLiteral("5000"));
    // The saved target is no UTF-8 either; elsewhere one is typed.
    const std::string written = way == "settings" ? target : fx.dir / "out.bin";
    // The field shows the saved target with replacement characters. Typing into it would turn that
    // into a real name of a different file, so in the settings row it is left untouched and must
    // still lead to the original bytes.
    if (way != "settings") TypeOver(fx.Edit("edDestFile"), Q(written));
    QTest::keyClick(Focused(), Qt::Key_Return);

    QCOMPARE(fx.notices, QStringList{QStringLiteral("Succeeded. | %1 bytes have been written.").arg(copied)});
    QCOMPARE(fx.errors.shown.size(), 0);
    QVERIFY(ReadFile(written) == Pattern(way == "arguments" ? 16 : 0, static_cast<std::uint64_t>(copied)));
    // The names are recorded as they were given, byte for byte.
    const std::string saved = ReadFile(fx.SettingsFile());
    // Searched for as bytes, line break included, so a name that was shortened or had its odd
    // bytes replaced does not match. Reading the file through QString would hide that very
    // difference.
    QVERIFY2(saved.find("FromName=" + source + "\n") != std::string::npos, saved.c_str());
    QVERIFY2(saved.find("ToName=" + written + "\n") != std::string::npos, saved.c_str());
}

// ---- screen readers -------------------------------------------------------------------

void MainWindowTest::screenReaderNamesTellControlsApart() {
    FormFixture fx;
    TForm1& form = fx.Show();
    // Keyed by object name, with the name a screen reader would speak as the value. UnclearNames
    // gives back the entries that fail its test, so an empty list is the good case.
    const QMap<QString, QString> names = AccessibleNames(&form);
    QCOMPARE(UnclearNames(names), QStringList{});
    // Every control of the design is reached.
    for (const char* control : {"Bevel2", "Bevel1", "Label1", "Label2", "Label3", "Label4", "Label5", "sbtOK",
                                "sbtFileSelect", "sbtAbout", "sbtCancel", "Label7", "adImgGlim", "adImgTarn",
                                "edSrcFile", "spe1", "spe2", "edDestFile", "pBar"})
        QVERIFY2(names.contains(QLatin1String(control)), control);
    const QMap<QString, QString> expected{{"edSrcFile", "Source file"},
                                          {"edDestFile", "Target file"},
                                          {"spe1", "From byte"},
                                          {"spe2", "To byte"},
                                          {"sbtFileSelect", "Browse for the source file"},
                                          {"sbtAbout", "About"},
                                          {"sbtOK", "OK"},
                                          {"sbtCancel", "Cancel"},
                                          {"pBar", "Copy progress"},
                                          {"adImgGlim", "Open the Glim download page"},
                                          {"adImgTarn", "Open the Tarn download page"}};
    // Goes through the expected names and not through those found, so the labels and frames of the
    // window need no entry here; the loop before has made sure they are present.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(names.value(it.key()), it.value());
    // The hints are still there, as the description.
    QCOMPARE(QAccessible::queryAccessibleInterface(fx.Get("spe2"))->text(QAccessible::Description),
             fx.Get("spe2")->toolTip());
}

// Supplies the program's entry point for this class. The class is defined in a .cpp file, so moc's
// output has to be included after it, or the functions that Q_OBJECT declares would be missing at
// link time.
SLIVERTON_UI_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
