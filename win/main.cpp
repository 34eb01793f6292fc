// sliverton.exe: the window.
#include <windows.h>
#include <objbase.h>

#include "Unit1.h"
#include "application.h"
#include "os/platform.h"
#include "os/process.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
    if (!sliverton::PrepareProcess()) return 1;
    // The pictures' decoder, the open dialog and the shell all want COM.
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // The arguments come from the system's UTF-16 command line.
    sliverton::SystemFileServices files(0, nullptr);
    sliverton::win::ShellUrlOpener urls;
    int status = 0;
    {
        TForm1 Form1(files, urls);
        Form1.Show(show);
        status = sliverton::win::RunMessageLoop();
    }
    ::CoUninitialize();
    return status;
}
