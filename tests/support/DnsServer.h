#pragma once

#include "ServerProcess.h"

#include <QByteArray>
#include <utility>
#include <vector>

// A real DNS server (dnsmasq) on 127.0.0.1:53 for the lifetime of the object.
// Only usable inside the private namespace that support/run-isolated.sh makes.
class DnsServer : public ServerProcess
{
public:
    struct Options
    {
        // Reverse records: address text ("192.0.2.1", "2001:db8::1") and host name. An address
        // listed twice gets two PTR records, in the order given.
        std::vector<std::pair<QByteArray, QByteArray>> ptrRecords;
        // Most queries forwarded at once; 0 leaves dnsmasq's default.
        int maxQueries = 0;
    };

    explicit DnsServer(const Options& options);

    // How many PTR queries for `address` the server has logged so far.
    int queryCount(const QByteArray& address) const;

    // The reverse-lookup name of an address: 1.2.0.192.in-addr.arpa, or the
    // ip6.arpa name of an IPv6 address.
    static QByteArray reverseName(const QByteArray& address) { return ReverseName(address); }
};
