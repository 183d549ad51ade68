#include "session/cookies.h"
#include "session/diagnostics.h"
#include "session/stages.h"
#include "text/pattern.h"

platform_result platform_login(const form_fields& fields, http_client& client,
                               const settings& hosts)
{
    platform_result result;
    stage_report& report = result.report;
    const std::string url = "http://" + hosts.platform_host + "/login.pl";
    post_form(url, client, fields);

    for (const std::string& value : set_cookie_values(client))
        result.session_cookie += first_piece(value);
    if (result.session_cookie.empty()) {
        report.cause = step_cause("platform sign-in", url, client,
                                  "the response set no session cookie (wrong address or password?)");
        report.error = "Error: login failed.";
        return result;
    }
    report.progress.push_back("# mixi ssid: " + mask_cookie(result.session_cookie));

    result.member_id = group(find_member_id(result.session_cookie), result.session_cookie, 1);
    if (result.member_id.empty()) {
        report.cause = step_cause("platform sign-in", url, client,
                                  "the session cookie held no member id");
        report.error = "Error: mixi id.";
    }
    return result;
}
