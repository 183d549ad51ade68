#include <new>

#include "session/cookies.h"
#include "session/diagnostics.h"
#include "session/service_url.h"
#include "session/stages.h"

namespace {

void sign_in_at(const std::string& url, std::int32_t interval, const std::string& error,
                http_client& client, game_result& result)
{
    stage_report& report = result.report;
    reset(client);
    client.request_headers["User-Agent"] = user_agent;
    fetch(url, "", client);

    // Only the last cookie the game sets is its session.
    std::vector<std::string> cookies = set_cookie_values(client);
    if (!cookies.empty())
        result.game_cookie = first_piece(cookies.back());
    if (result.game_cookie.empty()) {
        report.cause =
            step_cause(stage_game_sign_in, url, client, "the response set no session cookie");
        report.error = error;
        return;
    }
    report.progress.push_back("# 3gokushi ssid: " + mask_cookie(result.game_cookie));
    report.progress.push_back("# interval =  " + std::to_string(interval));
}

} // namespace

game_result game_login(const signed_login& login, std::int32_t interval, http_client& client,
                       const settings& hosts)
{
    game_result result;
    const std::string url = service_url(hosts.game_world_host, "/login.php?ts=" + login.ts) +
        "&cd=" + login.cd + "&p=" + login.p + "&ch=m";
    const std::string error = error_line(stage_game_sign_in, hosts);
    try {
        sign_in_at(url, interval, error, client, result);
    } catch (const std::bad_alloc&) {
        // An answer too large for the memory there is holds no cookie.
        reset(client);
        result = game_result();
        result.report.cause = memory_cause(stage_game_sign_in, url);
        result.report.error = error;
    }
    return result;
}
