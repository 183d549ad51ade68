// The platform and its gadget proxy driven over loopback the way the
// watcher drives them, and the whole way in from sign-in to the village.
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sandbox/test_client.h"
#include "sandbox/test_steps.h"

namespace {

// Every LF as CRLF; only for requests whose body holds no LF.
std::string with_crlf(const std::string& text)
{
    // A CR goes in before each LF and nothing else changes, so "a\nb" becomes "a\r\nb". A text
    // that already had CRLF would get "\r\r\n".
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// The same escapes with their hex digits in upper case.
std::string upper_escapes(std::string text)
{
    // i + 2 < size keeps both following characters inside the text, so a '%' in the last two
    // places is left as is. "%2f%40" becomes "%2F%40". The two characters after '%' are raised
    // without being checked as hex.
    for (std::string::size_type i = 0; i + 2 < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        text[i + 1] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
        text[i + 2] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 2])));
    }
    return text;
}

// Each test here gets its own sandbox started with default options, and a failed start ends the
// test in SetUp.
class sandbox_service : public ::testing::Test {
protected:
    sandbox_process box;
    void SetUp() override { ASSERT_TRUE(start_sandbox(box, {})); }
};

// ---- platform ----

struct sign_in_case {
    const char* name;
    std::string request;
    bool accepted;
};

TEST_F(sandbox_service, sign_in_gives_cookies_only_for_the_test_account)
{
    auto post = [](const std::string& body) { return request_text("POST", "/login.pl", {}, body); };
    std::string right = login_body(test_email, test_password);
    // The accepted forms differ only in the case of their escapes and in line ends. A '+' for the
    // blank in the password is refused, since '+' is not read as a blank. The e-mail is compared
    // in its exact case, and a GET with the fields in the query does not sign in.
    const std::vector<sign_in_case> cases = {
        {"watcher's encoding", post(right), true},
        {"upper-case escapes",
         post("email=watcher%40example%2Ecom&next_url=%2Fhome%2Epl&password=s3cret%20pass"), true},
        {"CRLF line ends", with_crlf(post(right)), true},
        {"wrong password", post(login_body(test_email, "s3cret pas")), false},
        {"blank sent as plus",
         post("email=watcher%40example%2ecom&next_url=%2fhome%2epl&password=s3cret+pass"), false},
        {"wrong e-mail", post(login_body("watcher@example.org", test_password)), false},
        {"e-mail in other case", post(login_body("Watcher@example.com", test_password)), false},
        {"password missing", post("email=watcher%40example%2ecom&next_url=%2fhome%2epl"), false},
        {"broken escape",
         post("email=watcher%40example%2ecom&next_url=%2fhome%2epl&password=s3cret%2"), false},
        {"GET instead of POST", request_text("GET", "/login.pl?" + right, {}), false},
    };
    // The session value is the fixed prefix and at least eight lower-case hex digits, and must be
    // HttpOnly. The stamp may be any text up to a ';' or blank.
    const std::regex session("BF_SESSION=0031337_[0-9a-f]{8,}; path=/; HttpOnly");
    const std::regex stamp("BF_STAMP=[^; ]+; path=/");
    for (const sign_in_case& c : cases) {
        SCOPED_TRACE(c.name);
        raw_response r = round_trip(box.platform_port, c.request);
        EXPECT_TRUE(framed(r));
        std::vector<std::string> cookies = header_values(r, "Set-Cookie");
        if (c.accepted) {
            EXPECT_EQ(302, r.status);
            EXPECT_EQ(std::vector<std::string>{"/home.pl"}, header_values(r, "Location"));
            // An accepted sign-in sets exactly two cookies, the session first and the stamp
            // second.
            ASSERT_EQ(2u, cookies.size());
            EXPECT_TRUE(std::regex_match(cookies[0], session)) << cookies[0];
            EXPECT_TRUE(std::regex_match(cookies[1], stamp)) << cookies[1];
        } else {
            EXPECT_EQ(200, r.status);
            // A refused sign-in sets no cookie in any letter case and shows the form again.
            EXPECT_EQ(0, set_cookie_count_any_case(r));
            EXPECT_NE(std::string::npos, r.body.find("<form"));
        }
    }
}

