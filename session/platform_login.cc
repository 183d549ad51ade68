#include <new>

#include "session/cookies.h"
#include "session/diagnostics.h"
#include "session/page_formats.h"
#include "session/service_url.h"
#include "session/stages.h"

namespace {

void sign_in_at(const std::string& url, const form_fields& fields, http_client& client,
                platform_result& result)
{
    stage_report& report = result.report;
    post_form(url, client, fields);

    for (const std::string& value : set_cookie_values(client))
        append_cookie_piece(result.session_cookie, first_piece(value));
    if (result.session_cookie.empty()) {
        report.cause = step_cause(stage_platform_sign_in, url, client,
                                  "the response set no session cookie (wrong address or password?)");
        report.error = texts_of(stage_platform_sign_in).error_line;
        return;
    }
    report.progress.push_back("# mixi ssid: " + mask_cookie(result.session_cookie));

    result.member_id = group(find_member_id(result.session_cookie), result.session_cookie, 1);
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
    platform_result result;
    const std::string url = service_url(hosts.platform_host, "/login.pl");
    try {
        sign_in_at(url, fields, client, result);
    } catch (const std::bad_alloc&) {
        // An answer too large for the memory there is holds no cookie.
        reset(client);
        result.report.cause = memory_cause(stage_platform_sign_in, url);
        result.report.error = texts_of(stage_platform_sign_in).error_line;
    }
    return result;
}
