// Prints the manual page's entries for the options, written from the table
// that --help and the command line's reading use too; the build puts them
// into the manual page.
#include <iostream>
#include <string>

#include "cli/option_manual.h"

int main()
{
    std::string roff;
    std::string reason;
    if (!manual_options(roff, reason)) {
        std::cerr << "manual_options: " << reason << std::endl;
        return 1;
    }
    std::cout << roff << std::flush;
    return std::cout ? 0 : 1;
}
