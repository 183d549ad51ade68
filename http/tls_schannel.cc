#include "http/tls.h"
#include "http/deadline.h"

#include "http/socket_layer.h"
#include "http/tls_schannel_context.h"
#include "http/tls_schannel_verify.h"

#include <algorithm>
#include <cstring>
#include <vector>

struct tls_stream {
    CtxtHandle context;
    SOCKET sock;
    std::string host;
    SecPkgContext_StreamSizes sizes;
    // Received and not yet decrypted, and decrypted and not yet taken.
    std::vector<char> incoming;
    std::string plain;
    std::size_t plain_start = 0;
    bool whole = true;
    bool resumed = false;
    tls_context* owner;
};

namespace {

const unsigned long request_flags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                    ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY |
                                    ISC_REQ_STREAM | ISC_REQ_MANUAL_CRED_VALIDATION;

tls_status send_raw(SOCKET s, const char* bytes, std::size_t size, tls_deadline deadline)
{
    std::size_t sent = 0;
    while (sent < size) {
        int left = ms_left(deadline);
        if (left == 0)
            return tls_timed_out;
        set_io_timeouts(s, left);
        int n = send(s, bytes + sent, static_cast<int>(size - sent), send_flags);
        if (n < 0 && interrupted())
            continue;
        if (n < 1)
            return ms_left(deadline) == 0 ? tls_timed_out : tls_closed;
        sent += static_cast<std::size_t>(n);
    }
    return tls_done;
}

// Appends what the socket has to incoming, waiting no longer than the
// deadline.
tls_status receive_raw(tls_stream& s, tls_deadline deadline)
{
    for (;;) {
        int ready = wait_until(s.sock, false, deadline);
        if (ready == 0)
            return tls_timed_out;
        if (ready < 0)
            return tls_closed;
        char piece[16384];
        int got = recv(s.sock, piece, sizeof piece, 0);
        if (got < 0 && interrupted())
            continue;
        if (got < 1)
            return tls_closed;
        s.incoming.insert(s.incoming.end(), piece, piece + got);
        return tls_done;
    }
}

// Sends a token the security package made, and gives its memory back.
tls_status send_token(tls_stream& s, SecBuffer& token, tls_deadline deadline)
{
    tls_status status = tls_done;
    if (token.pvBuffer && token.cbBuffer > 0)
        status = send_raw(s.sock, static_cast<const char*>(token.pvBuffer), token.cbBuffer, deadline);
    if (token.pvBuffer)
        FreeContextBuffer(token.pvBuffer);
    token.pvBuffer = nullptr;
    return status;
}

// Runs the handshake messages on until the context is complete; incoming
// may hold bytes already received. With started false the first call makes
// the context; otherwise it is given what incoming holds, even nothing, as
// after a message that came after the handshake.
tls_status run_handshake(tls_stream& s, CredHandle& credentials, bool started,
                         tls_deadline deadline)
{
    // A context already made goes on with what has been received, if any.
    bool wait = false;
    for (;;) {
        if (wait && s.incoming.empty()) {
            tls_status got = receive_raw(s, deadline);
            if (got != tls_done)
                return got == tls_closed ? tls_handshake_failed : got;
        }
        SecBuffer in[2] = {{static_cast<unsigned long>(s.incoming.size()), SECBUFFER_TOKEN,
                            s.incoming.data()},
                           {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc in_desc = {SECBUFFER_VERSION, 2, in};
        SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
        SecBufferDesc out_desc = {SECBUFFER_VERSION, 1, out};
        unsigned long attributes = 0;
        SECURITY_STATUS status = InitializeSecurityContextA(
            &credentials, started ? &s.context : nullptr, const_cast<char*>(s.host.c_str()),
            request_flags, 0, 0, started ? &in_desc : nullptr, 0, started ? nullptr : &s.context,
            &out_desc, &attributes, nullptr);
        started = true;
        wait = true;
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            tls_status got = receive_raw(s, deadline);
            if (got != tls_done)
                return got == tls_closed ? tls_handshake_failed : got;
            continue;
        }
        tls_status sent = send_token(s, out[0], deadline);
        if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED &&
            status != SEC_I_INCOMPLETE_CREDENTIALS)
            return tls_handshake_failed;
        if (sent != tls_done)
            return sent == tls_closed ? tls_handshake_failed : sent;
        // What the server sent past this message stays for the next call.
        if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0)
            s.incoming.erase(s.incoming.begin(), s.incoming.end() - in[1].cbBuffer);
        else
            s.incoming.clear();
        if (status == SEC_E_OK)
            return tls_done;
    }
}

} // namespace

