// Starts each command in turn (A B C A B C ...) with its output thrown away, and prints for each
// the fastest and the median wall time of a whole run, start to reaped, and the median CPU time
// (user and system, as the kernel counted it; steadier than wall time on a busy machine), in
// microseconds. Taking turns keeps a drift of the machine's speed from favouring one command.
// Usage: startup_timer RUNS 'COMMAND ARG...' ['COMMAND ARG...' ...]   (arguments split at spaces)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

struct Run {
    long long wall = -1;  // negative when the command cannot be started
    long long cpu = 0;
};

long long microseconds(const timeval& time) {
    return static_cast<long long>(time.tv_sec) * 1000000 + time.tv_usec;
}

// One run of `command`.
Run once(const std::vector<std::string>& command, posix_spawn_file_actions_t* actions) {
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], actions, nullptr, argv.data(), environ) != 0)
        return {};
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    return {std::chrono::duration_cast<std::chrono::microseconds>(end - start).count(),
            microseconds(usage.ru_utime) + microseconds(usage.ru_stime)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: startup_timer RUNS 'COMMAND ARG...' ...\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    std::vector<std::vector<std::string>> commands;
    for (int i = 2; i < argc; ++i)
        commands.push_back(words(argv[i]));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    std::vector<std::vector<long long>> times(commands.size());
    std::vector<std::vector<long long>> cpu(commands.size());
    for (int run = -1; run < runs; ++run) {  // the first round warms the caches and is not counted
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const Run result = once(commands[i], &actions);
            if (result.wall < 0) {
                std::fprintf(stderr, "startup_timer: cannot start %s\n", commands[i][0].c_str());
                return 2;
            }
            if (run >= 0) {
                times[i].push_back(result.wall);
                cpu[i].push_back(result.cpu);
            }
        }
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
        std::sort(times[i].begin(), times[i].end());
        std::sort(cpu[i].begin(), cpu[i].end());
        std::printf("%lld %lld %lld\n", times[i].front(), times[i][times[i].size() / 2],
                    cpu[i][cpu[i].size() / 2]);
    }
    return 0;
}
