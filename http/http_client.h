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

#include "http/address.h"
#include "http/proxy.h"

enum { mode_auto = 0, mode_query = 1, mode_post = 2 };

// What went wrong with the last request, kept beside the response so that
// the caller can tell the user why a stage failed; the response itself is
// judged as before, by what it holds. failure_none: the response head was
// read to its end, and over HTTPS its body too (a plain body may still have
// been cut short).
enum request_failure {
    failure_none = 0,
    failure_resolve,            // the host name could not be resolved
    failure_refused,            // the connection could not be made
    failure_timeout,            // the request ran out of time
    failure_closed_before_head, // the connection ended before the head did
    failure_head_too_long,      // the head passed body_limit_bytes
    failure_kept_open,          // the announced body came, then nothing and no end
    failure_lookup_busy,        // no lookup thread could start for the host
    failure_tls_handshake,      // the TLS handshake failed (not a TLS server?)
    failure_tls_untrusted,      // the certificate's chain leads to no trusted root
    failure_tls_wrong_host,     // the certificate does not name the host
    failure_tls_expired,        // the certificate is out of its dates
    failure_closed_in_body,     // HTTPS: the body ended before its length or last chunk
    failure_bad_framing,        // HTTPS: Content-Length or a chunk size line is malformed
    failure_tls_library,        // the TLS library could not start
    failure_not_http,           // HTTPS: the status line is not HTTP/1.x and three digits
    failure_http2_only,         // the server speaks HTTP/2 only (ALPN, or its preface)
    failure_tls_renegotiation,  // the server asked to renegotiate TLS
    failure_tls_record,         // a TLS record after the handshake was damaged or failed
    failure_tls_missing_issuer, // the chain lacks an issuer's certificate (missing_issuer)
    failure_proxy_setting,      // the proxy named cannot be used (proxy_reason says why)
    failure_proxy_resolve,      // the proxy's host name could not be resolved
    failure_proxy_unreachable,  // the connection to the proxy could not be made
    failure_proxy_closed,       // the proxy closed the connection before answering CONNECT
    failure_proxy_bad_answer,   // the proxy's answer to CONNECT is not HTTP/1.x
    failure_proxy_refused,      // the proxy answered CONNECT with proxy_status, not 2xx
};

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

// Finds the addresses of a host name, in the order to try them; false when
// it has none. Tests give one that stalls or answers for made-up names.
typedef bool (*host_lookup)(const std::string& host, std::vector<ip_address>& addresses);

// The lookups under way for one caller's requests, each on a thread of its
// own, and the bound on how many run at once. Copies share both: a caller
// that makes several clients for one run gives each a copy of one
// resolver, so that lookups one client left behind count for the next.
struct lookup_table;
std::shared_ptr<lookup_table> new_lookup_table();
struct resolver {
    std::shared_ptr<lookup_table> lookups = new_lookup_table();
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
