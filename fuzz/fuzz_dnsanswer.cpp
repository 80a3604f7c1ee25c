// Fuzzes the reading of a DNS answer: each input is the message, asked about the
// name of its own question and the owner of its first answer record, so that the
// record walk is reached. The header fields must be the message's bits, every
// PTR name one that glibc's name check takes, once; letter case in the name asked
// must not matter; and where ns_initparse() takes the whole message, the names
// must be those of a walk through ns_parserr().
#include "DnsMessage.h"
#include "FuzzCheck.h"

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <arpa/nameser.h>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <resolv.h>

namespace {

int Read16(const unsigned char* bytes)
{
    return bytes[0] << 8 | bytes[1];
}

std::optional<QByteArray> ExpandedAt(const unsigned char* message, const unsigned char* end,
                                     const unsigned char* at)
{
    char name[NS_MAXDNAME];
    if (at >= end || dn_expand(message, end, at, name, sizeof name) < 0)
        return std::nullopt;
    return QByteArray(name);
}

// The names to ask about: the first question's, and the owner of the first
// answer record (past every question, skipped as dn_skipname() skips them).
QList<QByteArray> QueriedNames(const unsigned char* message, int length)
{
    QList<QByteArray> names{QByteArray()};
    if (length < HFIXEDSZ)
        return names;
    const unsigned char* const end = message + length;
    const unsigned char* next = message + HFIXEDSZ;
    if (const auto question = ExpandedAt(message, end, next))
        names.push_back(*question);
    for (int question = Read16(message + 4); question > 0; --question) {
        const int size = dn_skipname(next, end);
        if (size < 0 || end - next < size + QFIXEDSZ)
            return names;
        next += size + QFIXEDSZ;
    }
    if (const auto owner = ExpandedAt(message, end, next))
        names.push_back(*owner);
    return names;
}

// The PTR names by libresolv's own parser, for a message that it takes whole.
std::optional<QList<QByteArray>> ReferencePtrNames(const unsigned char* message, int length,
                                                   const QByteArray& queried)
{
    ns_msg handle;
    if (ns_initparse(message, length, &handle) < 0)
        return std::nullopt;
    QList<QByteArray> names;
    QByteArray owner = queried;
    for (int record = 0; record < ns_msg_count(handle, ns_s_an); ++record) {
        ns_rr rr;
        if (ns_parserr(&handle, ns_s_an, record, &rr) < 0)
            break;
        const auto target = ExpandedAt(message, message + length, ns_rr_rdata(rr));
        // rr.name as dn_expand() gave it: ns_rr_name() shows the root as ".".
        if (ns_rr_class(rr) != ns_c_in || !SameDnsName(rr.name, owner) || !target)
            continue;
        if (ns_rr_type(rr) == ns_t_cname)
            owner = *target;
        else if (ns_rr_type(rr) == ns_t_ptr && !target->isEmpty() &&
                 res_hnok(target->constData()) != 0 && !HasDnsName(names, *target))
            names.push_back(*target);
    }
    return names;
}

void CheckHeader(const DnsAnswer& answer, const unsigned char* message, int length)
{
    FUZZ_CHECK(answer.rcode >= -1 && answer.rcode <= 15);
    if (length < HFIXEDSZ) {
        FUZZ_CHECK(answer.rcode == -1 && answer.id == 0 && !answer.truncated);
        FUZZ_CHECK(!answer.questionMatches && answer.ptrNames.isEmpty());
        return;
    }
    FUZZ_CHECK(answer.rcode == (message[3] & 0x0F));
    FUZZ_CHECK(answer.id == Read16(message));
    FUZZ_CHECK(answer.truncated == ((message[2] & 0x02) != 0));
    FUZZ_CHECK(!answer.questionMatches || Read16(message + 4) == 1);
}

void CheckNames(const QList<QByteArray>& names)
{
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArray& name = names[i];
        FUZZ_CHECK(!name.isEmpty() && name.size() < NS_MAXDNAME);
        FUZZ_CHECK(!name.endsWith('.') && !name.contains('\0'));
        FUZZ_CHECK(res_hnok(name.constData()) != 0);
        for (qsizetype j = 0; j < i; ++j)
            FUZZ_CHECK(!SameDnsName(names[j], name));
    }
}

void CheckQuery(const unsigned char* message, int length, const QByteArray& queried)
{
    const DnsAnswer answer = ReadAnswer(message, length, queried, ns_t_ptr);
    CheckHeader(answer, message, length);
    CheckNames(answer.ptrNames);

    // The name asked in other letter case reads the same.
    const DnsAnswer upper = ReadAnswer(message, length, queried.toUpper(), ns_t_ptr);
    FUZZ_CHECK(upper.questionMatches == answer.questionMatches);
    FUZZ_CHECK(upper.ptrNames == answer.ptrNames);

    // Another type asked: the same header, no PTR names.
    const DnsAnswer other = ReadAnswer(message, length, queried, ns_t_a);
    FUZZ_CHECK(other.rcode == answer.rcode && other.id == answer.id);
    FUZZ_CHECK(other.truncated == answer.truncated && other.ptrNames.isEmpty());
    FUZZ_CHECK(!(other.questionMatches && answer.questionMatches));

    if (const auto reference = ReferencePtrNames(message, length, queried))
        FUZZ_CHECK(*reference == answer.ptrNames);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The largest message that res_query() hands over.
    const int length = int(std::min<std::size_t>(size, NS_MAXMSG));
    for (const QByteArray& queried : QueriedNames(data, length))
        CheckQuery(data, length, queried);
    return 0;
}
