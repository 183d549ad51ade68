// The interval word: how long the watcher pauses between polls.
#pragma once

#include <cstdint>
#include <string>

// True, with seconds set, when text is a whole number of seconds ("30",
// "0", "-1": a negative one polls once) or counts with units, largest
// first, each unit once: "30s", "5m", "2h", "1d", "1h30m". Otherwise false,
// with reason set to one line that shows the word as typed and says what
// is wrong: anything else is a typo, and reading it some other way could
// poll the game's server back to back.
bool read_interval(const std::string& text, std::int32_t& seconds, std::string& reason);
