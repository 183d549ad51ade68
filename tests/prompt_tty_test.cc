// The password prompt on a real terminal: a pseudo-terminal stands in for it.
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "console/prompt.h"

namespace {

// Reads from the terminal until the text holds want, or a few seconds pass.
std::string read_until(int master, const std::string& want)
{
    std::string text;
    for (int tries = 0; tries < 300 && text.find(want) == std::string::npos; ++tries) {
        char chunk[256];
        fd_set set;
        FD_ZERO(&set);
        FD_SET(master, &set);
        timeval wait = {0, 10000};
        if (select(master + 1, &set, nullptr, nullptr, &wait) <= 0)
            continue;
        ssize_t n = read(master, chunk, sizeof chunk);
        if (n <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
}

bool echo_is_on(int master)
{
    termios mode;
    tcgetattr(master, &mode);
    return (mode.c_lflag & ECHO) != 0;
}

pid_t start_prompt(int& master)
{
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        std::string password;
        read_password(std::cin, std::cout, password);
        std::cout << "[got:" << password << "]" << std::endl;
        _exit(0);
    }
    return child;
}

// Waits until the prompt has switched echo off.
bool echo_goes_off(int master)
{
    for (int i = 0; i < 100 && echo_is_on(master); ++i)
        usleep(10000);
    return !echo_is_on(master);
}

// The prompt as a job under a shell: the job runs in a process group of its
// own, in the terminal's foreground, and the shell (the child forkpty
// made) writes "[stopped PID]" to the terminal when the job stops, as
// shells do, and ends when the job does.
pid_t start_prompt_job(int& master)
{
    pid_t shell = forkpty(&master, nullptr, nullptr, nullptr);
    if (shell != 0)
        return shell;
    signal(SIGTTOU, SIG_IGN);
    pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        signal(SIGTTOU, SIG_DFL);
        // Until the shell has given the job the terminal, a Ctrl-Z would
        // not reach it.
        while (tcgetpgrp(STDIN_FILENO) != getpgrp())
            usleep(1000);
        std::string password;
        read_password(std::cin, std::cout, password);
        std::cout << "[got:" << password << "]" << std::endl;
        _exit(0);
    }
    setpgid(job, job);
    tcsetpgrp(STDIN_FILENO, job);
    for (;;) {
        int status = 0;
        if (waitpid(job, &status, WUNTRACED) != job || !WIFSTOPPED(status))
            _exit(0);
        std::cout << "[stopped " << job << "]" << std::endl;
    }
}

} // namespace

TEST(prompt_on_terminal, reads_without_echo_and_restores_it)
{
    int master = -1;
    pid_t child = start_prompt(master);
    ASSERT_GT(child, 0);
    EXPECT_EQ(read_until(master, "# Ppasswd: "), "# Ppasswd: ");
    // Give the child the moment between the prompt and the switch.
    for (int i = 0; i < 100 && echo_is_on(master); ++i)
        usleep(10000);
    EXPECT_FALSE(echo_is_on(master));

    std::string typed = "hunter2 rest\n";
    ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    std::string after = read_until(master, "]\r\n");
    // Nothing typed shows; the line end after the hidden input does. The
    // whole line is the password, its blank too.
    EXPECT_EQ(after, "\r\n[got:hunter2 rest]\r\n");
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(echo_is_on(master));
    close(master);
}

TEST(prompt_on_terminal, every_signal_that_ends_the_program_restores_echo_first)
{
    struct {
        const char* name;
        int signal;
        char key; // typed at the terminal, or 0 to send the signal
    } cases[] = {
        {"Ctrl-C", SIGINT, 3},        {"Ctrl-\\", SIGQUIT, 28},   {"hang-up", SIGHUP, 0},
        {"terminate", SIGTERM, 0},    {"alarm", SIGALRM, 0},       {"user 1", SIGUSR1, 0},
        {"user 2", SIGUSR2, 0},       {"broken pipe", SIGPIPE, 0},
    };
    for (const auto& c : cases) {
        int master = -1;
        pid_t child = start_prompt(master);
        ASSERT_GT(child, 0);
        read_until(master, "# Ppasswd: ");
        ASSERT_TRUE(echo_goes_off(master)) << c.name;

        if (c.key)
            ASSERT_EQ(write(master, &c.key, 1), 1);
        else
            kill(child, c.signal);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.name;
        EXPECT_TRUE(echo_is_on(master)) << c.name;
        close(master);
    }
}

TEST(prompt_on_terminal, echo_is_back_while_stopped_and_off_again_after)
{
    int master = -1;
    pid_t shell = start_prompt_job(master);
    ASSERT_GT(shell, 0);
    read_until(master, "# Ppasswd: ");
    ASSERT_TRUE(echo_goes_off(master));

    char suspend = 26; // Ctrl-Z
    ASSERT_EQ(write(master, &suspend, 1), 1);
    std::string stopped = read_until(master, "]\r\n");
    ASSERT_NE(stopped.find("[stopped "), std::string::npos) << stopped;
    // The shell finds the terminal as it was before the prompt.
    EXPECT_TRUE(echo_is_on(master));

    pid_t job = std::stoi(stopped.substr(stopped.find("[stopped ") + 9));
    kill(job, SIGCONT);
    EXPECT_TRUE(echo_goes_off(master));
    std::string typed = "hunter2\n";
    ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    EXPECT_EQ(read_until(master, "]\r\n"), "\r\n[got:hunter2]\r\n");
    int status = 0;
    waitpid(shell, &status, 0);
    EXPECT_TRUE(echo_is_on(master));
    close(master);
}
