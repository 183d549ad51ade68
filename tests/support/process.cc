/*
 * Runs a command for a test with three pipes as its standard input, output and error, gathers its
 * output under a deadline, then reaps it. start_process fills a child_process, read_output polls
 * its two read ends, and finish_process ends it, closes the parent's ends and resets the struct,
 * so it comes last.
 */
#include "tests/support/process.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

child_process start_process(const std::vector<std::string>& command)
{
    int in[2], out[2], err[2];
    // If any pipe fails, the child comes back with pid and every descriptor at -1.
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0)
        return child_process();
    child_process child;
    child.pid = fork();
    if (child.pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child keeps only 0, 1 and 2, so the parent sees end of file once the child alone
        // held the write ends and exits.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        std::vector<char*> argv;
        for (const std::string& word : command)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // 127 marks a command that could not be run.
        _exit(127);
    }
    // The parent drops the child's ends, or its own reads would never reach end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    child.in = in[1];
    child.out = out[0];
    child.err = err[0];
    return child;
}

void read_output(child_process& child, std::size_t want_lines, int seconds, std::string& out,
                 std::string& err)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool out_open = true, err_open = true;
    while ((out_open || err_open) && std::chrono::steady_clock::now() < deadline) {
        std::size_t lines = 0;
        for (char c : out)
            lines += c == '\n';
        if (want_lines > 0 && lines >= want_lines)
            return;
        pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
        // A 50 ms wait lets the deadline be checked again even when nothing arrives.
        if (poll(fds, 2, 50) <= 0)
            continue;
        char chunk[4096];
        for (int i = 0; i < 2; ++i) {
            // A hangup is read too: a read of 0 marks that stream closed.
            if (!(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0)
                (i == 0 ? out : err).append(chunk, static_cast<std::size_t>(n));
            else
                (i == 0 ? out_open : err_open) = false;
        }
    }
}

int finish_process(child_process& child, bool kill_it)
{
    if (kill_it)
        kill(child.pid, SIGTERM);
    int status = 0;
    // A child that will not end is killed outright after a while.
    for (int tries = 0; tries < 600; ++tries) {
        if (waitpid(child.pid, &status, WNOHANG) == child.pid)
            break;
        if (tries == 400)
            kill(child.pid, SIGKILL);
        usleep(50000);
    }
    for (int fd : {child.in, child.out, child.err})
        if (fd >= 0)
            close(fd);
    child = child_process();
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

std::vector<std::string> command_from_env(const char* name, const std::vector<std::string>& fallback)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return fallback;
    std::vector<std::string> words;
    std::istringstream in(value);
    std::string word;
    // A value of blanks alone gives no words, not the fallback.
    while (in >> word)
        words.push_back(word);
    return words;
}
