// The TLS layer against an OpenSSL server on loopback: what each
// certificate gives, the deadline, and the session kept for the next
// connection.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <unistd.h>
#include <vector>

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "http/connection.h"
#include "http/http_client.h"
#include "http/server_hello.h"
#include "http/stream_socket.h"
#include "http/tls.h"
#include "http/tls_openssl_context.h"
#include "session/sign_in.h"
#include "tests/support/test_limits.h"
#include "tests/support/fifo.h"
#include "tests/support/fixtures.h"
#include "tests/support/loopback_server.h"
#include "tests/support/password_files.h"
#include "tests/support/process.h"
#include "tests/support/relay.h"
#include "tests/support/tls_server.h"

namespace {

const char* const short_answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// A byte stream on a new connection to port, closed with it.
struct plain_connection {
    explicit plain_connection(int port)
    {
        sockaddr_in address;
        std::memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<unsigned short>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect_stream(socket, reinterpret_cast<sockaddr*>(&address), sizeof address,
                                 in_ms(5000)),
                  failure_none);
    }
    ~plain_connection() { close_stream(socket); }
    static request_deadline in_ms(int ms) { return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms); }

    socket_stream socket;
};

request_deadline in_ms(int ms) { return plain_connection::in_ms(ms); }

std::shared_ptr<tls_context> context_with(const std::string& ca_file)
{
    std::string error;
    std::shared_ptr<tls_context> context = tls_new_context(ca_file, error);
    EXPECT_TRUE(context) << error;
    return context;
}

// One handshake with host on a new connection to port; the stream, if
// any, is used for a request and its whole answer.
tls_status connect_and_ask(tls_context& context, int port, const std::string& host,
                           std::string* reply = nullptr)
{
    plain_connection plain(port);
    tls_stream* stream = nullptr;
    std::string issuer, issuer_address;
    tls_status status =
        tls_connect(context, plain_stream(plain.socket), host, port, in_ms(5000), stream, issuer,
                    issuer_address);
    EXPECT_EQ(status == tls_done, stream != nullptr);
    if (stream) {
        byte_stream clear = tls_byte_stream(*stream);
        const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
        request_failure failure = failure_none;
        EXPECT_TRUE(clear.send(clear.state, request.data(), request.size(), in_ms(5000), failure));
        char piece[4096];
        while (std::size_t got = clear.receive(clear.state, piece, sizeof piece, in_ms(5000), failure))
            if (reply)
                reply->append(piece, got);
        EXPECT_EQ(failure, failure_none);
        tls_close(stream, in_ms(5000));
    }
    return status;
}

// The certificates of the name table (make_certs.sh --names), made once
// in a folder of their own, removed with test_certs().
const std::string& name_certs()
{
    static const std::string dir = [] {
        std::string made = test_certs() + "/with-names";
        std::string command = "'" MAKE_CERTS "' --names '" + made + "' >/dev/null";
        if (std::system(command.c_str()) != 0)
            std::abort();
        return made;
    }();
    return dir;
}

// One handshake for host with the probe of a back-end: this build's, or
// the one VILLAGE_WATCH_TLS_PROBE names (the Windows build's under Wine).
std::string probe(const std::string& ca_file, const std::string& host, int port)
{
    std::vector<std::string> words = command_from_env("VILLAGE_WATCH_TLS_PROBE", {TLS_PROBE_PATH});
    words.insert(words.end(), {ca_file, host, std::to_string(port)});
    child_process child = start_process(words);
    std::string out, err;
    read_output(child, 1, 60, out, err);
    EXPECT_EQ(finish_process(child, false), 0) << err;
    return out.substr(0, out.find_first_of("\r\n"));
}

// Sets an environment variable, or takes it away, for the life of a test.
struct scoped_env {
    scoped_env(const char* name, const std::string& value) : name(name)
    {
        const char* was = std::getenv(name);
        had = was != nullptr;
        if (had)
            old = was;
        setenv(name, value.c_str(), 1);
    }
    ~scoped_env()
    {
        if (had)
            setenv(name, old.c_str(), 1);
        else
            unsetenv(name);
    }
    const char* name;
    bool had;
    std::string old;
};

// The name a hashed folder of roots gives the certificate of a PEM text.
std::string hashed_name(const std::string& pem)
{
    BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
    char name[16] = "";
    if (cert)
        std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert));
    X509_free(cert);
    BIO_free(in);
    return name;
}

// How many certificates the trust store of a context has read so far.
int roots_held(tls_context& context)
{
    return sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(context.ctx)));
}

} // namespace

