#include "session/diagnostics.h"

#include "http/limits.h"

namespace {

std::ostream* cause_stream = nullptr;
std::string last_poll_cause;
// Polls in a row that showed none of the fields: the length of an outage,
// told when the page answers again.
long long failed_polls = 0;

// "host:port" of an http URL; the path and query, which may carry signed
// values, stay out.
std::string host_and_port(const std::string& url)
{
    std::string::size_type start = url.compare(0, 7, "http://") == 0 ? 7 : 0;
    std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
    if (authority.find(':') == std::string::npos)
        authority += ":80";
    return authority;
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
std::string network_cause(const http_client& client)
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

std::string recovery_text(long long failed)
{
    return "answering again after " + std::to_string(failed) + (failed == 1 ? " poll" : " polls");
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
    failed_polls = 0;
}

cause_lines_to::~cause_lines_to()
{
    cause_stream = nullptr;
    last_poll_cause.clear();
    failed_polls = 0;
}

void report_step_failure(const char* step, const std::string& url, const http_client& client,
                         const char* content_cause)
{
    std::string cause = network_cause(client);
    write_cause(step, url, cause.empty() ? content_cause : cause);
}

void report_poll(const std::string& url, const http_client& client,
                 const std::vector<std::string>& missing, std::size_t field_count)
{
    std::string cause = network_cause(client);
    if (cause.empty() && missing.size() == field_count) {
        cause = "the page held none of the fields (has the game session ended?)";
    } else if (cause.empty() && !missing.empty()) {
        cause = "the page held no " + missing[0];
        for (std::size_t i = 1; i < missing.size(); ++i)
            cause += ", " + missing[i];
    }
    if (missing.size() == field_count) {
        ++failed_polls;
    } else if (failed_polls > 0) {
        write_cause("village page", url, recovery_text(failed_polls));
        failed_polls = 0;
    }
    if (cause != last_poll_cause && !cause.empty())
        write_cause("village page", url, cause);
    last_poll_cause = cause;
}
