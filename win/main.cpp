// sliverton.exe: the window.
#include <windows.h>
#include <objbase.h>

#include "Unit1.h"
#include "application.h"
#include "os/platform.h"
#include "os/process.h"
#include "remote/remote_files.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    if (!sliverton::PrepareProcess()) return 1;
    // The pictures' decoder, the open dialog and the shell all want COM.
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // The arguments come from the system's UTF-16 command line.
    sliverton::SystemFileServices system(0, nullptr);
    // An address is refused with a notice that says why: this build reads none.
    sliverton::RemoteFiles files(system);
    sliverton::win::ShellUrlOpener urls;
    int status = 0;
    {
        TForm1 Form1(files, urls);
        files.ServeWith(&Form1.Host());
        Form1.Show(show);
        status = sliverton::win::RunMessageLoop();
    }
    ::CoUninitialize();
    return status;
}
