#include "console/console.h"

#include <cerrno>
#include <csignal>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

termios saved_mode, quiet_mode;
volatile sig_atomic_t echo_is_off = 0;

// Every signal whose default action ends the program: the terminal gets its
// echo back before it does. Signals the program ignores stay ignored.
const int ending_signals[] = {SIGINT,  SIGTERM, SIGQUIT,   SIGHUP,  SIGALRM, SIGUSR1,
                              SIGUSR2, SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                              SIGABRT, SIGSEGV, SIGBUS,    SIGFPE,  SIGILL,  SIGTRAP,
                              SIGSYS};
const int signal_count = sizeof ending_signals / sizeof ending_signals[0];
struct sigaction saved_ending[signal_count], saved_stop, saved_continue;
bool replaced[signal_count], stop_replaced, handlers_in_place;

void put_back_handlers()
{
    if (!handlers_in_place)
        return;
    for (int i = 0; i < signal_count; ++i)
        if (replaced[i])
            sigaction(ending_signals[i], &saved_ending[i], nullptr);
    if (stop_replaced)
        sigaction(SIGTSTP, &saved_stop, nullptr);
    sigaction(SIGCONT, &saved_continue, nullptr);
    handlers_in_place = false;
}

// Puts the terminal back before the signal ends the program as it would have.
void restore_and_reraise(int signal)
{
    if (echo_is_off)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    echo_is_off = 0;
    put_back_handlers();
    raise(signal);
}

// Ctrl-Z: the echo comes back while the program is stopped, so the shell
// finds the terminal as it left it.
void restore_and_stop(int)
{
    int saved_errno = errno;
    if (echo_is_off)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    struct sigaction stop = {}, own = {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &own);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);
    // Here again after SIGCONT, or at once where no shell can continue the
    // program and the stop is dropped.
    if (echo_is_off)
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet_mode);
    sigprocmask(SIG_BLOCK, &tstp, nullptr);
    sigaction(SIGTSTP, &own, nullptr);
    errno = saved_errno;
}

// Whatever stopped the program, echo goes off again when it goes on, as
// the prompt is still waiting.
void quiet_again(int)
{
    int saved_errno = errno;
    if (echo_is_off)
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet_mode);
    errno = saved_errno;
}

// Catches the signal where it has its default action; false where the
// program ignores it or handles it otherwise. The read of the password goes
// on after a handler that returns.
bool catch_signal(int signal, void (*handler)(int), struct sigaction* saved)
{
    struct sigaction current;
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
        return false;
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    return sigaction(signal, &action, saved) == 0;
}

} // namespace

bool echo_off()
{
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_mode) != 0)
        return false;
    quiet_mode = saved_mode;
    quiet_mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    for (int i = 0; i < signal_count; ++i)
        replaced[i] = catch_signal(ending_signals[i], restore_and_reraise, &saved_ending[i]);
    stop_replaced = catch_signal(SIGTSTP, restore_and_stop, &saved_stop);
    struct sigaction action = {};
    action.sa_handler = quiet_again;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCONT, &action, &saved_continue);
    handlers_in_place = true;

    echo_is_off = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet_mode) != 0) {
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
    put_back_handlers();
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
