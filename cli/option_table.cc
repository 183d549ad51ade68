/*
 * Holds the single table of options, one row for each, in the order --help lists them. Each row
 * gives the long name and an optional short one, then either a setter for a flag or a reader for a
 * value together with the message for a rejected value. After those come the value's name, the
 * --help lines, an optional function for more help text, and the manual paragraph.
 * print_option_lines and manual_options walk the rows in order. The value readers store their word
 * in run_options and return false to reject it.
 */
#include "cli/option_table.h"

#include <cstdint>

#include "cli/options.h"
#include "cli/private_file.h"

namespace {

// A whole number of at least 1 in plain digits, within 32 bits.
bool read_count(const std::string& text, std::int32_t& count)
{
    // An empty word is no count.
    if (text.empty())
        return false;
    // Kept in 64 bits so that one more digit after a value still within 32 bits cannot overflow.
    std::int64_t value = 0;
    // Digits only, so "+3", "-1", " 5" and "1e3" are refused.
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
        // Checked after every digit, so the value never grows past INT32_MAX*10+9. "2147483648" is
        // refused at its last digit.
        if (value > INT32_MAX)
            return false;
    }
    // "0" and "000" read as 0 and are refused: --renew needs at least one poll.
    if (value < 1)
        return false;
    count = static_cast<std::int32_t>(value);
    return true;
}

} // namespace

