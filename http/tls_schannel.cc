#include "http/tls.h"

#include "http/tls_schannel_context.h"
#include "http/server_hello.h"
#include "http/tls_schannel_verify.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

struct tls_stream {
    CtxtHandle context;
    byte_stream under;
    std::string host;
    SecPkgContext_StreamSizes sizes;
    // Received and not yet decrypted, and decrypted and not yet taken.
    std::vector<char> incoming;
    std::string plain;
    std::size_t plain_start = 0;
    // TLS 1.3, whose messages after the handshake (session tickets) are
    // taken; before it such a message is a renegotiation, which is refused.
    bool tls13 = false;
    // The server ended the stream: its close notice, or the end below.
    bool ended = false;
    bool whole = true;
    // What the server sent first in the handshake, kept while keep_first
    // holds: its ServerHello, for the protocol it chose by ALPN.
    std::string first_received;
    bool keep_first = false;
    tls_context* owner;
};

namespace {

const unsigned long request_flags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                    ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY |
                                    ISC_REQ_STREAM | ISC_REQ_MANUAL_CRED_VALIDATION;

// The most read from the stream below at once: a whole record and its header.
const std::size_t record_room = 16384 + 2048;

// The most kept of what the server sent first: room for the largest
// ServerHello, in records of its own.
const std::size_t first_room = 4 * record_room + 5;

// Appends what the stream below has to incoming. Its end is the end of the
// TLS stream; a failure is failure set.
bool receive_more(tls_stream& s, request_deadline deadline, request_failure& failure)
{
    std::size_t had = s.incoming.size();
    s.incoming.resize(had + record_room);
    std::size_t got = s.under.receive(s.under.state, s.incoming.data() + had, record_room, deadline,
                                      failure);
    s.incoming.resize(had + got);
    if (s.keep_first)
        s.first_received.append(s.incoming.data() + had,
                                std::min(got, first_room - std::min(first_room, s.first_received.size())));
    if (got == 0 && failure == failure_none)
        s.ended = true;
    return got > 0;
}

// Sends a token the security package made, and gives its memory back.
bool send_token(tls_stream& s, SecBuffer& token, request_deadline deadline, request_failure& failure)
{
    bool sent = true;
    if (token.pvBuffer && token.cbBuffer > 0)
        sent = s.under.send(s.under.state, static_cast<const char*>(token.pvBuffer), token.cbBuffer,
                            deadline, failure);
    if (token.pvBuffer)
        FreeContextBuffer(token.pvBuffer);
    token.pvBuffer = nullptr;
    return sent;
}

// The protocol offered in ALPN, as the security package takes it: one list
// of length-prefixed names.
struct alpn_offer {
    alpn_offer()
    {
        const char names[] = "\x08http/1.1";
        const std::size_t names_size = sizeof names - 1;
        const std::size_t list_size = offsetof(SEC_APPLICATION_PROTOCOL_LIST, ProtocolList) + names_size;
        bytes.resize(offsetof(SEC_APPLICATION_PROTOCOLS, ProtocolLists) + list_size);
        SEC_APPLICATION_PROTOCOLS* protocols = reinterpret_cast<SEC_APPLICATION_PROTOCOLS*>(bytes.data());
        protocols->ProtocolListsSize = static_cast<unsigned long>(list_size);
        SEC_APPLICATION_PROTOCOL_LIST& list = protocols->ProtocolLists[0];
        list.ProtoNegoExt = SecApplicationProtocolNegotiationExt_ALPN;
        list.ProtocolListSize = static_cast<unsigned short>(names_size);
        std::memcpy(list.ProtocolList, names, names_size);
    }
    // From the heap, so aligned for the structure it holds.
    std::vector<char> bytes;
};

// True when bytes hold, among the records in the clear that start them, the
// alert a server sends when it takes none of the protocols offered in ALPN
// (no_application_protocol): it wants HTTP/2 alone. Systems that know ALPN
// say so themselves (SEC_E_APPLICATION_PROTOCOL_MISMATCH); others give a
// plain failure.
bool alpn_refused(const std::vector<char>& bytes)
{
    for (std::size_t at = 0; at + 5 <= bytes.size();) {
        std::size_t size = static_cast<unsigned char>(bytes[at + 3]) << 8 |
                           static_cast<unsigned char>(bytes[at + 4]);
        if (bytes[at] == 0x15 && size == 2 && at + 7 <= bytes.size() && bytes[at + 6] == 120)
            return true;
        at += 5 + size;
    }
    return false;
}

// True when the server's ServerHello so far received chose in ALPN a
// protocol other than the one offered. Before TLS 1.3 it is in the clear,
// and a security package may not tell it: Wine's drops a choice that was
// never offered, and reports none. The handshake then ends before the
// client's next flight, as a client that checks the choice ends it.
bool hello_chose_other(const tls_stream& s)
{
    std::string chosen = server_hello_alpn(s.first_received);
    return !chosen.empty() && chosen != "http/1.1";
}

// Runs the handshake messages on until the context is complete; incoming
// may hold bytes already received. With started false the first call makes
// the context; otherwise it is given what incoming holds, even nothing, as
// after a message that came after the handshake.
tls_status run_handshake(tls_stream& s, CredHandle& credentials, bool started,
                         request_deadline deadline)
{
    request_failure failure = failure_none;
    // A context already made goes on with what has been received, if any.
    bool wait = false;
    for (;;) {
        if (wait && s.incoming.empty() && !receive_more(s, deadline, failure))
            return failure == failure_timeout ? tls_timed_out : tls_handshake_failed;
        SecBuffer in[2] = {{static_cast<unsigned long>(s.incoming.size()), SECBUFFER_TOKEN,
                            s.incoming.data()},
                           {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc in_desc = {SECBUFFER_VERSION, 2, in};
        // The first call gives the protocol offered in ALPN.
        static const alpn_offer offer;
        SecBuffer alpn[1] = {{static_cast<unsigned long>(offer.bytes.size()),
                              SECBUFFER_APPLICATION_PROTOCOLS,
                              const_cast<char*>(offer.bytes.data())}};
        SecBufferDesc alpn_desc = {SECBUFFER_VERSION, 1, alpn};
        SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
        SecBufferDesc out_desc = {SECBUFFER_VERSION, 1, out};
        unsigned long attributes = 0;
        SECURITY_STATUS status = InitializeSecurityContextA(
            &credentials, started ? &s.context : nullptr, const_cast<char*>(s.host.c_str()),
            request_flags, 0, 0, started ? &in_desc : &alpn_desc, 0,
            started ? nullptr : &s.context, &out_desc, &attributes, nullptr);
        started = true;
        wait = true;
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            if (!receive_more(s, deadline, failure))
                return failure == failure_timeout ? tls_timed_out : tls_handshake_failed;
            continue;
        }
        if (s.keep_first && (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED) &&
            hello_chose_other(s)) {
            if (out[0].pvBuffer)
                FreeContextBuffer(out[0].pvBuffer);
            return tls_http2_only;
        }
        bool sent = send_token(s, out[0], deadline, failure);
        if (status == SEC_E_APPLICATION_PROTOCOL_MISMATCH ||
            (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED &&
             status != SEC_I_INCOMPLETE_CREDENTIALS && alpn_refused(s.incoming)))
            return tls_http2_only;
        if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED &&
            status != SEC_I_INCOMPLETE_CREDENTIALS)
            return tls_handshake_failed;
        if (!sent)
            return failure == failure_timeout ? tls_timed_out : tls_handshake_failed;
        // What the server sent past this message stays for the next call.
        if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0)
            s.incoming.erase(s.incoming.begin(), s.incoming.end() - in[1].cbBuffer);
        else
            s.incoming.clear();
        if (status == SEC_E_OK)
            return tls_done;
    }
}

