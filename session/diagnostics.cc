#include "session/diagnostics.h"

#include "http/host_name.h"
#include "http/url.h"
#include "text/server_text.h"

namespace {

// Only plain, short text of a server's reaches the line.
bool showable(const std::string& text, std::size_t longest)
{
    return text.size() <= longest && printable_text(text);
}

// "answered 503 Service Unavailable"; the reason phrase only where it can
// be shown.
std::string status_text(const http_client& client)
{
    std::string text = "answered " + std::to_string(client.status);
    if (!client.reason.empty() && showable(client.reason, 64))
        text += " " + client.reason;
    return text;
}

// The address a redirection names, resolved against the request's: false
// when its host is not a plain host, which could break the line.
bool redirect_target(const std::string& url, const std::string& location, url_parts& target)
{
    url_parts from = split_url(url);
    if (location.compare(0, 7, "http://") == 0 || location.compare(0, 8, "https://") == 0) {
        target = split_url(location);
    } else if (location.compare(0, 2, "//") == 0) {
        target = split_url(from.scheme + ":" + location);
    } else {
        target = from;
        std::string path = request_target(from);
        path = path.substr(0, path.find_first_of("?#"));
        target.path = location.compare(0, 1, "/") == 0
                          ? location
                          : path.substr(0, path.rfind('/') + 1) + location;
    }
    return plain_host(uri_host(target.host) + (target.port_given ? ":" + target.port_text : ""));
}

// scheme://host[:port] and the path, the path only up to its query or
// parameters, which may carry a session or a token, and only when it can
// be shown.
std::string shown_address(const url_parts& target)
{
    std::string path = target.path.substr(0, target.path.find_first_of("?#;"));
    if (!showable(path, 128) || (!path.empty() && path[0] != '/'))
        path.clear();
    return target.scheme + "://" + uri_host(target.host) +
           (target.port_given ? ":" + target.port_text : "") + path;
}

std::string lower_case(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A redirection: where it sends the request, never followed. Over HTTPS,
// one to http:// would step down; a plain request sent to https:// or to
// another host is answered by the option that reaches the new host; one
// that stays on the host keeps the content's cause beside it.
std::string redirect_cause(stage which, const std::string& url, const http_client& client,
                           const char* content_cause)
{
    std::string cause = status_text(client);
    header_map::const_iterator location = client.headers.find("Location");
    url_parts target;
    if (location == client.headers.end() || !redirect_target(url, location->second, target))
        return cause;
    url_parts from = split_url(url);
    std::string where = shown_address(target);
    std::string host = uri_host(target.host) + (target.port_given ? ":" + target.port_text : "");
    std::string option = texts_of(which).host_option;
    if (from.scheme == "https" && target.scheme == "http")
        return cause + ": the server sent the request on to plain " + where +
               ": not followed, it would step down from HTTPS";
    if (from.scheme == "http" && target.scheme == "https") {
        // A host without a scheme is reached over HTTPS.
        cause += ": the server moved to " + where;
        return option.empty() ? cause : cause + ": run with " + option + " " + host;
    }
    cause += ": the server sent the request on to " + where;
    bool same_host = lower_case(target.host) == lower_case(from.host) && target.port == from.port;
    if (same_host)
        return cause + "; " + content_cause;
    if (!option.empty())
        cause += ": run with " + option + " " + (target.scheme == "http" ? "http://" : "") + host;
    return cause;
}

// The status of an answer that made the step fail, when it was no
// success; empty for a 2xx, whose content is to blame, and for a plain
// answer without a status line.
std::string status_cause(stage which, const std::string& url, const http_client& client,
                         const char* content_cause)
{
    bool success = client.status >= 200 && client.status <= 299;
    if (client.status < 100 || client.status > 999 || success)
        return "";
    if (client.status >= 300 && client.status <= 399)
        return redirect_cause(which, url, client, content_cause);
    return status_text(client);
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

// A CONNECT the proxy turned down, with its answer; 407 is the proxy
// asking for credentials, which are given in its URL.
std::string proxy_refusal(const http_client& client)
{
    std::string answer = "answered " + std::to_string(client.proxy_status);
    if (!client.proxy_reason.empty())
        answer += " " + client.proxy_reason;
    std::string proxy = "the proxy " + client.proxy_address;
    if (client.proxy_status != 407)
        return proxy + " refused to connect: " + answer;
    if (client.proxy_credentials)
        return proxy + " refused the credentials in its URL: " + answer;
    return proxy + " wants credentials: " + answer + " (give them as http://USER:PASSWORD@" +
           client.proxy_address + ")";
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
        return "no answer within " + seconds_text(client.limits.deadline_ms) + " s";
    case failure_closed_before_head:
        return "the connection closed before the response head";
    case failure_head_too_long:
        return "the response head passed the limit of " + std::to_string(client.limits.head_bytes) +
               " bytes";
    case failure_kept_open:
        return "the server kept the connection open after the response";
    case failure_lookup_busy:
        return "no host lookup could start (earlier ones still hang, or no thread is to be had)";
    case failure_tls_handshake:
        return "TLS handshake failed";
    case failure_tls_untrusted:
        return "certificate not trusted";
    case failure_tls_wrong_host:
        return "certificate does not match " + uri_host(split_url(url).host);
    case failure_tls_expired:
        return "certificate expired";
    case failure_closed_in_body:
        return "the connection closed before the end of the response";
    case failure_bad_framing:
        return "the response's head lines, length or chunks were malformed";
    case failure_tls_library:
        return "the TLS library could not start";
    case failure_not_http:
        return "the server's answer is not HTTP/1.1";
    case failure_http2_only:
        return "the server speaks HTTP/2 only";
    case failure_tls_renegotiation:
        return "the server asked to renegotiate TLS, which this program refuses";
    case failure_tls_missing_issuer:
        return "the server sent no certificate for its issuer " + client.missing_issuer;
    case failure_tls_record:
        return "a TLS record from the server was damaged or failed after the handshake";
    case failure_proxy_setting:
        return client.proxy_reason;
    case failure_proxy_resolve:
        return "cannot resolve the host name of the proxy " + client.proxy_address;
    case failure_proxy_unreachable:
        return "the proxy " + client.proxy_address + " refused the connection";
    case failure_proxy_closed:
        return "the proxy " + client.proxy_address + " closed the connection before answering CONNECT";
    case failure_proxy_bad_answer:
        return "the proxy " + client.proxy_address + " answered CONNECT with something other than HTTP/1.1";
    case failure_proxy_refused:
        return proxy_refusal(client);
    case failure_none:
        break;
    }
    return "";
}

std::string cause_line(stage which, const std::string& url, const std::string& cause)
{
    return std::string(texts_of(which).label) + " at " + host_and_port(split_url(url)) + ": " +
           cause;
}

std::string recovery_text(long long failed)
{
    return "answering again after " + std::to_string(failed) + (failed == 1 ? " poll" : " polls");
}

} // namespace

std::string step_cause(stage which, const std::string& url, const http_client& client,
                       const char* content_cause)
{
    std::string cause = network_cause(url, client);
    if (cause.empty())
        cause = status_cause(which, url, client, content_cause);
    return cause_line(which, url, cause.empty() ? content_cause : cause);
}

std::string memory_cause(stage which, const std::string& url)
{
    return cause_line(which, url, "the answer did not fit in memory");
}

std::string stage_cause(stage which, const std::string& url, const std::string& cause)
{
    return cause_line(which, url, cause);
}

std::string poll_cause(const std::string& url, const http_client& client,
                       const std::vector<std::string>& missing, std::size_t field_count)
{
    std::string cause = network_cause(url, client);
    if (cause.empty() && !missing.empty()) {
        std::string content = "the page held none of the fields (has the game session ended?)";
        if (missing.size() < field_count) {
            content = "the page held no " + missing[0];
            for (std::size_t i = 1; i < missing.size(); ++i)
                content += ", " + missing[i];
        }
        cause = status_cause(stage_village_page, url, client, content.c_str());
        if (cause.empty())
            cause = content;
    }
    return cause.empty() ? cause : cause_line(stage_village_page, url, cause);
}

void write_cause(cause_log& causes, const std::string& line)
{
    if (causes.err && !line.empty())
        *causes.err << line << std::endl;
}

void write_poll_cause(cause_log& causes, const std::string& line)
{
    if (line != causes.last_poll_cause)
        write_cause(causes, line);
    causes.last_poll_cause = line;
}

void count_poll(cause_log& causes, bool showed_fields, const std::string& url)
{
    if (!showed_fields) {
        ++causes.failed_polls;
    } else if (causes.failed_polls > 0) {
        write_cause(causes,
                    cause_line(stage_village_page, url, recovery_text(causes.failed_polls)));
        causes.failed_polls = 0;
    }
}

void write_unwritten_line(cause_log& causes, bool reader_gone)
{
    write_cause(causes, reader_gone ? "standard output is closed: stopping"
                                    : "a report line could not be written to standard output");
}
