#pragma once

// The lines of our DNS server's benchmark range and the names its rules give
// them, for tests that check every row of a batch.

#include "HostileCases.h"
#include "TestDnsServer.h"
#include "TestLines.h"

#include <QByteArrayList>

// The name that the server's rules give for an address line (no silent share).
inline QByteArray ExpectedName(const QByteArray& line)
{
    const QList<QByteArray> parts = line.split('.');
    if (parts.size() != 4)
        return {};
    const std::uint32_t address = TestDns::Address(parts[0].toUInt(), parts[1].toUInt(),
                                                   parts[2].toUInt(), parts[3].toUInt());
    std::string name;
    if (TestDns::InReverseOrderRange(address))
        name = TestDns::ReverseOrderName(address);
    else if (TestDns::InBenchmarkRange(address) &&
             TestDns::BenchmarkAnswer(address, 0) == TestDns::BenchmarkReply::Name)
        name = TestDns::BenchmarkName(address);
    return QByteArray::fromStdString(name);
}

// `count` consecutive addresses of the benchmark range from `first`.
inline QByteArrayList BenchmarkLines(std::uint32_t first, int count)
{
    QByteArrayList lines;
    for (int i = 0; i < count; ++i)
        lines << AddressText(TestDns::BenchmarkFirst + first + static_cast<std::uint32_t>(i));
    return lines;
}

inline qsizetype PtrQueries(const TestDnsServer& server)
{
    qsizetype count = 0;
    for (const QByteArray& query : server.queries())
        count += query.endsWith(".in-addr.arpa PTR udp");
    return count;
}