TEST(tls, names_only_as_a_browser_takes_them_on_both_back_ends)
{
    struct {
        const char* cert;
        const char* host;
        const char* expected;
    } cases[] = {
        {"exact", "a.b.example.test", "done"},
        {"exact", "A.B.Example.Test", "done"},
        {"exact", "b.example.test", "wrong-host"},
        {"wildcard", "a.b.example.test", "done"},
        {"wildcard", "x.a.b.example.test", "wrong-host"},
        {"wildcard", "b.example.test", "wrong-host"},
        {"address", "127.0.0.1", "done"},
        {"address", "127.0.0.2", "wrong-host"},
        // A short form is the same address, as the connection takes it,
        // never a name.
        {"address", "127.1", "done"},
        {"address", "0x7f.0.0.2", "wrong-host"},
        // Each taken by one back-end or both before.
        {"cn-only", "a.b.example.test", "wrong-host"},
        {"partial-wildcard", "ab.b.example.test", "wrong-host"},
        {"wildcard-one-label", "ab.test", "wrong-host"},
        {"nul-name", "a.b.example.test", "wrong-host"},
        {"address-as-name", "127.0.0.1", "wrong-host"},
        {"address6", "::1", "done"},
        {"address6", "0:0:0:0:0:0:0:1", "done"},
        {"address6", "::2", "wrong-host"},
        {"address", "::ffff:127.0.0.1", "wrong-host"},
        // The chain: whole, and without the intermediate the server should
        // have sent (its leaf names no address to fetch it from).
        {"with-intermediate", "a.b.example.test", "done"},
        {"behind-intermediate", "a.b.example.test",
         "missing-issuer CN=village-watch test intermediate"},
    };
    const std::string ca_file = name_certs() + "/ca.pem";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cert) + " for " + c.host);
        tls_server server(tls_script{{name_certs() + "/names/" + c.cert, short_answer}});
        EXPECT_EQ(probe(ca_file, c.host, server.port), c.expected);
        // A server refused saw nothing but the handshake (Schannel checks
        // the name after it, and the server then reads an empty request).
        std::vector<std::string> requests = server.requests();
        if (std::string(c.expected) == "done") {
            EXPECT_EQ(requests, std::vector<std::string>{"GET / HTTP/1.1\r\nHost: x\r\n\r\n"});
        } else {
            for (const std::string& request : requests)
                EXPECT_EQ(request, "");
        }
    }
}

TEST(tls, certificates_and_names)
{
    struct {
        const char* cert;
        const char* host;
        bool with_ca_file;
        tls_status expected;
    } cases[] = {
        {"server", "127.0.0.1", true, tls_done},
        {"server", "localhost", true, tls_done},
        {"server", "127.0.0.2", true, tls_wrong_host},
        {"wrong-name", "127.0.0.1", true, tls_wrong_host},
        {"wrong-name", "localhost", true, tls_wrong_host},
        {"expired", "127.0.0.1", true, tls_expired},
        {"untrusted", "127.0.0.1", true, tls_not_trusted},
        // The test root is in no system store: the chain stops at its name.
        {"server", "127.0.0.1", false, tls_missing_issuer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cert) + " for " + c.host);
        const std::string dir = test_certs();
        tls_server server(tls_script{{c.cert, short_answer}});
        std::shared_ptr<tls_context> context = context_with(c.with_ca_file ? dir + "/ca.pem" : "");
        std::string reply;
        EXPECT_EQ(connect_and_ask(*context, server.port, c.host, &reply), c.expected);
        // Nothing but the handshake reaches a server that was refused.
        std::vector<std::string> requests = server.requests();
        if (c.expected == tls_done) {
            EXPECT_EQ(reply, short_answer);
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0], "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        } else {
            EXPECT_EQ(requests.size(), 0u);
        }
    }
}

namespace {

// Where the roots were looked for, and what came of a handshake with the
// test server (its root is the test root) and how many roots the context
// read.
struct roots_case {
    const char* name;
    std::string ca_file, folders, bundle;
    tls_status expected;
    int roots_read;
};

void check_roots(const std::vector<roots_case>& cases)
{
    for (const roots_case& c : cases) {
        SCOPED_TRACE(c.name);
        scoped_env folder("SSL_CERT_DIR", c.folders), bundle("SSL_CERT_FILE", c.bundle);
        tls_server server(tls_script{{"server", short_answer}});
        std::shared_ptr<tls_context> context = context_with(c.ca_file);
        EXPECT_EQ(connect_and_ask(*context, server.port, "127.0.0.1"), c.expected);
        EXPECT_EQ(roots_held(*context), c.roots_read);
    }
}

} // namespace

