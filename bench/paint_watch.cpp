// Starts a window program on the X display and watches it from outside, as a
// user sees it: when its window is mapped, when the first pixels are drawn into
// it (the server's DAMAGE reports), and, optionally, how long a key typed a
// while after that first paint takes to show on the screen.
//
// usage: paint_watch [--key-after MS] [--timeout MS] [--verbose] -- PROGRAM [ARGS...]
//   --key-after MS  gives the window the keyboard focus at its first paint and,
//                   MS after it, types "x" with xdotool; the key is
//                   timed from its arrival at the window to the next drawing in it
//                   larger than the text cursor's blink
//   --timeout MS    how long to wait for each of those (20000)
//   --verbose       every drawing reported, on standard error
// Prints one line: "mapped MS paint MS cpu MS key MS" (key "-" without
// --key-after), the first two counted from the moment before the program is
// started; cpu: the CPU time the program had used by its first paint. Ends
// the program afterwards. Exit status 0 when everything asked for was seen.
//
// The DAMAGE requests are written out here from the protocol's description, so
// nothing beyond libxcb's own headers is needed.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

extern char** environ;

namespace {

xcb_extension_t damageExtension = {"DAMAGE", 0};
constexpr uint8_t kDamageQueryVersion = 0;
constexpr uint8_t kDamageCreate = 1;
constexpr uint8_t kReportRawRectangles = 0;

struct DamageQueryVersionRequest {
    uint8_t major, minor;
    uint16_t length;
    uint32_t clientMajor, clientMinor;
};

struct DamageCreateRequest {
    uint8_t major, minor;
    uint16_t length;
    uint32_t damage, drawable;
    uint8_t level, pad[3];
};

struct DamageNotifyEvent {
    uint8_t responseType, level;
    uint16_t sequence;
    uint32_t drawable, damage, timestamp;
    int16_t x, y;
    uint16_t width, height;
    int16_t geometryX, geometryY;
    uint16_t geometryWidth, geometryHeight;
};

// A drawing at least this wide and tall is more than the text cursor, which
// blinks on its own while the window waits for the key.
constexpr int kLargerThanCursor = 4;

unsigned SendDamageRequest(xcb_connection_t* c, uint8_t opcode, bool isVoid, void* data, size_t size) {
    xcb_protocol_request_t request{};
    request.count = 1;
    request.ext = &damageExtension;
    request.opcode = opcode;
    request.isvoid = isVoid ? 1 : 0;
    iovec parts[3];
    parts[2].iov_base = data;
    parts[2].iov_len = size;
    return xcb_send_request(c, 0, parts + 2, &request);
}

double NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

pid_t Spawn(char** argv) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return -1;
    return pid;
}

// The CPU time all threads of a process have had so far, in ms; -1 when it
// can't be read. Less disturbed by a busy machine than the time on the clock.
double CpuMs(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return -1;
    double ns = 0;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        if (FILE* f = std::fopen((tasks + "/" + e->d_name + "/schedstat").c_str(), "r")) {
            unsigned long long onCpu = 0;
            if (std::fscanf(f, "%llu", &onCpu) == 1) ns += static_cast<double>(onCpu);
            std::fclose(f);
        }
    }
    closedir(dir);
    return ns / 1e6;
}

void EndProgram(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: paint_watch [--key-after MS] [--timeout MS] [--verbose] -- PROGRAM [ARGS...]\n");
    return 64;
}

}  // namespace

