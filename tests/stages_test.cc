/*
 * Tests each stage of the sign-in run against loopback servers that give scripted answers and
 * record the requests they get. platform_login posts the form and joins cookies; signed_request
 * reads the iframe address from the app page and asks the proxy for p, ts and cd; game_login signs
 * in with those and keeps one cookie; poll_village prints a row per poll. The inputs each test
 * hands a stage have the shape of what the stage before returns. Each case checks the result
 * fields, the printed report from output_of and the exact request the server recorded.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <sstream>

#include "session/run.h"
#include "session/game_login.h"
#include "session/platform_login.h"
#include "session/signed_request.h"
#include "session/stage_texts.h"
#include "tests/support/fixtures.h"
#include "tests/support/watch_fixtures.h"

namespace {

// Only wood and population vary; stone, iron and rice are fixed at 980, 1500 and 2200, which is
// why those columns stay constant in the expected rows. The population sits after the icon tag
// with one blank on each side.
std::string village_page(const std::string& wood, const std::string& population)
{
    return "<div><span class=\"normal\" id=\"wood\">" + wood +
           "</span>\n<span class=\"normal\" id=\"stone\">980</span>"
           "<span class=\"normal\" id=\"iron\">1500</span>"
           "<span class=\"normal\" id=\"rice\">2200</span>\n"
           "<img src=\"/i/ico_human.gif\" alt=\"p\"> " +
           population + " <span>(max)</span></div>";
}

} // namespace

// Each semicolon-separated piece keeps its name up to the first equals sign and shows its value as
// ***. A piece with no equals sign, such as a trailing blank, becomes *** whole. Empty pieces stay
// empty.
TEST(mask_cookie, masks_every_value)
{
    // The last two rows bound the name length between 256 bytes, which is printed, and 257, which
    // masks the whole piece.
    struct {
        std::string cookie, printed;
    } cases[] = {
        {"a=1;b=2;", "a=***;b=***;"},
        {"a=;", "a=***;"},
        {"a=1", "a=***"},
        {"", ""},
        {"=", "=***"},
        // A piece without an equals sign may be a bare secret: masked whole.
        {"a=x=y;b", "a=***;***"},
        {"novalue", "***"},
        {"SECRETTOKEN0123456789", "***"},
        {"a=1;;b=2; ", "a=***;;b=***;***"},
        {";", ";"},
        // A name is printed only as plain, short text: the server chose it.
        {"a\x9b" "b=1;c=2", "***;c=***"},
        {"\xe2\x80\xae" "x=1", "***"},
        {"a b=1;~=2", "a b=***;~=***"},
        {std::string(256, 'n') + "=1", std::string(256, 'n') + "=***"},
        {std::string(257, 'n') + "=1;k=2", "***;k=***"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mask_cookie(c.cookie), c.printed);
}

// Only header lines spelled exactly Set-Cookie: count. From each, the first piece up to and
// including its semicolon is kept, and the pieces are joined in order. The member id is the
// leading digits of the first BF_SESSION value whose digits are followed by an underscore; without
// one, the stage fails after printing the cookie.
TEST(platform_login, joins_first_pieces_of_exact_set_cookie)
{
    struct {
        const char* name;
        std::vector<std::string> head;
        bool ok;
        // ok means the report has no failure; output is the whole printed report.
        std::string cookie, member_id, output;
    } cases[] = {
        {"three cookies",
         {"Set-Cookie: BF_SESSION=0042_x; path=/", "set-cookie: no=1;", "Set-Cookie: b=2; a",
          "Set-Cookie: c=3"},
         true, "BF_SESSION=0042_x;b=2;c=3", "0042",
         "# mixi ssid: BF_SESSION=***;b=***;c=***\n"},
        {"empty and blank-led values add nothing",
         {"Set-Cookie:", "Set-Cookie:  lead=1", "Set-Cookie: BF_SESSION=7_y;"},
         true, "BF_SESSION=7_y;", "7", "# mixi ssid: BF_SESSION=***;\n"},
        {"only other spellings", {"set-cookie: BF_SESSION=1_x;", "SET-COOKIE: a=1"}, false, "", "",
         "Error: login failed.\n"},
        {"no underscore after the digits", {"Set-Cookie: BF_SESSION=123; path=/"}, false,
         "BF_SESSION=123;", "", "# mixi ssid: BF_SESSION=***;\nError: mixi id.\n"},
        {"values with control bytes left out",
         {"Set-Cookie: BF_SESSION=1_x\rX-Injected: 1", "Set-Cookie: BF_SESSION=2_y;",
          "Set-Cookie: k=\x7f;"},
         true, "BF_SESSION=2_y;", "2", "# mixi ssid: BF_SESSION=***;\n"},
        {"first digits followed by underscore win",
         {"Set-Cookie: BF_SESSION=12;", "Set-Cookie: BF_SESSION=34_z;"}, true,
         "BF_SESSION=12;BF_SESSION=34_z;", "34",
         "# mixi ssid: BF_SESSION=***;BF_SESSION=***;\n"},
        // Values without attributes are kept apart, as a Cookie line needs.
        {"pieces without a semicolon",
         {"Set-Cookie: BF_LANG=ja", "Set-Cookie: BF_SESSION=5_s", "Set-Cookie: c=3;"}, true,
         "BF_LANG=ja;BF_SESSION=5_s;c=3;", "5", "# mixi ssid: BF_LANG=***;BF_SESSION=***;c=***;\n"},
        {"last piece without a semicolon", {"Set-Cookie: a=1;", "Set-Cookie: BF_SESSION=6_t"},
         true, "a=1;BF_SESSION=6_t", "6", "# mixi ssid: a=***;BF_SESSION=***\n"},
        // A piece past what browsers keep is not taken.
        {"piece of 4096 bytes",
         {"Set-Cookie: BF_SESSION=8_" + std::string(4082, 'v') + "; path=/"}, true,
         "BF_SESSION=8_" + std::string(4082, 'v') + ";", "8", "# mixi ssid: BF_SESSION=***;\n"},
        {"piece of 4097 bytes",
         {"Set-Cookie: BF_SESSION=8_" + std::string(4083, 'v') + "; path=/",
          "Set-Cookie: BF_SESSION=9_w;"},
         true, "BF_SESSION=9_w;", "9", "# mixi ssid: BF_SESSION=***;\n"},
    };
    for (const auto& c : cases) {
        // Each case gets its own server that answers once with the given header lines.
        loopback_server platform({answer(c.head)});
        http_client client = test_client();
        form_fields fields = {{"email", "a@b.c"}, {"next_url", "/home.pl"}, {"password", "p w"}};
        // The first port given to hosts_at is the platform's; port 1 stands for the game world,
        // which this stage does not reach.
        platform_result result = platform_login(fields, client, hosts_at(platform.port, 1));
        EXPECT_EQ(!result.report.failed(), c.ok) << c.name;
        EXPECT_EQ(result.session_cookie, c.cookie) << c.name;
        EXPECT_EQ(result.member_id, c.member_id) << c.name;
        EXPECT_EQ(output_of(result.report), c.output) << c.name;
        EXPECT_EQ(platform.requests().at(0),
                  "POST /login.pl HTTP/1.1\nConnection: close\nContent-Length: 52\n"
                  "Host: 127.0.0.1\n\nemail=a%40b%2ec&next_url=%2fhome%2epl&password=p%20w")
            << c.name;
    }
}

// A 500 status is no failure as long as a cookie comes back; a client sent to a port where no
// server listens fails with the login message.
TEST(platform_login, any_status_counts_and_unreachable_fails)
{
    loopback_server platform({{send_step(response("HTTP/1.1 500 Oops", {"Set-Cookie: BF_SESSION=1_a"}, ""))}});
    http_client client = test_client();
    EXPECT_FALSE(platform_login({}, client, hosts_at(platform.port, 1)).report.failed());

    http_client fresh;
    platform_result unreachable = platform_login({}, fresh, hosts_at(unused_port(), 1));
    EXPECT_TRUE(unreachable.report.failed());
    EXPECT_EQ(output_of(unreachable.report), "Error: login failed.\n");
}

namespace {

// Writes count filler cookies, then BF_SESSION=42_s last, so the answer sets count + 1 cookies; 49
// gives exactly 50.
std::vector<std::string> set_cookie_lines(int count)
{
    std::vector<std::string> head;
    for (int i = 0; i < count; ++i)
        head.push_back("Set-Cookie: c" + std::to_string(i) + "=v; path=/");
    head.push_back("Set-Cookie: BF_SESSION=42_s; path=/");
    return head;
}

} // namespace

// A plain answer that sets more cookies than a host keeps fails its stage,
// rather than join them into a Cookie line of megabytes; up to the limit
// the cookies are taken as always.
TEST(sign_in_cookies, a_plain_answer_past_the_host_limit_fails_the_stage)
{
    // Fifty cookies from one answer are kept and fifty-one fail the stage, whose cause names the
    // count. The game stage takes the same limit, with its own label and error line.
    struct {
        const char* name;
        stage which;
        int other_cookies;
        std::string output, cause;
    } cases[] = {
        {"platform, 50 cookies", stage_platform_sign_in, 49, "", ""},
        {"platform, 51 cookies", stage_platform_sign_in, 50, "Error: login failed.\n",
         "the response set 51 cookies, more than the 50 a host keeps"},
        {"platform, 20001 cookies", stage_platform_sign_in, 20000, "Error: login failed.\n",
         "the response set 20001 cookies, more than the 50 a host keeps"},
        {"game, 50 cookies", stage_game_sign_in, 49, "# 3gokushi ssid: BF_SESSION=***;\n", ""},
        {"game, 51 cookies", stage_game_sign_in, 50, "Error: game.test login failed.\n",
         "the response set 51 cookies, more than the 50 a host keeps"},
    };
    for (const auto& c : cases) {
        loopback_server server({answer(set_cookie_lines(c.other_cookies))});
        http_client client = test_client();
        stage_report report;
        std::string cookie;
        // The platform stage is sent to the server's port as its first host; the game stage as its
        // second.
        if (c.which == stage_platform_sign_in) {
            platform_result result = platform_login({}, client, hosts_at(server.port, 1));
            report = result.report;
            cookie = result.session_cookie;
        } else {
            game_result result = game_login({"1", "2", "c"}, client, hosts_at(1, server.port));
            report = result.report;
            cookie = result.game_cookie;
            // Only the progress lines of the game's session.
            if (!report.progress.empty())
                report.progress.resize(1);
        }
        // The cause is the stage's label, " at ", the server's address and port, then the reason.
        std::string at = "127.0.0.1:" + std::to_string(server.port) + ": ";
        if (c.cause.empty()) {
            EXPECT_FALSE(report.failed()) << c.name;
            EXPECT_EQ(report.cause, "") << c.name;
            // BF_SESSION=42_s; is 16 bytes and must end the cookie, so the last Set-Cookie line
            // survives past all the fillers; if it is absent, find gives npos and the check fails.
            EXPECT_EQ(cookie.find("BF_SESSION=42_s;"), cookie.size() - 16) << c.name;
        } else {
            // A failed stage returns no cookie at all, not the pieces read before the limit.
            EXPECT_EQ(cookie, "") << c.name;
            EXPECT_EQ(report.cause, texts_of(c.which).label + std::string(" at ") + at + c.cause)
                << c.name;
        }
        // Rows with an empty expected output leave the printed report unchecked.
        if (!c.output.empty())
            EXPECT_EQ(output_of(report), c.output) << c.name;
    }
}

namespace {

struct signed_case {
    const char* name;
    std::string frame_tag;  // with PROXY standing for the proxy's host and port
    std::string proxy_answer;
    bool ok;
    // p, ts and cd are the values expected in result.login; output is the printed report.
    std::string p, ts, cd, output;
};

std::string with_proxy(std::string text, int port)
{
    std::string::size_type at = text.find("PROXY");
    if (at != std::string::npos)
        text.replace(at, 5, "127.0.0.1:" + std::to_string(port));
    return text;
}

} // namespace

// The tag must be lower case, with src first and id next, separated by one blank. After the number
// sign, st= must come first. The host must be a plain name, dotted address or bracketed IPv6
// address without zone, with a port from 1 to 65535 and a path. The proxy's answer is searched on
// one line for items ending in a comma.
TEST(signed_request, frame_address_and_answer)
{
    // The &amp; belongs to the address's query, and &rest=1 follows the token; neither reaches the
    // proxy, whose st holds only AB%3ac%2bd.
    const std::string good_frame =
        "<iframe src=\"http://PROXY/gadgets/ifr?a=1&amp;b=2#st=AB%3Ac%2Bd&rest=1\" id=\"app_content_6598\">";
    // Names and the cd value sit in backslash-escaped quotes; the expected 11, 22 and x_Y9 show
    // the quotes are not part of the values.
    const std::string good_answer = "throw 1;{\\\"p\\\":11,\\\"ts\\\":22,\\\"cd\\\":\\\"x_Y9\\\",}";
    // In the two-set row, p comes from the first set and ts and cd from the second. The long host
    // is 63 + 1 + 63 + 1 + 63 + 1 + 62 = 254 bytes. Signed values of 256 bytes pass and 257 fail.
    signed_case cases[] = {
        {"escaped quotes", good_frame, good_answer, true, "11", "22", "x_Y9", ""},
        {"two sets on one line", good_frame, "p:1,ts:2,cd:a,p:3,ts:4,cd:b,", true, "1", "4", "b", ""},
        {"blank after a colon", good_frame, "p: 1,ts:2,cd:a,", false, "", "", "", "Error\n"},
        {"items on two lines", good_frame, "p:1,\nts:2,cd:a,", false, "", "", "", "Error\n"},
        {"items split by CR", good_frame, "p:1,ts:2,\rcd:a,", false, "", "", "", "Error\n"},
        {"longer names end in the keys", good_frame, "xp:5,lts:6,mcd:c,", true, "5", "6", "c", ""},
        {"attributes swapped", "<iframe id=\"app_content_1\" src=\"http://PROXY/x#st=1\">", good_answer,
         false, "", "", "", "Error: iframe.\n"},
        {"upper case", "<IFRAME src=\"http://PROXY/x#st=1\" id=\"app_content_1\">", good_answer, false,
         "", "", "", "Error: iframe.\n"},
        {"two blanks", "<iframe src=\"http://PROXY/x#st=1\"  id=\"app_content_1\">", good_answer,
         false, "", "", "", "Error: iframe.\n"},
        // Taken, and the proxy asked over TLS: on a port where nothing listens.
        {"https", "<iframe src=\"https://127.0.0.1:1/x#st=1\" id=\"app_content_1\">", good_answer,
         false, "", "", "", "Error\n"},
        {"first number sign not st", "<iframe src=\"http://PROXY/x#a=1#st=2\" id=\"app_content_1\">",
         good_answer, false, "", "", "", "Error: url parse error.\n"},
        {"no path", "<iframe src=\"http://PROXY#st=2\" id=\"app_content_1\">", good_answer, false,
         "", "", "", "Error: url parse error.\n"},
        // Nothing of a host that is not a plain name goes on the wire.
        {"header line in the host",
         "<iframe src=\"http://PROXY\nX-Injected-Line: 1/x#st=1\" id=\"app_content_1\">",
         good_answer, false, "", "", "", "Error: url parse error.\n"},
        {"blank in the host", "<iframe src=\"http://PROXY x/x#st=1\" id=\"app_content_1\">",
         good_answer, false, "", "", "", "Error: url parse error.\n"},
        {"user in the host", "<iframe src=\"http://u@PROXY/x#st=1\" id=\"app_content_1\">",
         good_answer, false, "", "", "", "Error: url parse error.\n"},
        {"empty port", "<iframe src=\"http://localhost:/x#st=1\" id=\"app_content_1\">",
         good_answer, false, "", "", "", "Error: url parse error.\n"},
        {"port not a number", "<iframe src=\"http://PROXYx/x#st=1\" id=\"app_content_1\">",
         good_answer, false, "", "", "", "Error: url parse error.\n"},
        {"empty name", "<iframe src=\"http://:80/x#st=1\" id=\"app_content_1\">", good_answer,
         false, "", "", "", "Error: url parse error.\n"},
        {"port past 65535", "<iframe src=\"http://localhost:65536/x#st=1\" id=\"app_content_1\">",
         good_answer, false, "", "", "", "Error: url parse error.\n"},
        {"port 0", "<iframe src=\"http://localhost:0/x#st=1\" id=\"app_content_1\">",
         good_answer, false, "", "", "", "Error: url parse error.\n"},
        // An IPv6 address in brackets is taken (the proxy then asked on a
        // port where nothing listens); brackets around anything else are not.
        {"IPv6 address", "<iframe src=\"http://[::1]:1/x#st=1\" id=\"app_content_1\">",
         good_answer, false, "", "", "", "Error\n"},
        {"name in brackets", "<iframe src=\"http://[localhost]:1/x#st=1\" id=\"app_content_1\">",
         good_answer, false, "", "", "", "Error: url parse error.\n"},
        {"IPv6 address with a zone",
         "<iframe src=\"http://[fe80::1%25eth0]:1/x#st=1\" id=\"app_content_1\">", good_answer,
         false, "", "", "", "Error: url parse error.\n"},
        // A name no resolver takes: longer than a host name can be, or
        // with a label longer than one can be.
        {"host of 254 bytes",
         "<iframe src=\"http://" + std::string(63, 'a') + "." + std::string(63, 'b') + "." +
             std::string(63, 'c') + "." + std::string(62, 'd') + ":1/x#st=1\" id=\"app_content_1\">",
         good_answer, false, "", "", "", "Error: url parse error.\n"},
        {"label of 64 bytes",
         "<iframe src=\"http://" + std::string(64, 'a') + ".test/x#st=1\" id=\"app_content_1\">",
         good_answer, false, "", "", "", "Error: url parse error.\n"},
        // Signed values far past what a signature takes are not sent on.
        {"p of 256 bytes", good_frame, "p:" + std::string(256, '1') + ",ts:2,cd:a,", true,
         std::string(256, '1'), "2", "a", ""},
        {"p of 257 bytes", good_frame, "p:" + std::string(257, '1') + ",ts:2,cd:a,", false, "", "",
         "", "Error\n"},
        {"ts of 257 bytes", good_frame, "p:1,ts:" + std::string(257, '2') + ",cd:a,", false, "", "",
         "", "Error\n"},
        {"cd of 257 bytes", good_frame, "p:1,ts:2,cd:" + std::string(257, 'c') + ",", false, "", "",
         "", "Error\n"},
        {"address past 64 KiB",
         "<iframe src=\"http://PROXY/x#st=" + std::string(64 * 1024, 'a') + "\" id=\"app_content_1\">",
         good_answer, false, "", "", "", "Error: url parse error.\n"},
    };
    // The proxy starts first so that its port can be written into the tag the platform serves.
    for (const auto& c : cases) {
        loopback_server proxy({answer({}, c.proxy_answer)});
        loopback_server platform({answer({}, "<p>" + with_proxy(c.frame_tag, proxy.port) + "</p>")});
        http_client client = test_client();
        form_fields fields = {{"password", "secret"}};
        // The cookie and member id play the platform stage's results; the platform answers as the
        // first host.
        signed_result result = signed_request("BF_SESSION=1_x;k=v;", "0042", fields, client,
                                              hosts_at(platform.port, 1));
        EXPECT_EQ(!result.report.failed(), c.ok) << c.name;
        EXPECT_EQ(result.login.p, c.p) << c.name;
        EXPECT_EQ(result.login.ts, c.ts) << c.name;
        EXPECT_EQ(result.login.cd, c.cd) << c.name;
        EXPECT_EQ(output_of(result.report), c.output) << c.name;
        // The app page is asked for id 6598 whatever id the tag later names, and the session
        // cookie goes out exactly as given.
        EXPECT_EQ(platform.requests().at(0), "GET /run_appli.pl?id=6598 HTTP/1.1\n"
                                             "Connection: close\nCookie: BF_SESSION=1_x;k=v;\n"
                                             "Host: 127.0.0.1\n\n")
            << c.name;
        if (c.frame_tag == good_frame) {
            // The token is decoded once and goes out in lower-case escapes;
            // no cookie and no password reach the proxy.
            EXPECT_EQ(proxy.requests().at(0),
                      "GET /gadgets/makeRequest?authz=signed&gadget=http%3a%2f%2fiface%2etest%2fcanvas%2ephp"
                      "&httpMethod=POST&postData=mixi%5fid%3d0042&signOwner=true&signViewer=true"
                      "&st=AB%3ac%2bd&url=http%3a%2f%2fiface%2etest%2fuser%2fmixi%5fif%2ephp HTTP/1.1\n"
                      "Connection: close\nHost: 127.0.0.1\nX-Mixi-Platform-IO: 1\n\n")
                << c.name;
            EXPECT_EQ(fields.count("password"), 0u);
            // Eight is the number of parameters in the proxy query checked above.
            EXPECT_EQ(fields.size(), 8u);
        }
    }
}

// A platform that cannot be reached fails the stage with the iframe error, before any proxy is
// asked.
TEST(signed_request, unreachable_platform_is_iframe_error)
{
    http_client client = test_client();
    form_fields fields;
    signed_result result = signed_request("c=1;", "1", fields, client, hosts_at(unused_port(), 1));
    EXPECT_TRUE(result.report.failed());
    EXPECT_EQ(output_of(result.report), "Error: iframe.\n");
}

// The values sit a mebibyte apart on one line and must still be found. The platform's tag is cut
// after app_content_ and is taken all the same.
TEST(signed_request, megabyte_answer_on_one_line)
{
    std::string big = "{\\\"p\\\":7," + std::string(1 << 20, 'z') + "\\\"ts\\\":8,\\\"cd\\\":\\\"q\\\",}";
    loopback_server proxy({answer({}, big)});
    loopback_server platform({answer({}, with_proxy("<iframe src=\"http://PROXY/g#st=t\" id=\"app_content_", proxy.port))});
    http_client client = test_client();
    form_fields fields;
    signed_result result = signed_request("c=1;", "1", fields, client, hosts_at(platform.port, 1));
    EXPECT_FALSE(result.report.failed());
    EXPECT_EQ(result.login.p + "," + result.login.ts + "," + result.login.cd, "7,8,q");
}

// The prefix's length depends on the port, so the token fills exactly 64 KiB of address. This one
// passes whole, while the longer row in the table above fails.
TEST(signed_request, frame_address_of_64_kib_goes_out_whole)
{
    loopback_server proxy({answer({}, "p:1,ts:2,cd:c,")});
    std::string start = with_proxy("http://PROXY/g#st=", proxy.port);
    std::string token(64 * 1024 - start.size(), 'a');
    loopback_server platform(
        {answer({}, "<iframe src=\"" + start + token + "\" id=\"app_content_1\">")});
    http_client client = test_client();
    form_fields fields;
    EXPECT_FALSE(
        signed_request("c=1;", "1", fields, client, hosts_at(platform.port, 1)).report.failed());
    EXPECT_NE(proxy.requests().at(0).find("&st=" + token + "&url="), std::string::npos);
}

// Only lines spelled exactly Set-Cookie: count, and the last one is cut after its first semicolon;
// a value without an equals sign is kept whole. A last value with a control byte or past 4096
// bytes is passed over for the one before. An empty or blank-led last value fails the stage.
TEST(game_login, keeps_first_piece_of_last_cookie)
{
    struct {
        const char* name;
        std::vector<std::string> head;
        std::string cookie, output;
    } cases[] = {
        {"last of two", {"Set-Cookie: a=1; path=/", "Set-Cookie: SSID=xyz; path=/"}, "SSID=xyz;",
         "# 3gokushi ssid: SSID=***;\n"},
        {"no blank", {"Set-Cookie: SSID=whole"}, "SSID=whole",
         "# 3gokushi ssid: SSID=***\n"},
        {"no equals sign", {"Set-Cookie: SECRETTOKEN0123456789"}, "SECRETTOKEN0123456789",
         "# 3gokushi ssid: ***\n"},
        // A value with a control byte would be sent back as it stands.
        {"bare CR in the last value", {"Set-Cookie: a=1;", "Set-Cookie: SSID=ok\rX-Injected: 1"},
         "a=1;", "# 3gokushi ssid: a=***;\n"},
        {"only values with control bytes", {"Set-Cookie: S=\x1b[2J;", "Set-Cookie: S=a\tb;"}, "",
         "Error: game.test login failed.\n"},
        {"empty last", {"Set-Cookie: a=1;", "Set-Cookie:"}, "", "Error: game.test login failed.\n"},
        {"blank-led last", {"Set-Cookie: a=1;", "Set-Cookie:  b=2;"}, "",
         "Error: game.test login failed.\n"},
        {"other spelling", {"set-cookie: a=1;"}, "", "Error: game.test login failed.\n"},
        {"none", {}, "", "Error: game.test login failed.\n"},
        {"last piece past 4096 bytes",
         {"Set-Cookie: a=1;", "Set-Cookie: SSID=" + std::string(4092, 'v') + "; path=/"}, "a=1;",
         "# 3gokushi ssid: a=***;\n"},
    };
    for (const auto& c : cases) {
        loopback_server world({answer(c.head)});
        http_client client = test_client();
        // The client's own Cookie header must not reach the game world: the recorded request has
        // no Cookie line.
        client.request_headers["Cookie"] = "platform=1";
        game_result result = game_login({"11", "22", "c_d"}, client, hosts_at(1, world.port));
        EXPECT_EQ(!result.report.failed(), !c.cookie.empty()) << c.name;
        EXPECT_EQ(result.game_cookie, c.cookie) << c.name;
        EXPECT_EQ(output_of(result.report), c.output) << c.name;
        // The three values go into the query as ts, cd and p in that order, with ch=m after them.
        // Unlike the platform's requests, this one carries a User-Agent.
        EXPECT_EQ(world.requests().at(0), "GET /login.php?ts=22&cd=c_d&p=11&ch=m HTTP/1.1\n"
                                          "Connection: close\nHost: 127.0.0.1\n"
                                          "User-Agent: Mozilla/5.0 (test) Firefox/3\n\n")
            << c.name;
    }
}

// The interval line that follows is the watch's.
TEST(game_login, cookie_line_and_unreachable_world)
{
    // One client serves both calls; the second must fail on its own though the first signed in.
    loopback_server world({answer({"Set-Cookie: S=1;"})});
    http_client client = test_client();
    game_result signed_in = game_login({"1", "2", "c"}, client, hosts_at(1, world.port));
    EXPECT_FALSE(signed_in.report.failed());
    EXPECT_EQ(output_of(signed_in.report), "# 3gokushi ssid: S=***;\n");

    game_result unreachable = game_login({"1", "2", "c"}, client, hosts_at(1, unused_port()));
    EXPECT_TRUE(unreachable.report.failed());
    EXPECT_EQ(output_of(unreachable.report), "Error: game.test login failed.\n");
}

// Each poll prints wood, stone, iron, rice and population, each followed by a tab. A field that is
// missing, not printable, or longer than 64 bytes prints as a question mark.
TEST(poll_village, one_line_per_poll)
{
    struct {
        const char* name;
        std::string page;
        std::string fields;
    } cases[] = {
        {"example", village_page("1200", "340"), "1200\t980\t1500\t2200\t340\t"},
        {"amount printed as captured", village_page("1, 2 00", "340"), "1, 2 00\t980\t1500\t2200\t340\t"},
        {"first match counts", village_page("1", "2") + village_page("3", "4"), "1\t980\t1500\t2200\t2\t"},
        // The server must not write lines of its own into the report.
        {"amount forging a row and a comment line",
         village_page("1\n1700000000\t1\t2\t3\t4\t5\t\n# mixi ssid: BF_SESSION=forged;", "340"),
         "?\t980\t1500\t2200\t340\t"},
        {"amount holding NUL", village_page(std::string("12\0" "3", 4), "340"), "?\t980\t1500\t2200\t340\t"},
        {"amount holding an escape sequence", village_page("\x1b[2J9", "340"), "?\t980\t1500\t2200\t340\t"},
        {"amount holding DEL", village_page("9\x7f", "340"), "?\t980\t1500\t2200\t340\t"},
        {"amount of 64 bytes", village_page(std::string(64, '7'), "340"),
         std::string(64, '7') + "\t980\t1500\t2200\t340\t"},
        {"amount of 65 bytes", village_page(std::string(65, '7'), "340"), "?\t980\t1500\t2200\t340\t"},
        // Blanks and digit grouping in UTF-8 print as they come.
        {"amount with grouping", village_page("\xe2\x80\xaf" "1\xc2\xa0" "200\xe3\x80\x80", "340"),
         "\xe2\x80\xaf" "1\xc2\xa0" "200\xe3\x80\x80\t980\t1500\t2200\t340\t"},
        {"amount not UTF-8", village_page("1\xa0", "340"), "?\t980\t1500\t2200\t340\t"},
        {"amount holding a raw CSI", village_page("9\x9b" "2J", "340"), "?\t980\t1500\t2200\t340\t"},
        {"amount holding a C1 control", village_page("9\xc2\x9b" "2J", "340"),
         "?\t980\t1500\t2200\t340\t"},
        {"amount holding a bidi override", village_page("\xe2\x80\xae" "0021", "340"),
         "?\t980\t1500\t2200\t340\t"},
        {"amount holding a bidi isolate", village_page("1\xe2\x81\xa6" "2", "340"),
         "?\t980\t1500\t2200\t340\t"},
        {"amount in an overlong form", village_page("\xc0\xb1", "340"), "?\t980\t1500\t2200\t340\t"},
        {"amount cut in a character", village_page("1\xe2\x80", "340"), "?\t980\t1500\t2200\t340\t"},
        {"span with inner tag skipped",
         "<span class=\"normal\" id=\"wood\"><b>9</b></span>" + village_page("5", "6"),
         "5\t980\t1500\t2200\t6\t"},
        {"population needs one blank each side",
         "<img src=\"ico_human.gif\">  7 <span><img src=\"ico_human.gif\"> 8  <span>", "?\t?\t?\t?\t?\t"},
        {"empty page", "", "?\t?\t?\t?\t?\t"},
    };
    for (const auto& c : cases) {
        loopback_server world({answer({}, c.page)});
        std::ostringstream out;
        std::time_t before = std::time(nullptr);
        poll_village("SSID=q;", -1, hosts_at(1, world.port), out);
        EXPECT_EQ(report_fields(out.str(), before), std::vector<std::string>{c.fields}) << c.name;
        // The cookie goes out unchanged on a Cookie line, with the same User-Agent that game_login
        // sends.
        EXPECT_EQ(world.requests().at(0), "GET /village.php HTTP/1.1\nConnection: close\n"
                                          "Cookie: SSID=q;\nHost: 127.0.0.1\n"
                                          "User-Agent: Mozilla/5.0 (test) Firefox/3\n\n")
            << c.name;
    }
}

TEST(poll_village, failed_polls_print_question_marks_and_go_on)
{
    // One scripted connection per poll: a page, a connection closed at once, a partial answer that
    // then stalls, and a page again.
    loopback_server world({answer({}, village_page("1", "2")),
                           {close_step()},
                           {send_step("HTTP/1.1 200 OK\r\n\r\npartial"), stall_step()},
                           answer({}, village_page("3", "4"))});
    settings hosts = hosts_at(1, world.port);
    // A 300 ms timeout makes the stalled third poll give up quickly.
    hosts.network_timeout_ms = 300;
    std::ostringstream out;
    std::time_t before = std::time(nullptr);
    // Four polls use the four connections in turn. The closed and the stalled ones each print a
    // row of question marks, and polling goes on to the fourth.
    poll_village("S=1", 0, hosts, out, 4);
    EXPECT_EQ(report_fields(out.str(), before),
              (std::vector<std::string>{"1\t980\t1500\t2200\t2\t", "?\t?\t?\t?\t?\t",
                                        "?\t?\t?\t?\t?\t", "3\t980\t1500\t2200\t4\t"}));
}

TEST(poll_village, unreachable_world_still_reports)
{
    std::ostringstream out;
    std::time_t before = std::time(nullptr);
    // With nothing listening, both polls still print a row, all question marks.
    poll_village("S=1", 0, hosts_at(1, unused_port()), out, 2);
    EXPECT_EQ(report_fields(out.str(), before),
              (std::vector<std::string>{"?\t?\t?\t?\t?\t", "?\t?\t?\t?\t?\t"}));
}

TEST(poll_village, megabyte_page)
{
    // A mebibyte of filler comes before the village markup, and the fields must still be found
    // past it.
    std::string page = std::string(1 << 20, 'x') + village_page("77", "88");
    loopback_server world({answer({}, page)});
    std::ostringstream out;
    poll_village("S=1", -1, hosts_at(1, world.port), out);
    EXPECT_EQ(report_fields(out.str(), 0), std::vector<std::string>{"77\t980\t1500\t2200\t88\t"});
}
