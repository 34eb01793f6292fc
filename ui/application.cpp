#include "application.h"

#include <QIcon>
#include <QToolTip>
#include <exception>

#include "fonts.h"
#include "qt_host.h"
#include "version.h"

// Out of any namespace, as Q_INIT_RESOURCE wants. The pictures live in a static
// library, whose registration the linker would otherwise drop.
static void InitResources() { Q_INIT_RESOURCE(resources); }

namespace {

// Qt keeps these for the application's lifetime.
int qtArgc = 1;
char* qtArgv[] = {nullptr, nullptr};

int& ProgramNameOnly(int argc, char** argv) {
    static char fallback[] = "sliverton";
    qtArgv[0] = argc > 0 && argv[0] ? argv[0] : fallback;
    qtArgc = 1;
    return qtArgc;
}

}  // namespace

SlivertonApplication::SlivertonApplication(int& argc, char** argv)
    : QApplication(ProgramNameOnly(argc, argv), qtArgv) {
    // The title doubles as the error box's caption. The display name stays
    // unset: Qt would append it to every caption, notices included.
    setApplicationName(QStringLiteral("Sliverton"));
    setApplicationVersion(QStringLiteral(SLIVERTON_VERSION));
    setOrganizationName(QStringLiteral("Sliverworks"));
    // Ties the window to its menu entry, so Wayland desktops show the entry's icon.
    setDesktopFileName(QStringLiteral(SLIVERTON_APP_ID));
    InitResources();
    InstallFontSubstitutes();
    // Hints in the windows' own face, as the classic desktop shows them.
    QFont hintFont(QStringLiteral("Tahoma"));
    hintFont.setPixelSize(11);
    QToolTip::setFont(hintFont);
}

void SlivertonApplication::InstallWindowIcon() {
    if (!windowIcon().isNull()) return;
    QIcon icon;
    icon.addFile(QStringLiteral(":/icon-16.png"));
    icon.addFile(QStringLiteral(":/icon-32.png"));
    icon.addFile(QStringLiteral(":/icon.png"));
    setWindowIcon(icon);
}

bool SlivertonApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        sliverton::ui::PostErrorBox(e.what());
    } catch (...) {
        sliverton::ui::PostErrorBox("Unknown error");
    }
    return false;
}
