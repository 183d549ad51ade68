#include "console/prompt.h"

#include "console/console.h"

namespace {

const std::size_t longest_password = 4096;

// One line, but never more than longest bytes of it: input without a line
// end (a device of zeros) must not grow memory for ever.
password_input read_line(std::istream& in, std::string& line, std::size_t longest)
{
    typedef std::istream::traits_type traits;
    line.clear();
    bool any = false;
    for (;;) {
        traits::int_type c = in.get();
        if (traits::eq_int_type(c, traits::eof()))
            break;
        any = true;
        if (traits::to_char_type(c) == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            break;
        }
        // Room for the CR of a CR LF line end.
        if (line.size() == longest + 1)
            return password_too_long;
        line += traits::to_char_type(c);
    }
    if (!any)
        return password_no_line;
    return line.size() > longest ? password_too_long : password_typed;
}

} // namespace

password_input read_password(std::istream& in, std::ostream& out, std::string& password)
{
    out << "# Ppasswd: " << std::flush;
    bool quiet = echo_off();
    password_input got = read_line(in, password, longest_password);
    if (quiet) {
        echo_on();
        // The Enter the user typed was not echoed either.
        out << std::endl;
    }
    if (got != password_typed)
        password.clear();
    if (got == password_too_long)
        out << "Error: password too long." << std::endl;
    return got;
}
