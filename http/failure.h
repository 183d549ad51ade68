// Why a request failed, in the words every layer of http/ shares: the
// byte streams and the connection under the client set it, the client
// record keeps it for the caller.
#pragma once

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