tls_status tls_connect(tls_context& context, int sock, const std::string& host, int,
                       tls_deadline deadline, tls_stream*& stream)
{
    stream = nullptr;
    if (!tls_ready_credentials(context))
        return tls_no_library;
    tls_stream* s = new tls_stream();
    s->sock = static_cast<SOCKET>(sock);
    s->host = host;
    s->owner = &context;
    SecInvalidateHandle(&s->context);
    // A resumed handshake ends with the client's Finished, and the request
    // follows it at once: held back until the Finished is acknowledged, it
    // would wait for the server's delayed acknowledgement.
    BOOL on = TRUE;
    setsockopt(s->sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    tls_status status = run_handshake(*s, context.credentials, false, deadline);
    if (status == tls_done)
        status = verify_server(s->context, context.roots, host);
    if (status == tls_done &&
        (QueryContextAttributesA(&s->context, SECPKG_ATTR_STREAM_SIZES, &s->sizes) != SEC_E_OK ||
         s->sizes.cbMaximumMessage == 0))
        status = tls_handshake_failed;
    if (status != tls_done) {
        if (SecIsValidHandle(&s->context))
            DeleteSecurityContext(&s->context);
        delete s;
        return status;
    }
    SecPkgContext_SessionInfo session;
    std::memset(&session, 0, sizeof session);
    s->resumed = QueryContextAttributesA(&s->context, SECPKG_ATTR_SESSION_INFO, &session) ==
                     SEC_E_OK &&
                 (session.dwFlags & SSL_SESSION_RECONNECT) != 0;
    stream = s;
    return tls_done;
}

tls_status tls_send(tls_stream& s, const char* bytes, std::size_t size, tls_deadline deadline)
{
    std::vector<char> record(s.sizes.cbHeader + s.sizes.cbMaximumMessage + s.sizes.cbTrailer);
    for (std::size_t sent = 0; sent < size;) {
        std::size_t part = std::min<std::size_t>(size - sent, s.sizes.cbMaximumMessage);
        std::memcpy(record.data() + s.sizes.cbHeader, bytes + sent, part);
        SecBuffer pieces[4] = {
            {s.sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
            {static_cast<unsigned long>(part), SECBUFFER_DATA, record.data() + s.sizes.cbHeader},
            {s.sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + s.sizes.cbHeader + part},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc = {SECBUFFER_VERSION, 4, pieces};
        if (EncryptMessage(&s.context, 0, &desc, 0) != SEC_E_OK) {
            s.whole = false;
            return tls_closed;
        }
        tls_status status = send_raw(s.sock, record.data(),
                                     pieces[0].cbBuffer + pieces[1].cbBuffer + pieces[2].cbBuffer,
                                     deadline);
        if (status != tls_done) {
            s.whole = false;
            return status;
        }
        sent += part;
    }
    return tls_done;
}

tls_status tls_receive(tls_stream& s, char* into, std::size_t room, tls_deadline deadline,
                       std::size_t& got)
{
    got = 0;
    while (s.plain_start == s.plain.size()) {
        s.plain.clear();
        s.plain_start = 0;
        SECURITY_STATUS status = SEC_E_INCOMPLETE_MESSAGE;
        SecBuffer pieces[4] = {};
        if (!s.incoming.empty()) {
            pieces[0] = {static_cast<unsigned long>(s.incoming.size()), SECBUFFER_DATA,
                         s.incoming.data()};
            for (int i = 1; i < 4; ++i)
                pieces[i] = {0, SECBUFFER_EMPTY, nullptr};
            SecBufferDesc desc = {SECBUFFER_VERSION, 4, pieces};
            status = DecryptMessage(&s.context, &desc, 0, nullptr);
        }
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            tls_status more = receive_raw(s, deadline);
            if (more != tls_done) {
                s.whole = s.whole && more == tls_closed;
                return more;
            }
            continue;
        }
        if (status == SEC_I_CONTEXT_EXPIRED)
            return tls_closed;
        if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) {
            s.whole = false;
            return tls_closed;
        }
        std::vector<char> extra;
        for (const SecBuffer& piece : pieces) {
            const char* bytes = static_cast<const char*>(piece.pvBuffer);
            if (piece.BufferType == SECBUFFER_DATA)
                s.plain.append(bytes, piece.cbBuffer);
            else if (piece.BufferType == SECBUFFER_EXTRA)
                extra.assign(bytes, bytes + piece.cbBuffer);
        }
        s.incoming.swap(extra);
        // A message after the handshake (a session ticket of TLS 1.3): the
        // security package takes it through the handshake call.
        if (status == SEC_I_RENEGOTIATE) {
            tls_status again = run_handshake(s, s.owner->credentials, true, deadline);
            if (again != tls_done) {
                s.whole = false;
                return again == tls_handshake_failed ? tls_closed : again;
            }
        }
    }
    got = std::min(room, s.plain.size() - s.plain_start);
    std::memcpy(into, s.plain.data() + s.plain_start, got);
    s.plain_start += got;
    return tls_done;
}

bool tls_resumed(const tls_stream& stream)
{
    return stream.resumed;
}

void tls_close(tls_stream*& stream)
{
    if (!stream)
        return;
    if (stream->whole) {
        // The close notice, without waiting for the server's.
        DWORD type = SCHANNEL_SHUTDOWN;
        SecBuffer control = {sizeof type, SECBUFFER_TOKEN, &type};
        SecBufferDesc control_desc = {SECBUFFER_VERSION, 1, &control};
        if (ApplyControlToken(&stream->context, &control_desc) == SEC_E_OK) {
            SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
            SecBufferDesc out_desc = {SECBUFFER_VERSION, 1, out};
            unsigned long attributes = 0;
            InitializeSecurityContextA(&stream->owner->credentials, &stream->context,
                                       const_cast<char*>(stream->host.c_str()), request_flags, 0,
                                       0, nullptr, 0, nullptr, &out_desc, &attributes, nullptr);
            send_token(*stream, out[0],
                       std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
        }
    }
    DeleteSecurityContext(&stream->context);
    delete stream;
    stream = nullptr;
}

std::string tls_library()
{
    return "Schannel (Windows)";
}
