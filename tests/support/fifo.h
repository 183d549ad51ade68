// A FIFO nobody writes to, for the readers of files that must not wait on
// one (POSIX builds).
#pragma once

#include <functional>
#include <string>

// Calls call with the path of such a FIFO and tells whether it came back
// by itself. A call still waiting after 20 s is let go by opening the
// writing end, so that a reader that hangs fails its test instead of
// holding the test program.
bool returns_on_a_fifo(const std::function<void(const std::string& path)>& call);
