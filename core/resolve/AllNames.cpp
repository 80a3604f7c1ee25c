#include "AllNames.h"

#include "ControlEscapes.h"
#include "DnsMessage.h"

#include <QFile>
#include <QSet>
#include <algorithm>
#include <arpa/nameser.h>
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
    QList<QByteArray> names =
        ReadAnswer(answer, std::min<int>(length, sizeof answer), query, ns_t_ptr).ptrNames;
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
