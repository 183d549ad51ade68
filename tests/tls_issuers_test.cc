// Chains a server sends without their intermediate: completed, as browsers
// complete them, from the http:// address the server's certificate names
// for its issuer, fetched once per run and taken as an intermediate only.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/http_client.h"
#include "http/issuer_fetch.h"
#include "session/diagnostics.h"
#include "tests/support/loopback_server.h"
#include "tests/support/password_files.h"
#include "tests/support/relay.h"
#include "tests/support/test_limits.h"
#include "tests/support/tls_server.h"

namespace {

const char* const short_answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
const char* const intermediate_name = "CN=village-watch test intermediate, O=village-watch tests";
const char* const root_name = "CN=village-watch test root";

// The address where certificates' issuers are served: every connection
// gets the answer set last, or, when that is stalls, nothing until the
// client goes. Its port is known before the certificates that name it are
// made, and their answers after.
const std::string stalls = "(stalls)";

struct issuer_server {
    issuer_server()
    {
        listener = listen_on_loopback(port);
        worker = std::thread([this] {
            while (!stopping) {
                pollfd waiting = {listener, POLLIN, 0};
                if (poll(&waiting, 1, 20) <= 0)
                    continue;
                int c = accept(listener, nullptr, nullptr);
                if (c >= 0)
                    serve(c);
            }
        });
    }
    ~issuer_server()
    {
        stopping = true;
        worker.join();
        close(listener);
    }

