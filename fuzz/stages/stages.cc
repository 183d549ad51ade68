// The four stages against answers taken from the input. The input is cut at
// each line "%%" into, in turn, the answers of the platform's sign-in, the
// platform's application page, the gadget proxy, the game's sign-in and the
// village page; a missing one is a connection closed without a byte. Each
// stage runs on its own answers, so every stage is reached by every input.
//
// Every "http://" in the application page is followed by the peer's
// address, so the request to the proxy whose address the page gives stays
// on this machine whatever the page says; "http://@" glues the bytes after
// the "@" to the address, and a host that is then no plain host name with a
// port must fail the stage before any request. Every "https://" is followed
// by "fuzz-", so that the host it names is a name, never an address: the
// target's lookup finds no name, at once, and such a proxy is asked nothing.
//
// A report line is the time and five fields, each ended by a tab, and
// nothing else: an amount that holds a control byte or is longer than 64
// bytes is printed as "?". Cookies with a control byte are not taken.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/support/peer.h"
#include "session/cookies.h"
#include "session/game_login.h"
#include "session/platform_login.h"
#include "session/poll.h"
#include "session/signed_request.h"
#include "tests/support/test_limits.h"
#include "tests/support/watch_fixtures.h"
#include "text/server_text.h"

namespace {

// Set when a stage looked a name up: the peer is reached by its address
// alone, so the request went to another host than the peer.
std::atomic<bool> name_asked(false);

// A page may name any host; none may take the program off this machine or
// keep it waiting for a name server.
bool no_names(const std::string&, std::vector<ip_address>&)
{
    name_asked = true;
    return false;
}

// Every answer ends with a close: only a hang waits for the limit.
http_client stage_client()
{
    http_client client = test_client();
    client.limits.deadline_ms = 5000;
    client.lookup = no_names;
    return client;
}

std::vector<std::string> answers_in(const std::string& input)
{
    const std::string separator = "\n%%\n";
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (parts.size() < 5) {
        std::string::size_type end = input.find(separator, start);
        if (end == std::string::npos) {
            parts.push_back(input.substr(start));
            break;
        }
        parts.push_back(input.substr(start, end - start));
        start = end + separator.size();
    }
    parts.resize(5);
    return parts;
}

std::string with_peer_address(const std::string& page, const std::string& address)
{
    std::string out;
    std::string::size_type start = 0, at;
    while ((at = page.find("http://", start)) != std::string::npos) {
        // "http://@" puts what follows the "@" right after the address, so
        // that the host the page names can be any bytes after it.
        bool glued = at + 7 < page.size() && page[at + 7] == '@';
        out += page.substr(start, at + 7 - start) + address + (glued ? "" : "/");
        start = at + 7 + (glued ? 1 : 0);
    }
    out += page.substr(start);
    for (at = out.find("https://"); at != std::string::npos; at = out.find("https://", at + 8))
        out.insert(at + 8, "fuzz-");
    return out;
}

bool all_of(const std::string& text, bool (*accepts)(char))
{
    for (char c : text)
        if (!accepts(c))
            return false;
    return !text.empty();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_word(char c)
{
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool starts_with(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

// The lines of a stage's output; each must end with a line end.
std::vector<std::string> lines_of(const std::string& output)
{
    if (!output.empty() && output.back() != '\n')
        fail("output does not end with a line end");
    std::vector<std::string> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

void check_platform_login(const std::string& answer, const settings& hosts)
{
    peer_expect({{answer, end_close}});
    http_client client = stage_client();
    form_fields fields = {{"email", "a@b.c"}, {"next_url", "/home.pl"}, {"password", "pw"}};
    platform_result result = platform_login(fields, client, hosts);
    bool ok = !result.report.failed();
    const std::string& cookie = result.session_cookie;
    const std::string& member_id = result.member_id;
    peer_settle(1);

    std::vector<std::string> lines = lines_of(output_of(result.report));
    if (cookie.empty()) {
        if (ok || lines != std::vector<std::string>{"Error: login failed."})
            fail("platform_login: no cookie but not the login error");
        return;
    }
    if (lines.empty() || lines[0] != "# mixi ssid: " + mask_cookie(cookie))
        fail("platform_login: cookie line missing");
    if (ok != (lines.size() == 1))
        fail("platform_login: result and error line disagree");
    if (!ok && lines != std::vector<std::string>{lines[0], "Error: mixi id."})
        fail("platform_login: not the member id error");
    for (unsigned char c : cookie)
        if (c < 0x20 || c == 0x7F)
            fail("platform_login: a cookie with a control byte is kept");
    if (ok && (!all_of(member_id, is_digit) ||
               cookie.find("BF_SESSION=" + member_id + "_") == std::string::npos))
        fail("platform_login: member id not from the cookie");
}

void check_signed_request(const std::string& page, const std::string& proxy_answer,
                          const settings& hosts, const std::string& peer_address)
{
    peer_expect({{with_peer_address(page, peer_address), end_close}, {proxy_answer, end_close}});
    http_client client = stage_client();
    form_fields fields = {{"password", "pw"}};
    name_asked = false;
    signed_result result = signed_request("BF_SESSION=1_x;", "1", fields, client, hosts);
    bool ok = !result.report.failed();
    const signed_login& login = result.login;

    std::string output = output_of(result.report);
    bool page_error = output == "Error: iframe.\n" || output == "Error: url parse error.\n";
    if (ok != output.empty() || (!ok && !page_error && output != "Error\n"))
        fail("signed_request: result and output disagree");
    if (name_asked && (page_error || ok))
        fail("signed_request: a proxy whose name was not found gave no signed-request error");
    // The proxy is asked exactly when the page gave its address, and only a
    // proxy on the peer's address is reached.
    peer_settle(page_error || name_asked ? 1 : 2);
    if (page_error != (fields.count("password") == 1))
        fail("signed_request: sign-in fields kept past the page");
    if (ok &&
        (!all_of(login.p, is_digit) || !all_of(login.ts, is_digit) || !all_of(login.cd, is_word)))
        fail("signed_request: signed values not as matched");
    if (login.p.size() > 256 || login.ts.size() > 256 || login.cd.size() > 256)
        fail("signed_request: a signed value past 256 bytes is kept");
}

void check_game_login(const std::string& answer, const settings& hosts)
{
    peer_expect({{answer, end_close}});
    http_client client = stage_client();
    game_result result = game_login({"11", "22", "c"}, client, hosts);
    bool ok = !result.report.failed();
    const std::string& cookie = result.game_cookie;
    peer_settle(1);

    if (ok != !cookie.empty() || cookie.find(' ') != std::string::npos)
        fail("game_login: result and cookie disagree");
    for (unsigned char c : cookie)
        if (c < 0x20 || c == 0x7F)
            fail("game_login: a cookie with a control byte is kept");
    if (cookie.size() > 4096)
        fail("game_login: a cookie past 4096 bytes is kept");
    std::string expected = ok ? "# 3gokushi ssid: " + mask_cookie(cookie) + "\n"
                              : "Error: game.test login failed.\n";
    if (output_of(result.report) != expected)
        fail("game_login: output not as documented");
}

// The amount in the first span of that name that holds text and nothing
// else, or "?"; also "?" for an amount that could break the line.
std::string resource_field(const std::string& page, const std::string& name)
{
    const std::string open = "<span class=\"normal\" id=\"" + name + "\">";
    for (std::string::size_type at = page.find(open); at != std::string::npos;
         at = page.find(open, at + 1)) {
        std::string::size_type text = at + open.size();
        std::string::size_type tag = page.find('<', text);
        if (tag != std::string::npos && tag > text && page.compare(tag, 7, "</span>") == 0) {
            std::string amount = page.substr(text, tag - text);
            return amount.size() > 64 || !printable_text(amount) ? "?" : amount;
        }
    }
    return "?";
}

void check_poll(const std::string& answer, const settings& hosts)
{
    peer_expect({{answer, end_close}});
    http_client client = stage_client();
    std::string fields = report_fields(poll_once(client, "S=1", hosts));
    peer_settle(1);

    if (std::count(fields.begin(), fields.end(), '\n') != 0 ||
        std::count(fields.begin(), fields.end(), '\t') != 5)
        fail("poll: not five fields on one line");
    for (const char* name : {"wood", "stone", "iron", "rice"}) {
        std::string field = resource_field(client.body, name) + "\t";
        if (!starts_with(fields, field))
            fail("poll: a resource field is not the captured amount");
        fields.erase(0, field.size());
    }
    if (fields.size() < 2 || fields.back() != '\t')
        fail("poll: the fields do not end with a tab");
    std::string population = fields.substr(0, fields.size() - 1);
    if (population != "?" && (!all_of(population, is_digit) ||
                              client.body.find("> " + population + " <span") == std::string::npos))
        fail("poll: population is not a number from the page");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> answers =
        answers_in(std::string(reinterpret_cast<const char*>(data), size));
    std::string peer_address = "127.0.0.1:" + std::to_string(peer_port());
    // The peer speaks plain HTTP: a host without a scheme would be HTTPS.
    settings hosts;
    hosts.platform_host = "http://" + peer_address;
    hosts.game_interface_host = "iface.test";
    hosts.game_world_host = "http://" + peer_address;
    hosts.game_domain = "game.test";

    int descriptors = open_descriptors();
    check_platform_login(answers[0], hosts);
    check_signed_request(answers[1], answers[2], hosts, peer_address);
    check_game_login(answers[3], hosts);
    check_poll(answers[4], hosts);
    if (open_descriptors() != descriptors)
        fail("a socket was left open");
    return 0;
}
