#include "cli/help.h"

#include "cli/private_file.h"
#include "cli/report_hint.h"

std::string usage_with_options(const std::string& program)
{
    return "usage: " + program + " [options] mail [passwd] [interval]\n";
}

void print_help(const std::string& program, std::ostream& out)
{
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
  -h, --help        this text
  -V, --version     the version, the hosts this program was built for and
                    its TLS library
  --renew N         sign in again after N polls in a row whose page arrived
                    but held none of the fields (the game session ended);
                    N is 1 or more, also written --renew=N
  --password-file FILE
                    the password is the first line of FILE, blanks kept,
                    in UTF-8 or in UTF-16 with its byte-order mark
                    (without passwd and without the prompt); FILE must be
)" << owner_only_help() << R"(  --ca-file FILE    trust the certificates of FILE (PEM) as roots, beside
                    the system's, for the hosts reached over HTTPS
  --world HOST      the game's world server for this run, such as
                    m7.3gokushi.jp; HOST:PORT, https:// or http:// as above
  --platform HOST   the platform for this run, in the same forms
  --proxy URL       reach the hosts through the HTTP proxy at URL,
                    http://[USER:PASSWORD@]HOST[:PORT] (port 1080 when
                    none is written; http:// may be left out), in place
                    of https_proxy, http_proxy and all_proxy (below);
                    --proxy '' goes direct
  --noproxy LIST    the hosts reached without a proxy, in place of
                    no_proxy: names or domains separated by commas, IP
                    addresses (with /BITS), or '*' for every host
  --metrics FILE    after every poll and sign-in, replace FILE with the
                    counts of polls and sign-ins, failed or not, the times
                    of the last poll and of the last with fields, and the
                    last amounts, in Prometheus's text format (for
                    node_exporter's textfile collector); each sample has
                    the label watcher="NAME", NAME being FILE's name
                    without ".prom"
  --page FILE       after every poll and sign-in, replace FILE with the page
                    of the village: HTML that any browser opens, without
                    script or network, with the amounts, their gains per
                    hour and charts of the last 48 hours; it keeps the last
                    14 days of polls, read back when the watch starts again
  --from-report REPORT
                    make the page of a report instead of watching (UTF-8 or
                    UTF-16, as saved), in --page FILE or beside REPORT with
                    ".html" for its extension; no mail is taken
  --                ends the options: a password that begins with "-"
                    goes after it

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
    out << "village-watch " << hosts.version << "\n"
        << "platform host: " << hosts.platform_host << "\n"
        << "game interface host: " << hosts.game_interface_host << "\n"
        << "game world host: " << hosts.game_world_host << "\n"
        << "game domain: " << hosts.game_domain << std::endl;
}
