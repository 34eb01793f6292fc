// The floor for any Qt Widgets window on this machine: an application object,
// one line edit shown as the window, and the event loop. The start-up bench
// times the window against it.
//
// usage: qt_hello [WIDTH HEIGHT]
// With a size, the line edit sits in a window of that size: what grows with a
// window's area (its backing store, the server's copy of it, the first paint
// of its background) then counts as much as for a window of that size.
#include <QApplication>
#include <QLineEdit>
#include <QWidget>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    QLineEdit edit;
    if (argc == 3) {
        window.setFixedSize(std::atoi(argv[1]), std::atoi(argv[2]));
        edit.setParent(&window);
        edit.setGeometry(80, 48, 220, 21);
        window.setWindowTitle(QStringLiteral("Hello"));
        window.show();
    } else {
        edit.setWindowTitle(QStringLiteral("Hello"));
        edit.show();
    }
    return app.exec();
}
