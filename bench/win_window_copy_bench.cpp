// The Windows window's copy path as a user drives it, the counterpart of
// window_copy_bench: the real TForm1, shown, the source and positions taken
// from the command line as the program does at start, the destination typed
// in, OK clicked. Prints the OK handler's time; exit 1 unless the copy
// succeeded with the expected count and the bar ends at 100.
//
// usage: win_window_copy_bench SOURCE FROM TO DESTINATION
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "Unit1.h"
#include "controls.h"
#include "os/platform.h"
#include "resource.h"

namespace {

class NoUrls : public sliverton::win::UrlOpener {
public:
    void Open(const char*, const std::string&) override {}
};

// The program's own command line but for the destination, which is typed in.
class StartFiles : public sliverton::SystemFileServices {
public:
    StartFiles() : SystemFileServices(0, nullptr) {}
    std::vector<std::string> Arguments() override {
        std::vector<std::string> args = SystemFileServices::Arguments();
        if (args.size() > 3) args.resize(3);
        return args;
    }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: win_window_copy_bench SOURCE FROM TO DESTINATION\n");
        return 64;
    }
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    StartFiles files;
    NoUrls urls;
    TForm1 form(files, urls);
    std::vector<std::string> notices;
    form.Host().SetNoticeFunction([&](const std::string& caption, const std::string& text,
                                      sliverton::NoticeIcon) { notices.push_back(caption + " " + text); });
    form.Show(SW_SHOWNOACTIVATE);
    sliverton::win::ProcessPendingMessages();
    ::SetWindowTextW(form.Control(IDC_EDDESTFILE), argv[4]);

    const auto start = std::chrono::steady_clock::now();
    ::SendMessageW(form.Control(IDC_SBTOK), BM_CLICK, 0, 0);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

    const long long expected = std::wcstoll(argv[3], nullptr, 10) - std::wcstoll(argv[2], nullptr, 10);
    const int bar = static_cast<int>(::SendMessageW(form.Control(IDC_PBAR), PBM_GETPOS, 0, 0));
    const std::string want = "Succeeded. " + std::to_string(expected) + " bytes have been written.";
    std::printf("copy %.3f s in the OK handler; bar at %d; %s\n", took.count(), bar,
                notices.empty() ? "no notice" : notices.back().c_str());
    return notices.size() == 1 && notices[0] == want && bar == 100 ? 0 : 1;
}
