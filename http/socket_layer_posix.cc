#include "http/socket_layer.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>

#include <cstring>
#include <vector>

bool connect_bounded(SOCKET s, const sockaddr* address, int length, int timeout_ms)
{
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0)
        return false;
    bool connected = connect(s, address, static_cast<socklen_t>(length)) == 0;
    if (!connected && errno == EINPROGRESS) {
        int ready;
        do
            ready = wait_ready(s, true, timeout_ms);
        while (ready < 0 && errno == EINTR);
        int error = 0;
        socklen_t size = sizeof error;
        connected = ready == 1 && getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                    error == 0;
    }
    return connected;
}

int wait_ready(SOCKET s, bool for_sending, int timeout_ms)
{
    pollfd p = {s, static_cast<short>(for_sending ? POLLOUT : POLLIN), 0};
    return poll(&p, 1, timeout_ms);
}

namespace {

// The first IPv4 address of a host entry filled by the reentrant lookups.
bool first_ipv4(const hostent* entry, in_addr& address)
{
    if (!entry || entry->h_addrtype != AF_INET || entry->h_length != 4 || !entry->h_addr_list ||
        !entry->h_addr_list[0])
        return false;
    std::memcpy(&address, entry->h_addr_list[0], 4);
    return true;
}

} // namespace

bool look_up_ipv4(const std::string& host, in_addr& address)
{
    // The reentrant forms: a lookup that ran out of time may still be
    // running on its own thread when the next one starts.
    std::vector<char> scratch(8192);
    hostent entry, *found = nullptr;
    int error = 0;
    while (gethostbyname_r(host.c_str(), &entry, scratch.data(), scratch.size(), &found, &error) ==
               ERANGE &&
           scratch.size() < (1u << 20))
        scratch.resize(scratch.size() * 2);
    if (first_ipv4(found, address))
        return true;

    // A name the resolver does not know may still be a dotted IPv4 address.
    in_addr dotted;
    dotted.s_addr = inet_addr(host.c_str());
    if (dotted.s_addr == INADDR_NONE)
        return false;
    found = nullptr;
    while (gethostbyaddr_r(&dotted, 4, AF_INET, &entry, scratch.data(), scratch.size(), &found,
                           &error) == ERANGE &&
           scratch.size() < (1u << 20))
        scratch.resize(scratch.size() * 2);
    return first_ipv4(found, address);
}
