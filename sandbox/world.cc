// The game's world server: login with the proxy's triple, then the village.
#include <string>
#include <vector>

#include "sandbox/fields.h"
#include "sandbox/services.h"
#include "sandbox/village_page.h"

namespace {

const char* const expected_agent = "Mozilla/5.0 (test) Firefox/3";

// The whole header value must match exactly; a missing header or any other browser string counts
// as wrong.
bool right_agent(const http_request& request)
{
    const std::string* agent = find_header(request, "User-Agent");
    return agent && *agent == expected_agent;
}

// Every refusal answers 200 with the same gate page; only the note passed to html_response tells
// the causes apart.
http_response please_log_in(const std::string& note)
{
    return html_response(200, "OK", "login",
                         "<div id=\"gate\">\n<p class=\"notice\">Please log in through the "
                         "platform to enter your village.</p>\n</div>",
                         note);
}

// ts, cd, p and ch, in that order and nothing else; the values are taken
// as they stand, unencoded.
bool read_login_query(const std::string& query, game_login& login)
{
    std::vector<field> fields = split_fields(query);
    // The query needs exactly four fields in this order, and ch must equal "m"; a fifth field or a
    // reordered query is refused. ch is checked but never stored.
    if (fields.size() != 4 || fields[0].name != "ts" || fields[1].name != "cd" ||
        fields[2].name != "p" || fields[3].name != "ch" || fields[3].value != "m")
        return false;
    login.ts = fields[0].value;
    login.cd = fields[1].value;
    login.p = fields[2].value;
    return true;
}

http_response under_maintenance()
{
    return html_response(200, "OK", "maintenance",
                         "<div id=\"gate\">\n<p class=\"notice\">The world is under "
                         "maintenance. Please come back later.</p>\n</div>",
                         "login refused: maintenance");
}

http_response login(const http_request& request, sandbox_state& state)
{
    game_login login;
    // Method and browser are checked before maintenance, so a wrong client gets the login page
    // even while the world is under maintenance.
    if (request.method != "GET" || !right_agent(request))
        return please_log_in("login refused: browser");
    if (in_maintenance(state))
        return under_maintenance();
    // The triple must parse and must be one that game_login_issued accepts for this state.
    if (!read_login_query(request.query, login) || !game_login_issued(state, login))
        return please_log_in("login refused: unknown login");

    http_response response;
    response.status = 302;
    response.reason = "Found";
    response.headers.push_back({"Location", "/village.php"});
    // The session cookie comes last; clients keep the last one.
    response.headers.push_back({"Set-Cookie", "tmp=1; path=/"});
    // A new session is issued on every successful login.
    response.headers.push_back(
        {"Set-Cookie", "SSID=" + issue_world_session(state) + "; path=/; HttpOnly"});
    response.headers.push_back({"Content-Type", "text/html; charset=UTF-8"});
    response.body = "<a href=\"/village.php\">village</a>\n";
    response.note = "logged in";
    return response;
}

http_response village(const http_request& request, sandbox_state& state,
                      const sandbox_settings& settings)
{
    if (request.method != "GET" || !right_agent(request))
        return please_log_in("village refused: browser");
    const std::string* cookie = find_header(request, "Cookie");
    std::string ssid;
    // A missing Cookie header, no SSID in it, or a refusal from take_village_page all give the
    // same answer; the session is checked before no_fields is.
    if (!cookie || !find_cookie(*cookie, "SSID", ssid) || !take_village_page(state, ssid, settings))
        return please_log_in("village refused: no session");
    // With no_fields set, even a valid session gets the login page, after take_village_page has
    // already run.
    if (settings.no_fields)
        return please_log_in("village: no fields");
    // The amounts are computed from the seconds since the world started, so later visits show
    // larger values.
    return village_response(amounts_after(seconds_since_start(state)), settings.page_bytes);
}

} // namespace

// The dispatch is on the exact path, without the query; any other path gets not_found_response.
http_response world_answer(const http_request& request, sandbox_state& state,
                           const sandbox_settings& settings)
{
    if (request.path == "/login.php")
        return login(request, state);
    if (request.path == "/village.php")
        return village(request, state, settings);
    return not_found_response();
}
