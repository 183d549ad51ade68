/*
 * Walks the test account into the game the way the watcher does. sign_in posts the form and keeps
 * the cookie; app_page and iframe_token pull the st token from the app page; make_request sends it
 * through the proxy; read_triple takes p, ts and cd from the escaped answer; and world_login
 * trades them for the cookie that village and read_village use. Every request goes through
 * exchange, so the same steps run over plain TCP or TLS depending on the box's root file.
 * enter_world chains the steps and returns empty at the first one that fails.
 */
#include "sandbox/test_steps.h"

#include <cctype>
#include <regex>

const char* const test_email = "watcher@example.com";
const char* const test_password = "s3cret pass";
const char* const test_interface = "mixi.3gokushi.jp";
const char* const test_agent = "Mozilla/5.0 (test) Firefox/3";

const header_list platform_io = {{"X-Mixi-Platform-IO", "1"}};

bool framed(const raw_response& response)
{
    return response.received && response.crlf_head && response.length_matches;
}

// Names are lowered byte by byte before the compare, so set-cookie, SET-COOKIE and Set-cookie all
// count. Values are not looked at.
int set_cookie_count_any_case(const raw_response& response)
{
    int count = 0;
    for (const std::pair<std::string, std::string>& h : response.headers) {
        std::string name = h.first;
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        count += name == "set-cookie";
    }
    return count;
}

std::string replace_once(std::string text, const std::string& from, const std::string& to)
{
    std::string::size_type at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

std::string login_body(const std::string& email, const std::string& password)
{
    // Both values go through encode_lower, and the fixed next_url is already written in the same
    // lower-case escapes, so the whole body uses one style.
    return "email=" + encode_lower(email) +
        "&next_url=%2fhome%2epl&password=" + encode_lower(password);
}

std::string cookie_from(const raw_response& response)
{
    std::string cookie;
    // Each value is cut before its first space, so "a=1; path=/" and "b=2; path=/" give
    // "a=1;b=2;". A value with no space is taken whole.
    for (const std::string& value : header_values(response, "Set-Cookie"))
        cookie += value.substr(0, value.find(' '));
    return cookie;
}

std::string sign_in(const sandbox_process& box)
{
    raw_response r =
        exchange(box, box.platform_port,
                   request_text("POST", "/login.pl", {}, login_body(test_email, test_password)));
    // Only a 302 counts as signed in; any other status gives an empty cookie.
    return r.status == 302 ? cookie_from(r) : std::string();
}

raw_response app_page(const sandbox_process& box, const std::string& cookie)
{
    header_list headers;
    if (!cookie.empty())
        headers.push_back({"Cookie", cookie});
    // With an empty cookie no Cookie header is sent.
    return exchange(box, box.platform_port, request_text("GET", "/run_appli.pl?id=6598", headers));
}

std::string iframe_token(const std::string& page)
{
    std::smatch m;
    // The captured value runs up to the next & or double quote and must be followed by &parent=x
    // and a closing quote. The first match wins, and no match gives an empty string.
    static const std::regex st("#st=([^&\"]*)&parent=x\"");
    return std::regex_search(page, m, st) ? m[1].str() : std::string();
}

std::string app_token(const sandbox_process& box)
{
    // An empty result comes from a failed sign-in or a missing iframe token. A token that fails to
    // decode comes back in its escaped form rather than empty.
    return decode_escapes(iframe_token(app_page(box, sign_in(box)).body));
}

std::string make_request_query(const std::string& raw_token)
{
    std::string base = std::string("http://") + test_interface;
    // The keys go in alphabetical order, and every value, the URLs included, is escaped with
    // encode_lower, so slashes, colons and dots become lower-case %xx.
    return "authz=signed&gadget=" + encode_lower(base + "/canvas.php") +
        "&httpMethod=POST&postData=" + encode_lower("mixi_id=0031337") +
        "&signOwner=true&signViewer=true&st=" + encode_lower(raw_token) +
        "&url=" + encode_lower(base + "/user/mixi_if.php");
}

raw_response make_request(const sandbox_process& box, const std::string& query,
                          const header_list& headers)
{
    return exchange(box, box.proxy_port,
                      request_text("GET", "/gadgets/makeRequest?" + query, headers));
}

bool read_triple(const std::string& answer, game_triple& triple)
{
    std::smatch m;
    static const std::regex items(
        R"(\\"p\\":([0-9]+),\\"ts\\":([0-9]+),\\"cd\\":\\"([A-Za-z0-9_]+)\\")");
    if (!std::regex_search(answer, m, items))
        return false;
    triple.p = m[1];
    triple.ts = m[2];
    triple.cd = m[3];
    return true;
}

std::string world_login_target(const game_triple& triple)
{
    // The query keys go as ts, cd and p, then ch=m, with the values exactly as read.
    return "/login.php?ts=" + triple.ts + "&cd=" + triple.cd + "&p=" + triple.p + "&ch=m";
}

raw_response world_login(const sandbox_process& box, const std::string& target,
                         const std::string& agent)
{
    header_list headers;
    if (!agent.empty())
        headers.push_back({"User-Agent", agent});
    return exchange(box, box.world_port, request_text("GET", target, headers));
}

raw_response village(const sandbox_process& box, const std::string& cookie,
                     const std::string& agent)
{
    header_list headers;
    if (!cookie.empty())
        headers.push_back({"Cookie", cookie});
    if (!agent.empty())
        headers.push_back({"User-Agent", agent});
    return exchange(box, box.world_port, request_text("GET", "/village.php", headers));
}

village_numbers read_village(const std::string& page)
{
    village_numbers n;
    const char* const ids[] = {"wood", "stone", "iron", "rice"};
    long long* const slots[] = {&n.wood, &n.stone, &n.iron, &n.rice};
    std::smatch m;
    // The resource spans are read in order. The first one missing returns at once, leaving found
    // false and only the earlier fields filled.
    for (int i = 0; i < 4; ++i) {
        std::regex span(std::string("<span class=\"normal\" id=\"") + ids[i] +
                        "\">([0-9]+)</span>");
        if (!std::regex_search(page, m, span))
            return n;
        *slots[i] = std::stoll(m[1]);
    }
    // The population pattern needs the literal cap text of 900, so a page showing any other cap
    // leaves found false.
    static const std::regex people(
        R"(<img src="/img/ico_human\.gif" alt="population" title="population">)"
        R"( ([0-9]+) <span class="sub">\(max 900\)</span>)");
    if (!std::regex_search(page, m, people))
        return n;
    n.population = std::stoll(m[1]);
    // found is set only when all four spans and the population matched.
    n.found = true;
    return n;
}

std::string enter_world(const sandbox_process& box)
{
    std::string token = app_token(box);
    if (token.empty())
        return std::string();
    game_triple triple;
    if (!read_triple(make_request(box, make_request_query(token), platform_io).body, triple))
        return std::string();
    raw_response login = world_login(box, world_login_target(triple), test_agent);
    // The world's answer must be a 302 with at least one Set-Cookie. The last Set-Cookie is used,
    // cut before its first space as in cookie_from.
    std::vector<std::string> cookies = header_values(login, "Set-Cookie");
    if (login.status != 302 || cookies.empty())
        return std::string();
    return cookies.back().substr(0, cookies.back().find(' '));
}
