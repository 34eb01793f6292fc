// The floor for any Qt Widgets window on this machine: an application object
// and one line edit, shown, and the event loop. The start-up bench times the
// window against it.
#include <QApplication>
#include <QLineEdit>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLineEdit edit;
    edit.setWindowTitle(QStringLiteral("Hello"));
    edit.show();
    return app.exec();
}
