// The application object: title, version and icon, and the last stop for an
// exception that escapes an event handler.
#pragma once

#include <QApplication>

class SlivertonApplication : public QApplication {
    Q_OBJECT

public:
    SlivertonApplication(int& argc, char** argv);

    // Delivers the event; an exception that comes out of it is shown in the
    // application error box, and the program goes on.
    bool notify(QObject* receiver, QEvent* event) override;
};
