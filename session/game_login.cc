#include "session/cookies.h"
#include "session/diagnostics.h"
#include "session/stages.h"

game_result game_login(const signed_login& login, std::int32_t interval, http_client& client,
                       const settings& hosts)
{
    game_result result;
    stage_report& report = result.report;
    reset(client);
    client.request_headers["User-Agent"] = user_agent;
    const std::string url = "http://" + hosts.game_world_host + "/login.php?ts=" + login.ts +
        "&cd=" + login.cd + "&p=" + login.p + "&ch=m";
    fetch(url, "", client);

    // Only the last cookie the game sets is its session.
    std::vector<std::string> cookies = set_cookie_values(client);
    if (!cookies.empty())
        result.game_cookie = first_piece(cookies.back());
    if (result.game_cookie.empty()) {
        report.cause = step_cause("game sign-in", url, client, "the response set no session cookie");
        report.error = "Error: " + hosts.game_domain + " login failed.";
        return result;
    }
    report.progress.push_back("# 3gokushi ssid: " + mask_cookie(result.game_cookie));
    report.progress.push_back("# interval =  " + std::to_string(interval));
    return result;
}
