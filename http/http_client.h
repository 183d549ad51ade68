// The one record through which the program talks HTTP: the settings of the
// next request and everything the last response brought back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

enum { mode_auto = 0, mode_query = 1, mode_post = 2 };

// What went wrong with the last request, kept beside the response so that
// the caller can tell the user why a stage failed; the response itself is
// judged as before, by what it holds. failure_none: the response head was
// read to its end (the body may still have been cut short).
enum request_failure {
    failure_none = 0,
    failure_resolve,            // the host name could not be resolved
    failure_refused,            // the connection could not be made
    failure_timeout,            // the request ran out of time
    failure_closed_before_head, // the connection ended before the head did
    failure_tls_handshake,      // the TLS handshake failed (not a TLS server?)
    failure_tls_untrusted,      // the certificate's chain leads to no trusted root
    failure_tls_wrong_host,     // the certificate does not name the host
    failure_tls_expired,        // the certificate is out of its dates
};

// std::string compares bytes as unsigned values, so these maps iterate in
// byte-wise order, case-sensitively, as the wire format needs.
typedef std::map<std::string, std::string> form_fields;
typedef std::map<std::string, std::string> header_map;
typedef std::map<std::string, std::vector<std::string>> header_value_map;

struct tls_context;

struct http_client {
    std::int32_t mode = mode_auto;
    std::string body;
    header_value_map header_values;
    header_map headers;
    header_map request_headers;
    std::int32_t status = 0;
    // Set by every exchange; reset empties it too.
    request_failure failure = failure_none;
    // For https:// URLs: the trusted roots and the TLS sessions to resume,
    // kept across requests (reset leaves it), made at the first one.
    std::shared_ptr<tls_context> tls;
};

// Trusts the certificates of the PEM file ca_file beside the system's for
// https:// URLs. False, with error set to one line, when it cannot be read.
bool use_ca_file(http_client& client, const std::string& ca_file, std::string& error);

// The TLS library and its version.
std::string tls_library_name();

void reset(http_client& client);

// Sends the request and reads the response to the end of the connection,
// appending the body to client.body. Returns the length of client.body.
std::int32_t fetch(const std::string& url, const std::string& request_body, http_client& client);

// Sends the fields, percent-encoded, as a form through fetch; the client's
// mode decides whether they travel as body or as query.
std::int32_t post_form(const std::string& url, http_client& client, const form_fields& fields);

struct connection;

// Splits the URL and runs the exchange; on return the connection is open,
// holding the body, or closed.
void send_request(http_client& client, const std::string& url, const std::string& request_body,
                  connection& c);

// As above, for a caller that reads the body itself: the head is taken line
// by line without reading ahead, so on return sock is the open connection
// positioned at the first body byte, or -1.
void send_request(http_client& client, const std::string& url, const std::string& request_body,
                  int& sock);

// Sends one request on a new connection and reads the response head into
// the client, all within the request's deadline.
void exchange(const std::string& host, const std::string& path, http_client& client,
              connection& c, std::int32_t port, const std::string& request_body);