    void serve(int c)
    {
        std::string request;
        char chunk[4096];
        while (request.find("\r\n\r\n") == std::string::npos && !stopping) {
            pollfd readable = {c, POLLIN, 0};
            if (poll(&readable, 1, 20) <= 0)
                continue;
            ssize_t n = recv(c, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            request.append(chunk, static_cast<std::size_t>(n));
        }
        std::string reply;
        {
            std::lock_guard<std::mutex> guard(lock);
            requests.push_back(request);
            reply = answer;
        }
        if (reply == stalls) {
            while (!stopping) {
                pollfd readable = {c, POLLIN, 0};
                if (poll(&readable, 1, 20) > 0 && recv(c, chunk, sizeof chunk, 0) <= 0)
                    break;
            }
        } else {
            (void)send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        close(c);
    }

    void answer_with(const std::string& reply)
    {
        std::lock_guard<std::mutex> guard(lock);
        answer = reply;
    }
    std::vector<std::string> asked()
    {
        std::lock_guard<std::mutex> guard(lock);
        return requests;
    }
    std::string address() const
    {
        return "http://127.0.0.1:" + std::to_string(port) + "/ca/intermediate.der";
    }

    int port = 0;
    int listener = -1;
    std::mutex lock;
    std::string answer;
    std::vector<std::string> requests;
    std::atomic<bool> stopping{false};
    std::thread worker;
};

// The certificates of make_certs.sh --issuer-address, naming the address
// of server, in a folder removed with the test's.
std::string issuer_certs(const issuer_server& server, const scratch_folder& folder)
{
    std::string dir = folder.path + "/certs";
    std::string command = "'" MAKE_CERTS "' --issuer-address '" + server.address() + "' '" + dir +
                          "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return dir;
}

std::string ok_with(const std::string& body)
{
    return response("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(body.size())}, body);
}

// A client of its own run (a context of its own) trusting the test root,
// or the system's roots alone.
http_client run_client(const std::string& ca_file)
{
    http_client client = test_client();
    client.limits.deadline_ms = 10000;
    std::string error;
    client.tls = new_tls_context(ca_file, error);
    EXPECT_TRUE(client.tls) << error;
    return client;
}

} // namespace

TEST(tls_issuers, a_chain_without_its_intermediate_is_completed_from_the_address_it_names)
{
    issuer_server issuers;
    scratch_folder folder;
    const std::string certs = issuer_certs(issuers, folder);
    const std::string der = file_text(certs + "/intermediate.der");
    const std::string pem = file_text(certs + "/intermediate.pem");
    const std::string padded = pem + std::string(issuer_limit - pem.size(), '\n');
    struct {
        const char* name;
        const char* leaf;
        std::string answer;
        bool trust_test_root;
        request_failure failure;
        std::size_t fetches;
    } cases[] = {
        {"DER", "issued", ok_with(der), true, failure_none, 1},
        {"PEM", "issued", ok_with(pem), true, failure_none, 1},
        {"PEM padded to the limit", "issued", ok_with(padded), true, failure_none, 1},
        {"PEM padded a byte past the limit", "issued", ok_with(padded + "\n"), true,
         failure_tls_missing_issuer, 1},
        {"not a certificate", "issued", ok_with("<html>moved</html>"), true, failure_tls_missing_issuer,
         1},
        {"a certificate, with 404", "issued",
         response("HTTP/1.1 404 Not Found", {"Content-Length: " + std::to_string(der.size())}, der), true,
         failure_tls_missing_issuer, 1},
        {"a certificate cut short", "issued",
         response("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(der.size())},
                  der.substr(0, der.size() / 2)),
         true, failure_tls_missing_issuer, 1},
        {"nothing", "issued", "", true, failure_tls_missing_issuer, 1},
        // Taken as a root, it would complete the chain by itself.
        {"a self-signed intermediate", "issued",
         ok_with(file_text(certs + "/intermediate-self-signed.der")), true, failure_tls_untrusted, 1},
        // The intermediate leads to a root the run does not hold: named in
        // its turn.
        {"the root unknown", "issued", ok_with(der), false, failure_tls_missing_issuer, 1},
        // Only http:// is fetched: an https:// address would need a chain
        // verified in its turn.
        {"an https address", "issued-https", ok_with(der), true, failure_tls_missing_issuer, 0},
        // Without an address nothing is fetched; the issuer is named all the
        // same, as Windows names it.
        {"no address", "issued-bare", ok_with(der), true, failure_tls_missing_issuer, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        issuers.answer_with(c.answer);
        const std::size_t asked_before = issuers.asked().size();
        tls_server server(tls_script{{certs + "/" + c.leaf, short_answer}});
        http_client client = run_client(c.trust_test_root ? certs + "/ca.pem" : "");
        // The second request of the run asks no more, whatever the first got.
        for (int request = 0; request < 2; ++request) {
            reset(client);
            fetch(server.url("/village.php"), "", client);
            EXPECT_EQ(client.failure, c.failure) << request;
            EXPECT_EQ(client.body, c.failure == failure_none ? "ok" : "") << request;
            if (c.failure == failure_tls_missing_issuer) {
                EXPECT_EQ(client.missing_issuer, c.trust_test_root ? intermediate_name : root_name);
            }
        }
        std::vector<std::string> asked = issuers.asked();
        ASSERT_EQ(asked.size() - asked_before, c.fetches);
        if (c.fetches == 1) {
            EXPECT_EQ(asked.back().substr(0, asked.back().find("\r\n")),
                      "GET /ca/intermediate.der HTTP/1.1");
            EXPECT_NE(asked.back().find("\r\nHost: 127.0.0.1:" + std::to_string(issuers.port) + "\r\n"),
                      std::string::npos)
                << asked.back();
        }
        // Nothing reached the server but handshakes where the chain failed.
        EXPECT_EQ(server.requests().size(), c.failure == failure_none ? 2u : 0u);
    }
}

TEST(tls_issuers, the_cause_line_names_the_missing_issuer)
{
    issuer_server issuers;
    scratch_folder folder;
    const std::string certs = issuer_certs(issuers, folder);
    issuers.answer_with(ok_with("junk"));
    tls_server server(tls_script{{certs + "/issued", short_answer}});
    http_client client = run_client(certs + "/ca.pem");
    const std::string url = server.url("/login");
    fetch(url, "", client);
    EXPECT_EQ(step_cause(stage_platform_sign_in, url, client, "content cause"),
              std::string(texts_of(stage_platform_sign_in).label) + " at 127.0.0.1:" +
                  std::to_string(server.port) +
                  ": the server sent no certificate for its issuer " + intermediate_name);
}

TEST(tls_issuers, an_address_that_stalls_costs_the_request_its_deadline_and_no_more)
{
    issuer_server issuers;
    scratch_folder folder;
    const std::string certs = issuer_certs(issuers, folder);
    issuers.answer_with(stalls);
    tls_server server(tls_script{{certs + "/issued", short_answer}});
    http_client client = run_client(certs + "/ca.pem");
    client.limits.deadline_ms = 1000;
    fetch(server.url("/"), "", client);
    EXPECT_EQ(client.failure, failure_timeout);
    EXPECT_EQ(issuers.asked().size(), 1u);
    EXPECT_EQ(server.requests().size(), 0u);
}

// Behind proxies both steps go through them: the issuer is asked of the
// http:// proxy in absolute form, with that proxy's credentials, and the
// second handshake takes the https:// proxy's tunnel again, as the first
// did, never a connection of its own to the host.
TEST(tls_issuers, behind_a_proxy_the_issuer_and_the_second_handshake_go_through_it)
{
    issuer_server issuers;
    issuer_server plain_proxy;
    scratch_folder folder;
    const std::string certs = issuer_certs(issuers, folder);
    plain_proxy.answer_with(ok_with(file_text(certs + "/intermediate.der")));
    tls_server server(tls_script{{certs + "/issued", short_answer}});
    relay tunnel(server.port, relay_tunnels);
    http_client client = run_client(certs + "/ca.pem");
    client.proxies.environment = {
        {"https_proxy", "http://127.0.0.1:" + std::to_string(tunnel.port)},
        {"http_proxy", "http://u:p@127.0.0.1:" + std::to_string(plain_proxy.port)}};
    fetch(server.url("/village.php"), "", client);
    EXPECT_EQ(client.failure, failure_none);
    EXPECT_EQ(client.body, "ok");
    EXPECT_EQ(issuers.asked().size(), 0u);
    std::vector<std::string> asked = plain_proxy.asked();
    ASSERT_EQ(asked.size(), 1u);
    const std::string authority = "127.0.0.1:" + std::to_string(issuers.port);
    EXPECT_EQ(asked[0].substr(0, asked[0].find("\r\n")),
              "GET http://" + authority + "/ca/intermediate.der HTTP/1.1");
    EXPECT_NE(asked[0].find("\r\nProxy-Authorization: Basic dTpw\r\n"), std::string::npos)
        << asked[0];
    const std::string target = "127.0.0.1:" + std::to_string(server.port);
    std::vector<std::string> connects = tunnel.counts().connect_heads;
    ASSERT_EQ(connects.size(), 2u);
    for (const std::string& head : connects)
        EXPECT_EQ(head.substr(0, head.find("\r\n")), "CONNECT " + target + " HTTP/1.1");
    EXPECT_EQ(server.requests().size(), 1u);
}
