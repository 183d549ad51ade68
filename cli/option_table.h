// The program's options, each once: how it is read, and how --help and the
// manual page describe it.
#pragma once

#include <string>
#include <vector>

struct run_options;

// A flag (set) or an option that takes a value (take), as "--name VALUE" or
// "--name=VALUE"; take is false for a value it does not take, and needs is
// then the reason, as for a missing value or, where the option wants one,
// an empty value. A row with neither is no option to read but a word the
// texts explain ("--").
struct option_row {
    const char* name;
    const char* short_name;
    void (*set)(run_options&);
    bool (*take)(run_options&, const std::string&);
    const char* needs;
    // What --help and the manual call the value; null for a flag.
    const char* value;
    // --help's lines after the names, without their indentation.
    const char* help;
    // Lines --help adds after those that differ between the platforms,
    // already indented; null for none.
    std::string (*platform_help)();
    // The manual page's paragraph, in plain text: `bold`, {italic}, and
    // --name and the row's value in their faces by themselves.
    const char* manual;
};

// In the order the texts list them.
const std::vector<option_row>& option_table();
