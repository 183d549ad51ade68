#include <gtest/gtest.h>

#include <map>

#include "http/proxy.h"
#include "tests/support/fixtures.h"
#include "tests/support/loopback_server.h"
#include "tests/support/test_limits.h"

namespace {

typedef std::map<std::string, std::string> variables;

const variables* current = nullptr;

const char* from_current(const char* name)
{
    variables::const_iterator found = current->find(name);
    return found == current->end() ? nullptr : found->second.c_str();
}

proxy_rules rules_of(const variables& environment, const char* option = nullptr,
                     const char* noproxy = nullptr)
{
    current = &environment;
    return read_proxy_rules(option != nullptr, option ? option : "", noproxy != nullptr,
                            noproxy ? noproxy : "", from_current);
}

// "direct", "error: ..." or "http://host:port from SOURCE".
std::string route_text(const proxy_rules& rules, const std::string& url)
{
    proxy_route route = route_for(rules, split_url(url));
    if (route.direct)
        return "direct";
    if (!route.error.empty())
        return "error: " + route.error;
    return proxy_name(route.server) + " from " + route.source;
}

} // namespace

TEST(proxy_route, option_and_variables_as_curl_reads_them)
{
    const char* const none = nullptr;
    struct {
        const char* name;
        variables environment;
        const char* option;
        const char* noproxy;
        std::string url, route;
    } cases[] = {
        {"nothing set", {}, none, none, "https://w.example/", "direct"},
        {"https_proxy for https", {{"https_proxy", "p.test:3128"}}, none, none,
         "https://w.example/", "http://p.test:3128 from https_proxy"},
        {"HTTPS_PROXY too", {{"HTTPS_PROXY", "http://p.test:3128"}}, none, none,
         "https://w.example/", "http://p.test:3128 from HTTPS_PROXY"},
        {"lower case first", {{"HTTPS_PROXY", "upper.test"}, {"https_proxy", "lower.test"}}, none,
         none, "https://w.example/", "http://lower.test:1080 from https_proxy"},
        {"https_proxy is not for http", {{"https_proxy", "p.test:3128"}}, none, none,
         "http://w.example/", "direct"},
        {"http_proxy for http", {{"http_proxy", "p.test:8080"}}, none, none, "http://w.example/",
         "http://p.test:8080 from http_proxy"},
        {"http_proxy is not for https", {{"http_proxy", "p.test:8080"}}, none, none,
         "https://w.example/", "direct"},
        // A CGI program gets a request's "Proxy:" header as HTTP_PROXY.
        {"HTTP_PROXY is never read", {{"HTTP_PROXY", "evil.test:1"}}, none, none,
         "http://w.example/", "direct"},
        {"all_proxy for either", {{"all_proxy", "a.test:3"}}, none, none, "http://w.example/",
         "http://a.test:3 from all_proxy"},
        {"ALL_PROXY", {{"ALL_PROXY", "a.test:3"}}, none, none, "https://w.example/",
         "http://a.test:3 from ALL_PROXY"},
        {"scheme's variable over all_proxy", {{"all_proxy", "a.test:3"}, {"https_proxy", "s.test:4"}},
         none, none, "https://w.example/", "http://s.test:4 from https_proxy"},
        {"an empty variable means none and ends the search",
         {{"all_proxy", "a.test:3"}, {"https_proxy", ""}}, none, none, "https://w.example/",
         "direct"},
        {"--proxy over the environment", {{"https_proxy", "s.test:4"}}, "o.test:5", none,
         "https://w.example/", "http://o.test:5 from --proxy"},
        {"--proxy for plain hosts too", {}, "o.test:5", none, "http://w.example/",
         "http://o.test:5 from --proxy"},
        {"--proxy '' goes direct", {{"https_proxy", "s.test:4"}}, "", none, "https://w.example/",
         "direct"},
        {"no_proxy applies to --proxy", {{"no_proxy", "w.example"}}, "o.test:5", none,
         "https://w.example/", "direct"},
        {"NO_PROXY", {{"https_proxy", "s.test:4"}, {"NO_PROXY", "example"}}, none, none,
         "https://w.example/", "direct"},
        {"no_proxy over NO_PROXY", {{"https_proxy", "s.test:4"}, {"no_proxy", "other"}, {"NO_PROXY", "*"}},
         none, none, "https://w.example/", "http://s.test:4 from https_proxy"},
        {"--noproxy '*'", {{"https_proxy", "s.test:4"}}, none, "*", "https://w.example/", "direct"},
        {"--noproxy over no_proxy", {{"https_proxy", "s.test:4"}, {"no_proxy", "*"}}, none, "",
         "https://w.example/", "http://s.test:4 from https_proxy"},
        {"credentials are not named", {{"https_proxy", "http://u:p@s.test:4"}}, none, none,
         "https://w.example/", "http://s.test:4 from https_proxy"},
        {"IPv6 proxy", {}, "http://[::1]:3128", none, "https://w.example/",
         "http://[::1]:3128 from --proxy"},
        {"socks refused", {{"https_proxy", "socks5h://s.test:1080"}}, none, none, "https://w.example/",
         "error: https_proxy: a socks5h:// proxy is not supported, only an http:// one"},
        {"https proxy refused", {}, "https://p.test", none, "https://w.example/",
         "error: --proxy: an https:// proxy is not supported: give it as http://HOST:PORT (HTTPS "
         "hosts are still reached through its CONNECT, with TLS end to end)"},
        {"a bad value bypassed by no_proxy", {{"no_proxy", "w.example"}}, "ftp://p.test", none,
         "https://w.example/", "direct"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(route_text(rules_of(c.environment, c.option, c.noproxy), c.url), c.route) << c.name;
}

TEST(proxy_route, proxy_urls)
{
    struct {
        std::string text;
        bool good;
        std::string host;
        std::int32_t port;
        bool credentials;
        std::string user, password, reason;
    } cases[] = {
        {"p.test", true, "p.test", 1080, false, "", "", ""},
        {"p.test:3128", true, "p.test", 3128, false, "", "", ""},
        {"HTTP://p.test:3128/", true, "p.test", 3128, false, "", "", ""},
        {"http://[::1]:8", true, "::1", 8, false, "", "", ""},
        {"http://u:p@p.test", true, "p.test", 1080, true, "u", "p", ""},
        // Percent-decoded; the last "@" ends them, so one may stand bare.
        {"http://us%65r:p%3Aw@d@p.test:1", true, "p.test", 1, true, "user", "p:w@d", ""},
        {"http://u@p.test", true, "p.test", 1080, true, "u", "", ""},
        {"http://@p.test", true, "p.test", 1080, false, "", "", ""},
        {"http://", false, "", 0, false, "", "", "the proxy's address names no host"},
        {"http://u:p@:3128", false, "", 0, false, "", "", "the proxy's address names no host"},
        {"p.test:0", false, "", 0, false, "", "", "the proxy's port is not a number from 1 to 65535"},
        {"p.test:65536", false, "", 0, false, "", "", "the proxy's port is not a number from 1 to 65535"},
        {"p.test:31x", false, "", 0, false, "", "", "the proxy's port is not a number from 1 to 65535"},
        {"p.test:", false, "", 0, false, "", "", "the proxy's port is not a number from 1 to 65535"},
        {"socks4://p.test", false, "", 0, false, "", "", "a socks4:// proxy is not supported, only an http:// one"},
        {"ftp://u:secret@p.test", false, "", 0, false, "", "", "the proxy's scheme is not http://, the one supported"},
    };
    for (const auto& c : cases) {
        proxy_server server;
        std::string reason;
        ASSERT_EQ(parse_proxy_url(c.text, server, reason), c.good) << c.text;
        EXPECT_EQ(reason, c.reason) << c.text;
        if (!c.good)
            continue;
        EXPECT_EQ(server.host, c.host) << c.text;
        EXPECT_EQ(server.port, c.port) << c.text;
        EXPECT_EQ(server.credentials, c.credentials) << c.text;
        EXPECT_EQ(server.user, c.user) << c.text;
        EXPECT_EQ(server.password, c.password) << c.text;
    }
}

TEST(proxy_route, no_proxy_matching)
{
    struct {
        std::string list, host;
        bool matches;
    } cases[] = {
        {"", "w.example", false},
        {"*", "w.example", true},
        {"*", "127.0.0.1", true},
        {"w.example", "w.example", true},
        {"W.Example", "w.EXAMPLE.", true},
        // A domain covers its subdomains, with its leading dot or without.
        {"example", "w.example", true},
        {".example", "w.example", true},
        {".example", "example", true},
        {"example", "wexample", false},
        {"w.example", "example", false},
        {"a.test,  w.example", "w.example", true},
        {"a.test w.example", "w.example", true},
        {"a.test,,", "w.example", false},
        // "*" only alone; inside a name it is a letter like any other.
        {"*.example", "w.example", false},
        // Ports in the list are not compared.
        {"w.example:8080", "w.example", true},
        {"127.0.0.1:3128", "127.0.0.1", true},
        // Addresses are compared as addresses, never as domains.
        {"127.0.0.1", "127.0.0.1", true},
        {"0.0.1", "127.0.0.1", false},
        {"127.0.0.0/8", "127.9.9.9", true},
        {"127.0.0.0/8", "128.0.0.1", false},
        {"10.1.2.0/23", "10.1.3.255", true},
        {"10.1.2.0/23", "10.1.4.0", false},
        {"::1", "::1", true},
        {"[::1]", "::1", true},
        {"[::1]:8080", "::1", true},
        {"0:0::1", "::1", true},
        {"fe80::/10", "fe80::1:2", true},
        {"fe80::/10", "fec0::1", false},
        {"127.0.0.1", "::ffff:127.0.0.1", false},
        {"127.0.0.0/33", "127.0.0.1", false},
        // A name that looks like an address's end is still a name.
        {"localhost", "127.0.0.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(no_proxy_matches(c.list, c.host), c.matches) << c.list << " / " << c.host;
}

TEST(proxy_route, basic_credentials)
{
    struct {
        std::string user, password, value;
    } cases[] = {
        {"Aladdin", "open sesame", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {"u", "", "Basic dTo="},
        {"ab", "c", "Basic YWI6Yw=="},
        {"\xc3\xa9", "\xff", "Basic w6k6/w=="},
    };
    for (const auto& c : cases) {
        proxy_server server;
        server.user = c.user;
        server.password = c.password;
        EXPECT_EQ(proxy_authorization(server), c.value) << c.user;
    }
}

// A plain request goes to the proxy in absolute form, with the proxy's
// credentials and otherwise the bytes of a direct request; the proxy's name
// is looked up, the target's never.
TEST(proxy_fetch, plain_request_in_absolute_form)
{
    loopback_server proxy({answer({}, "ok")});
    http_client client = test_client();
    client.lookup = proxy_only_lookup;
    variables none;
    client.proxies = rules_of(none, ("http://us%3Ar:pa%40ss@proxy.test:" +
                                     std::to_string(proxy.port)).c_str());
    client.request_headers["Cookie"] = "k=v";
    fetch("http://world.test:8080/village.php?x=1", "", client);
    EXPECT_EQ(client.failure, failure_none);
    EXPECT_EQ(client.body, "ok");
    EXPECT_EQ(client.proxy_address, "proxy.test:" + std::to_string(proxy.port));
    // The credentials never enter the client's headers.
    EXPECT_EQ(client.request_headers.count("Proxy-Authorization"), 0u);
    std::vector<std::string> requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], "GET http://world.test:8080/village.php?x=1 HTTP/1.1\n"
                           "Connection: close\nCookie: k=v\nHost: world.test\n"
                           "Proxy-Authorization: Basic dXM6cjpwYUBzcw==\n\n");
}

// What a proxy answers to CONNECT, and what the client makes of it. The
// proxy gets the CONNECT head alone: no byte of the request, whose headers
// and body are for the host, goes out when the tunnel was not opened.
TEST(proxy_fetch, answers_to_connect)
{
    const std::string head = "CONNECT world.test:443 HTTP/1.1\r\nHost: world.test:443\r\n";
    struct {
        const char* name;
        std::vector<server_step> script;
        bool credentials;
        request_failure failure;
        std::int32_t status;
        std::string reason;
    } cases[] = {
        {"forbidden", {send_step("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")}, false,
         failure_proxy_refused, 403, "Forbidden"},
        {"wants credentials",
         {send_step("HTTP/1.0 407 Proxy Authentication Required\r\n"
                    "Proxy-Authenticate: Basic realm=\"p\"\r\n\r\n"),
          stall_step()},
         false, failure_proxy_refused, 407, "Proxy Authentication Required"},
        {"refusal cut short", {send_step("HTTP/1.1 502 Bad\x01 Gateway\r\n"), close_step()}, true,
         failure_proxy_refused, 502, "Bad Gateway"},
        {"not HTTP", {send_step("SSH-2.0-OpenSSH_9.2\r\n\r\n"), stall_step()}, true,
         failure_proxy_bad_answer, 0, ""},
        {"no status code", {send_step("HTTP/1.1 2x0 OK\r\n\r\n"), stall_step()}, true,
         failure_proxy_bad_answer, 0, ""},
        {"closed at once", {close_step()}, true, failure_proxy_closed, 0, ""},
        {"endless head", {send_step("HTTP/1.1 200 OK\r\n" + std::string(20000, 'x')), stall_step()},
         true, failure_proxy_bad_answer, 200, "OK"},
        // A tunnel that opens onto something that is not TLS.
        {"opened, then closed", {send_step("HTTP/1.1 200 Connection established\r\n\r\n"), close_step()},
         true, failure_tls_handshake, 200, "Connection established"},
    };
    for (const auto& c : cases) {
        loopback_server proxy({c.script});
        http_client client = test_client();
        client.lookup = proxy_only_lookup;
        variables environment = {
            {"https_proxy", (c.credentials ? "http://u:p@proxy.test:" : "proxy.test:") +
                                std::to_string(proxy.port)}};
        client.proxies = rules_of(environment);
        client.request_headers["Cookie"] = "secret=1";
        fetch("https://world.test/village.php", "password=2", client);
        EXPECT_EQ(client.failure, c.failure) << c.name;
        EXPECT_EQ(client.proxy_status, c.status) << c.name;
        EXPECT_EQ(client.proxy_reason, c.reason) << c.name;
        EXPECT_EQ(client.proxy_credentials, c.credentials) << c.name;
        EXPECT_EQ(client.status, 0) << c.name;
        std::vector<std::string> requests = proxy.requests();
        ASSERT_EQ(requests.size(), 1u) << c.name;
        std::string sent = requests[0].substr(0, requests[0].find("\r\n\r\n") + 4);
        EXPECT_EQ(sent, head + (c.credentials ? "Proxy-Authorization: Basic dTpw\r\n" : "") + "\r\n")
            << c.name;
        EXPECT_EQ(requests[0].find("secret"), std::string::npos) << c.name;
        EXPECT_EQ(requests[0].find("password"), std::string::npos) << c.name;
    }
}

TEST(proxy_fetch, a_proxy_that_cannot_be_reached_or_used)
{
    int nobody = unused_port();
    struct {
        std::string proxy;
        request_failure failure;
        std::string address;
    } cases[] = {
        {"proxy.test:" + std::to_string(nobody), failure_proxy_unreachable,
         "proxy.test:" + std::to_string(nobody)},
        {"nowhere.test:3128", failure_proxy_resolve, "nowhere.test:3128"},
        {"socks5://proxy.test:1", failure_proxy_setting, ""},
    };
    for (const auto& c : cases) {
        for (const char* url : {"http://world.test/", "https://world.test/"}) {
            http_client client = test_client();
            client.lookup = proxy_only_lookup;
            variables none;
            client.proxies = rules_of(none, c.proxy.c_str());
            fetch(url, "", client);
            EXPECT_EQ(client.failure, c.failure) << c.proxy << " " << url;
            EXPECT_EQ(client.proxy_address, c.address) << url;
        }
    }
}
