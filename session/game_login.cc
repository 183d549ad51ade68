#include <new>

#include "session/cookie_store.h"
#include "session/cookies.h"
#include "session/diagnostics.h"
#include "session/service_url.h"
#include "session/stages.h"

namespace {

// The game's cookie of the answer in the client: over HTTPS what a
// browser's store would send to the village page; over plain HTTP the first
// piece of the last cookie, the game's session. False when the answer set
// more than a host keeps.
bool take_game_cookie(const std::string& url, const std::string& error, const http_client& client,
                      const settings& hosts, game_result& result)
{
    stage_report& report = result.report;
    if (plain_http(hosts.game_world_host)) {
        std::vector<std::string> cookies = plain_cookie_values(client);
        std::size_t set = cookies_set(cookies);
        if (set > cookies_per_host) {
            report.cause = stage_cause(stage_game_sign_in, url, too_many_cookies(set));
            report.error = error;
            return false;
        }
        if (!cookies.empty())
            result.game_cookie = first_piece(cookies.back());
        return true;
    }
    stored_answer stored =
        store_answer(set_cookie_values(client), url,
                     service_url(hosts.game_world_host, village_page_path), cookie_time(hosts));
    result.game_cookie = std::move(stored.cookie_line);
    if (stored.refused > 0)
        report.notes.push_back(
            stage_cause(stage_game_sign_in, url, refused_cookies(stored.refused)));
    return true;
}

void sign_in_at(const std::string& url, std::int32_t interval, const std::string& error,
                http_client& client, const settings& hosts, game_result& result)
{
    stage_report& report = result.report;
    reset(client);
    client.request_headers["User-Agent"] = user_agent;
    fetch(url, "", client);

    if (!take_game_cookie(url, error, client, hosts, result))
        return;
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
        sign_in_at(url, interval, error, client, hosts, result);
    } catch (const std::bad_alloc&) {
        // An answer too large for the memory there is holds no cookie.
        reset(client);
        result = game_result();
        result.report.cause = memory_cause(stage_game_sign_in, url);
        result.report.error = error;
    }
    return result;
}
