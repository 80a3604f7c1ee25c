#include "DnsMessage.h"

#include <algorithm>
#include <arpa/nameser.h>
#include <resolv.h>

bool SameDnsName(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool HasDnsName(const QList<QByteArray>& names, const QByteArray& name)
{
    return std::any_of(names.begin(), names.end(),
                       [&](const QByteArray& known) { return SameDnsName(known, name); });
}

namespace {

std::uint16_t Read16(const unsigned char* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

// The question section's single entry is `queried` of `type`, class IN.
bool QuestionMatches(const unsigned char* message, const unsigned char* end,
                     const QByteArray& queried, int type)
{
    if (Read16(message + 4) != 1)
        return false;
    const unsigned char* const question = message + HFIXEDSZ;
    char name[NS_MAXDNAME];
    const int size = dn_expand(message, end, question, name, sizeof name);
    if (size < 0 || end - question < size + QFIXEDSZ)
        return false;
    const unsigned char* const fixed = question + size;
    return SameDnsName(name, queried) && Read16(fixed) == type && Read16(fixed + 2) == ns_c_in;
}

// The PTR names of an answer to `queried`: records of the queried name, or of
// the target of a CNAME before them, as glibc follows them. Record by record
// while the message holds them, as glibc reads it: counts larger than the
// message keep the records that it holds (ns_initparse() would drop them all).
QList<QByteArray> PtrNames(const unsigned char* answer, const unsigned char* end,
                           const QByteArray& queried)
{
    QList<QByteArray> names;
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
        if (Read16(fixed + 2) != ns_c_in || !SameDnsName(recordOwner, owner) ||
            dn_expand(answer, end, rdata, name, sizeof name) < 0)
            continue;
        if (type == ns_t_cname)
            owner = name;
        else if (type == ns_t_ptr && name[0] != '\0' && res_hnok(name) != 0 &&
                 !HasDnsName(names, name))
            names.push_back(name);
    }
    return names;
}

} // namespace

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

DnsAnswer ReadAnswer(const unsigned char* message, int length, const QByteArray& queried, int type)
{
    DnsAnswer answer;
    if (length < HFIXEDSZ)
        return answer;
    const unsigned char* const end = message + length;
    answer.rcode = message[3] & 0x0F;
    answer.id = Read16(message);
    answer.truncated = (message[2] & 0x02) != 0;
    answer.questionMatches = QuestionMatches(message, end, queried, type);
    if (type == ns_t_ptr)
        answer.ptrNames = PtrNames(message, end, queried);
    return answer;
}
