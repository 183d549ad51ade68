#include "console/console.h"

#include <windows.h>

namespace {

HANDLE input = nullptr;
DWORD saved_mode = 0;
volatile LONG echo_is_off = 0;

// Once only, whichever comes first: echo_on or the control handler, which
// Windows runs on a thread of its own.
void restore_mode()
{
    if (InterlockedExchange(&echo_is_off, 0) != 0)
        SetConsoleMode(input, saved_mode);
}

// Ctrl-C, Ctrl-Break or a closed window: the echo comes back, and FALSE
// passes the event on so the program ends as it would have.
BOOL WINAPI restore_on_interrupt(DWORD)
{
    restore_mode();
    return FALSE;
}

} // namespace

bool echo_off()
{
    if (echo_is_off != 0)
        return true;
    HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails on a file or a pipe, whose input nobody sees.
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode))
        return false;
    input = h;
    saved_mode = mode;
    SetConsoleCtrlHandler(restore_on_interrupt, TRUE);
    echo_is_off = 1;
    if (!SetConsoleMode(h, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT))) {
        echo_on();
        return false;
    }
    return true;
}

void echo_on()
{
    restore_mode();
    SetConsoleCtrlHandler(restore_on_interrupt, FALSE);
}

void pause_ms(std::uint32_t ms)
{
    // Sleep takes all ones to mean for ever, so that one wait is made in two.
    if (ms == INFINITE) {
        Sleep(ms - 1);
        ms = 1;
    }
    Sleep(ms);
}

// Windows raises no signal on a write to a closed pipe; the write just
// fails, so there is nothing to switch off.
void ignore_output_signals() {}
