#include "AllNames.h"

#include "ControlEscapes.h"
#include "DnsMessage.h"

#include <QFile>
#include <QSet>
#include <algorithm>
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <vector>

namespace {

// A hosts line's fields: the address, then its names. glibc reads a line up to
// a NUL, and from a '#' on it is a comment.
QList<QByteArray> LineFields(QByteArray line)
{
    if (const qsizetype end = line.indexOf('\0'); end >= 0)
        line.truncate(end);
    if (const qsizetype hash = line.indexOf('#'); hash >= 0)
        line.truncate(hash);
    return line.simplified().split(' ');
}

// The addresses whose lookups a line's address field answers, as glibc's files
// module reads it: IPv4 by inet_pton (four decimal parts, no leading zero), else
// IPv6. An IPv4 lookup also takes an IPv4-mapped line as its IPv4 address and
// ::1 as 127.0.0.1; an IPv6 lookup takes IPv6 lines only.
std::vector<InetAddress> LineAddresses(const QByteArray& field)
{
    InetAddress ipv4;
    if (inet_pton(AF_INET, field.constData(), ipv4.bytes.data()) == 1)
        return {ipv4};
    in6_addr six{};
    if (inet_pton(AF_INET6, field.constData(), &six) != 1)
        return {};
    InetAddress ipv6{true, {}};
    std::memcpy(ipv6.bytes.data(), &six, sizeof six);
    if (IN6_IS_ADDR_V4MAPPED(&six))
        std::memcpy(ipv4.bytes.data(), ipv6.bytes.data() + 12, 4);
    else if (IN6_IS_ADDR_LOOPBACK(&six))
        ipv4.bytes = {127, 0, 0, 1};
    else
        return {ipv6};
    return {ipv6, ipv4};
}

// Each address's names seen so far, in lower case: repeats are dropped.
using NamesSeen = std::unordered_map<InetAddress, QSet<QByteArray>, InetAddressHash>;

// Adds a line's names (its fields after the address) that are not yet known.
void AddNames(QList<QByteArray>& names, QSet<QByteArray>& known, const QList<QByteArray>& fields)
{
    for (auto name = fields.begin() + 1; name != fields.end(); ++name) {
        const QByteArray key = name->toLower();
        if (!known.contains(key)) {
            known.insert(key);
            names.push_back(*name);
        }
    }
}

// A query that res_query() could not answer, by its h_errno, as getnameinfo
// reports it.
ReverseLookupResult FailedQueryResult(int error)
{
    // Timeout, SERVFAIL or REFUSED: worth asking again.
    if (error == TRY_AGAIN)
        return {{}, true, LookupOutcome::NotAnswered, {}};
    // No answer was had: no server, no memory.
    if (error == NETDB_INTERNAL)
        return {{}, false, LookupOutcome::NotAnswered, {}};
    return {{}, false, LookupOutcome::NoName, {}};
}

} // namespace

HostsFileNames HostsFileNames::read(const char* path)
{
    HostsFileNames hosts;
    QFile file(QString::fromLocal8Bit(path != nullptr ? path : _PATH_HOSTS));
    if (!file.open(QIODevice::ReadOnly))
        return hosts;
    NamesSeen seen;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = LineFields(file.readLine());
        if (fields.size() < 2)
            continue;
        for (const InetAddress& address : LineAddresses(fields.first()))
            AddNames(hosts.m_names[address], seen[address], fields);
    }
    return hosts;
}

const QList<QByteArray>& HostsFileNames::names(const InetAddress& address) const
{
    static const QList<QByteArray> none;
    const auto found = m_names.find(address);
    return found == m_names.end() ? none : found->second;
}

ReverseLookupResult LookUpPtrNames(const InetAddress& address)
{
    const QByteArray query = ReverseQueryName(DnsAddress(address));
    // The largest DNS message: glibc asks again over TCP for a truncated answer.
    unsigned char answer[NS_MAXMSG];
    // res_query() asks through this thread's _res, initialised from resolv.conf
    // on its first use (and again when the file changes) unless set otherwise.
    const int length = res_query(query.constData(), ns_c_in, ns_t_ptr, answer, sizeof answer);
    if (length < 0)
        return FailedQueryResult(h_errno);
    QList<QByteArray> names =
        ReadAnswer(answer, std::min<int>(length, sizeof answer), query, ns_t_ptr).ptrNames;
    if (names.isEmpty())
        return {{}, false, LookupOutcome::NoName, {}};
    QByteArray first = ControlEscaped(names.first());
    return {std::move(first), false, LookupOutcome::NameFound, std::move(names)};
}

void AddHostsNames(const HostsFileNames& hosts, const InetAddress& address,
                   ReverseLookupResult& result)
{
    const QList<QByteArray>& first = hosts.names(address);
    if (first.isEmpty())
        return;
    QList<QByteArray> names = first;
    for (const QByteArray& name : result.rawNames)
        if (!HasDnsName(first, name))
            names.push_back(name);
    result.hostName = ControlEscaped(names.first());
    result.outcome = LookupOutcome::NameFound;
    result.rawNames = std::move(names);
}
