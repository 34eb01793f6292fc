// The position fields' context menu on a disk image: the usual editing
// entries plus one per partition, and a chosen partition copied by OK.
#include <unistd.h>

#include <QMenu>
#include <QtTest>
#include <algorithm>

#include "mask_edit.h"
#include "ui_test_support.h"

using namespace sliverton;
using namespace sliverton::test;

namespace {

// Short form for handing the helpers' std::string paths to Qt setters and comparisons.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Polls for up to 3 seconds, because the menu comes up through the event loop some time after the
// click or key. A popup that is not a QMenu counts as none, and the result is null when the time
// runs out, so the caller must check it.
QMenu* OpenPopup() {
    auto popup = [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); };
    return QTest::qWaitFor([&] { return popup() != nullptr; }, 3000) ? popup() : nullptr;
}

}  // namespace

// Each data row builds its own disk image and window, opens the menu on one position field and
// compares the partition entries. Rows with a pick go on to choose an entry, press OK and compare
// the written bytes with the image.
class PartitionMenuTest : public QObject {
    Q_OBJECT

private slots:
    void menuOffersThePartitions_data();
    void menuOffersThePartitions();
};

void PartitionMenuTest::menuOffersThePartitions_data() {
    QTest::addColumn<QString>(
        "table");  // "gpt", "none", "cut dos" (ends inside partition 2), or a hostile one
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("how");  // "mouse", "menu key", "shift+f10"
    QTest::addColumn<QStringList>("entries");
    // With -1 the test ends once the entries are compared, and first and end are not looked at.
    QTest::addColumn<int>("pick");  // index into entries, -1 for none
    QTest::addColumn<qint64>("first");
    // One past the last byte: partition 1 of the gpt image starts at sector 2048 and has 4096
    // sectors, so it runs from 2048 x 512 = 1048576 to 6144 x 512 = 3145728.
    QTest::addColumn<qint64>("end");
    // In menu order. The third partition gets no name in the sfdisk script, so its entry has no
    // quoted part.
    const QStringList gpt{"Partition 1: Linux filesystem, 2 MiB, \"root\"",
                          "Partition 2: Linux swap, 1 MiB, \"swap\"",
                          "Partition 3: Microsoft basic data, 1 MiB"};
    QTest::newRow("right click on from, partition 2")
        << "gpt"
        << "spe1"
        << "mouse" << gpt << 1 << qint64{3145728} << qint64{4194304};
    QTest::newRow("menu key on to, partition 1")
        << "gpt"
        << "spe2"
        << "menu key" << gpt << 0 << qint64{1048576} << qint64{3145728};
    QTest::newRow("shift+f10 on from") << "gpt"
                                       << "spe1"
                                       << "shift+f10" << gpt << -1 << qint64{} << qint64{};
    QTest::newRow("no table: no entries") << "none"
                                          << "spe1"
                                          << "mouse" << QStringList{} << -1 << qint64{} << qint64{};
    // The image ends 2 MiB into partition 2: what is there, as a partial success.
    QTest::newRow("partition past the end of the image")
        << "cut dos"
        << "spe1"
        << "mouse" << QStringList{"Partition 1: Linux, 2 MiB", "Partition 2: Linux, 4 MiB"} << 1
        << qint64{3145728} << qint64{7340032};
    // Sector 2^55 + 8192 x 512 wraps to byte 4194304: no entries at all.
    QTest::newRow("entry that wraps byte positions: no entries")
        << "gpt-wrap"
        << "spe1"
        << "mouse" << QStringList{} << -1 << qint64{} << qint64{};
    QTest::newRow("4 GiB entry array: no entries") << "gpt-huge-array"
                                                   << "spe2"
                                                   << "mouse" << QStringList{} << -1 << qint64{} << qint64{};
}

