/*
 * Builds the signed login address on the game's world host from the login's ts, cd and p, fetches
 * it once and takes the game session's cookie from the answer. game_login runs sign_in_at through
 * run_stage, so running out of memory anywhere in the request leaves an empty result with a memory
 * cause. Otherwise sign_in_at fills result.report either with a cause and error line when no
 * cookie could be taken, or with a progress line holding the masked cookie. take_game_cookie picks
 * the cookie one way for a plain HTTP world host and another way for HTTPS.
 */
#include "session/game_login.h"

#include "session/cookie_store.h"
#include "session/cookies.h"
#include "session/diagnostics.h"
#include "session/memory_failure.h"
#include "session/service_url.h"
#include "session/stage_texts.h"

namespace {

// The game's cookie of the answer in the client: over HTTPS what a
// browser's store would send to the village page; over plain HTTP the first
// piece of the last cookie, the game's session. False when the answer set
// more than a host keeps.
bool take_game_cookie(const std::string& url, const std::string& error, const http_client& client,
                      const settings& hosts, game_result& result)
{
    stage_report& report = result.report;
    // Over plain HTTP the set cookies are counted first: past cookies_per_host the stage fails
    // with that count as its cause, and no cookie is taken.
    if (plain_http(hosts.game_world_host)) {
        std::vector<std::string> cookies = plain_cookie_values(client);
        std::size_t set = cookies_set(cookies);
        if (set > cookies_per_host) {
            report.cause = stage_cause(stage_game_sign_in, url, too_many_cookies(set));
            report.error = error;
            return false;
        }
        // No cookie at all leaves game_cookie empty, which sign_in_at reports as a missing session
        // cookie.
        if (!cookies.empty())
            result.game_cookie = first_piece(cookies.back());
        return true;
    }
    // The cookie is chosen for the village page's address, the next request, not for the login
    // address it came from.
    const std::string next_url = service_url(hosts.game_world_host, village_page_path);
    result.game_cookie = keep_cookies(stage_game_sign_in, client, url, next_url, hosts, report.notes);
    return true;
}

void sign_in_at(const std::string& url, const std::string& error,
                http_client& client, const settings& hosts, game_result& result)
{
    stage_report& report = result.report;
    // Reset first, so that no header or answer of an earlier request reaches this one.
    reset(client);
    client.request_headers["User-Agent"] = user_agent;
    fetch(url, "", client);

    if (!take_game_cookie(url, error, client, hosts, result))
        return;
    // step_cause puts a network failure or a non-2xx status before this content cause.
    if (result.game_cookie.empty()) {
        report.cause =
            step_cause(stage_game_sign_in, url, client, "the response set no session cookie");
        report.error = error;
        return;
    }
    report.progress.push_back("# 3gokushi ssid: " + mask_cookie(result.game_cookie));
}

} // namespace

game_result game_login(const signed_login& login, http_client& client, const settings& hosts)
{
    // The fields are joined as the login gives them, after the ts query that service_url builds.
    const std::string url = service_url(hosts.game_world_host, "/login.php?ts=" + login.ts) +
        "&cd=" + login.cd + "&p=" + login.p + "&ch=m";
    const std::string error = error_line(stage_game_sign_in, hosts);
    return run_stage<game_result>(
        {stage_game_sign_in, url}, client, hosts,
        [&](game_result& result, request_at&) { sign_in_at(url, error, client, hosts, result); });
}
