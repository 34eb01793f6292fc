// The application object: title, version and icon, and the last stop for an
// exception that escapes an event handler.
#pragma once

#include <QApplication>

class SlivertonApplication : public QApplication {
    Q_OBJECT

public:
    // Qt is given the program's name alone: the arguments after it are the
    // user's file and offsets, and Qt would take some of them for its own
    // options (-reverse, -style, -platform, ...) and remove them. Its settings
    // still come from the environment (QT_QPA_PLATFORM, ...).
    SlivertonApplication(int& argc, char** argv);

    // Delivers the event; an exception that comes out of it is shown in the
    // application error box, and the program goes on.
    bool notify(QObject* receiver, QEvent* event) override;

    // Gives every window the program's icon; later calls do nothing. Reading
    // the pictures and handing them to the window system take a tenth of a
    // start, so the main window calls this once it has painted, and a box
    // that can come up before it (at start) calls it first.
    static void InstallWindowIcon();
};
