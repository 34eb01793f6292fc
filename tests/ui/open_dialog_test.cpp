// The open dialog behind the folder button. Starting the window reads no
// folder: a start in a folder of thousands of files must not keep the window
// from taking keys. The first click still opens the dialog where it always
// opened, with the same name selected.
//
// A program of its own: a file dialog remembers folders for the rest of the
// process (and in Qt's own settings file), which the other window tests use.
#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QFileDialog>
#include <QSettings>
#include <QtTest>

#include "ui_test_support.h"

using namespace sliverton;
using namespace sliverton::test;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Reports every open and read of one folder and of the files in it.
class FolderWatch {
public:
    explicit FolderWatch(const std::string& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0 || inotify_add_watch(fd_, dir.c_str(), IN_OPEN | IN_ACCESS) < 0)
            qFatal("no inotify watch");
    }
    ~FolderWatch() { ::close(fd_); }

    // What was opened or read so far: "(the folder)" for the folder itself,
    // else the file's name.
    const QStringList& Seen() {
        alignas(inotify_event) char buffer[16384];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                const QString name = e->len ? QString::fromUtf8(e->name) : QStringLiteral("(the folder)");
                if (!seen_.contains(name)) seen_ << name;
                p += sizeof(inotify_event) + e->len;
            }
        }
        return seen_;
    }

private:
    int fd_;
    QStringList seen_;
};

// What the open dialog showed when it came up.
struct Opened {
    QString title, folder, nameField;
    QStringList selected, filters;
    QFileDialog::FileMode fileMode = QFileDialog::Directory;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptSave;
    bool modal = false;
    QWidget* owner = nullptr;
};

// Clicks the folder button and records the dialog, which is then cancelled;
// `before` runs on the open dialog first.
Opened ClickFolderButton(FormFixture& fx, std::function<void(QFileDialog*)> before = {}) {
    Opened seen;
    auto answer = AnswerNext<QFileDialog>([&](QFileDialog* d) {
        if (before) before(d);
        seen.title = d->windowTitle();
        seen.folder = d->directory().absolutePath();
        if (auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            seen.nameField = name->text();
        seen.selected = d->selectedFiles();
        seen.filters = d->nameFilters();
        seen.fileMode = d->fileMode();
        seen.acceptMode = d->acceptMode();
        seen.modal = d->isModal();
        seen.owner = d->parentWidget();
        QTest::keyClick(d, Qt::Key_Escape);
    });
    ClickOn(fx.Get("sbtFileSelect"));
    if (!answer->answered()) qWarning("the open dialog did not come up");
    return seen;
}

}  // namespace

class OpenDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void startReadsNoFolder();
    void folderButtonOpensDialog_data();
    void folderButtonOpensDialog();

private:
    QString Place(QString s) const {
        return s.replace(QStringLiteral("<work>"), Q(work_.path()))
            .replace(QStringLiteral("<other>"), Q(other_.path()));
    }

    TempDir qtSettings_, work_, other_;
    QString startFolder_;
};

void OpenDialogTest::initTestCase() {
    // The dialog's remembered folder lives in Qt's settings: not the user's here.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Q(qtSettings_.path()));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Q(qtSettings_.path()));
    // The working folder of every test: a folder of disk images.
    for (int i = 0; i < 50; ++i) WriteFile(work_ / ("part-" + std::to_string(i) + ".img"), "data");
    for (const TempDir* dir : {&work_, &other_}) WriteFile(*dir / "data.bin", "data");
    startFolder_ = QDir::currentPath();
    QDir::setCurrent(Q(work_.path()));
}

void OpenDialogTest::cleanup() {
    // A new file dialog opens where the process's last one was left (Qt's
    // rule, for the one dialog of a real run as well): back to the working
    // folder before the next window.
    QFileDialog(nullptr, QString(), Q(work_.path()));
}

void OpenDialogTest::cleanupTestCase() { QDir::setCurrent(startFolder_); }

// First of the tests: the process's first dialog, as in a real run.
void OpenDialogTest::startReadsNoFolder() {
    FolderWatch watch(work_.path());
    FormFixture fx;
    fx.Show();
    // Time for anything started with the window, on any thread, to get going.
    QTest::qWait(300);
    QVERIFY2(watch.Seen().isEmpty(),
             qPrintable(QStringLiteral("read: ") + watch.Seen().join(QStringLiteral(", "))));
    QVERIFY(fx.form->findChildren<QFileDialog*>().isEmpty());

    // The dialog lists the working folder once asked for, and the watch sees it.
    const Opened opened = ClickFolderButton(fx);
    QCOMPARE(opened.folder, Q(work_.path()));
    QTRY_VERIFY(watch.Seen().contains(QStringLiteral("(the folder)")));
}

void OpenDialogTest::folderButtonOpensDialog_data() {
    QTest::addColumn<QString>("field");         // the source field's text; <work>, <other>: the folders
    QTest::addColumn<QString>("folder");        // where the dialog opens
    QTest::addColumn<QString>("nameField");     // the name it shows
    QTest::addColumn<QStringList>("selected");  // what OK would choose
    QTest::newRow("empty field: the working folder") << ""
                                                     << "<work>"
                                                     << "" << QStringList{"<work>"};
    QTest::newRow("a name in the working folder") << "data.bin"
                                                  << "<work>"
                                                  << "data.bin" << QStringList{"<work>/data.bin"};
    QTest::newRow("a name not there yet") << "new.bin"
                                          << "<work>"
                                          << "new.bin" << QStringList{"<work>/new.bin"};
    QTest::newRow("a full name elsewhere") << "<other>/data.bin"
                                           << "<other>"
                                           << "data.bin" << QStringList{"<other>/data.bin"};
}

void OpenDialogTest::folderButtonOpensDialog() {
    QFETCH(QString, field);
    QFETCH(QString, folder);
    QFETCH(QString, nameField);
    QFETCH(QStringList, selected);
    FormFixture fx;
    fx.Show();
    ClickOn(fx.Edit("edSrcFile"));
    QTest::keyClicks(fx.Edit("edSrcFile"), Place(field));
    const Opened opened = ClickFolderButton(fx);

    QCOMPARE(opened.title, QStringLiteral("select the file of which to exctract a certain portion.."));
    QCOMPARE(opened.folder, Place(folder));
    QCOMPARE(opened.nameField, nameField);
    for (QString& s : selected) s = Place(s);
    QCOMPARE(opened.selected, selected);
    // No filter of its own: every file is offered.
    QCOMPARE(opened.filters, QStringList{QStringLiteral("All Files (*)")});
    QCOMPARE(opened.fileMode, QFileDialog::AnyFile);
    QCOMPARE(opened.acceptMode, QFileDialog::AcceptOpen);
    QVERIFY(opened.modal);
    QCOMPARE(opened.owner, fx.form.get());
    QCOMPARE(fx.Edit("edSrcFile")->text(), Place(field));
}

SLIVERTON_UI_TEST_MAIN(OpenDialogTest)
#include "open_dialog_test.moc"
