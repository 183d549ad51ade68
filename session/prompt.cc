#include "session/prompt.h"

#include "session/console.h"

std::string read_password(std::istream& in, std::ostream& out)
{
    out << "# Ppasswd: " << std::flush;
    bool quiet = echo_off();
    std::string password;
    in >> password;
    if (quiet) {
        echo_on();
        // The Enter the user typed was not echoed either.
        out << std::endl;
    }
    return password;
}
