/*
 * Turns the command-line words into a sandbox_settings and supplies the usage text and the helpers
 * that render the services' scheme and host for URLs and the ready line. parse_options walks the
 * words once, left to right. Bare flags set a bool, --tls takes two values, and every other option
 * takes exactly one; a repeated option overwrites the earlier value, except --account, which
 * appends. Each value is checked as it is read. After the loop, the settings are checked as a
 * whole: the ports must differ unless they are 0, and each end count must come with its duration.
 */
#include "sandbox/options.h"

#include <arpa/inet.h>
#include <netinet/in.h>

// main prints this to standard output on --help, and after the error line on standard error when
// parsing fails.
const char* const sandbox_usage =
    "usage: sandbox [--listen ADDRESS] [--platform PORT] [--proxy PORT] [--world PORT]\n"
    "               [--interface HOST] [--page-bytes N] [--read-timeout SECONDS]\n"
    "               [--session-polls N] [--maintenance-after N --maintenance-seconds S]\n"
    "               [--platform-down-after N --platform-down-seconds S] [--no-fields]\n"
    "               [--account MAIL:PASSWORD]... [--log FILE] [--verbose]\n"
    "               [--tls CERT KEY] [--chunked N] [--delete-then-set]\n"
    "A PORT of 0 takes any free port. Once it listens, the world writes its ready\n"
    "line, which names the ports it took, to standard output.\n"
    "--listen ADDRESS  listens on ADDRESS, 127.0.0.1 unless given; ::1 serves over\n"
    "                IPv6 alone, and the ready line and the pages then name the\n"
    "                hosts as [::1]:PORT\n"
    "--tls CERT KEY  serves every service over TLS only, with the certificate\n"
    "                (PEM, the chain after it) and its key; the ready line and\n"
    "                the application page then name the hosts with https://\n"
    "--interface HOST  the game's platform-interface host the pages name and the\n"
    "                proxy takes, mixi.3gokushi.jp unless given: the watcher's own\n"
    "                default, so that a watcher built with no settings signs in\n"
    "--chunked N     sends every answer with Transfer-Encoding: chunked, in\n"
    "                chunks of N bytes (1 to 1048576)\n"
    "--delete-then-set  the platform's sign-in first deletes the session cookie\n"
    "                (BF_SESSION=deleted; Max-Age=0), then sets the new one\n"
    "\n"
    "Accounts: player@example.com with the password village7 (no blank, so it can\n"
    "be typed at the watcher's prompt), watcher@example.com with \"s3cret pass\",\n"
    "and each --account MAIL:PASSWORD besides (the password is all after the\n"
    "first colon). All of them play the same village.\n"
    "\n"
    "--log FILE appends one line per request to FILE: the service, the method and\n"
    "path, the status and what the world made of it (never a query, password or\n"
    "cookie). --verbose writes the same lines, and connections that ended without\n"
    "a request, to standard error.\n";

const char* service_scheme(const sandbox_settings& settings)
{
    // The certificate path alone decides the scheme. parse_options sets it only together with a
    // non-empty key, so the two are both set or both empty.
    return settings.tls_certificate.empty() ? "http://" : "https://";
}

std::string service_host(const sandbox_settings& settings)
{
    const std::string& address = settings.listen_address;
    return address.find(':') == std::string::npos ? address : "[" + address + "]";
}

namespace {

// Plain decimal digits only, so "12abc", "-1" and "" are all refused.
bool parse_count(const std::string& text, unsigned long long max, unsigned long long& value)
{
    // At most twelve digits keep the value below 10^12, so value * 10 + digit cannot overflow. The
    // max test after the loop then narrows the range for each option: "65536" passes the length
    // test but fails against 65535.
    if (text.empty() || text.size() > 12)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned long long>(c - '0');
    }
    // On refusal, value may hold a partial number, so callers read it only after true.
    return value <= max;
}

