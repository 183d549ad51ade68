#include "session/cookies.h"
#include "session/diagnostics.h"
#include "session/service_url.h"
#include "text/pattern.h"
#include "session/stages.h"
#include "text/text.h"

bool platform_login(const form_fields& fields, http_client& client, const settings& hosts,
                    std::ostream& out, std::string& session_cookie, std::string& member_id)
{
    const std::string url = service_url(hosts.platform_host, "/login.pl");
    post_form(url, client, fields);

    session_cookie.clear();
    for (const std::string& value : set_cookie_values(client)) {
        std::vector<std::string> pieces = split(" ", value);
        if (!pieces.empty())
            session_cookie += pieces[0];
    }
    if (session_cookie.empty()) {
        report_step_failure("platform sign-in", url, client,
                            "the response set no session cookie (wrong address or password?)");
        out << "Error: login failed." << std::endl;
        return false;
    }
    out << "# mixi ssid: " << mask_cookie(session_cookie) << std::endl;

    member_id = group(find_member_id(session_cookie), session_cookie, 1);
    if (member_id.empty()) {
        report_step_failure("platform sign-in", url, client,
                            "the session cookie held no member id");
        out << "Error: mixi id." << std::endl;
        return false;
    }
    return true;
}
