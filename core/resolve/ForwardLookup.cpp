#include "ForwardLookup.h"

#include "InetAddress.h"

#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

InetAddress AddressOf(const addrinfo& entry)
{
    InetAddress address;
    if (entry.ai_family == AF_INET6) {
        address.ipv6 = true;
        const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(entry.ai_addr);
        std::memcpy(address.bytes.data(), &ipv6->sin6_addr, sizeof ipv6->sin6_addr);
    } else {
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry.ai_addr);
        std::memcpy(address.bytes.data(), &ipv4->sin_addr, sizeof ipv4->sin_addr);
    }
    return address;
}

} // namespace

ForwardLookupResult LookUpForward(const QByteArray& name, bool ipv6)
{
    // A name spelled as an address is no name: getaddrinfo() would give it back
    // without asking anyone, so it would vouch for itself.
    if (ParseAddress(name))
        return {};
    addrinfo hints{};
    hints.ai_family = ipv6 ? AF_INET6 : AF_INET;
    // One entry an address rather than one a socket type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* entries = nullptr;
    const int status = getaddrinfo(name.constData(), nullptr, &hints, &entries);
    ForwardLookupResult result;
    // EAI_AGAIN: timeout, SERVFAIL or REFUSED. Any other failure leaves no address.
    result.temporaryFailure = status == EAI_AGAIN;
    if (status != 0)
        return result;
    for (const addrinfo* entry = entries; entry != nullptr; entry = entry->ai_next)
        if (entry->ai_family == hints.ai_family && entry->ai_addr != nullptr)
            result.addresses.push_back(AddressOf(*entry));
    freeaddrinfo(entries);
    return result;
}
