#include "session/cookies.h"
#include "session/diagnostics.h"
#include "session/service_url.h"
#include "session/stages.h"
#include "text/text.h"

const char* const user_agent = "Mozilla/5.0 (test) Firefox/3";

bool game_login(const signed_login& login, std::int32_t interval, http_client& client,
                const settings& hosts, std::ostream& out, std::string& game_cookie)
{
    reset(client);
    client.request_headers["User-Agent"] = user_agent;
    const std::string url = service_url(hosts.game_world_host, "/login.php?ts=" + login.ts) +
        "&cd=" + login.cd + "&p=" + login.p + "&ch=m";
    fetch(url, "", client);

    // Only the last cookie the game sets is its session.
    game_cookie.clear();
    std::vector<std::string> cookies = set_cookie_values(client);
    if (!cookies.empty()) {
        std::vector<std::string> pieces = split(" ", cookies.back());
        if (!pieces.empty())
            game_cookie = pieces[0];
    }
    if (game_cookie.empty()) {
        report_step_failure("game sign-in", url, client, "the response set no session cookie");
        out << "Error: " << hosts.game_domain << " login failed." << std::endl;
        return false;
    }
    out << "# 3gokushi ssid: " << mask_cookie(game_cookie) << std::endl;
    out << "# interval =  " << interval << std::endl;
    return true;
}
