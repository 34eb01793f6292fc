// How long the position field's menu takes to open on a source, from the
// request (a right click) to the menu on the screen: the partition table is
// read on the window's thread in between, so a table that costs more than a
// repaint shows here. The real TForm1, shown (offscreen in the bench).
//
// usage: partition_menu_bench SOURCE ROUNDS
// Prints the median and the longest time in ms and the number of partition
// entries; exit status 0, or 1 when the menu did not come up.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Unit1.h"
#include "application.h"
#include "os/platform.h"

namespace {

class NoUrls : public sliverton::ui::UrlOpener {
public:
    void Open(const QUrl&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: partition_menu_bench SOURCE ROUNDS\n");
        return 64;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const int rounds = std::max(1, std::atoi(argv[2]));
    int appArgc = 1;
    SlivertonApplication app(appArgc, argv);
    char* startArgs[] = {argv[0]};
    sliverton::PosixFileServices files(1, startArgs);
    NoUrls urls;
    TForm1 form(files, urls);
    form.show();
    auto* source_field = form.findChild<QLineEdit*>(QStringLiteral("edSrcFile"));
    auto* from = form.findChild<QLineEdit*>(QStringLiteral("spe1"));
    if (!source_field || !from) return 70;
    source_field->setText(source);

    std::vector<double> ms;
    int entries = 0;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        emit from->customContextMenuRequested(from->rect().center());
        QMenu* menu = nullptr;
        while (!(menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) || !menu->isVisible()) {
            QApplication::processEvents();
            if (clock.elapsed() > 10000) {
                std::fprintf(stderr, "partition_menu_bench: no menu after 10 s\n");
                return 1;
            }
        }
        ms.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        entries = 0;
        for (QAction* a : menu->actions())
            entries += a->text().startsWith(QStringLiteral("Partition ")) ? 1 : 0;
        menu->close();
        QApplication::processEvents();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.3f %.3f %d\n", ms[ms.size() / 2], ms.back(), entries);
    return 0;
}
