// The console services the session needs beyond the standard streams.
#pragma once

#include <cstdint>

// Switches echo of standard input off when it is a terminal, for reading a
// password. Echo comes back with echo_on, and also when the program is
// interrupted while it is off. Returns false when input is not a terminal.
bool echo_off();
void echo_on();

// Pauses the thread for the given number of milliseconds.
void pause_ms(std::uint32_t ms);

// A reader that went away, or a file past its size limit, must not end the
// run unasked: writes to them just fail, and the writer decides.
void ignore_output_signals();
