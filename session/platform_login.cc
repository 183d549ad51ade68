#include "session/cookies.h"
#include "session/pattern.h"
#include "session/stages.h"
#include "text/text.h"

bool platform_login(const form_fields& fields, http_client& client, const settings& hosts,
                    std::ostream& out, std::string& session_cookie, std::string& member_id)
{
    post_form("http://" + hosts.platform_host + "/login.pl", client, fields);

    session_cookie.clear();
    for (const std::string& value : set_cookie_values(client)) {
        std::vector<std::string> pieces = split(" ", value);
        if (!pieces.empty())
            session_cookie += pieces[0];
    }
    if (session_cookie.empty()) {
        out << "Error: login failed." << std::endl;
        return false;
    }
    out << "# mixi ssid: " << mask_cookie(session_cookie) << std::endl;

    member_id = group(find_member_id(session_cookie), session_cookie, 1);
    if (member_id.empty()) {
        out << "Error: mixi id." << std::endl;
        return false;
    }
    return true;
}
