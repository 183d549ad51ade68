// Running a program for a test: its standard streams captured, its life
// bounded.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct child_process {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;
};

// Starts command (its words; the first is looked up in PATH).
child_process start_process(const std::vector<std::string>& command);

// Reads standard output until it holds want_lines lines, the child ends, or
// seconds pass. Standard error is collected alongside.
void read_output(child_process& child, std::size_t want_lines, int seconds, std::string& out,
                 std::string& err);

// Ends the child if it still runs and gives its exit status (128 + signal
// when a signal ended it).
int finish_process(child_process& child, bool kill_it);

// The words of an environment variable, split at blanks, or fallback.
std::vector<std::string> command_from_env(const char* name, const std::vector<std::string>& fallback);