// The host text lands inside quoted HTML attributes and URLs, so anything
// that could end the attribute or the URL is kept out.
bool usable_host(const std::string& host)
{
    // An empty host is refused, and so is one over 200 bytes, because the text is copied into
    // every app page and proxy check.
    if (host.empty() || host.size() > 200)
        return false;
    for (unsigned char c : host) {
        // Only letters, digits and ". - : _" pass. Quotes, angle brackets, "&", "/", "%", "#" and
        // blanks are all refused; a colon passes, so a host:port form is accepted.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '-' || c == ':' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// Twelve nines is the largest number parse_count's twelve-digit limit can yield, so page counts
// have no tighter bound.
const unsigned long long max_pages = 999999999999ull;
// Durations are capped at 86400 seconds, one day.
const unsigned long long max_seconds = 86400;

// Zero is refused because 0 already means "never" for these settings. Every max passed in is at
// most 999999999999, so the cast to long long cannot overflow.
bool parse_positive(const std::string& text, unsigned long long max, long long& value)
{
    unsigned long long count;
    if (!parse_count(text, max, count) || count == 0)
        return false;
    value = static_cast<long long>(count);
    return true;
}

// An IPv4 address in four decimal parts or an IPv6 address, as the
// system reads them: the ready line and the pages show it as given.
bool parse_address(const std::string& text, std::string& address)
{
    // The buffer is sized for the larger IPv6 form, and its bytes are thrown away: inet_pton only
    // checks the text. The text itself is kept, so the ready line shows the address as it was
    // typed.
    unsigned char bytes[sizeof(in6_addr)];
    if (inet_pton(AF_INET, text.c_str(), bytes) != 1 && inet_pton(AF_INET6, text.c_str(), bytes) != 1)
        return false;
    address = text;
    return true;
}

bool parse_port(const std::string& text, int& port)
{
    unsigned long long value;
    // 0 is accepted here. It asks the system for a free port, and main reads the real number back
    // after binding.
    if (!parse_count(text, 65535, value))
        return false;
    port = static_cast<int>(value);
    return true;
}

} // namespace

bool parse_options(const std::vector<std::string>& args, sandbox_settings& settings,
                   std::string& error)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "--verbose") {
            settings.verbose = true;
            continue;
        }
        if (word == "--no-fields") {
            settings.no_fields = true;
            continue;
        }
        if (word == "--delete-then-set") {
            settings.delete_then_set = true;
            continue;
        }
        if (word == "--help" || word == "-h") {
            settings.help = true;
            continue;
        }
        // Every option left takes a value, so a last word with nothing after it is refused before
        // it is looked up. An unknown last word and a known option missing its value therefore get
        // the same message.
        if (i + 1 >= args.size()) {
            error = "unknown option or missing value: " + word;
            return false;
        }
        if (word == "--tls") {
            // --tls consumes two words. An empty path in either one refuses it, so the certificate
            // and key are set together or not at all.
            if (i + 2 >= args.size() || args[i + 1].empty() || args[i + 2].empty()) {
                error = "--tls needs a certificate file and a key file";
                return false;
            }
            settings.tls_certificate = args[i + 1];
            settings.tls_key = args[i + 2];
            i += 2;
            continue;
        }
        // The pre-increment steps over the value, so the loop's own increment lands on the next
        // option.
        const std::string& value = args[++i];
        unsigned long long count;
        bool ok;
        if (word == "--listen") {
            ok = parse_address(value, settings.listen_address);
        } else if (word == "--platform") {
            ok = parse_port(value, settings.platform_port);
        } else if (word == "--proxy") {
            ok = parse_port(value, settings.proxy_port);
        } else if (word == "--world") {
            ok = parse_port(value, settings.world_port);
        } else if (word == "--interface") {
            ok = usable_host(value);
            if (ok)
                settings.interface_host = value;
        } else if (word == "--page-bytes") {
            // Zero is allowed here, and the cap is 64 MiB (67108864 bytes).
            ok = parse_count(value, 64ull * 1024 * 1024, count);
            if (ok)
                settings.page_bytes = static_cast<std::size_t>(count);
        } else if (word == "--chunked") {
            // Zero would mean unchunked in the settings, so the option demands at least one byte.
            ok = parse_count(value, 1024 * 1024, count) && count > 0;
            if (ok)
                settings.chunk_bytes = static_cast<std::size_t>(count);
        } else if (word == "--read-timeout") {
            ok = parse_count(value, 3600, count) && count > 0;
            if (ok)
                settings.read_timeout_seconds = static_cast<int>(count);
        } else if (word == "--account") {
            std::string::size_type colon = value.find(':');
            // The first colon splits mail from password, so the password may contain colons:
            // "a@b:x:y" gives mail "a@b" and password "x:y". An empty mail or password is refused.
            ok = colon != std::string::npos && colon > 0 && colon + 1 < value.size();
            if (ok)
                settings.accounts.push_back({value.substr(0, colon), value.substr(colon + 1)});
        } else if (word == "--log") {
            // log_path is assigned even when empty, but an empty value fails the parse, so main
            // never reaches the open.
            ok = !value.empty();
            settings.log_path = value;
        } else if (word == "--session-polls") {
            ok = parse_positive(value, max_pages, settings.session_polls);
        } else if (word == "--maintenance-after") {
            ok = parse_positive(value, max_pages, settings.maintenance_after);
        } else if (word == "--maintenance-seconds") {
            ok = parse_positive(value, max_seconds, settings.maintenance_seconds);
        } else if (word == "--platform-down-after") {
            ok = parse_positive(value, max_pages, settings.platform_down_after);
        } else if (word == "--platform-down-seconds") {
            ok = parse_positive(value, max_seconds, settings.platform_down_seconds);
        } else {
            error = "unknown option: " + word;
            return false;
        }
        if (!ok) {
            // An account's password stays off the screen.
            error = "bad value for " + word + (word == "--account" ? "" : ": " + value);
            return false;
        }
    }
    // Port 0 stands for a free port of the system's choosing, a new one each.
    const int p = settings.platform_port, x = settings.proxy_port, w = settings.world_port;
    // Zeros may repeat, because each one becomes a different free port. Platform 0, proxy 0 and
    // world 23803 pass, while 23801 given twice fails.
    if ((p != 0 && (p == x || p == w)) || (x != 0 && x == w)) {
        error = "the three ports must differ";
        return false;
    }
    // Each pair must be both zero or both positive. An end count without a duration is refused,
    // and so is a duration without a count.
    if ((settings.maintenance_after > 0) != (settings.maintenance_seconds > 0)) {
        error = "--maintenance-after and --maintenance-seconds go together";
        return false;
    }
    if ((settings.platform_down_after > 0) != (settings.platform_down_seconds > 0)) {
        error = "--platform-down-after and --platform-down-seconds go together";
        return false;
    }
    return true;
}
