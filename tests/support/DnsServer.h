#pragma once

#include "ServerProcess.h"

#include <QByteArray>
#include <QByteArrayList>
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
        // Forward records: host name and address (IPv4 or IPv6); a name listed
        // twice gets both addresses. Such a name has no records of other types,
        // and once any is given every other forward name is NXDOMAIN.
        std::vector<std::pair<QByteArray, QByteArray>> addressRecords = {};
        // Most queries forwarded at once; 0 leaves dnsmasq's default.
        int maxQueries = 0;
    };

    explicit DnsServer(const Options& options);

    // How many PTR queries for `address` the server has logged so far.
    int queryCount(const QByteArray& address) const;
    // How many A and AAAA queries for `name` the server has logged so far.
    int addressQueryCount(const QByteArray& name) const;

    // The reverse-lookup name of an address: 1.2.0.192.in-addr.arpa, or the
    // ip6.arpa name of an IPv6 address.
    static QByteArray reverseName(const QByteArray& address) { return ReverseName(address); }

private:
    // How many times the query log holds any of `needles`.
    int loggedCount(const QByteArrayList& needles) const;
};
