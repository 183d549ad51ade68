// The options and the positional words of the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct run_options {
    bool help = false;
    bool version = false;
    // Polls in a row without any field after which the watcher signs in
    // again; 0 never does.
    std::int32_t renew_after = 0;
    // The file whose first line is the password; empty: none.
    std::string password_file;
    // A PEM file of roots trusted beside the system's for https:// hosts.
    std::string ca_file;
    // The metrics file rewritten after every poll; empty: none.
    std::string metrics_file;
    // The page of the village rewritten after every poll and sign-in, or
    // the one made from report_file; empty: none.
    std::string page_file;
    // A report to turn into a page, instead of watching; empty: none.
    std::string report_file;
    // Hosts of this run in place of the build's (--platform, --world), in
    // the settings' forms; empty: the build's.
    std::string platform_host;
    std::string world_host;
    // --proxy URL and --noproxy LIST; either may be given empty: --proxy ''
    // goes direct, --noproxy '' sends every host through the proxy.
    bool proxy_given = false;
    std::string proxy;
    bool noproxy_given = false;
    std::string noproxy;
};

// A word of the command line that is no option, and its place in argv.
struct positional {
    std::string text;
    int place;
};

// Reads argv[1] on as GNU programs do: a word that begins with "-" is an
// option wherever it stands, up to "--", after which every word is
// positional; "-" alone and a negative number ("-1", an interval) are
// positional too. The other words go to words, in order. False, with
// reason set to one line that says what is wrong, for an unknown option or
// a value an option does not take.
bool parse_options(int argc, const char* const* argv, run_options& options,
                   std::vector<positional>& words, std::string& reason);

// True when word names an option, alone or with "=VALUE".
bool option_name(const std::string& word);
