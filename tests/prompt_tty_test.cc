// The password prompt on a real terminal: a pseudo-terminal stands in for it.
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "session/prompt.h"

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
        std::string password = read_password(std::cin, std::cout);
        std::cout << "[got:" << password << "]" << std::endl;
        _exit(0);
    }
    return child;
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
    // Nothing typed shows; the line end after the hidden input does.
    EXPECT_EQ(after, "\r\n[got:hunter2]\r\n");
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(echo_is_on(master));
    close(master);
}

TEST(prompt_on_terminal, interrupt_at_prompt_restores_echo)
{
    int master = -1;
    pid_t child = start_prompt(master);
    ASSERT_GT(child, 0);
    read_until(master, "# Ppasswd: ");
    for (int i = 0; i < 100 && echo_is_on(master); ++i)
        usleep(10000);
    ASSERT_FALSE(echo_is_on(master));

    char interrupt = 3;  // Ctrl-C
    ASSERT_EQ(write(master, &interrupt, 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_TRUE(echo_is_on(master));
    close(master);
}
