/*
 * Builds the report's watch_output from two callbacks tied to the caller's stream and cause log.
 * One writes a sign-in's progress lines, its interval and its causes; the other writes a poll's
 * line and its causes.
 */
#include "session/report_output.h"

#include <string>

#include "console/line_output.h"

namespace {

void write_sign_in(const sign_in_news& news, std::ostream& out, cause_log& causes,
                   std::int32_t interval)
{
    // A failure flag left by an earlier write would otherwise block these lines.
    out.clear();
    for (const std::string& line : news.report.progress)
        out << line << std::endl;
    if (news.worked)
        out << "# interval =  " << interval << std::endl;
    for (const std::string& line : news.report.notes)
        write_cause(causes, line);
    write_cause(causes, news.report.cause);
}

// The line goes whole or not at all; a write that failed once must not
// silence every later line.
void write_poll(const village_reading& reading, std::ostream& out, cause_log& causes)
{
    out.clear();
    out << reading.time << '\t' << report_fields(reading) << '\n' << std::flush;
    line_status written = last_line_status(out);
    if (written != line_written)
        write_unwritten_line(causes, written == line_reader_gone);
    // The poll counts as answered only when its outcome is poll_fields.
    count_poll(causes, reading.outcome == poll_fields, reading.url);
    write_poll_cause(causes, reading.cause);
}

} // namespace

watch_output report_output(std::ostream& out, cause_log& causes, std::int32_t interval)
{
    // Both lambdas hold out and causes by reference, so these must outlive the returned
    // watch_output.
    return {[&out, &causes, interval](const sign_in_news& news) {
                write_sign_in(news, out, causes, interval);
            },
            [&out, &causes](const village_reading& reading) { write_poll(reading, out, causes); }};
}
