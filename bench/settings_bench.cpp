// The settings file's two steps as the windows take them, on a file of any
// size: start-up reads the names (the start-up step with no arguments), a copy
// that opened both files records new ones. Prints the time of each and the
// process's peak memory; exit 1 unless the names read are the expected ones.
//
// usage: settings_bench SETTINGS_FILE EXPECTED_FROM EXPECTED_TO NEW_FROM NEW_TO
#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "copy/copy_fields.h"
#include "os/host.h"
#include "os/platform.h"
#include "settings/settings.h"
#include "window/start_args.h"

namespace {

class QuietHost : public sliverton::Host {
public:
    void Notice(sliverton::NoticeKind, const std::string& caption, const std::string& text) override {
        std::fprintf(stderr, "%s %s\n", caption.c_str(), text.c_str());
    }
    void Progress(int) override {}
    void EventPump() override {}
};

class NoArguments : public sliverton::SystemFileServices {
public:
    NoArguments() : SystemFileServices(0, nullptr) {}
    std::vector<std::string> Arguments() override { return {}; }
};

double PeakMiB() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    ::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<double>(counters.PeakWorkingSetSize) / (1 << 20);
#else
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;
#endif
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: settings_bench SETTINGS_FILE EXPECTED_FROM EXPECTED_TO NEW_FROM NEW_TO\n");
        return 64;
    }
    QuietHost host;
    NoArguments files;
    sliverton::CopyFields fields;
    auto start = std::chrono::steady_clock::now();
    sliverton::ApplyStartArguments(fields, host, files, argv[1]);
    const double read = SecondsSince(start);
    start = std::chrono::steady_clock::now();
    sliverton::SettingsNameRecorder(argv[1]).RecordNames(argv[4], argv[5]);
    const double write = SecondsSince(start);
    std::printf("start-up read %.3f s, names recorded %.3f s, peak memory %.1f MiB\n", read, write,
                PeakMiB());
    if (fields.srcFile != argv[2] || fields.destFile != argv[3]) {
        std::fprintf(stderr, "read '%s' and '%s'\n", fields.srcFile.c_str(), fields.destFile.c_str());
        return 1;
    }
    return 0;
}
