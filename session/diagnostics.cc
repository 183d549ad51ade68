#include "session/diagnostics.h"

#include "http/limits.h"

namespace {

std::ostream* cause_stream = nullptr;
std::string last_poll_cause;

bool secure(const std::string& url) { return url.compare(0, 8, "https://") == 0; }

// "host:port" of an http or https URL; the path and query, which may carry
// signed values, stay out.
std::string host_and_port(const std::string& url)
{
    std::string::size_type start = secure(url) ? 8 : url.compare(0, 7, "http://") == 0 ? 7 : 0;
    std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
    if (authority.find(':') == std::string::npos)
        authority += secure(url) ? ":443" : ":80";
    return authority;
}

std::string host_of(const std::string& url)
{
    std::string authority = host_and_port(url);
    return authority.substr(0, authority.find(':'));
}

// The build setting that names the host a step asks, or "" for the proxy,
// whose host comes from the platform's page.
std::string setting_of(const std::string& step)
{
    if (step == "platform sign-in" || step == "application page")
        return "PLATFORM_HOST";
    if (step == "game sign-in" || step == "village page")
        return "GAME_WORLD_HOST";
    return "";
}

// For a plain request answered with a redirection to https://: the setting
// to build with. Only the host of the new address is shown, and only when
// it is a plain host, since the server wrote it.
std::string moved_cause(const std::string& step, const std::string& url,
                        const http_client& client)
{
    header_map::const_iterator location = client.headers.find("Location");
    if (secure(url) || client.status < 300 || client.status > 399 ||
        location == client.headers.end() || !secure(location->second))
        return "";
    const std::string& moved = location->second;
    std::string target = moved.substr(8, moved.find_first_of("/?#", 8) - 8);
    if (target.empty() || target.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                   "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:") !=
                              std::string::npos)
        return "";
    std::string cause = "the server moved to https://" + target;
    std::string setting = setting_of(step);
    if (!setting.empty())
        cause += ": build with " + setting + "=https://" + target;
    return cause;
}

std::string seconds_text(int ms)
{
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
        text += "." + fraction.substr(0, fraction.find_last_not_of('0') + 1);
    }
    return text;
}

// Empty when the response head arrived: then the content is to blame.
std::string network_cause(const std::string& url, const http_client& client)
{
    switch (client.failure) {
    case failure_resolve:
        return "cannot resolve the host name";
    case failure_refused:
        return "connection refused";
    case failure_timeout:
        return "no answer within " + seconds_text(network_timeout_ms) + " s";
    case failure_closed_before_head:
        return "the connection closed before the response head";
    case failure_tls_handshake:
        return "TLS handshake failed";
    case failure_tls_untrusted:
        return "certificate not trusted";
    case failure_tls_wrong_host:
        return "certificate does not match " + host_of(url);
    case failure_tls_expired:
        return "certificate expired";
    case failure_none:
        break;
    }
    return "";
}

void write_cause(const std::string& what, const std::string& url, const std::string& cause)
{
    if (cause_stream)
        *cause_stream << what << " at " << host_and_port(url) << ": " << cause << std::endl;
}

} // namespace

void report_unwritten_line(bool reader_gone)
{
    if (cause_stream)
        *cause_stream << (reader_gone ? "standard output is closed: stopping"
                                      : "a report line could not be written to standard output")
                      << std::endl;
}

cause_lines_to::cause_lines_to(std::ostream& err)
{
    cause_stream = &err;
    last_poll_cause.clear();
}

cause_lines_to::~cause_lines_to()
{
    cause_stream = nullptr;
    last_poll_cause.clear();
}

void report_step_failure(const char* step, const std::string& url, const http_client& client,
                         const char* content_cause)
{
    std::string cause = network_cause(url, client);
    if (cause.empty())
        cause = moved_cause(step, url, client);
    write_cause(step, url, cause.empty() ? content_cause : cause);
}

void report_poll(const std::string& url, const http_client& client,
                 const std::vector<std::string>& missing, std::size_t field_count)
{
    std::string cause = network_cause(url, client);
    if (cause.empty() && !missing.empty())
        cause = moved_cause("village page", url, client);
    if (cause.empty() && missing.size() == field_count) {
        cause = "the page held none of the fields (has the game session ended?)";
    } else if (cause.empty() && !missing.empty()) {
        cause = "the page held no " + missing[0];
        for (std::size_t i = 1; i < missing.size(); ++i)
            cause += ", " + missing[i];
    }
    if (cause != last_poll_cause && !cause.empty())
        write_cause("village page", url, cause);
    last_poll_cause = cause;
}
