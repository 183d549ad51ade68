// The clock of scripts/compare: wall and CPU time per poll, in microseconds,
// one "poll WALL CPU" line each, then "report" and the last thing reported.
//
//   compare_clock watcher POLLS -- COMMAND...
//     Runs COMMAND (a watcher polling without pause, possibly under a wrapper
//     such as /usr/bin/time) and stamps each report line as it arrives. The
//     first report line ends the sign-in and counts for nothing; each later
//     one ends exactly one poll, so the time between two lines is one poll's
//     wall time, and the growth of the watcher's CPU time between them
//     (from /proc/PID/schedstat, in nanoseconds) its CPU time. When the
//     clock falls behind and several lines come in one read, the times
//     between them are unknown: none is counted, and the last of them starts
//     the clock anew. After POLLS counted polls the watcher is stopped with
//     SIGTERM.
//
//   compare_clock pipeline RUNS -- FIRST... -- SECOND...
//     Runs "FIRST | SECOND" RUNS times, as a shell loop would, and measures
//     each run from the first fork to the reaping of both: wall time, and
//     the CPU time of both processes.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// No measurement may hold the machine for longer than this.
const int time_limit_ms = 120000;

long long now_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long long cpu_us(const rusage& usage)
{
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

// Starts argv with standard input and output on the given descriptors
// (-1 leaves them as they are).
pid_t start(const std::vector<char*>& argv, int in, int out, const std::vector<int>& to_close)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (in != -1)
        dup2(in, STDIN_FILENO);
    if (out != -1)
        dup2(out, STDOUT_FILENO);
    for (int fd : to_close)
        close(fd);
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "compare_clock: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
}

long long read_number(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return -1;
    long long value = -1;
    if (std::fscanf(f, "%lld", &value) != 1)
        value = -1;
    std::fclose(f);
    return value;
}

// The parent of pid, from /proc/PID/stat (the field after the command name).
pid_t parent_of(pid_t pid)
{
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return -1;
    char text[1024];
    std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    const char* close_paren = std::strrchr(text, ')');
    int parent = -1;
    char state;
    if (!close_paren || std::sscanf(close_paren + 1, " %c %d", &state, &parent) != 2)
        return -1;
    return parent;
}

std::vector<pid_t> children_of(pid_t pid)
{
    std::vector<pid_t> children;
    std::string list = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
    if (FILE* f = std::fopen(list.c_str(), "r")) {
        int child;
        while (std::fscanf(f, "%d", &child) == 1)
            children.push_back(child);
        std::fclose(f);
        return children;
    }
    // Kernels without that list: look through every process.
    DIR* proc = opendir("/proc");
    if (!proc)
        return children;
    while (dirent* entry = readdir(proc)) {
        pid_t candidate = static_cast<pid_t>(std::atoi(entry->d_name));
        if (candidate > 0 && parent_of(candidate) == pid)
            children.push_back(candidate);
    }
    closedir(proc);
    return children;
}

// Follows a wrapper down to the program it runs: while a process has
// exactly one child, that child.
pid_t innermost(pid_t pid)
{
    for (;;) {
        std::vector<pid_t> children = children_of(pid);
        if (children.size() != 1)
            return pid;
        pid = children[0];
    }
}

