// The floor under the slice's time: the kernel copying [FROM, TO) of SOURCE
// into a new TARGET with nothing around it (no blocks, no progress, no checks
// beyond the calls' own results), as cp does for a whole file. Beside cp it
// shows what the slice itself costs on this machine, apart from the program.
//
// usage: slice_floor SOURCE FROM TO TARGET
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: slice_floor SOURCE FROM TO TARGET\n");
        return 64;
    }
    const long long from = std::atoll(argv[2]);
    const long long to = std::atoll(argv[3]);
    const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    const int out = ::open(argv[4], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0 || to < from || ::lseek(in, from, SEEK_SET) != from) {
        std::perror("slice_floor");
        return 1;
    }
    long long left = to - from;
    // One call for all of it, repeated only when the kernel stops short.
    while (left > 0) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
        if (n <= 0) break;
        left -= n;
    }
    // Across file systems: through a buffer of cp's size.
    constexpr size_t kBuffer = 128 << 10;
    const auto buffer = std::make_unique<char[]>(kBuffer);
    while (left > 0) {
        const ssize_t got = ::read(in, buffer.get(), left < static_cast<long long>(kBuffer) ? left : kBuffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = ::write(out, buffer.get() + put, static_cast<size_t>(got - put));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                std::perror("slice_floor");
                return 1;
            }
            put += n;
        }
        left -= got;
    }
    if (left != 0 || ::close(out) != 0) {
        std::fprintf(stderr, "slice_floor: %lld bytes not copied\n", left);
        return 1;
    }
    return 0;
}
