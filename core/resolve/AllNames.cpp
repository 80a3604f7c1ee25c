#include "AllNames.h"

#include "ControlEscapes.h"

#include <QFile>
#include <QSet>
#include <algorithm>
#include <arpa/nameser.h>
#include <cstdint>
#include <netdb.h>
#include <resolv.h>

namespace {

bool SameName(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool HasName(const QList<QByteArray>& names, const QByteArray& name)
{
    return std::any_of(names.begin(), names.end(),
                       [&](const QByteArray& known) { return SameName(known, name); });
}

QByteArray Shown(const QByteArray& name)
{
    QByteArray shown;
    AppendControlEscaped(shown, name);
    return shown;
}

// 4.3.2.1.in-addr.arpa, or the nibbles of an IPv6 address under ip6.arpa.
QByteArray ReverseQueryName(const InetAddress& address)
{
    QByteArray name;
    if (!address.ipv6) {
        for (int i = 3; i >= 0; --i)
            name += QByteArray::number(address.bytes[std::size_t(i)]) + '.';
        return name + "in-addr.arpa";
    }
    static constexpr char Hex[] = "0123456789abcdef";
    for (auto byte = address.bytes.rbegin(); byte != address.bytes.rend(); ++byte) {
        name += Hex[*byte & 15];
        name += '.';
        name += Hex[*byte >> 4];
        name += '.';
    }
    return name + "ip6.arpa";
}

std::uint16_t Read16(const unsigned char* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

// The PTR names of an answer to `queried`: records of the queried name, or of
// the target of a CNAME before them, as glibc follows them. Record by record
// while the message holds them, as glibc reads it: counts larger than the
// message keep the records that it holds (ns_initparse() would drop them all).
QList<QByteArray> PtrNames(const unsigned char* answer, int length, const QByteArray& queried)
{
    QList<QByteArray> names;
    const unsigned char* const end = answer + length;
    if (length < HFIXEDSZ)
        return names;
    const unsigned char* next = answer + HFIXEDSZ;
    for (int question = Read16(answer + 4); question > 0; --question) {
        const int size = dn_skipname(next, end);
        if (size < 0 || end - next < size + QFIXEDSZ)
            return names;
        next += size + QFIXEDSZ;
    }
    QByteArray owner = queried;
    for (int record = Read16(answer + 6); record > 0; --record) {
        char recordOwner[NS_MAXDNAME];
        const int size = dn_expand(answer, end, next, recordOwner, sizeof recordOwner);
        if (size < 0 || end - next < size + RRFIXEDSZ)
            break;
        const unsigned char* const fixed = next + size;
        const int type = Read16(fixed);
        const int rdataSize = Read16(fixed + 8);
        const unsigned char* const rdata = fixed + RRFIXEDSZ;
        if (end - rdata < rdataSize)
            break;
        next = rdata + rdataSize;
        // Both names in dn_expand()'s presentation form, so equal as text.
        char name[NS_MAXDNAME];
        if (Read16(fixed + 2) != ns_c_in || !SameName(recordOwner, owner) ||
            dn_expand(answer, end, rdata, name, sizeof name) < 0)
            continue;
        if (type == ns_t_cname)
            owner = name;
        else if (type == ns_t_ptr && name[0] != '\0' && res_hnok(name) != 0 &&
                 !HasName(names, name))
            names.push_back(name);
    }
    return names;
}

// A query that res_query() could not answer, by its h_errno, as getnameinfo
// reports it.
ReverseLookupResult Unanswered(int error)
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
    // Each address's names seen so far, in lower case: repeats are dropped.
    std::unordered_map<InetAddress, QSet<QByteArray>, InetAddressHash> seen;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        // glibc reads a line up to a NUL, and from a '#' on it is a comment.
        if (const qsizetype end = line.indexOf('\0'); end >= 0)
            line.truncate(end);
        if (const qsizetype hash = line.indexOf('#'); hash >= 0)
            line.truncate(hash);
        const QList<QByteArray> fields = line.simplified().split(' ');
        // The address field as glibc reads it: IPv4 by the numbers-and-dots rules,
        // else IPv6, as a line's address is read.
        const auto address = fields.size() >= 2 ? ParseAddress(fields[0]) : std::nullopt;
        if (!address)
            continue;
        QList<QByteArray>& names = hosts.m_names[*address];
        QSet<QByteArray>& known = seen[*address];
        for (auto name = fields.begin() + 1; name != fields.end(); ++name) {
            const QByteArray key = name->toLower();
            if (!known.contains(key)) {
                known.insert(key);
                names.push_back(*name);
            }
        }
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
        return Unanswered(h_errno);
    QList<QByteArray> names = PtrNames(answer, std::min<int>(length, sizeof answer), query);
    if (names.isEmpty())
        return {{}, false, LookupOutcome::NoName, {}};
    QByteArray first = Shown(names.first());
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
        if (!HasName(first, name))
            names.push_back(name);
    result.hostName = Shown(names.first());
    result.outcome = LookupOutcome::NameFound;
    result.rawNames = std::move(names);
}
