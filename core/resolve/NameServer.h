#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <netinet/in.h>
#include <optional>

// A DNS server to ask in place of the ones that resolv.conf names.
struct NameServer
{
    bool ipv6 = false;
    in_addr address4{};
    in6_addr address6{};
    std::uint16_t port = 53;
};

// "ADDRESS" or "ADDRESS#PORT", the address IPv4 (dotted quad) or IPv6, the port
// 1 to 65535 (53 when left out); nothing for any other text.
std::optional<NameServer> ParseNameServer(const QByteArray& text);
// Why `text` is refused as a server: "'TEXT' is no server address: use ADDRESS
// or ADDRESS#PORT", as varnelo-cli -s and the window's options say it.
QString NameServerRefusal(const QString& text);

// Points the calling thread's resolver state at `server` alone. glibc keeps that
// state per thread, so this is called on every thread that looks up (as
// BatchLookup::Options::workerStarted). The hosts file, nsswitch.conf and the
// options of resolv.conf (timeout, attempts) still apply.
void UseNameServer(const NameServer& server);
