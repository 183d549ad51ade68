// The one record through which the program talks HTTP: the settings of the
// next request, the limits and the lookup every request keeps, and
// everything the last response brought back. All a caller needs of http/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "http/failure.h"
#include "http/lookup.h"
#include "http/proxy.h"

enum { mode_auto = 0, mode_query = 1, mode_post = 2 };

// std::string compares bytes as unsigned values, so these maps iterate in
// byte-wise order, case-sensitively, as the wire format needs.
typedef std::map<std::string, std::string> form_fields;
typedef std::map<std::string, std::string> header_map;
typedef std::map<std::string, std::vector<std::string>> header_value_map;

// Bounds that keep one request from holding the program or its memory for
// ever. The program takes them from its build settings; tests give their own.
// A client given none has no time and no room: every request fails at once.
struct request_limits {
    // The whole request: lookup, connect, send, head and body together.
    int deadline_ms = 0;
    // The response head, counted as stored (response_parser.cc), and the body.
    std::size_t head_bytes = 0;
    std::size_t body_bytes = 0;
};

struct tls_context;

struct http_client {
    std::int32_t mode = mode_auto;
    std::string body;
    header_value_map header_values;
    header_map headers;
    header_map request_headers;
    std::int32_t status = 0;
    // The status line's reason phrase as the server wrote it (its first 256
    // bytes): text a server chose, to be checked before it is shown.
    std::string reason;
    // Set by every exchange; reset empties it too.
    request_failure failure = failure_none;
    // With failure_tls_missing_issuer: the issuer's name, "CN=...".
    std::string missing_issuer;
    // The proxy the last request went through, "host:port" (empty: none),
    // and what it answered to CONNECT; with failure_proxy_setting the
    // reason the proxy named cannot be used.
    std::string proxy_address;
    std::int32_t proxy_status = 0;
    std::string proxy_reason;
    // Whether that proxy was given credentials.
    bool proxy_credentials = false;
    // Kept by reset: they belong to the client, not to one request.
    request_limits limits;
    // What the run was told about proxies: each request's route follows
    // from them and its URL.
    proxy_rules proxies;
    // Kept by reset, as the lookups it left running are.
    resolver names;
    // None: the system's lookup.
    host_lookup lookup = nullptr;
    // For https:// URLs: the trusted roots and the TLS sessions to resume,
    // kept across requests (reset leaves it), made at the first one.
    std::shared_ptr<tls_context> tls;
};

// The trust of https:// URLs, to share among clients: the system's roots
// (loaded at the first handshake) and the certificates of the PEM file
// ca_file (read and parsed now; empty: none). Null, with error set to one
// line, when the file cannot be read or holds no certificate.
std::shared_ptr<tls_context> new_tls_context(const std::string& ca_file, std::string& error);

// The TLS library and its version.
std::string tls_library_name();

void reset(http_client& client);

// Sends the request and reads the response, appending the body to
// client.body: to the end of the connection for http:// URLs, to the end
// its framing gives for https:// ones. Returns the length of client.body.
std::int32_t fetch(const std::string& url, const std::string& request_body, http_client& client);

// Sends the fields, percent-encoded, as a form through fetch; the client's
// mode decides whether they travel as body or as query.
std::int32_t post_form(const std::string& url, http_client& client, const form_fields& fields);