void PartitionMenuTest::menuOffersThePartitions() {
    QFETCH(QString, table);
    QFETCH(QString, field);
    QFETCH(QString, how);
    QFETCH(QStringList, entries);
    QFETCH(int, pick);
    QFETCH(qint64, first);
    QFETCH(qint64, end);
    // Checked before any window is made, and it skips every row, also those whose image does not
    // come from sfdisk.
    if (RunProcess({"sfdisk", "--version"}).exitCode != 0) QSKIP("sfdisk is not installed");

    FormFixture fx;
    const std::string image = fx.dir / "disk.img", out = fx.dir / "part.bin";
    // Room for the tables below: the dos partitions end at sector 14336, which is 7 MiB, and the
    // gpt ones at sector 10240, which is 5 MiB, with space left for the backup table at the end.
    // For "none" no branch below applies and the file stays as made here.
    MakeFile(image, table == "cut dos" ? 8 << 20 : 6 << 20);
    if (table == "cut dos") {
        WriteFile(fx.dir / "script", "label: dos\nstart=2048, size=4096\nstart=6144, size=8192\n");
        // The redirection needs a shell. The paths go in as $0 and $1 instead of being pasted into
        // the command, so spaces in them do no harm.
        QCOMPARE(RunProcess({"sh", "-c", "sfdisk -q \"$0\" < \"$1\"", image, fx.dir / "script"}).exitCode, 0);
        // Cut only after sfdisk has written the table, so that the table describes 7 MiB while the
        // file ends at 5 MiB.
        QCOMPARE(::truncate(image.c_str(), 5 << 20), 0);
    } else if (table.startsWith("gpt-")) {
        // The row's name tells the script which image to build. Plain "gpt" lacks the dash and
        // goes to the next branch.
        QCOMPARE(RunProcess({"python3", SLIVERTON_PARTITION_IMAGES, table.toStdString(), image}).exitCode, 0);
    } else if (table == "gpt") {
        WriteFile(fx.dir / "script",
                  "label: gpt\nstart=2048, size=4096, name=\"root\"\n"
                  "start=6144, size=2048, type=0657FD6D-A4AB-43C4-84E5-0933C84B4F4F, name=\"swap\"\n"
                  "start=8192, size=2048, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n");
        QCOMPARE(RunProcess({"sh", "-c", "sfdisk -q \"$0\" < \"$1\"", image, fx.dir / "script"}).exitCode, 0);
    }
    TForm1& form = fx.Show();
    fx.Edit("edSrcFile")->setText(Q(image));
    fx.Edit("edDestFile")->setText(Q(out));
    QLineEdit* edit = fx.Edit(field.toLatin1().constData());
    // The key presses below are sent to the window, which passes them to the focused widget, so
    // the field must have the focus first.
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    // From here on the list holds just what the menu and OK report, which the exact comparisons at
    // the end rely on.
    fx.notices.clear();

    // The click goes through the window handle and needs window coordinates, not the field's own.
    const QPoint at = edit->mapTo(&form, edit->rect().center());
    if (how == "mouse")
        QTest::mouseClick(form.windowHandle(), Qt::RightButton, {}, at);
    else if (how == "menu key")
        QTest::keyClick(form.windowHandle(), Qt::Key_Menu);
    else
        QTest::keyClick(form.windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = OpenPopup();
    QVERIFY2(menu, "no menu came up");

    QStringList partitions;
    bool selectAll = false;
    QAction* chosen = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->text().startsWith("Select All")) selectAll = true;
        if (!a->text().startsWith("Partition ")) continue;
        // Picked by its text, not its place in the menu, as the editing entries are in the same
        // list.
        if (pick >= 0 && a->text() == entries.value(pick)) chosen = a;
        partitions << a->text();
    }
    QVERIFY2(selectAll, "the editing entries are gone");
    QCOMPARE(partitions, entries);
    if (pick < 0) {
        menu->close();
        return;
    }
    QVERIFY(chosen);
    // Triggering runs the action but leaves the popup open, so it is closed by hand before OK is
    // clicked.
    chosen->trigger();
    menu->close();
    // Both fields are filled, whichever of them the menu was opened on.
    QCOMPARE(fx.Get<MaskEdit>("spe1")->text(), QString::number(first));
    QCOMPARE(fx.Get<MaskEdit>("spe2")->text(), QString::number(end));

    ClickOn(fx.Get("sbtOK"));
    const std::string bytes = ReadFile(image);
    const auto size = static_cast<qint64>(bytes.size());
    // For partition 2 of the gpt image this expects 4194304 - 3145728 = 1048576 bytes and a single
    // notice.
    if (end <= size) {
        QTRY_COMPARE(fx.notices, QStringList{FormatNotice(
                                     "Succeeded.", QString::number(end - first) + " bytes have been written.",
                                     NoticeIcon::None)});
    } else {
        // Waits for both notices before comparing, and shows those that did come if the wait
        // fails. In the cut image the end is 7340032 and the size 5242880, so 5242880 - 3145728 =
        // 2097152 bytes are reported as written.
        QTRY_VERIFY2(fx.notices.size() == 2, qPrintable(fx.notices.join('|')));
        QCOMPARE(fx.notices,
                 (QStringList{FormatNotice("Error",
                                           QStringLiteral("partition 2 ends at byte %1, beyond the end of %2 "
                                                          "at byte %3")
                                               .arg(end)
                                               .arg(Q(image))
                                               .arg(size),
                                           NoticeIcon::Error),
                              FormatNotice("Partial success.",
                                           QString::number(size - first) + " bytes have been written.",
                                           NoticeIcon::None)}));
    }
    // The end is capped at the image's size, so one check serves the full and the partial copy.
    QVERIFY(ReadFile(out) == bytes.substr(static_cast<std::size_t>(first),
                                          static_cast<std::size_t>(std::min(end, size) - first)));
}

SLIVERTON_UI_TEST_MAIN(PartitionMenuTest)
#include "partition_menu_test.moc"
