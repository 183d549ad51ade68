/*
 * Signs in to the platform by posting the login form and keeps the session cookie from the answer,
 * then the member id read from that cookie. platform_login hands sign_in_at to run_stage.
 * sign_in_at fills the result step by step and stops at the first step that fails, setting the
 * report's cause and error line there.
 */
#include "session/platform_login.h"

#include "session/cookie_store.h"
#include "session/cookies.h"
#include "session/diagnostics.h"
#include "session/memory_failure.h"
#include "session/page_formats.h"
#include "session/service_url.h"
#include "session/stage_texts.h"

namespace {

// The session cookie of the answer in the client: over HTTPS what a
// browser's store would send to the application page; over plain HTTP the
// first pieces of the cookies joined. False when the answer set more than
// a host keeps.
bool take_session_cookie(const std::string& url, const http_client& client, const settings& hosts,
                         platform_result& result)
{
    stage_report& report = result.report;
    // Over plain HTTP the cookies are counted before any is kept, so an answer that set more than
    // cookies_per_host fails the stage.
    if (plain_http(hosts.platform_host)) {
        std::vector<std::string> values = plain_cookie_values(client);
        std::size_t set = cookies_set(values);
        if (set > cookies_per_host) {
            report.cause = stage_cause(stage_platform_sign_in, url, too_many_cookies(set));
            report.error = texts_of(stage_platform_sign_in).error_line;
            return false;
        }
        for (const std::string& value : values)
            append_cookie_piece(result.session_cookie, first_piece(value));
        return true;
    }
    // Over HTTPS the cookies kept are those a browser would send to the application page, not to
    // the login address.
    const std::string next_url = service_url(hosts.platform_host, application_page_path);
    result.session_cookie =
        keep_cookies(stage_platform_sign_in, client, url, next_url, hosts, report.notes);
    return true;
}

void sign_in_at(const std::string& url, const form_fields& fields, http_client& client,
                const settings& hosts, platform_result& result)
{
    stage_report& report = result.report;
    post_form(url, client, fields);

    if (!take_session_cookie(url, client, hosts, result))
        return;
    // An answer with no session cookie is told with the error line, as the sign-in did not go
    // through.
    if (result.session_cookie.empty()) {
        report.cause = step_cause(stage_platform_sign_in, url, client,
                                  "the response set no session cookie (wrong address or password?)");
        report.error = texts_of(stage_platform_sign_in).error_line;
        return;
    }
    // The cookie appears in progress only masked.
    report.progress.push_back("# mixi ssid: " + mask_cookie(result.session_cookie));

    result.member_id = group(find_member_id(result.session_cookie), result.session_cookie, 1);
    // A missing member id is told with the unusable line instead: the sign-in answered, but its
    // cookie cannot be used, e.g. no "BF_SESSION=123_" to yield "123".
    if (result.member_id.empty()) {
        report.cause = step_cause(stage_platform_sign_in, url, client,
                                  "the session cookie held no member id");
        report.error = texts_of(stage_platform_sign_in).unusable_line;
    }
}

} // namespace

platform_result platform_login(const form_fields& fields, http_client& client,
                               const settings& hosts)
{
    const std::string url = service_url(hosts.platform_host, "/login.pl");
    return run_stage<platform_result>(
        {stage_platform_sign_in, url}, client, hosts,
        [&](platform_result& result, request_at&) { sign_in_at(url, fields, client, hosts, result); });
}