TEST(tls, system_roots_are_read_only_when_a_chain_needs_them)
{
    // The system's roots where OpenSSL's defaults say (SSL_CERT_DIR,
    // SSL_CERT_FILE): a chain is verified from a root of the hashed folder,
    // of the bundle file or of the CA file; the bundle is read whole, and
    // only when neither the CA file nor the folder holds the root.
    const std::string certs = test_certs();
    const std::string root = file_text(certs + "/ca.pem");
    const std::string others = file_text(certs + "/expired.pem") + file_text(certs + "/untrusted.pem");
    scratch_folder hashed, empty, files;
    hashed.file(hashed_name(root), root);
    const std::string with_root = files.file("with-root.pem", others + root);
    const std::string without_root = files.file("without-root.pem", others);
    check_roots({
        {"root in the folder", "", hashed.path, with_root, tls_done, 1},
        {"root in the bundle", "", empty.path, with_root, tls_done, 3},
        {"root in neither", "", empty.path, without_root, tls_missing_issuer, 2},
        {"no bundle file", "", empty.path, files.path + "/none.pem", tls_missing_issuer, 0},
        {"root in the CA file", certs + "/ca.pem", empty.path, with_root, tls_done, 1},
    });
}

TEST(tls, offers_http11_alone_by_alpn)
{
    tls_server server(tls_script{{"server", short_answer, tls_answers, 0, 20, 0, "http/1.1"}});
    std::shared_ptr<tls_context> context = context_with(test_certs() + "/ca.pem");
    EXPECT_EQ(connect_and_ask(*context, server.port, "127.0.0.1"), tls_done);
    EXPECT_EQ(server.alpn_offers(), std::vector<std::string>{std::string("\x08http/1.1")});
}

