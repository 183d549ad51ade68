/*
 * Turns terminal echo off and back on, so that a SIGINT or SIGTERM in between restores the saved
 * mode before the signal ends the process. echo_off saves the mode and installs the handler, and
 * echo_on undoes both. They share saved_mode and echo_is_off, so each successful echo_off needs a
 * later echo_on.
 */
#include "session/console.h"

#include <csignal>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

termios saved_mode;
// This is a sig_atomic_t because the signal handler reads and clears it.
volatile sig_atomic_t echo_is_off = 0;
struct sigaction saved_interrupt, saved_terminate;

// Puts the terminal back before the signal ends the program as it would have.
void restore_and_reraise(int signal)
{
    if (echo_is_off)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    echo_is_off = 0;
    sigaction(SIGINT, &saved_interrupt, nullptr);
    sigaction(SIGTERM, &saved_terminate, nullptr);
    raise(signal);
}

} // namespace

bool echo_off()
{
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_mode) != 0)
        return false;
    struct sigaction handler = {};
    handler.sa_handler = restore_and_reraise;
    sigemptyset(&handler.sa_mask);
    sigaction(SIGINT, &handler, &saved_interrupt);
    sigaction(SIGTERM, &handler, &saved_terminate);

    termios quiet = saved_mode;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // The flag is set before tcsetattr, so a signal that arrives during the switch still restores
    // the mode.
    echo_is_off = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) != 0) {
        echo_on();
        return false;
    }
    return true;
}

void echo_on()
{
    if (echo_is_off)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    echo_is_off = 0;
    sigaction(SIGINT, &saved_interrupt, nullptr);
    sigaction(SIGTERM, &saved_terminate, nullptr);
}

void pause_ms(std::uint32_t ms)
{
    timespec left = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal that the program survives must not cut the pause short.
    while (nanosleep(&left, &left) != 0) {
    }
}

void ignore_output_signals()
{
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}
