#pragma once

// The address rules of varnelo-test-dns-server, shared by the server, the tests
// and the benchmark. Plain C++ (no Qt), so that the server needs nothing else.
//
// - Benchmark range 198.18.0.0/15: BenchmarkAnswer() decides per address; the
//   name of a named address also has its A record (for resolvers that check);
//   BenchmarkDeadZone() makes whole /24s of it dead when asked for.
// - Reverse-order range 203.0.113.0/24: 203.0.113.N answers "rN.example" after
//   ReverseOrderDelayMs(N), so answers to increasing N come back in reverse order
//   (N below 6 waits longer than the 1 s resolver timeout of the tests).
// - Hostile cases in 192.0.2.0/24 and 198.51.100.0/24: HostileCases() below.
// - Every other reverse name: NXDOMAIN. Any other name: REFUSED, ip6.arpa names
//   too, except Ipv6PtrAddress's (a PTR to Ipv6PtrName).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TestDns {

using namespace std::string_view_literals;

// An address in host byte order from its four parts.
constexpr std::uint32_t Address(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    return a << 24 | b << 16 | c << 8 | d;
}

// ---- Benchmark range ----

constexpr std::uint32_t BenchmarkFirst = Address(198, 18, 0, 0);
constexpr std::uint32_t BenchmarkSize = 1u << 17; // a /15
// Per mille of the benchmark range with a PTR record.
constexpr std::uint32_t BenchmarkNamedPerMille = 700;

constexpr bool InBenchmarkRange(std::uint32_t address)
{
    return address - BenchmarkFirst < BenchmarkSize;
}

// A well-mixed hash of an address into 0..999.
constexpr std::uint32_t BenchmarkHash(std::uint32_t address)
{
    std::uint32_t x = address;
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x % 1000;
}

enum class BenchmarkReply { Name, Silent, NxDomain };

// The first 70 % of the hash space has a name, the next `silentPerMille` never
// answers, the rest is NXDOMAIN.
constexpr BenchmarkReply BenchmarkAnswer(std::uint32_t address, std::uint32_t silentPerMille)
{
    const std::uint32_t hash = BenchmarkHash(address);
    if (hash < BenchmarkNamedPerMille)
        return BenchmarkReply::Name;
    if (hash < BenchmarkNamedPerMille + silentPerMille)
        return BenchmarkReply::Silent;
    return BenchmarkReply::NxDomain;
}

// Dead zones: whole /24s of the benchmark range that never answer, as reverse
// zones whose name servers are all down. With a share of `deadZonesPerMille`,
// the /24s numbered z (0 to 511 from 198.18.0.0) with z × share mod 1000 below
// the share are dead: evenly spread, that share of every 1,000 zones.
constexpr std::uint32_t BenchmarkZoneCount = BenchmarkSize >> 8;

constexpr bool BenchmarkDeadZone(std::uint32_t address, std::uint32_t deadZonesPerMille)
{
    const std::uint32_t zone = (address - BenchmarkFirst) >> 8;
    return InBenchmarkRange(address) && zone * deadZonesPerMille % 1000 < deadZonesPerMille;
}

// "3.18.198.in-addr.arpa", the reverse zone of an address's /24.
inline std::string BenchmarkZoneName(std::uint32_t address)
{
    return std::to_string(address >> 8 & 255) + '.' + std::to_string(address >> 16 & 255) + '.' +
           std::to_string(address >> 24) + ".in-addr.arpa";
}

// "host-198-18-3-4.bench.example"
inline std::string BenchmarkName(std::uint32_t address)
{
    return "host-" + std::to_string(address >> 24) + '-' + std::to_string(address >> 16 & 255) +
           '-' + std::to_string(address >> 8 & 255) + '-' + std::to_string(address & 255) +
           ".bench.example";
}

// ---- Reverse-order range ----

constexpr std::uint32_t ReverseOrderFirst = Address(203, 0, 113, 0);

constexpr bool InReverseOrderRange(std::uint32_t address)
{
    return (address & 0xffffff00U) == ReverseOrderFirst;
}

constexpr int ReverseOrderDelayMs(std::uint32_t address)
{
    return static_cast<int>(255 - (address & 255)) * 4;
}

inline std::string ReverseOrderName(std::uint32_t address)
{
    return "r" + std::to_string(address & 255) + ".example";
}

// ---- IPv6 ----

// The one IPv6 address with a PTR record, and its reverse name.
inline constexpr std::string_view Ipv6PtrAddress = "2001:db8:6::1"sv;
inline constexpr std::string_view Ipv6PtrName = "six.example"sv;
inline constexpr std::string_view Ipv6PtrReverseName =
    "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.6.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa"sv;

// ---- Hostile cases ----
//
// glibc's resolver takes a PTR name only when every label is letters, digits,
// '-' (not first) and '_'; any other byte (space, backslash, control characters,
// 0x80 to 0xFF) makes the lookup find no name, so the window shows an empty one.

enum class Reply {
    Ptr,                // the PTR records of `records`, in order
    CnamePtr,           // a CNAME to CnameTarget(), then a PTR there to records[0]
    NxDomain,           // name error, no records
    NoData,             // NOERROR with no records
    ServFail,           // server failure
    Refused,            // refused
    Silent,             // never answered, over UDP or TCP
    TruncatedUdp,       // over UDP the TC bit and no records; over TCP the PTR records
    CountsBeyondPacket, // the header counts 3 answers and 2 authority records; one PTR follows
    ZeroLength,         // a reply of no bytes at all
    PointerLoop,        // one PTR whose name is a compression pointer to itself
};