namespace {

int choose_as_told(SSL*, const unsigned char** out, unsigned char* out_size, const unsigned char*,
                   unsigned int, void* data)
{
    const std::string& chosen = *static_cast<const std::string*>(data);
    if (chosen.empty())
        return SSL_TLSEXT_ERR_NOACK;
    *out = reinterpret_cast<const unsigned char*>(chosen.data());
    *out_size = static_cast<unsigned char>(chosen.size());
    return SSL_TLSEXT_ERR_OK;
}

// The first flight of OpenSSL's server, in memory, in answer to a client
// that offers http/1.1 by ALPN and TLS up to max_version; the server
// chooses chosen (empty: none).
std::string server_first_flight(const std::string& chosen, int max_version)
{
    SSL_CTX* server_ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX* client_ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_alpn_select_cb(server_ctx, choose_as_told, const_cast<std::string*>(&chosen));
    SSL_CTX_use_certificate_chain_file(server_ctx, (test_certs() + "/server.pem").c_str());
    SSL_CTX_use_PrivateKey_file(server_ctx, (test_certs() + "/server.key").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_set_max_proto_version(client_ctx, max_version);
    SSL_CTX_set_alpn_protos(client_ctx, reinterpret_cast<const unsigned char*>("\x08http/1.1"), 9);
    SSL* client = SSL_new(client_ctx);
    SSL* server = SSL_new(server_ctx);
    BIO* to_server = BIO_new(BIO_s_mem());
    BIO* to_client = BIO_new(BIO_s_mem());
    SSL_set_bio(client, BIO_new(BIO_s_mem()), to_server);
    BIO_up_ref(to_server);
    SSL_set_bio(server, to_server, to_client);
    SSL_set_connect_state(client);
    SSL_set_accept_state(server);
    (void)SSL_do_handshake(client);
    (void)SSL_do_handshake(server);
    char* bytes = nullptr;
    long size = BIO_get_mem_data(to_client, &bytes);
    std::string flight(bytes, static_cast<std::size_t>(std::max(size, 0L)));
    SSL_free(server);
    SSL_free(client);
    SSL_CTX_free(server_ctx);
    SSL_CTX_free(client_ctx);
    return flight;
}

} // namespace

TEST(tls, server_hello_tells_the_alpn_choice_before_tls_13)
{
    struct {
        std::string chosen;
        int max_version;
        std::string read;
    } cases[] = {
        {"h2", TLS1_2_VERSION, "h2"},
        {"http/1.1", TLS1_2_VERSION, "http/1.1"},
        {"", TLS1_2_VERSION, ""},
        // In TLS 1.3 the choice is encrypted: the system alone can tell it.
        {"h2", TLS1_3_VERSION, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen + " " + std::to_string(c.max_version));
        std::string flight = server_first_flight(c.chosen, c.max_version);
        // A whole flight: the ServerHello and the records after it.
        ASSERT_GT(flight.size(), 100u);
        EXPECT_EQ(server_hello_alpn(flight), c.read);
    }
}

// The bundle the environment names is read as a CA file is: a FIFO there
// is not waited on, and a file past 4 MiB is not read, the handshake then
// finds no root in it.
TEST(tls, system_bundle_is_held_to_the_rules_of_a_ca_file)
{
    const std::string certs = test_certs();
    const std::string root = file_text(certs + "/ca.pem");
    scratch_folder empty, files;
    const std::string huge = files.file("huge.pem", root);
    ASSERT_EQ(truncate(huge.c_str(), 200 << 20), 0);
    const std::string just_in = files.file("just-in.pem", root);
    ASSERT_EQ(truncate(just_in.c_str(), 4 << 20), 0);
    check_roots({
        {"a bundle past 4 MiB", "", empty.path, huge, tls_missing_issuer, 0},
        {"a bundle of 4 MiB", "", empty.path, just_in, tls_done, 1},
        {"a folder", "", empty.path, files.path, tls_missing_issuer, 0},
    });

    tls_server server(tls_script{{"server", short_answer}});
    tls_status status = tls_done;
    EXPECT_TRUE(returns_on_a_fifo([&](const std::string& fifo) {
        scoped_env folder("SSL_CERT_DIR", empty.path), bundle("SSL_CERT_FILE", fifo);
        std::shared_ptr<tls_context> context = context_with("");
        status = connect_and_ask(*context, server.port, "127.0.0.1");
    }));
    EXPECT_EQ(status, tls_missing_issuer);
}

TEST(tls, system_folder_is_held_to_the_rules_of_a_ca_file)
{
    // The hashed folder is read as the library names its files, <hash>.0,
    // <hash>.1 and on up to the first missing, in each folder of the list;
    // each file as a CA file is read.
    const std::string certs = test_certs();
    const std::string root = file_text(certs + "/ca.pem");
    const std::string other = file_text(certs + "/expired.pem");
    const std::string name = hashed_name(root);
    const std::string second = name.substr(0, name.size() - 1) + "1";
    scratch_folder empty, at_zero, after_other, after_gap, huge, just_in;
    at_zero.file(name, root);
    after_other.file(name, other);
    after_other.file(second, root);
    after_gap.file(second, root);
    ASSERT_EQ(truncate(huge.file(name, root).c_str(), 200 << 20), 0);
    ASSERT_EQ(truncate(just_in.file(name, root).c_str(), 4 << 20), 0);
    const std::string no_bundle = empty.path + "/none.pem";
    check_roots({
        {"the root at .0", "", at_zero.path, no_bundle, tls_done, 1},
        {"the root at .1 after another subject's", "", after_other.path, no_bundle, tls_done, 2},
        {"the root after a gap", "", after_gap.path, no_bundle, tls_missing_issuer, 0},
        {"the root in the second folder", "", empty.path + ":" + at_zero.path, no_bundle, tls_done, 1},
        {"a file past 4 MiB", "", huge.path, no_bundle, tls_missing_issuer, 0},
        {"a file of 4 MiB", "", just_in.path, no_bundle, tls_done, 1},
    });

    // The folders hold links to the roots: one to a FIFO is not waited on.
    tls_server server(tls_script{{"server", short_answer}});
    tls_status status = tls_done;
    scratch_folder fifo_folder;
    EXPECT_TRUE(returns_on_a_fifo([&](const std::string& fifo) {
        ASSERT_EQ(symlink(fifo.c_str(), (fifo_folder.path + "/" + name).c_str()), 0);
        scoped_env folder("SSL_CERT_DIR", fifo_folder.path),
            bundle("SSL_CERT_FILE", empty.path + "/none.pem");
        std::shared_ptr<tls_context> context = context_with("");
        status = connect_and_ask(*context, server.port, "127.0.0.1");
    }));
    EXPECT_EQ(status, tls_missing_issuer);
}

TEST(tls, next_connection_resumes_the_session_of_its_host)
{
    tls_server server(tls_script{{"server", short_answer}});
    std::shared_ptr<tls_context> context = context_with(test_certs() + "/ca.pem");
    // The server tells which handshakes resumed: the first is full, the
    // next two resume its session.
    int full[3] = {1, 1, 1}, resumed[3] = {0, 1, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(connect_and_ask(*context, server.port, "127.0.0.1"), tls_done);
        EXPECT_EQ(server.full_handshakes, full[i]) << i;
        EXPECT_EQ(server.resumed_handshakes, resumed[i]) << i;
    }

    // Another name for the same server is another host: no session of
    // 127.0.0.1 is offered to it.
    EXPECT_EQ(connect_and_ask(*context, server.port, "localhost"), tls_done);
    EXPECT_EQ(server.full_handshakes, 2);
    EXPECT_EQ(server.resumed_handshakes, 2);
}

TEST(tls, stalled_handshake_ends_at_the_deadline)
{
    loopback_server silent({{stall_step()}}, false);
    std::shared_ptr<tls_context> context = context_with("");
    plain_connection plain(silent.port);
    tls_stream* stream = nullptr;
    std::string issuer, issuer_address;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(tls_connect(*context, plain_stream(plain.socket), "127.0.0.1", silent.port, in_ms(300),
                          stream, issuer, issuer_address),
              tls_timed_out);
    auto took = std::chrono::steady_clock::now() - start;
    // The server stalls until the client goes: the call returned, timed
    // out, by its deadline and no other limit. Not before it; and well
    // before any time limit of the TLS library or the system's, with a
    // margin no loaded machine uses up.
    EXPECT_GE(took, std::chrono::milliseconds(290));
    EXPECT_LT(took, std::chrono::milliseconds(10 * 300));
    EXPECT_EQ(stream, nullptr);
}

TEST(tls, plain_http_server_fails_the_handshake)
{
    loopback_server plain({{send_step(response("HTTP/1.1 400 Bad Request", {}, "")), close_step()}},
                          false);
    std::shared_ptr<tls_context> context = context_with("");
    EXPECT_EQ(connect_and_ask(*context, plain.port, "127.0.0.1"), tls_handshake_failed);
}

TEST(tls, unreadable_ca_file_is_refused)
{
    const std::string dir = test_certs();
    for (const std::string& file : {dir + "/none.pem", dir + "/server.key"}) {
        std::string error;
        EXPECT_FALSE(tls_new_context(file, error)) << file;
        EXPECT_NE(error.find(file), std::string::npos) << error;
    }
}

TEST(https_fetch, standard_framing_and_one_full_handshake_per_client)
{
    const std::string chunked_answer = "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n"
                                       "3\r\n<p>\r\n4;x=y\r\nwood\r\n4\r\n</p>\r\n0\r\nT: 1\r\n\r\n";
    tls_server server(tls_script{{"server", chunked_answer}});
    http_client client = test_client();
    std::string error;
    client.tls = new_tls_context(test_certs() + "/ca.pem", error);
    ASSERT_TRUE(client.tls) << error;
    for (int poll = 0; poll < 3; ++poll) {
        reset(client);
        client.request_headers["Cookie"] = "a=1";
        fetch(server.url("/village.php"), "", client);
        EXPECT_EQ(client.failure, failure_none);
        EXPECT_EQ(client.status, 200);
        EXPECT_EQ(client.body, "<p>wood</p>");
    }
    // A body fetched after another is decoded apart from it.
    fetch(server.url("/village.php"), "", client);
    EXPECT_EQ(client.body, "<p>wood</p><p>wood</p>");
    EXPECT_EQ(server.full_handshakes, 1);
    EXPECT_EQ(server.resumed_handshakes, 3);
    std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0], "GET /village.php HTTP/1.1\r\nConnection: close\r\nCookie: a=1\r\n"
                           "Host: 127.0.0.1\r\n\r\n");
}

