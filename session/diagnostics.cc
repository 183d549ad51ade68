#include "session/diagnostics.h"

#include "http/host_name.h"
#include "http/url.h"

namespace {

// For a plain request answered with a redirection to https://: the setting
// to run with; for an HTTPS request sent on to http://: the step-down
// refused. Only the host of the new address is shown, and only when it is
// a plain host, since the server wrote it.
std::string moved_cause(stage which, const std::string& url, const http_client& client)
{
    header_map::const_iterator location = client.headers.find("Location");
    if (client.status < 300 || client.status > 399 || location == client.headers.end())
        return "";
    url_parts moved = split_url(location->second);
    std::string target = uri_host(moved.host) + (moved.port_given ? ":" + moved.port_text : "");
    if (!plain_host(target))
        return "";
    // Redirections are never followed; this one would have left HTTPS.
    if (split_url(url).scheme == "https")
        return location->second.compare(0, 7, "http://") == 0
                   ? "the server sent the request on to plain http://" + target +
                         ": not followed, it would step down from HTTPS"
                   : "";
    if (moved.scheme != "https")
        return "";
    std::string cause = "the server moved to https://" + target;
    // A host without a scheme is reached over HTTPS.
    std::string option = texts_of(which).host_option;
    if (!option.empty())
        cause += ": run with " + option + " " + target;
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
        cause = moved_cause(which, url, client);
    return cause_line(which, url, cause.empty() ? content_cause : cause);
}

std::string memory_cause(stage which, const std::string& url)
{
    return cause_line(which, url, "the answer did not fit in memory");
}

std::string poll_cause(const std::string& url, const http_client& client,
                       const std::vector<std::string>& missing, std::size_t field_count)
{
    std::string cause = network_cause(url, client);
    if (cause.empty() && !missing.empty())
        cause = moved_cause(stage_village_page, url, client);
    if (cause.empty() && missing.size() == field_count) {
        cause = "the page held none of the fields (has the game session ended?)";
    } else if (cause.empty() && !missing.empty()) {
        cause = "the page held no " + missing[0];
        for (std::size_t i = 1; i < missing.size(); ++i)
            cause += ", " + missing[i];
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