// The protocol the handshake agreed on: 1.2 or later carries the request.
bool recent_protocol(tls_stream& s)
{
    SecPkgContext_ConnectionInfo info;
    std::memset(&info, 0, sizeof info);
    if (QueryContextAttributesA(&s.context, SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK)
        return false;
    s.tls13 = (info.dwProtocol & SP_PROT_TLS1_3_CLIENT) != 0;
    return (info.dwProtocol & (SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT)) != 0;
}

// A protocol the server chose in ALPN other than the one offered: it
// speaks that one alone. A system that does not report the choice, or a
// server that made none, leaves HTTP/1.1.
bool other_protocol_chosen(tls_stream& s)
{
    SecPkgContext_ApplicationProtocol chosen;
    std::memset(&chosen, 0, sizeof chosen);
    if (QueryContextAttributesA(&s.context, SECPKG_ATTR_APPLICATION_PROTOCOL, &chosen) != SEC_E_OK ||
        chosen.ProtoNegoStatus != SecApplicationProtocolNegotiationStatus_Success)
        return false;
    const char offered[] = "http/1.1";
    return chosen.ProtocolIdSize != sizeof offered - 1 ||
           std::memcmp(chosen.ProtocolId, offered, sizeof offered - 1) != 0;
}

bool send_clear(void* state, const char* bytes, std::size_t size, request_deadline deadline,
                request_failure& failure)
{
    tls_stream& s = *static_cast<tls_stream*>(state);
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
            failure = failure_tls_handshake;
            return false;
        }
        if (!s.under.send(s.under.state, record.data(),
                          pieces[0].cbBuffer + pieces[1].cbBuffer + pieces[2].cbBuffer, deadline,
                          failure)) {
            s.whole = false;
            return false;
        }
        sent += part;
    }
    return true;
}