TEST(https_fetch, body_bound_holds_over_tls)
{
    tls_server server(tls_script{{"server", "HTTP/1.1 200 OK\r\n\r\n" + std::string(100000, 'x')}});
    http_client client = test_client();
    client.limits.body_bytes = 1000;
    std::string error;
    client.tls = new_tls_context(test_certs() + "/ca.pem", error);
    ASSERT_TRUE(client.tls) << error;
    fetch(server.url("/"), "", client);
    EXPECT_EQ(client.status, 200);
    EXPECT_EQ(client.body, std::string(1000, 'x'));
}

TEST(https_fetch, request_after_a_resumed_handshake_goes_out_at_once)
{
    // In TLS 1.2 the client sends the last handshake message of a resumed
    // session; a request held back behind it would wait for the server's
    // delayed acknowledgement, some 40 ms each time. The socket under TLS
    // must send small writes at once.
    tls_server server(tls_script{{"server", short_answer}}, true, true);
    http_client client = test_client();
    std::string error;
    client.tls = new_tls_context(test_certs() + "/ca.pem", error);
    ASSERT_TRUE(client.tls) << error;
    fetch(server.url("/"), "", client);
    for (int poll = 0; poll < 3; ++poll) {
        reset(client);
        fetch(server.url("/"), "", client);
        EXPECT_EQ(client.body, "ok");
    }
    EXPECT_EQ(server.resumed_handshakes, 3);

    connection c;
    start_deadline(c, 5000);
    resolver names;
    ASSERT_EQ(open_connection(c, "127.0.0.1", server.port, names, nullptr), failure_none);
    ASSERT_EQ(start_tls(c, client, "127.0.0.1", server.port), failure_none);
    int no_delay = 0;
    socklen_t size = sizeof no_delay;
    ASSERT_EQ(getsockopt(c.socket.sock, IPPROTO_TCP, TCP_NODELAY, &no_delay, &size), 0);
    EXPECT_NE(no_delay, 0);
    // The server answers the request before it sees the connection go.
    ASSERT_TRUE(send_all(c, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string answer;
    char piece[100];
    for (std::size_t got; (got = receive_into(c, piece, sizeof piece)) > 0;)
        answer.append(piece, got);
    EXPECT_EQ(answer, short_answer);
}

namespace {

struct child_fetch {
    int failure = -1;
    int status = 0;
    // On the child's own clock, without the start of the program (of Wine).
    long long took_ms = -1;
    std::string body;
    std::string err;
};

// One request by the client as a program of its own: fetch_once, or the
// command VILLAGE_WATCH_FETCH_CMD names (the Windows one under Wine).
child_fetch fetch_in_child(const std::string& url, int deadline_ms)
{
    std::vector<std::string> command = command_from_env("VILLAGE_WATCH_FETCH_CMD", {FETCH_ONCE_PATH});
    command.push_back(test_certs() + "/ca.pem");
    command.push_back(std::to_string(deadline_ms));
    command.push_back(url);
    child_process child = start_process(command);
    std::string out;
    child_fetch r;
    // Far past any deadline here: a guard against a client that hangs.
    read_output(child, 2, 60, out, r.err);
    finish_process(child, true);
    std::istringstream lines(out);
    // The Windows program ends its lines with CR LF.
    std::string rest;
    lines >> r.failure >> r.status >> r.took_ms;
    std::getline(lines, rest);
    std::getline(lines, r.body);
    if (!r.body.empty() && r.body.back() == '\r')
        r.body.pop_back();
    return r;
}

} // namespace

TEST(tls_servers, each_request_ends_by_its_deadline_and_refuses_what_it_must)
{
    constexpr int deadline_ms = 1000;
    // Several times the deadline, a margin no loaded machine uses up (Wine
    // is slower), and still far below the test server's giving up: a
    // request that waits for the server is told apart by its failure or
    // its time.
    constexpr int ends_within_ms = 10 * deadline_ms;
    static_assert(2 * ends_within_ms < tls_server_gives_up_ms, "the server outlasts the margin");
    const std::string long_answer = "HTTP/1.1 200 OK\r\nContent-Length: 300\r\n\r\n" + std::string(300, 'x');
    struct {
        const char* name;
        tls_answer answer;
        request_failure failure;
        // The request reaches the server.
        bool asked;
        std::string body;
    } cases[] = {
        // The handshake would end after the deadline, and the request follow.
        {"drips the handshake", {"server", short_answer, tls_drips_handshake, 0, 1}, failure_timeout,
         false, ""},
        // A record that comes whole after the deadline, then one that never does.
        {"drips the answer, then stalls", {"server", long_answer, tls_drips_then_stalls, 0, 20, 3000},
         failure_timeout, true, ""},
        {"sends HelloRequests without end", {"", "", tls_hello_requests}, failure_tls_handshake, false,
         ""},
        {"renegotiates", {"server", short_answer, tls_renegotiates}, failure_tls_renegotiation, true,
         ""},
        {"speaks TLS 1.0 alone", {"server", short_answer, tls_answers, TLS1_VERSION},
         failure_tls_handshake, false, ""},
        {"speaks TLS 1.1 alone", {"server", short_answer, tls_answers, TLS1_1_VERSION},
         failure_tls_handshake, false, ""},
        // Offered http/1.1 alone: a server of HTTP/2 alone refuses it, or
        // (against the rules) chooses h2 anyway; no request reaches either.
        // One that ignores ALPN, or chooses http/1.1, is asked.
        {"refuses http/1.1 by ALPN", {"server", short_answer, tls_answers, 0, 20, 0, tls_refuses_alpn},
         failure_http2_only, false, ""},
        {"chooses h2 by ALPN", {"server", short_answer, tls_answers, 0, 20, 0, "h2"}, failure_http2_only,
         false, ""},
        {"chooses h2 by ALPN over TLS 1.2", {"server", short_answer, tls_answers, TLS1_2_VERSION, 20, 0, "h2"},
         failure_http2_only, false, ""},
        {"chooses http/1.1 by ALPN", {"server", short_answer, tls_answers, 0, 20, 0, "http/1.1"},
         failure_none, true, "ok"},
        {"ignores ALPN", {"server", short_answer}, failure_none, true, "ok"},
        // The close notice ends the response; the server's waiting does not
        // hold it.
        {"sends its close notice, then waits", {"server", short_answer, tls_close_notice_then_waits},
         failure_none, true, "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tls_server server(tls_script{c.answer});
        child_fetch r = fetch_in_child(server.url("/"), deadline_ms);
        EXPECT_EQ(r.failure, c.failure) << r.err;
        EXPECT_GE(r.took_ms, 0);
        EXPECT_LT(r.took_ms, ends_within_ms);
        if (c.failure == failure_none) {
            EXPECT_EQ(r.body, c.body);
        }
        EXPECT_EQ(server.requests().size(), c.asked ? 1u : 0u);
    }
}

TEST(tls_servers, a_record_damaged_after_the_handshake_is_told_from_a_failed_handshake)
{
    // A link that damages a byte of the page: the handshake was whole, the
    // record fails its check.
    const std::string page = "HTTP/1.1 200 OK\r\nContent-Length: 20000\r\n\r\n" + std::string(20000, 'x');
    tls_server server(tls_script{{"server", page}});
    relay path(server.port, relay_flips_a_byte);
    child_fetch r = fetch_in_child("https://127.0.0.1:" + std::to_string(path.port) + "/", 5000);
    EXPECT_EQ(r.failure, failure_tls_record) << r.err;
    EXPECT_EQ(path.counts().flipped, 1);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(https_fetch, clients_of_one_run_share_its_trust_and_sessions)
{
    // The sign-in and the polls each have a client of their own, made from
    // the run's settings: the one context the run made serves them all, so
    // the poll resumes the session of the sign-in.
    tls_server server(tls_script{{"server", short_answer}});
    settings hosts;
    hosts.network_timeout_ms = 5000;
    hosts.body_limit_bytes = 1 << 20;
    std::string error;
    hosts.tls = new_tls_context(test_certs() + "/ca.pem", error);
    ASSERT_TRUE(hosts.tls) << error;
    http_client sign_in = client_for(hosts), poll = client_for(hosts);
    fetch(server.url("/login"), "", sign_in);
    fetch(server.url("/village.php"), "", poll);
    EXPECT_EQ(sign_in.body, "ok");
    EXPECT_EQ(poll.body, "ok");
    EXPECT_EQ(server.full_handshakes, 1);
    EXPECT_EQ(server.resumed_handshakes, 1);
}

namespace {

// The extensions of a ClientHello (a record of its own, as every client
// sends it) by type; legacy_version is its version field. False when the
// bytes are not one whole ClientHello.
bool read_client_hello(const std::string& bytes, int& legacy_version,
                       std::map<int, std::string>& extensions)
{
    std::size_t at = 0;
    auto take = [&](std::size_t size, std::string& out) {
        if (bytes.size() - at < size)
            return false;
        out = bytes.substr(at, size);
        at += size;
        return true;
    };
    auto number = [](const std::string& field) {
        std::size_t value = 0;
        for (unsigned char c : field)
            value = value << 8 | c;
        return value;
    };
    std::string field;
    // The record header, the handshake header, the version and the random.
    if (!take(5, field) || field[0] != 0x16 || !take(4, field) || field[0] != 0x01 ||
        !take(2, field))
        return false;
    legacy_version = static_cast<int>(number(field));
    std::string unused;
    // The session id, the cipher suites, the compression methods.
    if (!take(32, unused) || !take(1, field) || !take(number(field), unused) || !take(2, field) ||
        !take(number(field), unused) || !take(1, field) || !take(number(field), unused) ||
        !take(2, field))
        return false;
    std::size_t end = at + number(field);
    while (at < end) {
        std::string type, data;
        if (!take(2, type) || !take(2, field) || !take(number(field), data))
            return false;
        extensions[static_cast<int>(number(type))] = data;
    }
    return at == end;
}

// The entries of a list whose length comes first in length_bytes, each
// entry of entry_bytes or, with 0, prefixed by a one-byte length.
std::vector<std::string> list_entries(const std::string& data, std::size_t length_bytes,
                                      std::size_t entry_bytes)
{
    std::vector<std::string> entries;
    for (std::size_t at = length_bytes; at < data.size();) {
        std::size_t size = entry_bytes ? entry_bytes : static_cast<unsigned char>(data[at++]);
        entries.push_back(data.substr(at, size));
        at += size;
    }
    return entries;
}

} // namespace

// Through a proxy's tunnel TLS runs with the host itself: its name goes in
// the CONNECT line, the SNI and the certificate check, and the proxy sees
// the CONNECT head and then ciphertext only, the cookie and the form never.
TEST(https_fetch, through_a_proxy_tunnel_tls_is_end_to_end)
{
    struct {
        const char* cert;
        request_failure failure;
        std::string body;
    } cases[] = {
        {"names/exact", failure_none, "ok"},
        {"wrong-name", failure_tls_wrong_host, ""},
    };
    for (const auto& c : cases) {
        tls_server server(tls_script{{name_certs() + "/" + c.cert, short_answer}});
        relay proxy(server.port, relay_tunnels);
        http_client client = test_client();
        client.lookup = proxy_only_lookup;
        std::string error;
        client.tls = new_tls_context(name_certs() + "/ca.pem", error);
        ASSERT_TRUE(client.tls) << error;
        client.proxies = read_proxy_rules(
            true, "http://watcher:pa%3Ass@proxy.test:" + std::to_string(proxy.port), false, "",
            nullptr);
        client.request_headers["Cookie"] = "BF_SESSION=cookie-secret";
        std::string target = "a.b.example.test:" + std::to_string(server.port);
        fetch("https://" + target + "/login.pl", "password=form-secret", client);
        EXPECT_EQ(client.failure, c.failure) << c.cert;
        EXPECT_EQ(client.body, c.body) << c.cert;
        relay_counts seen = proxy.counts();
        ASSERT_EQ(seen.connect_heads.size(), 1u) << c.cert;
        EXPECT_EQ(seen.connect_heads[0], "CONNECT " + target + " HTTP/1.1\r\nHost: " + target +
                                             "\r\nProxy-Authorization: Basic d2F0Y2hlcjpwYTpzcw==\r\n\r\n");
        // The SNI is the host's name, in the clear as in any handshake.
        EXPECT_NE(seen.tunneled.find("a.b.example.test"), std::string::npos) << c.cert;
        for (const char* secret : {"cookie-secret", "form-secret", "login.pl", "Basic"})
            EXPECT_EQ(seen.tunneled.find(secret), std::string::npos) << c.cert << " " << secret;
        if (c.failure == failure_none) {
            std::vector<std::string> requests = server.requests();
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].find("Proxy-Authorization"), std::string::npos);
            EXPECT_NE(requests[0].find("cookie-secret"), std::string::npos);
        }
    }
}

TEST(tls_servers, hello_offers_tls_12_and_later_and_http_11_in_alpn)
{
    // A server that records the ClientHello and never answers it: the
    // client gives up at its deadline.
    loopback_server recorder({{stall_step()}});
    child_fetch r = fetch_in_child("https://127.0.0.1:" + std::to_string(recorder.port) + "/", 1000);
    EXPECT_EQ(r.failure, failure_timeout) << r.err;
    std::vector<std::string> hellos = recorder.requests();
    ASSERT_EQ(hellos.size(), 1u);
    int legacy_version = 0;
    std::map<int, std::string> extensions;
    ASSERT_TRUE(read_client_hello(hellos[0], legacy_version, extensions));
    // TLS 1.2 in the version field; TLS 1.3 in supported_versions (43),
    // and nothing older there. The Windows client under Wine offers 1.2
    // alone: Wine's Schannel has no TLS 1.3.
    EXPECT_EQ(legacy_version, 0x0303);
    std::vector<std::string> versions;
    if (extensions.count(43))
        versions = list_entries(extensions[43], 1, 2);
    for (const std::string& version : versions)
        EXPECT_GE(static_cast<unsigned char>(version[0]) << 8 | static_cast<unsigned char>(version[1]),
                  0x0303);
    bool tls12_only = std::getenv("VILLAGE_WATCH_CLIENT_TLS12_ONLY") != nullptr;
    EXPECT_EQ(std::count(versions.begin(), versions.end(), std::string("\x03\x04", 2)),
              tls12_only ? 0 : 1);
    // ALPN (16): http/1.1 alone.
    ASSERT_EQ(extensions.count(16), 1u);
    EXPECT_EQ(list_entries(extensions[16], 2, 0), std::vector<std::string>{"http/1.1"});
}

