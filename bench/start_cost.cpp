// Whole-process wall time of a few short commands, in alternating rounds after
// an uncounted one: each round runs every command once (in the given order,
// reversed every other round) and prints one line with their times in seconds,
// in the given order.
// Spawned from here rather than from a shell, whose own fork would add as much
// again to a run of a millisecond. TARGET is removed before each run, so a
// command that refuses an existing target can run again; a command that fails
// ends the bench.
//
// usage: start_cost ROUNDS TARGET ::: COMMAND [ARG ...] [::: COMMAND [ARG ...] ...]
// (::: and not --, which the commands' own arguments may hold)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Seconds the command took, from the spawn to its end; -1 when it failed.
double RunOnce(std::vector<char*>& argv, const char* target) {
    if (::unlink(target) != 0 && errno != ENOENT) {
        std::perror(target);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const double t0 = Now();
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        std::fprintf(stderr, "start_cost: %s: %s\n", argv[0], std::strerror(err));
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    const double t1 = Now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "start_cost: %s ended with status %d\n", argv[0], status);
        return -1;
    }
    return t1 - t0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || std::strcmp(argv[3], ":::") != 0) {
        std::fprintf(stderr, "usage: start_cost ROUNDS TARGET ::: COMMAND [ARG ...] [::: COMMAND ...]\n");
        return 64;
    }
    const int rounds = std::atoi(argv[1]);
    const char* target = argv[2];
    std::vector<std::vector<char*>> commands;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], ":::") == 0) {
            commands.emplace_back();
            continue;
        }
        commands.back().push_back(argv[i]);
    }
    for (std::vector<char*>& c : commands) {
        if (c.empty()) {
            std::fprintf(stderr, "start_cost: an empty command\n");
            return 64;
        }
        c.push_back(nullptr);
    }
    const std::size_t n = commands.size();
    std::vector<double> times(n);
    // One round first that is not printed: the first run of a program just
    // built reads it from the disk.
    for (int r = -1; r < rounds; ++r) {
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = r % 2 ? n - 1 - k : k;
            times[i] = RunOnce(commands[i], target);
            if (times[i] < 0) return 1;
        }
        if (r >= 0)
            for (std::size_t i = 0; i < n; ++i) std::printf(i + 1 < n ? "%.6f " : "%.6f\n", times[i]);
    }
    ::unlink(target);
    return 0;
}