// Decrypts the next record of incoming into plain. False at the end of the
// stream or on a failure, which is set.
bool decrypt_next(tls_stream& s, request_deadline deadline, request_failure& failure)
{
    for (;;) {
        SECURITY_STATUS status = SEC_E_INCOMPLETE_MESSAGE;
        SecBuffer pieces[4] = {};
        // The record's type stands in its header, in the clear, before TLS 1.3.
        bool alert = !s.incoming.empty() && s.incoming[0] == 0x15;
        bool handshake = !s.incoming.empty() && s.incoming[0] == 0x16;
        if (!s.incoming.empty()) {
            pieces[0] = {static_cast<unsigned long>(s.incoming.size()), SECBUFFER_DATA,
                         s.incoming.data()};
            for (int i = 1; i < 4; ++i)
                pieces[i] = {0, SECBUFFER_EMPTY, nullptr};
            SecBufferDesc desc = {SECBUFFER_VERSION, 4, pieces};
            status = DecryptMessage(&s.context, &desc, 0, nullptr);
        }
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            if (!receive_more(s, deadline, failure)) {
                s.whole = s.whole && failure == failure_none;
                return false;
            }
            continue;
        }
        if (status == SEC_I_CONTEXT_EXPIRED) {
            s.ended = true;
            return false;
        }
        // Before TLS 1.3 a handshake message after the handshake asks for a
        // new one: refused at once, as a server that would keep asking gets
        // no reply. Some security packages (Wine's) fail it rather than
        // report it; its record's type tells it apart from a record that
        // does not decrypt.
        if ((status == SEC_I_RENEGOTIATE && !s.tls13) ||
            (status != SEC_E_OK && status != SEC_I_RENEGOTIATE && handshake && !s.tls13)) {
            s.whole = false;
            failure = failure_tls_renegotiation;
            return false;
        }
        if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) {
            s.whole = false;
            failure = failure_tls_record;
            return false;
        }
        std::vector<char> extra;
        bool data = false;
        for (const SecBuffer& piece : pieces) {
            const char* bytes = static_cast<const char*>(piece.pvBuffer);
            if (piece.BufferType == SECBUFFER_DATA) {
                s.plain.append(bytes, piece.cbBuffer);
                data = data || piece.cbBuffer > 0;
            } else if (piece.BufferType == SECBUFFER_EXTRA) {
                extra.assign(bytes, bytes + piece.cbBuffer);
            }
        }
        s.incoming.swap(extra);
        // A message after the handshake (a session ticket of TLS 1.3): the
        // security package takes it through the handshake call.
        if (status == SEC_I_RENEGOTIATE) {
            tls_status again = run_handshake(s, s.owner->credentials, true, deadline);
            if (again != tls_done) {
                s.whole = false;
                failure = again == tls_timed_out ? failure_timeout : failure_tls_record;
                return false;
            }
        }
        if (data)
            return true;
        // Some security packages (Wine's) give the close notice as an alert
        // that decrypts to nothing, not as the context's end.
        if (alert && status == SEC_E_OK) {
            s.ended = true;
            return false;
        }
    }
}

std::size_t receive_clear(void* state, char* into, std::size_t room, request_deadline deadline,
                          request_failure& failure)
{
    tls_stream& s = *static_cast<tls_stream*>(state);
    if (s.plain_start == s.plain.size()) {
        s.plain.clear();
        s.plain_start = 0;
        if (s.ended || !decrypt_next(s, deadline, failure))
            return 0;
    }
    std::size_t got = std::min(room, s.plain.size() - s.plain_start);
    std::memcpy(into, s.plain.data() + s.plain_start, got);
    s.plain_start += got;
    return got;
}

} // namespace

tls_status tls_connect(tls_context& context, byte_stream under, const std::string& host, int,
                       request_deadline deadline, tls_stream*& stream, std::string& missing_issuer,
                       std::string& issuer_address)
{
    stream = nullptr;
    // The chain engine fetches a missing issuer itself: no address is
    // left to the caller.
    issuer_address.clear();
    if (!tls_ready_credentials(context))
        return tls_no_library;
    tls_stream* s = new tls_stream();
    s->under = under;
    s->host = host;
    s->owner = &context;
    SecInvalidateHandle(&s->context);
    s->keep_first = true;
    tls_status status = run_handshake(*s, context.credentials, false, deadline);
    s->keep_first = false;
    // The version is checked again after the handshake: only 1.2 or later
    // carries the request.
    if (status == tls_done && !recent_protocol(*s))
        status = tls_handshake_failed;
    if (status == tls_done)
        status = verify_server(s->context, context.roots, host, deadline, missing_issuer);
    if (status == tls_done && other_protocol_chosen(*s))
        status = tls_http2_only;
    std::string().swap(s->first_received);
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
    stream = s;
    return tls_done;
}

byte_stream tls_byte_stream(tls_stream& stream)
{
    return byte_stream{send_clear, receive_clear, &stream};
}

void tls_close(tls_stream*& stream, request_deadline deadline)
{
    if (!stream)
        return;
    if (stream->whole && !stream->ended) {
        // The close notice, without waiting for the server's; none to a
        // server that has ended the stream.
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
            // Whether it went out changes nothing for the response read.
            request_failure unused = failure_none;
            (void)send_token(*stream, out[0], deadline, unused);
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
