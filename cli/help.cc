/*
 * Writes the texts of --help and --version to the stream it is given. print_help puts out the
 * usage line, then fixed text on the arguments, the hosts and the options, then one entry for each
 * row of option_table through print_option_lines, then fixed text on proxies, output lines and
 * exit statuses, an example run under the program's own name, and last the text keeping_the_report
 * returns. The option entries come from the same table that option_manual.cc turns into the manual
 * page. print_version writes five lines from the fields of a settings value.
 */
#include "cli/help.h"

#include "cli/option_table.h"
#include "cli/report_hint.h"

namespace {

// Each option's names and value, its text beginning in the 21st column, on
// the line of the names when they leave two blanks before it.
void print_option_lines(std::ostream& out)
{
    // Twenty blanks, so each option's help text starts in column 21, on the names' line or on the
    // line below.
    const std::string indent(20, ' ');
    // Rows come out in the table's order, which is therefore the order --help lists them in.
    for (const option_row& row : option_table()) {
        // Two blanks lead each entry; with a short name it reads "  -h, --help", 12 characters.
        std::string names = "  ";
        if (row.short_name)
            names += std::string(row.short_name) + ", ";
        names += row.name;
        if (row.value)
            names += std::string(" ") + row.value;
        out << names;
        // The help stays on the names' line only if at least two blanks still fit before column
        // 21. "  -h, --help" has 12 characters: 14 is within 20, so 8 blanks pad it out. "
        // --password-file FILE" has 22: that is too long, so the help starts on the next line
        // after the indent. Names of 19 characters also go to the next line.
        if (names.size() + 2 <= indent.size())
            out << std::string(indent.size() - names.size(), ' ');
        else
            out << "\n" << indent;
        // After each line end inside the row's help the indent is written again. This keeps every
        // later line of that help in column 21 as well.
        for (const char* c = row.help; *c; ++c) {
            out << *c;
            if (*c == '\n')
                out << indent;
        }
        // Ends the row's last help line; the table's help texts carry no final line end of their
        // own.
        out << "\n";
        // Extra text, written as it comes, after the row's lines. The --password-file row names
        // owner_only_help here, and its own help stops at "FILE must be", so the sentence goes on
        // in that text.
        if (row.platform_help)
            out << row.platform_help();
    }
}

} // namespace

// The same line starts the --help text, with its line end.
std::string usage_with_options(const std::string& program)
{
    return "usage: " + program + " [options] mail [passwd] [interval]\n";
}

void print_help(const std::string& program, std::ostream& out)
{
    // The raw string opens with a line end, so a blank line separates the usage line from the
    // description.
    out << usage_with_options(program) << R"(
Signs in to mixi with the account mail, opens 3gokushi, signs in to the
game's world server and fetches the village page every interval, printing
one report line per fetch.

Arguments:
  mail       e-mail address of the mixi account
  passwd     its password; when absent or empty it is asked for at the
             "# Ppasswd: " prompt, without echo, and the whole line typed
             is read, blanks kept; input that ends before a line ends the
             run (status 1)
  interval   the pause between polls, 30 seconds when absent: a whole
             number of seconds, or counts with units, largest first,
             "30s", "5m", "2h", "1d", "1h30m"; 0 polls back to back, and
             a negative number polls once and exits; any other word
             ("5min", "1.5") ends the run with the usage line. With
             --password-file the interval may follow mail directly

Hosts: the platform (mixi) and the game's world server are those this
program was built for (--version names them) unless --platform or --world
names others for this run. A host without a scheme is reached over HTTPS
(port 443 unless HOST:PORT); only a host written with http:// is reached
over plain HTTP, and then standard error says that the password goes in
the clear. The world's host is the one in the browser's address bar while
playing, such as m7.3gokushi.jp.

Options, before or after mail (a word after "--" is never one):
)";
    // The option entries fall between the "Options" heading and the proxy text.
    print_option_lines(out);
    // This raw string too opens with a line end, which leaves a blank line after the last option's
    // text.
    out << R"(
Proxies, as curl reads them: https_proxy (or HTTPS_PROXY) for the hosts
reached over HTTPS, http_proxy (lower case only) for those written with
http://, otherwise all_proxy (or ALL_PROXY); a variable set empty means
none. no_proxy (or NO_PROXY) lists the hosts reached directly. HTTPS goes
through the proxy's CONNECT, TLS and its certificate check end to end
with the host; the proxy's credentials go to the proxy alone. Standard
error names the proxy in use at the start. Only http:// proxies are
supported: an https:// or socks one ends the run with a line saying so.

Standard output, one line each:
  # Ppasswd:                    the password prompt (no line end of its own)
  # mixi ssid: BF_SESSION=***;  signed in to mixi; cookie values are masked
  # 3gokushi ssid: SSID=***;    signed in to the game's world
  # interval =  30              the pause between polls, in seconds
  Error...                      a sign-in step failed; the program ends
  # renewal failed: Error...; next try in 60 s
                                with --renew: signing in again failed; it is
                                tried again after that pause, which starts
                                at the interval (30 s at least) and doubles
                                up to 30 minutes
  # sign-in budget spent; next try in 3510 s, at TIME UTC
                                with --renew: at most 10 platform sign-ins
                                in the run's first hour and 3 in any later
                                one; the next waits for the hour to allow it
  time wood stone iron rice population
                                one poll: Unix time and the five amounts,
                                each followed by a tab; "?" where the page
                                did not show the field
The prompt and the error lines go to standard output on purpose, so that a
saved report records how its run went; plotting tools skip its "#" lines.
Standard error gets the usage line and, when a step or a poll fails, one
line naming the host and the cause; after failed polls, one line when the
page answers again.

Exit status: 0 after --help, --version or the single poll of a negative
interval; 1 after the usage line (a wrong option or interval, an empty
mail), an error line, a password file that could not be used, a --ca-file
that cannot be read, input that ended before the password, or a world in
plain HTTP behind a platform in HTTPS (the signed login would cross in the
clear). With an interval of 0 or more the program runs until it is
stopped (Ctrl-C).

On the world m7, every 5 minutes, the password read from a file:
  )" << program << R"( --world m7.3gokushi.jp --password-file pw.txt you@example.com 5m
)" << keeping_the_report(program) << std::flush;
}

void print_version(const settings& hosts, std::ostream& out)
{
    // std::endl flushes, so the version is out before the program exits.
    out << "village-watch " << hosts.version << "\n"
        << "platform host: " << hosts.platform_host << "\n"
        << "game interface host: " << hosts.game_interface_host << "\n"
        << "game world host: " << hosts.game_world_host << "\n"
        << "game domain: " << hosts.game_domain << std::endl;
}