int measure_watcher(int polls, std::vector<char*> argv)
{
    int lines[2];
    if (pipe(lines) != 0)
        return 1;
    pid_t started = start(argv, -1, lines[1], {lines[0], lines[1]});
    close(lines[1]);

    pid_t watcher = -1;
    std::string schedstat;
    std::string pending, last_report;
    long long previous_wall = 0, previous_cpu = 0;
    bool started_clock = false;
    int counted = 0;
    long long deadline = now_us() + time_limit_ms * 1000LL;
    bool ended = false;
    while (counted < polls && !ended) {
        pollfd ready = {lines[0], POLLIN, 0};
        if (poll(&ready, 1, 1000) < 0 && errno != EINTR)
            break;
        if (now_us() > deadline) {
            std::fprintf(stderr, "compare_clock: out of time\n");
            break;
        }
        if (!(ready.revents & (POLLIN | POLLHUP)))
            continue;
        char chunk[4096];
        ssize_t got = read(lines[0], chunk, sizeof chunk);
        if (got <= 0) {
            ended = true;
            continue;
        }
        long long wall = now_us();
        pending.append(chunk, static_cast<std::size_t>(got));
        int arrived = 0;
        std::string::size_type end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.empty() || line[0] == '#')
                continue;
            last_report = line;
            ++arrived;
        }
        if (arrived == 0)
            continue;
        if (watcher == -1) {
            watcher = innermost(started);
            schedstat = "/proc/" + std::to_string(watcher) + "/schedstat";
            // Finding it took time in which more lines may have come.
            started_clock = false;
            continue;
        }
        long long cpu = read_number(schedstat) / 1000;
        if (started_clock && arrived == 1) {
            std::printf("poll %lld %lld\n", wall - previous_wall, cpu - previous_cpu);
            ++counted;
        }
        previous_wall = wall;
        previous_cpu = cpu;
        started_clock = true;
    }
    kill(watcher != -1 ? watcher : started, SIGTERM);
    close(lines[0]);
    int status = 0;
    waitpid(started, &status, 0);
    std::printf("report %s\n", last_report.c_str());
    if (counted < polls) {
        std::fprintf(stderr, "compare_clock: %d of %d polls measured\n", counted, polls);
        return 1;
    }
    return 0;
}

int measure_pipeline(int runs, std::vector<char*> first, std::vector<char*> second)
{
    std::string output;
    for (int run = 0; run < runs; ++run) {
        int between[2], result[2];
        if (pipe(between) != 0 || pipe(result) != 0)
            return 1;
        long long begin = now_us();
        pid_t a = start(first, -1, between[1], {between[0], between[1], result[0], result[1]});
        pid_t b = start(second, between[0], result[1], {between[0], between[1], result[0], result[1]});
        close(between[0]);
        close(between[1]);
        close(result[1]);
        output.clear();
        char chunk[4096];
        ssize_t got;
        while ((got = read(result[0], chunk, sizeof chunk)) > 0)
            output.append(chunk, static_cast<std::size_t>(got));
        close(result[0]);
        rusage usage_a, usage_b;
        int status_a = 0, status_b = 0;
        wait4(a, &status_a, 0, &usage_a);
        wait4(b, &status_b, 0, &usage_b);
        long long wall = now_us() - begin;
        if (!WIFEXITED(status_a) || WEXITSTATUS(status_a) != 0 || !WIFEXITED(status_b) ||
            WEXITSTATUS(status_b) != 0) {
            std::fprintf(stderr, "compare_clock: the pipeline failed\n");
            return 1;
        }
        std::printf("poll %lld %lld\n", wall, cpu_us(usage_a) + cpu_us(usage_b));
    }
    for (char& c : output)
        if (c == '\n')
            c = '\t';
    std::printf("report %s\n", output.c_str());
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: compare_clock watcher POLLS -- COMMAND...\n"
                         "       compare_clock pipeline RUNS -- FIRST... -- SECOND...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5 || std::strcmp(argv[3], "--") != 0)
        return usage();
    std::string mode = argv[1];
    int count = std::atoi(argv[2]);
    if (count < 1)
        return usage();
    std::vector<std::vector<char*>> commands(1);
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            commands.emplace_back();
        else
            commands.back().push_back(argv[i]);
    }
    for (std::vector<char*>& command : commands) {
        if (command.empty())
            return usage();
        command.push_back(nullptr);
    }
    if (mode == "watcher" && commands.size() == 1)
        return measure_watcher(count, commands[0]);
    if (mode == "pipeline" && commands.size() == 2)
        return measure_pipeline(count, commands[0], commands[1]);
    return usage();
}
