// The parts of a URL the client needs: its scheme, host, port and path.
// Callers split a URL here only, so that the host a request goes to and
// the host a message names are always the same.
#pragma once

#include <cstdint>
#include <string>

struct url_parts {
    // "http"; a URL that names no scheme the client knows is taken as http
    // from its first byte on.
    std::string scheme = "http";
    // An IPv6 address without its brackets: the only host with a ":".
    std::string host;
    // True when the authority holds a ":"; port_text is what follows it.
    bool port_given = false;
    std::string port_text;
    // port_text read as a number, or the scheme's default port.
    std::int32_t port = 0;
    // What follows the authority as written: empty, or from its "/", "?"
    // or "#" on.
    std::string path;
};

// Splits host[:port] at the first ":", with the default port of scheme;
// [v6]:port, an IPv6 address in brackets, after the "]". Brackets around
// anything without a ":", or not followed by the end or ":", are read as
// a host written so, which no resolver finds.
url_parts split_authority(const std::string& authority, const std::string& scheme = "http");

// Splits scheme://host[:port]/path; the authority ends at the first "/",
// "?" or "#".
url_parts split_url(const std::string& url);

// What a request line asks for: the path, always from a "/".
std::string request_target(const url_parts& url);

// The host as a URL writes it: an IPv6 address in brackets.
std::string uri_host(const std::string& host);

// "host:port", with the default port written out; nothing of the path or
// query, which may carry signed values.
std::string host_and_port(const url_parts& url);

// The value of the Host header: the host alone, as plain requests have
// always sent it; an IPv6 address as RFC 9110 writes an authority, in
// brackets and with its port.
std::string host_header(const std::string& host, std::int32_t port);
