// The social-network platform: sign-in and the page that embeds the game.
#include <string>

#include "sandbox/fields.h"
#include "sandbox/percent.h"
#include "sandbox/services.h"

namespace {

// Every refused or signed-out path lands on this same form with status 200. Only the note passed
// along tells the cases apart.
http_response sign_in_page(const std::string& note)
{
    return html_response(200, "OK", "sign in",
                         "<div id=\"login\">\n"
                         "<form action=\"/login.pl\" method=\"post\">\n"
                         "<input type=\"text\" name=\"email\" value=\"\">\n"
                         "<input type=\"password\" name=\"password\" value=\"\">\n"
                         "<input type=\"hidden\" name=\"next_url\" value=\"/home.pl\">\n"
                         "<input type=\"submit\" value=\"sign in\">\n"
                         "</form>\n"
                         "</div>",
                         note);
}

// Both values must decode cleanly and match one account exactly.
bool right_account(const std::string& body, const sandbox_settings& settings)
{
    // A missing field or a bad escape refuses the sign-in. Values are decoded before they are
    // compared, so "s3cret%20pass" matches "s3cret pass", but "s3cret+pass" does not, because "+"
    // stays "+".
    std::vector<field> fields = split_fields(body);
    std::string email_text, password_text, email, password;
    if (!find_field(fields, "email", email_text) ||
        !find_field(fields, "password", password_text) || !percent_decode(email_text, email) ||
        !percent_decode(password_text, password))
        return false;
    // Mail and password must match within one account. The mail of one account with the password
    // of another fails.
    for (const auto& account : settings.accounts)
        if (email == account.first && password == account.second)
            return true;
    return false;
}

http_response login(const http_request& request, sandbox_state& state,
                    const sandbox_settings& settings)
{
    // A GET shows the form. A POST with wrong credentials shows it again with a refusal note.
    // Credentials are checked before the down window, so only correct ones ever see the "platform
    // down" note.
    if (request.method != "POST" || !right_account(request.body, settings))
        return sign_in_page(request.method == "POST" ? "sign-in refused" : "sign-in page");
    if (platform_down(state))
        return sign_in_page("sign-in refused: platform down");

    // A session is issued only after every check has passed.
    std::string session = issue_session(state);
    http_response response;
    response.status = 302;
    response.reason = "Found";
    response.headers.push_back({"Location", "/home.pl"});
    // The deleting header goes first, so a client that applies Set-Cookie headers in order ends
    // with the new session.
    if (settings.delete_then_set)
        response.headers.push_back({"Set-Cookie", "BF_SESSION=deleted; Max-Age=0; path=/"});
    response.headers.push_back({"Set-Cookie", "BF_SESSION=" + session + "; path=/; HttpOnly"});
    // signed_in never reads this second cookie. Only BF_SESSION decides who is signed in.
    response.headers.push_back({"Set-Cookie", "BF_STAMP=" + random_hex(state, 12) + "; path=/"});
    response.headers.push_back({"Content-Type", "text/html; charset=UTF-8"});
    response.body = "<a href=\"/home.pl\">home</a>\n";
    response.note = "signed in";
    return response;
}

// The raw token of the session named in the Cookie header, if it is one
// this platform issued.
bool signed_in(const http_request& request, sandbox_state& state, std::string& token)
{
    // A request counts as signed out if it has no Cookie header, no BF_SESSION, or a session the
    // state does not know. token is meaningful only when this returns true.
    const std::string* cookie = find_header(request, "Cookie");
    std::string session;
    return cookie && find_cookie(*cookie, "BF_SESSION", session) &&
        session_token(state, session, token);
}

std::string app_iframe(const std::string& token, const sandbox_settings& settings)
{
    // The iframe's src points at the proxy's port on the listening host, while the gadget URL
    // inside it names the interface host. The token is percent-encoded with upper-case hex, so any
    // byte in it survives inside the attribute.
    return "<iframe src=\"" + std::string(service_scheme(settings)) + service_host(settings) + ":" +
        std::to_string(settings.proxy_port) +
        "/gadgets/ifr?synd=mixi&amp;nocache=0&amp;url=http%3A%2F%2F" + settings.interface_host +
        "%2Fcanvas.xml#st=" + percent_encode(token, true) + "&parent=x\" id=\"app_content_" +
        app_id + "\" width=\"760\" height=\"1200\"></iframe>";
}

http_response app_page(const http_request& request, sandbox_state& state,
                       const sandbox_settings& settings)
{
    std::string id;
    // Any id other than app_id gets a 404 before the session is looked at.
    if (!find_field(split_fields(request.query), "id", id) || id != app_id)
        return not_found_response();
    std::string token;
    // A signed-out caller gets a 200 page that links to the sign-in, not a redirect.
    if (!signed_in(request, state, token))
        return html_response(200, "OK", "sign in",
                             "<p class=\"notice\">Please sign in to play this game.</p>\n"
                             "<a href=\"/login.pl\">sign in</a>",
                             "app page without session");
    return html_response(
        200, "OK", "game",
        "<div id=\"bodyArea\">\n"
        "<div class=\"appTitle\"><h2>village game</h2></div>\n"
        "<ul class=\"appMenu\"><li><a href=\"/view_appli.pl?id=6598\">about</a></li>"
        "<li><a href=\"/list_appli.pl\">more games</a></li></ul>\n"
        "<div class=\"appArea\">\n<div class=\"frame\">" +
            app_iframe(token, settings) +
            "</div>\n</div>\n"
            "<p class=\"appNote\">Loading the game may take a moment.</p>\n"
            "</div>",
        "app page with iframe");
}

// Any method is served here. Only the session cookie decides between the welcome page and the
// sign-in form.
http_response home_page(const http_request& request, sandbox_state& state)
{
    std::string token;
    if (!signed_in(request, state, token))
        return sign_in_page("home without session");
    return html_response(200, "OK", "home",
                         "<p>Welcome back.</p>\n"
                         "<a href=\"/run_appli.pl?id=6598\">play the village game</a>",
                         "home page");
}

} // namespace

// Dispatch goes by path alone. Each handler checks the method where it matters, and the query
// never changes which handler runs.
http_response platform_answer(const http_request& request, sandbox_state& state,
                              const sandbox_settings& settings)
{
    if (request.path == "/login.pl")
        return login(request, state, settings);
    if (request.path == "/run_appli.pl")
        return app_page(request, state, settings);
    if (request.path == "/home.pl")
        return home_page(request, state);
    return not_found_response();
}
