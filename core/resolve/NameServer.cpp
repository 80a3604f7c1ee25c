#include "NameServer.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <resolv.h>

std::optional<NameServer> ParseNameServer(const QByteArray& text)
{
    NameServer server;
    const qsizetype hash = text.indexOf('#');
    const QByteArray address = hash < 0 ? text : text.left(hash);
    if (hash >= 0) {
        const QByteArray portText = text.mid(hash + 1);
        bool ok = false;
        const uint port = portText.toUInt(&ok, 10);
        // Digits only: toUInt() would take "+53" or " 53".
        if (!ok || port < 1 || port > 65535 || portText.front() < '0' || portText.front() > '9')
            return std::nullopt;
        server.port = static_cast<std::uint16_t>(port);
    }
    if (address.contains('\0'))
        return std::nullopt;
    if (inet_pton(AF_INET, address.constData(), &server.address4) == 1)
        return server;
    if (inet_pton(AF_INET6, address.constData(), &server.address6) == 1) {
        server.ipv6 = true;
        return server;
    }
    return std::nullopt;
}

QString NameServerRefusal(const QString& text)
{
    return QStringLiteral("'%1' is no server address: use ADDRESS or ADDRESS#PORT").arg(text);
}

void UseNameServer(const NameServer& server)
{
    // This thread's state from resolv.conf first, for its options.
    res_init();
    // The IPv6 servers of resolv.conf sit in memory of glibc's own (freed with the
    // thread's state); only slot 0 stays in use.
    for (int slot = 0; slot < _res.nscount; ++slot) {
        std::free(_res._u._ext.nsaddrs[slot]);
        _res._u._ext.nsaddrs[slot] = nullptr;
    }
    _res.nscount = 1;
    if (server.ipv6) {
        // Slot 0 of nsaddr_list holds IPv4 only: family 0 there tells glibc to
        // take the IPv6 address from the extension, which it frees.
        auto* address = static_cast<sockaddr_in6*>(std::calloc(1, sizeof(sockaddr_in6)));
        if (address == nullptr)
            return;
        address->sin6_family = AF_INET6;
        address->sin6_port = htons(server.port);
        address->sin6_addr = server.address6;
        _res.nsaddr_list[0] = sockaddr_in{};
        _res._u._ext.nsaddrs[0] = address;
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server.port);
        address.sin_addr = server.address4;
        _res.nsaddr_list[0] = address;
    }
}
