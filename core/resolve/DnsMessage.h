#pragma once

#include "InetAddress.h"

#include <QByteArray>
#include <QList>
#include <cstdint>

// The DNS messages of a reverse lookup: the name asked, and what an answer says.

// Whether two DNS names are the same (DNS names ignore letter case), and
// whether `names` holds `name`.
bool SameDnsName(const QByteArray& a, const QByteArray& b);
bool HasDnsName(const QList<QByteArray>& names, const QByteArray& name);

// 4.3.2.1.in-addr.arpa for 1.2.3.4, or the nibbles of an IPv6 address under
// ip6.arpa. The caller passes the address DNS is asked about (DnsAddress()).
QByteArray ReverseQueryName(const InetAddress& address);

// What one answer says, read as glibc reads it.
struct DnsAnswer
{
    // The response code (0 NOERROR, 2 SERVFAIL, 3 NXDOMAIN, 5 REFUSED ...);
    // -1 when the message is too short to be an answer.
    int rcode = -1;
    std::uint16_t id = 0;
    bool truncated = false;
    // Exactly one question, and it is `queried` (letter case aside) of the type
    // asked, class IN: an answer to what was asked.
    bool questionMatches = false;
    // The PTR names of the answer in its order, reached through its CNAMEs,
    // without the trailing dot, each once (letter case aside), only those that
    // res_hnok() takes, as the resolver gave them (no \DDD escaping).
    QList<QByteArray> ptrNames;
};

// Reads `length` bytes of `message`, an answer to a question for `queried` of
// `type` (ns_t_ptr for a reverse lookup). Record by record while the message
// holds them: counts larger than the message keep the records that it holds.
DnsAnswer ReadAnswer(const unsigned char* message, int length, const QByteArray& queried, int type);