struct HostileCase
{
    std::string address; // "192.0.2.1"
    Reply reply;         // what the server sends
    std::vector<std::string>
        records;       // PTR names, labels split at dots, bytes as they go on the wire
    std::string shown; // the host name that LookUpHostName gives (glibc 2.36), as shown
    std::string why;   // what the case shows
};

// The name "N.cname.2.0.192.in-addr.arpa" that a CNAME case points to.
inline std::string CnameTarget(const std::string& address)
{
    return address.substr(address.rfind('.') + 1) + ".cname.2.0.192.in-addr.arpa";
}

// A name of 255 octets on the wire (the most DNS allows): 253 characters of text.
inline std::string MaxLengthName()
{
    return std::string(63, 'a') + '.' + std::string(63, 'b') + '.' + std::string(63, 'c') + '.' +
           std::string(61, 'd');
}

// A name of 256 octets on the wire, one more than DNS allows.
inline std::string TooLongName()
{
    return std::string(63, 'a') + '.' + std::string(63, 'b') + '.' + std::string(63, 'c') + '.' +
           std::string(62, 'd');
}

inline const std::vector<HostileCase>& HostileCases()
{
    static const std::vector<HostileCase> cases = {
        {"192.0.2.1", Reply::Ptr, {"ptr.example"}, "ptr.example", "a normal PTR"},
        {"192.0.2.2",
         Reply::CnamePtr,
         {"via-cname.example"},
         "via-cname.example",
         "a PTR reached through a CNAME in the same answer"},
        {"192.0.2.3",
         Reply::Ptr,
         {"official.example", "alias.example"},
         "official.example",
         "two PTR records: the first is the official name"},
        {"192.0.2.4", Reply::NxDomain, {}, "", "NXDOMAIN"},
        {"192.0.2.5", Reply::NoData, {}, "", "NOERROR without records"},
        {"192.0.2.6", Reply::ServFail, {}, "", "SERVFAIL"},
        {"192.0.2.7", Reply::Refused, {}, "", "REFUSED"},
        {"192.0.2.8", Reply::Silent, {}, "", "no reply at all: the resolver times out"},
        {"192.0.2.9",
         Reply::TruncatedUdp,
         {"over-tcp.example"},
         "over-tcp.example",
         "truncated over UDP, the full answer over TCP"},
        {"192.0.2.10",
         Reply::CountsBeyondPacket,
         {"short.example"},
         "short.example",
         "record counts larger than the packet: the record present is used"},
        {"192.0.2.11",
         Reply::ZeroLength,
         {},
         "",
         "a reply of zero bytes: ignored, then the resolver times out"},
        {"192.0.2.12",
         Reply::Ptr,
         {MaxLengthName()},
         MaxLengthName(),
         "a name of 255 octets, the longest DNS allows"},
        {"192.0.2.13",
         Reply::Ptr,
         {TooLongName()},
         "",
         "a name of 256 octets: rejected by the resolver"},
        {"192.0.2.14",
         Reply::PointerLoop,
         {},
         "",
         "a name that is a compression pointer to itself: rejected"},
        {"198.51.100.1", Reply::Ptr, {"cr\r.example"}, "", "a CR in the name: rejected"},
        {"198.51.100.2", Reply::Ptr, {"lf\n.example"}, "", "a LF in the name: rejected"},
        {"198.51.100.3", Reply::Ptr, {"esc\x1b.example"}, "", "an ESC in the name: rejected"},
        {"198.51.100.4", Reply::Ptr, {"two words.example"}, "", "a space in the name: rejected"},
        {"198.51.100.5",
         Reply::Ptr,
         {std::string("nul\0byte.example", 16)},
         "",
         "a NUL in the name: rejected"},
        {"198.51.100.6",
         Reply::Ptr,
         {"back\\slash.example"},
         "",
         "a backslash in the name: rejected"},
        {"198.51.100.7",
         Reply::Ptr,
         {"high\x80\xe9\xff.example"},
         "",
         "bytes 0x80 to 0xFF in the name: rejected"},
        {"198.51.100.8", Reply::Ptr, {"del\x7f.example"}, "", "a DEL in the name: rejected"},
    };
    return cases;
}

// Names that only the hosts file can give, since the resolver rejects them from
// DNS: the tests write "address name" lines into the private namespace's hosts
// file (the server would answer NXDOMAIN). Control characters are shown as \DDD.
struct HostsFileCase
{
    std::string address;
    std::string name;  // as written in the hosts file
    std::string shown; // the host name that LookUpHostName gives
    std::string why;
};

inline const std::vector<HostsFileCase>& HostsFileCases()
{
    static const std::vector<HostsFileCase> cases = {
        {"192.0.2.101", "esc\x1b[2Jname.example", "esc\\027[2Jname.example",
         "an ESC sequence from the hosts file: escaped"},
        {"192.0.2.102",
         "bel\x07"
         "del\x7f.example",
         "bel\\007del\\127.example", "a BEL and a DEL from the hosts file: escaped"},
        {"192.0.2.103", "back\\slash\x80\xe9\xff.example", "back\\slash\x80\xe9\xff.example",
         "a backslash and bytes 0x80 to 0xFF from the hosts file: kept"},
    };
    return cases;
}

// The hostile case for an address text, or null.
inline const HostileCase* FindHostileCase(std::string_view address)
{
    for (const HostileCase& hostile : HostileCases())
        if (hostile.address == address)
            return &hostile;
    return nullptr;
}

} // namespace TestDns