// The vector is a function-local static, built once on the first call; the language makes that
// first build happen only once even with threads. The reference stays valid for the rest of the
// program.
const std::vector<option_row>& option_table()
{
    // Fields by position: long name, short name, flag setter, value reader, rejection message,
    // value name, --help lines, extra help function, manual text. The --help lines are broken by
    // '\n', and print_option_lines indents them to column 21. The manual text is one paragraph in
    // manual_paragraph's marks, and an unclosed ` or { makes manual_options fail. Readers written
    // as !(o.x = v).empty() store the word and refuse only an empty one, so "--world ''" is
    // rejected. The "--" row has neither a setter nor a reader.
    static const std::vector<option_row> rows = {
        {"--help", "-h", [](run_options& o) { o.help = true; }, nullptr, nullptr, nullptr,
         "this text", nullptr,
         "Print the arguments, the lines and the exit statuses, and exit."},
        {"--version", "-V", [](run_options& o) { o.version = true; }, nullptr, nullptr, nullptr,
         "the version, the hosts this program was built for and\n"
         "its TLS library",
         nullptr, "Print the version and the four hosts of the build, and exit."},
        {"--renew", nullptr, nullptr,
         [](run_options& o, const std::string& v) { return read_count(v, o.renew_after); },
         "--renew needs a whole number of polls, 1 or more", "N",
         "sign in again after N polls in a row whose page arrived\n"
         "but held none of the fields (the game session ended);\n"
         "N is 1 or more, also written --renew=N",
         nullptr,
         "Sign in again after N polls in a row whose page arrived but held none of the "
         "fields (the game session ended). A sign-in that fails, the first one of the run "
         "included, or that brings no poll with a field, is tried again after a pause that "
         "starts at the interval (30 s at least) and doubles up to 30 minutes, with a comment "
         "line \"`# renewal failed: ...`\", \"`# sign-in failed: ...`\" or "
         "\"`# sign-in brought no field; ...`\" each time. Whatever the pages show, a run "
         "makes at most 10 platform sign-ins in its first hour and at most 3 in any hour after "
         "it, each attempt counted when it starts; past that the next one waits, with a "
         "comment line \"`# sign-in budget spent; next try in N s, at TIME UTC`\"."},
        {"--password-file", nullptr, nullptr,
         [](run_options& o, const std::string& v) { return !(o.password_file = v).empty(); },
         "--password-file needs the name of a file", "FILE",
         "the password is the first line of FILE, blanks kept,\n"
         "in UTF-8 or in UTF-16 with its byte-order mark\n"
         "(without passwd and without the prompt); FILE must be",
         owner_only_help,
         "The password is the first line of FILE, blanks kept, without its line end (LF or "
         "CR LF) and without a leading UTF-8 byte-order mark; a file with a UTF-16 byte-order "
         "mark (little or big endian) is read as UTF-16. A file that cannot be read, that is "
         "not a regular file (a FIFO, a device), that is empty or whose first line is empty or "
         "holds a NUL byte (UTF-16 without its mark), or that other users than its owner can "
         "read, ends the run with one line on standard error and exit status 1 before any "
         "connection is made."},
        {"--ca-file", nullptr, nullptr,
         [](run_options& o, const std::string& v) { return !(o.ca_file = v).empty(); },
         "--ca-file needs a file of PEM certificates", "FILE",
         "trust the certificates of FILE (PEM) as roots, beside\n"
         "the system's, for the hosts reached over HTTPS",
         nullptr,
         "Trust the certificates of FILE (PEM, one or more) as roots beside the system's, for "
         "the hosts reached over HTTPS. The file is read once, at the start. A file that cannot "
         "be read, holds no certificate, is not a regular file or is larger than 4 MiB ends the "
         "run before the password is asked for. Certificates are always verified: their chain, "
         "their host name (or, for a dotted address, their IP addresses) and their dates; "
         "nothing turns that off. Only the names of a certificate's subjectAltName count, never "
         "its common name, and a wildcard only as a whole left-most label followed by two "
         "labels or more."},
        {"--world", nullptr, nullptr,
         [](run_options& o, const std::string& v) { return !(o.world_host = v).empty(); },
         "--world needs a host, such as m7.3gokushi.jp", "HOST",
         "the game's world server for this run, such as\n"
         "m7.3gokushi.jp; HOST:PORT, https:// or http:// as above",
         nullptr,
         "The game's world server for this run in place of the build's: the host in the "
         "browser's address bar while playing, such as `m7.3gokushi.jp`; HOST, HOST:{PORT}, "
         "with `https://` or `http://` before it if need be."},
        {"--platform", nullptr, nullptr,
         [](run_options& o, const std::string& v) { return !(o.platform_host = v).empty(); },
         "--platform needs a host, such as mixi.jp", "HOST",
         "the platform for this run, in the same forms", nullptr,
         "The platform for this run in place of the build's, in the same forms."},
        // Empty means something for both: --proxy '' goes direct, --noproxy ''
        // sends every host through the proxy, whatever no_proxy says.
        {"--proxy", nullptr, nullptr,
         [](run_options& o, const std::string& v) {
             // Records that the option was given, since --proxy '' leaves proxy empty exactly as
             // no --proxy does, and the two mean different things.
             o.proxy_given = true;
             // Stored as written. The URL's scheme and form are not checked in this reader.
             o.proxy = v;
             // Every word is accepted, the empty one included.
             return true;
         },
         "--proxy needs a proxy's URL, such as http://proxy.example:3128, or '' for none", "URL",
         "reach the hosts through the HTTP proxy at URL,\n"
         "http://[USER:PASSWORD@]HOST[:PORT] (port 1080 when\n"
         "none is written; http:// may be left out), in place\n"
         "of https_proxy, http_proxy and all_proxy (below);\n"
         "--proxy '' goes direct",
         nullptr,
         "Reach the hosts through the HTTP proxy at URL, written "
         "`http://`{USER}`:`{PASSWORD}`@`{HOST}`:`{PORT}, the credentials and the port optional "
         "(1080 when none is written, as curl has it) and `http://` optional too. It takes the "
         "place of the proxy variables (see `ENVIRONMENT`); `--proxy ''` goes direct. Hosts "
         "reached over HTTPS go through the proxy's `CONNECT`: TLS and the certificate check "
         "run with the host itself, and the proxy sees no password or cookie. Plain hosts get "
         "their requests in absolute form. The credentials, percent-decoded, go to the proxy "
         "alone (Basic) and are never printed. Only `http://` proxies are supported: an "
         "`https://` or `socks` one ends the run with a line saying so."},
        {"--noproxy", nullptr, nullptr,
         [](run_options& o, const std::string& v) {
             // Marks the option as given, so that --noproxy '' (every host through the proxy)
             // differs from no --noproxy, where no_proxy applies.
             o.noproxy_given = true;
             // Kept as written; '*', the commas and the blanks are not split or read here.
             o.noproxy = v;
             // Any word is accepted, the empty one included.
             return true;
         },
         "--noproxy needs a list of hosts reached without the proxy, or '*'", "LIST",
         "the hosts reached without a proxy, in place of\n"
         "no_proxy: names or domains separated by commas, IP\n"
         "addresses (with /BITS), or '*' for every host",
         nullptr,
         "The hosts reached without the proxy, in place of `no_proxy`: host names, or domains "
         "that cover their subdomains (a leading dot changes nothing), IP addresses with an "
         "optional /{BITS}, separated by commas or blanks; ports in the list are not compared; "
         "`*` alone means every host."},
        {"--metrics", nullptr, nullptr,
         [](run_options& o, const std::string& v) { return !(o.metrics_file = v).empty(); },
         "--metrics needs the name of a file", "FILE",
         "after every poll and sign-in, replace FILE with the\n"
         "counts of polls and sign-ins, failed or not, the times\n"
         "of the last poll and of the last with fields, and the\n"
         "last amounts, in Prometheus's text format (for\n"
         "node_exporter's textfile collector); each sample has\n"
         "the label watcher=\"NAME\", NAME being FILE's name\n"
         "without \".prom\"",
         nullptr,
         "After every poll and every sign-in, replace FILE with the watch's metrics in "
         "Prometheus's text format, for node_exporter's textfile collector: the number of polls "
         "and of sign-ins, and of those that failed; the time the watch started, of the last "
         "poll and of the last poll that showed a field; the last amount found of each resource "
         "and of the population; the version and the hosts of the build. The new file is "
         "written beside the old one, as FILE`.tmp`, and renamed over it, so that a reader "
         "never finds a part of it. Every sample has the label `watcher=`{NAME}, {NAME} being "
         "the file's name without its folder and without `.prom`, which tells two watchers "
         "apart; the e-mail address is not in the file. A file that cannot be written gives "
         "one line on standard error, once for each cause, and polling goes on."},
        {"--page", nullptr, nullptr,
         [](run_options& o, const std::string& v) { return !(o.page_file = v).empty(); },
         "--page needs the name of a file", "FILE",
         "after every poll and sign-in, replace FILE with the page\n"
         "of the village: HTML that any browser opens, without\n"
         "script or network, with the amounts, their gains per\n"
         "hour and charts of the last 48 hours; it keeps the last\n"
         "14 days of polls, read back when the watch starts again",
         nullptr,
         "After every poll and every sign-in, replace FILE (as the metrics file) with the page "
         "of the village: one HTML file without script that fetches nothing, with the "
         "watcher's name (the file's name without `.html`), the world, the last poll's time, "
         "the amounts and their gains per hour, charts of the last 48 hours, and a table of "
         "the last polls. It reloads itself at the interval (30 seconds at least) and carries "
         "the last 14 days of polls (20,000 at most), which a watcher started again reads "
         "back; a file that is no regular file, is larger than a page or whose history is "
         "damaged is named on standard error, and a new history begins."},
        {"--from-report", nullptr, nullptr,
         [](run_options& o, const std::string& v) { return !(o.report_file = v).empty(); },
         "--from-report needs the name of a report", "REPORT",
         "make the page of a report instead of watching (UTF-8 or\n"
         "UTF-16, as saved), in --page FILE or beside REPORT with\n"
         "\".html\" for its extension; no mail is taken",
         nullptr,
         "Instead of watching, make the page of REPORT (UTF-8, or UTF-16 with its byte-order "
         "mark; CR LF; a cut last line left out) in the file of --page or beside REPORT with "
         "`.html` for its extension, and print its name. No mail is taken."},
        {"--", nullptr, nullptr, nullptr, nullptr, nullptr,
         "ends the options: a password that begins with \"-\"\n"
         "goes after it",
         nullptr, "Ends the options."},
    };
    // Each call returns the same rows in the same order.
    return rows;
}