int main(int argc, char** argv) {
    double keyAfterMs = -1, timeoutMs = 20000;
    bool verbose = false;
    int arg = 1;
    for (; arg < argc && std::strcmp(argv[arg], "--") != 0; ++arg) {
        const std::string option = argv[arg];
        if (option == "--verbose") {
            verbose = true;
        } else if ((option == "--key-after" || option == "--timeout") && arg + 1 < argc) {
            (option == "--key-after" ? keyAfterMs : timeoutMs) = std::atof(argv[++arg]);
        } else {
            return Usage();
        }
    }
    if (arg + 1 >= argc) return Usage();
    char** program = argv + arg + 1;

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "paint_watch: no X display\n");
        return 69;
    }
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &damageExtension);
    if (!damage || !damage->present) {
        std::fprintf(stderr, "paint_watch: the X server has no DAMAGE extension\n");
        return 69;
    }
    const uint8_t damageNotify = damage->first_event;
    DamageQueryVersionRequest version{0, 0, 0, 1, 1};
    const unsigned versionSeq = SendDamageRequest(c, kDamageQueryVersion, false, &version, sizeof version);
    free(xcb_wait_for_reply(c, versionSeq, nullptr));

    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootMask);
    // A round trip, so the selection is in force before the program starts.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    const double start = NowMs();
    if (verbose) std::fprintf(stderr, "started at %.1f ms\n", start);
    const pid_t pid = Spawn(program);
    if (pid < 0) {
        std::fprintf(stderr, "paint_watch: cannot start %s\n", program[0]);
        return 69;
    }

    std::set<xcb_window_t> created;
    double mapped = -1, firstPaint = -1, cpuToPaint = -1, keyArrived = -1, keyShown = -1;
    double deadline = start + timeoutMs;
    bool keyTyped = false;
    const int fd = xcb_get_file_descriptor(c);
    for (;;) {
        const bool done = firstPaint >= 0 && (keyAfterMs < 0 || keyShown >= 0);
        if (done || xcb_connection_has_error(c)) break;
        double now = NowMs();
        if (now > deadline) break;
        if (firstPaint >= 0 && !keyTyped && now >= firstPaint + keyAfterMs) {
            char xdotool[] = "xdotool", key[] = "key", x[] = "x";
            char* typeKey[] = {xdotool, key, x, nullptr};
            if (Spawn(typeKey) < 0) {
                std::fprintf(stderr, "paint_watch: cannot start xdotool\n");
                break;
            }
            keyTyped = true;
            deadline = now + timeoutMs;
        }
        double wait = deadline - now;
        if (firstPaint >= 0 && !keyTyped) wait = std::min(wait, firstPaint + keyAfterMs - now);
        xcb_generic_event_t* event = xcb_poll_for_event(c);
        if (!event) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(wait) + 1);
            continue;
        }
        now = NowMs();
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event);
            if (e->parent == root) {
                created.insert(e->window);
                DamageCreateRequest create{0, 0, 0, xcb_generate_id(c), e->window, kReportRawRectangles, {}};
                SendDamageRequest(c, kDamageCreate, true, &create, sizeof create);
                // Its keys come to this client too, as they arrive.
                const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS;
                xcb_change_window_attributes(c, e->window, XCB_CW_EVENT_MASK, &mask);
                xcb_flush(c);
            }
        } else if (type == XCB_MAP_NOTIFY) {
            const auto* e = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (mapped < 0 && created.count(e->window)) mapped = now;
        } else if (type == XCB_KEY_PRESS) {
            if (keyTyped && keyArrived < 0) keyArrived = now;
        } else if (type == damageNotify) {
            const auto* e = reinterpret_cast<DamageNotifyEvent*>(event);
            if (verbose)
                std::fprintf(stderr, "%8.1f ms: drawn %dx%d at %d,%d\n", now - start, e->width, e->height,
                             e->x, e->y);
            if (firstPaint < 0) {
                firstPaint = now;
                cpuToPaint = CpuMs(pid);
                // Without a window manager nothing gives a new window the
                // focus; given now, its own repaint is over before the key.
                if (keyAfterMs >= 0) {
                    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, e->drawable, XCB_CURRENT_TIME);
                    xcb_flush(c);
                }
            } else if (keyArrived >= 0 && keyShown < 0 && e->width >= kLargerThanCursor &&
                       e->height >= kLargerThanCursor) {
                keyShown = now;
            }
        }
        free(event);
    }

    EndProgram(pid);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    if (firstPaint < 0) {
        std::fprintf(stderr, "paint_watch: %s drew nothing within %.0f ms\n", program[0], timeoutMs);
        return 1;
    }
    if (keyAfterMs >= 0 && keyShown < 0) {
        std::fprintf(stderr, "paint_watch: the key %s within %.0f ms\n",
                     keyArrived < 0 ? "never reached the window" : "did not show", timeoutMs);
        return 1;
    }
    std::printf("mapped %.1f paint %.1f cpu %.1f key ", mapped - start, firstPaint - start, cpuToPaint);
    if (keyAfterMs >= 0)
        std::printf("%.1f\n", keyShown - keyArrived);
    else
        std::printf("-\n");
    return 0;
}
