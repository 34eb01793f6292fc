// Times what leaving the source field costs on a given file: the size query
// and the whole probe, each repeated, and checks that both found the size the
// caller expects (a 5 GiB sparse file must not read as 1 GiB or 0).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "copy/range_copy.h"
#include "os/host.h"
#include "os/platform.h"
#include "window/source_probe.h"

namespace {

using namespace sliverton;

class SilentHost : public Host {
public:
    void Notice(NoticeKind, const std::string& caption, const std::string& text) override {
        std::fprintf(stderr, "probe_bench: unexpected notice %s %s\n", caption.c_str(), text.c_str());
        ++notices;
    }
    void Progress(int) override {}
    void EventPump() override {}
    int notices = 0;
};

template <typename F>
double MicrosPerCall(int calls, F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) f();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(t1 - t0).count() / calls;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: probe_bench FILE EXPECTED_SIZE CALLS\n");
        return 64;
    }
    const std::string name = argv[1];
    const std::int64_t expected = std::strtoll(argv[2], nullptr, 10);
    const int calls = std::atoi(argv[3]);
    PosixFileServices files;
    SilentHost host;

    std::int64_t size = 0;
    const double query = MicrosPerCall(calls, [&] { size = QueryFileSize(files, name); });
    CopyFields fields{name, "", "123", ""};
    const double probe = MicrosPerCall(calls, [&] {
        fields.to.clear();
        ProbeSource(fields, host, files);
    });

    std::printf("QueryFileSize %.2f us/call, ProbeSource %.2f us/call, size %lld, to \"%s\", from \"%s\"\n",
                query, probe, static_cast<long long>(size), fields.to.c_str(), fields.from.c_str());
    const bool ok =
        size == expected && fields.to == std::to_string(expected) && fields.from == "0" && host.notices == 0;
    if (!ok) std::fprintf(stderr, "probe_bench: wrong result for %s\n", name.c_str());
    return ok ? 0 : 1;
}
