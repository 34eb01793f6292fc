// sliverton: the window.
#include <cstdio>
#include <cstring>

#include "Unit1.h"
#include "application.h"
#include "os/platform.h"
#include "os/process.h"
#include "qt_host.h"
#include "remote/remote_files.h"
#include "version.h"

int main(int argc, char** argv) {
    if (!sliverton::PrepareProcess()) return 1;
    // Answered before the application object, so it works without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Sliverton %s\n", SLIVERTON_VERSION);
        return 0;
    }

    SlivertonApplication app(argc, argv);
    // Every argument after the program's name is the user's: Qt takes none of them.
    sliverton::SystemFileServices system(argc, argv);
    // Addresses as sources, asked for while the window serves its events.
    sliverton::RemoteFiles files(system);
    sliverton::ui::DesktopUrlOpener urls;

    TForm1 Form1(files, urls);
    files.ServeWith(&Form1.Host());
    Form1.show();
    app.exec();
    return 0;
}