TEST(sandbox_accounts, built_in_and_added_accounts_sign_in_and_each_request_is_logged)
{
    // mkstemp creates the file and fills in the XXXXXX. The descriptor is closed at once, since
    // the sandbox writes the file by its path.
    char log_path[] = "/tmp/sandbox-log-XXXXXX";
    int fd = mkstemp(log_path);
    ASSERT_GE(fd, 0);
    close(fd);
    sandbox_process box;
    ASSERT_TRUE(start_sandbox(box, {"--account", "extra@example.com:two words", "--log", log_path}));
    auto signs_in = [&](const std::string& email, const std::string& password) {
        raw_response r = round_trip(box.platform_port,
                                    request_text("POST", "/login.pl", {}, login_body(email, password)));
        return r.status == 302 && !header_values(r, "Set-Cookie").empty();
    };
    EXPECT_TRUE(signs_in("player@example.com", "village7"));
    EXPECT_TRUE(signs_in(test_email, test_password));
    EXPECT_TRUE(signs_in("extra@example.com", "two words"));
    // Each password goes with its own address only.
    EXPECT_FALSE(signs_in("player@example.com", "two words"));
    EXPECT_FALSE(signs_in("extra@example.com", "village7"));
    // The log is read only after the sandbox has exited with status 0.
    EXPECT_EQ(0, stop_sandbox(box, SIGTERM));

    std::ifstream log(log_path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    unlink(log_path);
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ("sandbox: platform POST /login.pl -> 302 signed in", lines[0]);
    EXPECT_EQ("sandbox: platform POST /login.pl -> 200 sign-in refused", lines[4]);
}

TEST_F(sandbox_service, every_sign_in_opens_a_new_session)
{
    // Two sign-ins give different cookies and different tokens. The same cookie asked twice gives
    // the same token, so the token follows the session, not the request.
    std::string first = sign_in(box);
    std::string second = sign_in(box);
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    EXPECT_NE(iframe_token(app_page(box, first).body), iframe_token(app_page(box, second).body));
    EXPECT_EQ(iframe_token(app_page(box, first).body), iframe_token(app_page(box, first).body));
}

TEST_F(sandbox_service, app_page_embeds_the_game_only_for_an_issued_session)
{
    std::string cookie = sign_in(box);
    ASSERT_EQ(0u, cookie.find("BF_SESSION=0031337_"));
    // The cookie up to its first ';', that is, without the stamp.
    std::string session_piece = cookie.substr(0, cookie.find(';'));
    struct cookie_case {
        const char* name;
        std::string cookie;
        bool embedded;
    };
    // Only a session the platform issued embeds the game. A well-formed but made-up session, the
    // stamp alone, or the empty session from a Set-Cookie line all get the page with no iframe.
    const std::vector<cookie_case> cases = {
        {"cookie as the watcher sends it", cookie, true},
        {"session piece alone", session_piece, true},
        {"no cookie", "", false},
        {"made-up session", "BF_SESSION=0031337_0123456789abcdef01234567;BF_STAMP=1;", false},
        {"stamp only", cookie.substr(cookie.find(';') + 1), false},
        {"whole Set-Cookie value", "BF_SESSION=0031337_; path=/; HttpOnly", false},
    };
    // Dots and '?' are escaped for the regex, "&amp;" must appear as markup, and the one group
    // takes the still-escaped token after st=.
    const std::string iframe =
        "<iframe src=\"http://127\\.0\\.0\\.1:" + std::to_string(box.proxy_port) +
        "/gadgets/ifr\\?synd=mixi&amp;nocache=0&amp;url=http%3A%2F%2Fmixi\\.3gokushi\\.jp%2F"
        "canvas\\.xml#st=([A-Za-z0-9%]+)&parent=x\" id=\"app_content_6598\" width=\"760\" "
        "height=\"1200\"></iframe>";
    for (const cookie_case& c : cases) {
        SCOPED_TRACE(c.name);
        raw_response r = app_page(box, c.cookie);
        EXPECT_TRUE(framed(r));
        EXPECT_EQ(200, r.status);
        std::smatch m;
        bool found = std::regex_search(r.body, m, std::regex(iframe));
        EXPECT_EQ(c.embedded, found);
        EXPECT_EQ(c.embedded, r.body.find("<iframe") != std::string::npos);
        if (!found)
            continue;
        // Inside other markup, not the whole page.
        EXPECT_GT(m.position(0), 0);
        EXPECT_LT(static_cast<std::size_t>(m.position(0) + m.length(0)), r.body.size());
        std::string escaped = m[1];
        // The token is escaped with upper-case hex only: there is at least one escape, and none
        // mixes in a lower-case a to f.
        EXPECT_TRUE(std::regex_search(escaped, std::regex("%[0-9A-F]{2}")));
        EXPECT_FALSE(std::regex_search(escaped, std::regex("%([0-9A-F][a-f]|[a-f][0-9A-F])")));
        std::string raw = decode_escapes(escaped);
        // Decoded, it starts with the same "6598:0031337:" prefix the percent_encode test uses and
        // holds '+', '/' and '=', which the escapes must carry.
        EXPECT_EQ(0u, raw.find("6598:0031337:")) << raw;
        for (char must : {'+', '/', '='})
            EXPECT_NE(std::string::npos, raw.find(must)) << must;
    }
}

// ---- proxy ----

TEST_F(sandbox_service, proxy_answers_a_signed_request_with_a_game_login)
{
    std::string token = app_token(box);
    ASSERT_FALSE(token.empty());
    raw_response r = make_request(box, make_request_query(token), platform_io);
    EXPECT_TRUE(framed(r));
    EXPECT_EQ(200, r.status);
    ASSERT_EQ(1u, header_values(r, "Content-Type").size());
    EXPECT_EQ(0u, header_values(r, "Content-Type")[0].find("text/plain"));
    // The whole answer is one line.
    EXPECT_EQ(std::string::npos, r.body.find('\n'));
    // A fixed prefix, then an object keyed by the game URL. Its body is itself a JSON string, with
    // escaped quotes, holding p, ts, cd and status ok, and its headers are empty.
    const std::regex answer(
        R"(throw 1; < don't be evil' >)"
        R"(\{"http://mixi\.3gokushi\.jp/user/mixi_if\.php":\{"rc":200,"body":)"
        R"("\{\\"p\\":[0-9]+,\\"ts\\":[0-9]+,\\"cd\\":\\"[A-Za-z0-9_]+\\",\\"status\\":\\"ok\\"\}")"
        R"(,"headers":\{\}\}\})");
    EXPECT_TRUE(std::regex_match(r.body, answer)) << r.body;
    game_triple triple;
    ASSERT_TRUE(read_triple(r.body, triple));
    // ts is the current Unix time, give or take five seconds.
    long long now = static_cast<long long>(std::time(nullptr));
    EXPECT_NEAR(static_cast<double>(now), static_cast<double>(std::stoll(triple.ts)), 5.0);
}

TEST_F(sandbox_service, proxy_refuses_what_the_real_proxy_refuses)
{
    std::string cookie = sign_in(box);
    std::string token = decode_escapes(iframe_token(app_page(box, cookie).body));
    ASSERT_EQ(0u, token.find("6598:0031337:"));
    std::string good = make_request_query(token);
    // The st piece with lower-case escapes, used to find the token in the query and swap in
    // another.
    std::string escaped_st = "st=" + encode_lower(token);
    std::string other_token = token;
    // Flipping the last character between '0' and '1' keeps the token well formed but makes it one
    // never issued.
    other_token.back() = other_token.back() == '0' ? '1' : '0';

    struct proxy_case {
        const char* name;
        std::string query;
        header_list headers;
        bool accepted;
    };
    // Only the exact query with X-Mixi-Platform-IO set to 1 and no cookie is accepted. Each other
    // case changes one thing: the header, the token, the member id, the order, number or value of
    // fields, or the method.
    const std::vector<proxy_case> cases = {
        {"as the watcher sends it", good, platform_io, true},
        {"upper-case escapes",
         replace_once(good, escaped_st, "st=" + upper_escapes(encode_lower(token))), platform_io,
         true},
        {"with the platform cookie",
         good,
         {{"Cookie", cookie}, {"X-Mixi-Platform-IO", "1"}},
         false},
        {"without X-Mixi-Platform-IO", good, {}, false},
        {"X-Mixi-Platform-IO: 0", good, {{"X-Mixi-Platform-IO", "0"}}, false},
        {"token changed", replace_once(good, escaped_st, "st=" + encode_lower(other_token)),
         platform_io, false},
        {"token never issued",
         replace_once(good, escaped_st,
                      "st=" + encode_lower("6598:0031337:AbC+/=0123456789abcdef")),
         platform_io, false},
        {"token still escaped",
         replace_once(good, escaped_st, "st=" + encode_lower(encode_lower(token))), platform_io,
         false},
        {"member id without zeros", replace_once(good, "mixi%5fid%3d0031337", "mixi%5fid%3d31337"),
         platform_io, false},
        {"fields out of order",
         replace_once(good, "signOwner=true&signViewer=true", "signViewer=true&signOwner=true"),
         platform_io, false},
        {"field missing", replace_once(good, "&signViewer=true", ""), platform_io, false},
        {"extra field", good + "&refresh=0", platform_io, false},
        {"other gadget", replace_once(good, "canvas%2ephp", "canvas%2exml"), platform_io, false},
        {"other url", replace_once(good, "mixi%5fif%2ephp", "mixi%5fif%2ecgi"), platform_io, false},
        {"unsigned", replace_once(good, "authz=signed", "authz=none"), platform_io, false},
        {"GET to the game", replace_once(good, "httpMethod=POST", "httpMethod=GET"), platform_io,
         false},
    };
    for (const proxy_case& c : cases) {
        SCOPED_TRACE(c.name);
        raw_response r = make_request(box, c.query, c.headers);
        EXPECT_TRUE(framed(r));
        EXPECT_EQ(200, r.status);
        EXPECT_EQ(std::string::npos, r.body.find('\n'));
        game_triple triple;
        EXPECT_EQ(c.accepted, read_triple(r.body, triple)) << r.body;
        EXPECT_EQ(c.accepted, r.body.find("cd") != std::string::npos) << r.body;
        if (!c.accepted) {
            EXPECT_NE(std::string::npos, r.body.find("\"error\"")) << r.body;
        }
    }
}

TEST_F(sandbox_service, every_game_login_has_a_fresh_p_and_each_works_once_issued)
{
    std::string token = app_token(box);
    game_triple first, second;
    ASSERT_TRUE(read_triple(make_request(box, make_request_query(token), platform_io).body, first));
    ASSERT_TRUE(
        read_triple(make_request(box, make_request_query(token), platform_io).body, second));
    // Each answer for the same token has its own p and cd.
    EXPECT_NE(first.p, second.p);
    EXPECT_NE(first.cd, second.cd);
    // Both triples still open the world afterwards, so a newer answer does not void an older one.
    EXPECT_EQ(302, world_login(box, world_login_target(first), test_agent).status);
    EXPECT_EQ(302, world_login(box, world_login_target(second), test_agent).status);
}

// The full way in, each step fed only what the previous answer held.
TEST_F(sandbox_service, whole_chain_from_sign_in_to_village)
{
    raw_response login =
        round_trip(box.platform_port,
                   request_text("POST", "/login.pl", {}, login_body(test_email, test_password)));
    ASSERT_EQ(302, login.status);
    std::string cookie = cookie_from(login);
    std::string escaped = iframe_token(app_page(box, cookie).body);
    ASSERT_FALSE(escaped.empty());
    raw_response answer =
        make_request(box, make_request_query(decode_escapes(escaped)), platform_io);
    game_triple triple;
    ASSERT_TRUE(read_triple(answer.body, triple)) << answer.body;
    raw_response world = world_login(box, world_login_target(triple), test_agent);
    ASSERT_EQ(302, world.status);
    std::vector<std::string> cookies = header_values(world, "Set-Cookie");
    ASSERT_FALSE(cookies.empty());
    // The world session is the last Set-Cookie value up to its first blank, keeping its ';'.
    // "SSID=abc; path=/" gives "SSID=abc;".
    std::string ssid = cookies.back().substr(0, cookies.back().find(' '));
    village_numbers n = read_village(village(box, ssid, test_agent).body);
    EXPECT_TRUE(n.found);
    // The amounts only grow from their starting values, so at least those are shown.
    EXPECT_GE(n.wood, 1200);
    EXPECT_GE(n.population, 340);
}

} // namespace
