#include "LookUpHostName.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

std::optional<std::uint32_t> ParseInetAddress(const QByteArray& addressText)
{
    // constData() is NUL-terminated, so the C library stops at the first NUL.
    in_addr address{};
    if (inet_aton(addressText.constData(), &address) == 0)
        return std::nullopt;
    return address.s_addr;
}

ReverseLookupResult LookUpAddress(std::uint32_t networkOrderAddress)
{
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_addr.s_addr = networkOrderAddress;

    char host[NI_MAXHOST];
    const int status =
        getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress, host,
                    sizeof host, nullptr, 0, NI_NAMEREQD);
    if (status == 0)
        return {QByteArray(host), false};
    return {QByteArray(), status == EAI_AGAIN};
}

QByteArray LookUpHostName(const QByteArray& addressText)
{
    const auto address = ParseInetAddress(addressText);
    if (!address)
        return {};
    return LookUpAddress(*address).hostName;
}
