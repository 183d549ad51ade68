// The options that may come before the e-mail address.
#pragma once

#include <cstdint>
#include <string>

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

// Reads the leading arguments that begin with "-" (an e-mail address never
// does) from argv[1] on; "--" ends them. Returns the index of the first
// positional argument, or -1 with reason set to one line that says what is
// wrong.
int parse_options(int argc, const char* const* argv, run_options& options, std::string& reason);

// The positional arguments from argv[first] on. False, with reason set, when
// the password or the interval is one of the options' names: it was meant as
// an option. Arguments after the interval are named in ignored, by place.
bool check_positionals(int argc, const char* const* argv, int first, std::string& reason,
                       std::string& ignored);
