#include "console/prompt.h"

#include <locale>

#include "console/console.h"

namespace {

const std::size_t longest_password = 4096;

// One word as ">>" reads it, but never more than longest bytes of it: input
// without white space (a device of zeros) must not grow memory for ever.
bool read_word(std::istream& in, std::string& word, std::size_t longest)
{
    word.clear();
    std::istream::sentry skip_blanks(in);
    if (!skip_blanks)
        return true;
    for (;;) {
        std::istream::int_type c = in.peek();
        if (std::istream::traits_type::eq_int_type(c, std::istream::traits_type::eof()) ||
            std::isspace(std::istream::traits_type::to_char_type(c), in.getloc()))
            return true;
        if (word.size() == longest)
            return false;
        word += std::istream::traits_type::to_char_type(in.get());
    }
}

} // namespace

bool read_password(std::istream& in, std::ostream& out, std::string& password)
{
    out << "# Ppasswd: " << std::flush;
    bool quiet = echo_off();
    bool whole = read_word(in, password, longest_password);
    if (quiet) {
        echo_on();
        // The Enter the user typed was not echoed either.
        out << std::endl;
    }
    if (!whole) {
        password.clear();
        out << "Error: password too long." << std::endl;
    }
    return whole;
}
