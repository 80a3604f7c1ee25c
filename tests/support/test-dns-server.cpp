// varnelo-test-dns-server: a small DNS server for the tests and the benchmark,
// answering by the fixed address rules of HostileCases.h over UDP and TCP.
//
// Usage: varnelo-test-dns-server [--address A] [--port P] [--delay MS]
//            [--delay-spread SEED] [--silent PER_MILLE] [--dead-zones PER_MILLE]
//            [--max-in-flight N] [--every MODE] [--log FILE] [--control FIFO]
//
// --delay            every answer waits this long (the reverse-order range has its own)
// --delay-spread     each address of the benchmark range has its own answer time
//                    instead, drawn from a hash of the address and SEED: 1 ms for
//                    three in four, the others spread evenly in log time from 2 to
//                    800 ms (34 ms on average), as a resolver's cache and near and
//                    far zones answer
// --silent           per mille of the benchmark range that is never answered
// --dead-zones       per mille of the benchmark range's /24s never answered as a
//                    whole (HostileCases.h: BenchmarkDeadZone), their forward names
//                    NXDOMAIN
// --max-in-flight    answers waiting to be sent (delayed or held) at most; while
//                    that many wait, any other query is REFUSED at once
// --every            silent, refused or servfail: every query is logged and then
//                    never answered, or answered REFUSED or SERVFAIL, whatever the
//                    address rules say (a dead or refusing name server); a query
//                    for the root name, which the tests' start-up probe sends, is
//                    still answered
// --log              one line per query: qname, qtype, transport ("udp" or "tcp");
//                    and one per forged reply: "forged KIND A.B.C.D"
// --control          a FIFO of commands, one a line, that gate the answers:
//                      hold A.B.C.D      answers for the reverse name of A.B.C.D wait
//                      release A.B.C.D   they go out (after their delay), later ones too
//                      release all       every gate opens
//                      refuse A.B.C.D    the next query for it is answered
//                                        REFUSED (when its gate opens, if held)
//                      forge KIND A.B.C.D  each later UDP query for it gets a
//                                        forged PTR reply to "forged.example"
//                                        first, then its real answer; KIND:
//                                        id (another query ID), question
//                                        (another question name), port (from
//                                        another port of the server's address),
//                                        source (from the next address, e.g.
//                                        127.0.0.2, and the server's port),
//                                        unasked (a random ID and a name never
//                                        asked), all (each of them)
//                    Commands are read before each query is handled, so a command
//                    written before a query was sent applies to it.
//
// One thread, one epoll loop. Ends on SIGTERM or SIGINT, and with the process
// that started it, so that a test that aborts leaves no server behind.

#include "HostileCases.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <optional>
#include <queue>
#include <random>
#include <signal.h>
#include <string>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
using namespace TestDns;

constexpr std::uint16_t TypeA = 1;
constexpr std::uint16_t TypeCname = 5;
constexpr std::uint16_t TypePtr = 12;
constexpr std::uint16_t ClassIn = 1;
constexpr std::uint32_t Ttl = 60;

enum Rcode : std::uint16_t { NoError = 0, FormErr = 1, ServFail = 2, NxDomain = 3, Refused = 5 };

struct Options
{
    std::string address = "127.0.0.1";
    std::uint16_t port = 53;
    int delayMs = 0;
    std::optional<std::uint32_t> delaySeed;
    std::uint32_t silentPerMille = 0;
    std::uint32_t deadZonesPerMille = 0;
    std::size_t maxInFlight = 0; // 0: no cap
    std::string every;           // silent, refused, servfail; empty: the rules
    std::string logPath;
    std::string controlPath;
};

[[noreturn]] void Die(const char* what)
{
    std::fprintf(stderr, "varnelo-test-dns-server: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

[[noreturn]] void Usage()
{
    std::fprintf(stderr, "usage: varnelo-test-dns-server [--address A] [--port P] [--delay MS] "
                         "[--delay-spread SEED] [--silent PER_MILLE] [--dead-zones PER_MILLE] "
                         "[--max-in-flight N] [--every MODE] [--log FILE] [--control FIFO]\n");
    std::exit(2);
}

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc)
            Usage();
        const char* value = argv[++i];
        if (name == "--address")
            options.address = value;
        else if (name == "--port")
            options.port = static_cast<std::uint16_t>(std::atoi(value));
        else if (name == "--delay")
            options.delayMs = std::atoi(value);
        else if (name == "--delay-spread")
            options.delaySeed = static_cast<std::uint32_t>(std::atol(value));
        else if (name == "--silent")
            options.silentPerMille = static_cast<std::uint32_t>(std::min(300, std::atoi(value)));
        else if (name == "--dead-zones")
            options.deadZonesPerMille =
                static_cast<std::uint32_t>(std::clamp(std::atoi(value), 0, 1000));
        else if (name == "--max-in-flight")
            options.maxInFlight = static_cast<std::size_t>(std::atol(value));
        else if (name == "--every" &&
                 (std::string(value) == "silent" || std::string(value) == "refused" ||
                  std::string(value) == "servfail"))
            options.every = value;
        else if (name == "--log")
            options.logPath = value;
        else if (name == "--control")
            options.controlPath = value;
        else
            Usage();
    }
    return options;
}

// The answer time of a benchmark address (milliseconds).
int BenchmarkDelayMs(std::uint32_t address, const Options& options)
{
    if (!options.delaySeed)
        return options.delayMs;
    const std::uint32_t seed = *options.delaySeed;
    // A hash of its own, so that the time does not follow the kind of answer.
    std::uint64_t x = (std::uint64_t(seed) << 32 | address) * 0x9e3779b97f4a7c15ULL;
    x ^= x >> 29;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 32;
    const double u = static_cast<double>(x & 0xffffffff) / 4294967296.0;
    if (u < 0.75)
        return 1;
    return static_cast<int>(2 * std::pow(400.0, (u - 0.75) / 0.25));
}

// ---- Messages ----

struct Query
{
    std::uint16_t id = 0;
    std::uint16_t flags = 0;
    std::vector<std::string> labels; // raw label bytes
    std::uint16_t type = 0;
    std::uint16_t qclass = 0;
    Bytes question; // the question section exactly as received
};

std::optional<Query> ParseQuery(const std::uint8_t* data, std::size_t size)
{
    if (size < 12)
        return std::nullopt;
    Query query;
    query.id = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    query.flags = static_cast<std::uint16_t>(data[2] << 8 | data[3]);
    if ((data[4] << 8 | data[5]) < 1 || (query.flags & 0x8000) != 0)
        return std::nullopt;
    std::size_t at = 12;
    for (;;) {
        if (at >= size)
            return std::nullopt;
        const std::size_t length = data[at++];
        if (length == 0)
            break;
        if (length > 63 || at + length > size)
            return std::nullopt;
        query.labels.emplace_back(reinterpret_cast<const char*>(data + at), length);
        at += length;
    }
    if (at + 4 > size)
        return std::nullopt;
    query.type = static_cast<std::uint16_t>(data[at] << 8 | data[at + 1]);
    query.qclass = static_cast<std::uint16_t>(data[at + 2] << 8 | data[at + 3]);
    query.question.assign(data + 12, data + at + 4);
    return query;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The address (host order) of "D.C.B.A.in-addr.arpa", with `extra` labels between
// the address and "in-addr.arpa" ("N.cname.2.0.192" has one: "cname").
std::optional<std::uint32_t> ReverseAddress(const std::vector<std::string>& labels)
{
    if (labels.size() != 6 || Lower(labels[4]) != "in-addr" || Lower(labels[5]) != "arpa")
        return std::nullopt;
    std::uint32_t address = 0;
    for (int i = 3; i >= 0; --i) {
        const std::string& part = labels[static_cast<std::size_t>(i)];
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != part.npos)
            return std::nullopt;
        const int value = std::atoi(part.c_str());
        if (value > 255)
            return std::nullopt;
        address = address << 8 | static_cast<std::uint32_t>(value);
    }
    return address;
}

// The address of "host-A-B-C-D.bench.example" within the benchmark range.
std::optional<std::uint32_t> BenchmarkForwardAddress(const std::vector<std::string>& labels)
{
    if (labels.size() != 3 || Lower(labels[1]) != "bench" || Lower(labels[2]) != "example" ||
        Lower(labels[0]).rfind("host-", 0) != 0)
        return std::nullopt;
    std::uint32_t address = 0;
    int parts = 0;
    std::size_t at = 5;
    while (parts < 4) {
        const std::size_t end = std::min(labels[0].find('-', at), labels[0].size());
        const std::string part = labels[0].substr(at, end - at);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != part.npos ||
            std::atoi(part.c_str()) > 255)
            return std::nullopt;
        address = address << 8 | static_cast<std::uint32_t>(std::atoi(part.c_str()));
        ++parts;
        at = end + 1;
        if (end == labels[0].size())
            break;
    }
    if (parts != 4 || at <= labels[0].size() || !InBenchmarkRange(address))
        return std::nullopt;
    return address;
}

Bytes Address4(std::uint32_t address)
{
    return {static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
            static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
}

std::string AddressText(std::uint32_t address)
{
    return std::to_string(address >> 24) + '.' + std::to_string(address >> 16 & 255) + '.' +
           std::to_string(address >> 8 & 255) + '.' + std::to_string(address & 255);
}

// Text of a name for the log: dots between labels, odd bytes as \DDD.
std::string NameText(const std::vector<std::string>& labels)
{
    if (labels.empty())
        return ".";
    std::string text;
    for (const std::string& label : labels) {
        if (!text.empty())
            text += '.';
        for (const char c : label) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte <= ' ' || byte >= 127 || c == '.' || c == '\\') {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\%03u", byte);
                text += escaped;
            } else {
                text += c;
            }
        }
    }
    return text;
}

std::string TypeText(std::uint16_t type)
{
    switch (type) {
    case 1:
        return "A";
    case 2:
        return "NS";
    case TypeCname:
        return "CNAME";
    case TypePtr:
        return "PTR";
    case 28:
        return "AAAA";
    default:
        return "TYPE" + std::to_string(type);
    }
}

void Put16(Bytes& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8 & 255));
    out.push_back(static_cast<std::uint8_t>(value & 255));
}

void Put32(Bytes& out, std::uint32_t value)
{
    Put16(out, value >> 16);
    Put16(out, value & 0xffff);
}

// A dotted name in wire form. Labels hold any bytes but dots.
Bytes WireName(const std::string& name)
{
    Bytes wire;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('.', start);
        if (end == std::string::npos)
            end = name.size();
        if (end > start) {
            wire.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(end - start, 63)));
            wire.insert(wire.end(), name.begin() + static_cast<long>(start),
                        name.begin() +
                            static_cast<long>(start + std::min<std::size_t>(end - start, 63)));
        }
        start = end + 1;
    }
    wire.push_back(0);
    return wire;
}

struct Record
{
    Bytes owner; // wire form, or a compression pointer
    std::uint16_t type;
    Bytes data;
    bool pointsToItself = false; // data becomes a compression pointer to its own offset
};

// Pointer to the question's name, right after the 12-byte header.
const Bytes QuestionName = {0xc0, 0x0c};

struct Response
{
    enum class Kind { Answer, Silent, ZeroLength } kind = Kind::Answer;
    std::uint16_t rcode = NoError;
    bool truncated = false;
    std::vector<Record> answers;
    // Header counts that claim more records than the packet holds.
    std::optional<std::pair<std::uint16_t, std::uint16_t>> claimedCounts;
    int delayMs = 0;
};

Bytes Encode(const Query& query, const Response& reply)
{
    Bytes out;
    out.reserve(512);
    Put16(out, query.id);
    std::uint32_t flags =
        0x8000 | (query.flags & 0x7800) | 0x0400 | (query.flags & 0x0100) | 0x0080 | reply.rcode;
    if (reply.truncated)
        flags |= 0x0200;
    Put16(out, flags);
    Put16(out, 1);
    if (reply.claimedCounts) {
        Put16(out, reply.claimedCounts->first);
        Put16(out, reply.claimedCounts->second);
    } else {
        Put16(out, static_cast<std::uint32_t>(reply.answers.size()));
        Put16(out, 0);
    }
    Put16(out, 0);
    out.insert(out.end(), query.question.begin(), query.question.end());
    for (const Record& record : reply.answers) {
        out.insert(out.end(), record.owner.begin(), record.owner.end());
        Put16(out, record.type);
        Put16(out, ClassIn);
        Put32(out, Ttl);
        if (record.pointsToItself) {
            const std::size_t at = out.size() + 2;
            Put16(out, 2);
            Put16(out, static_cast<std::uint32_t>(0xc000 | at));
            continue;
        }
        Put16(out, static_cast<std::uint32_t>(record.data.size()));
        out.insert(out.end(), record.data.begin(), record.data.end());
    }
    return out;
}

Response WithRcode(std::uint16_t rcode)
{
    Response reply;
    reply.rcode = rcode;
    return reply;
}

Response PtrReply(const std::vector<std::string>& names, const Bytes& owner = QuestionName)
{
    Response reply;
    for (const std::string& name : names)
        reply.answers.push_back({owner, TypePtr, WireName(name)});
    return reply;
}

Response HostileReply(const HostileCase& hostile, bool overTcp)
{
    switch (hostile.reply) {
    case TestDns::Reply::Ptr:
        return PtrReply(hostile.records);
    case TestDns::Reply::CnamePtr: {
        const Bytes target = WireName(CnameTarget(hostile.address));
        Response reply = PtrReply(hostile.records, target);
        reply.answers.insert(reply.answers.begin(), {QuestionName, TypeCname, target});
        return reply;
    }
    case TestDns::Reply::NxDomain:
        return WithRcode(NxDomain);
    case TestDns::Reply::NoData:
        return WithRcode(NoError);
    case TestDns::Reply::ServFail:
        return WithRcode(ServFail);
    case TestDns::Reply::Refused:
        return WithRcode(Refused);
    case TestDns::Reply::Silent: {
        Response reply;
        reply.kind = Response::Kind::Silent;
        return reply;
    }
    case TestDns::Reply::TruncatedUdp: {
        if (overTcp)
            return PtrReply(hostile.records);
        Response reply;
        reply.truncated = true;
        return reply;
    }
    case TestDns::Reply::CountsBeyondPacket: {
        Response reply = PtrReply(hostile.records);
        reply.claimedCounts = {{3, 2}};
        return reply;
    }
    case TestDns::Reply::ZeroLength: {
        Response reply;
        reply.kind = Response::Kind::ZeroLength;
        return reply;
    }
    case TestDns::Reply::PointerLoop: {
        Response reply;
        reply.answers.push_back({QuestionName, TypePtr, {}, true});
        return reply;
    }
    }
    return WithRcode(ServFail);
}

Response Decide(const Query& query, const Options& options, bool overTcp)
{
    if (query.qclass != ClassIn)
        return WithRcode(Refused);
    // The target of a CNAME case: "N.cname.2.0.192.in-addr.arpa".
    if (query.labels.size() == 7 && Lower(query.labels[1]) == "cname") {
        std::vector<std::string> labels = query.labels;
        labels.erase(labels.begin() + 1);
        const auto address = ReverseAddress(labels);
        const HostileCase* hostile = address ? FindHostileCase(AddressText(*address)) : nullptr;
        if (hostile && hostile->reply == TestDns::Reply::CnamePtr)
            return query.type == TypePtr ? PtrReply(hostile->records) : WithRcode(NoError);
        return WithRcode(NxDomain);
    }
    // Forward names of the benchmark range, for resolvers that check a PTR by
    // looking its name up again.
    if (const auto forward = BenchmarkForwardAddress(query.labels)) {
        Response reply;
        if (BenchmarkAnswer(*forward, options.silentPerMille) != BenchmarkReply::Name ||
            BenchmarkDeadZone(*forward, options.deadZonesPerMille))
            reply = WithRcode(NxDomain);
        else if (query.type == TypeA)
            reply.answers.push_back({QuestionName, TypeA, Address4(*forward)});
        reply.delayMs = BenchmarkDelayMs(*forward, options);
        return reply;
    }
    if (Lower(NameText(query.labels)) == Ipv6PtrReverseName)
        return query.type == TypePtr ? PtrReply({std::string(Ipv6PtrName)}) : WithRcode(NoError);
    const auto address = ReverseAddress(query.labels);
    if (!address)
        return WithRcode(Refused);
    Response reply;
    if (BenchmarkDeadZone(*address, options.deadZonesPerMille)) {
        reply.kind = Response::Kind::Silent;
    } else if (InBenchmarkRange(*address)) {
        switch (BenchmarkAnswer(*address, options.silentPerMille)) {
        case BenchmarkReply::Name:
            reply = PtrReply({BenchmarkName(*address)});
            break;
        case BenchmarkReply::Silent:
            reply.kind = Response::Kind::Silent;
            break;
        case BenchmarkReply::NxDomain:
            reply = WithRcode(NxDomain);
            break;
        }
        reply.delayMs = BenchmarkDelayMs(*address, options);
    } else if (InReverseOrderRange(*address)) {
        reply = PtrReply({ReverseOrderName(*address)});
        reply.delayMs = ReverseOrderDelayMs(*address);
    } else if (const HostileCase* hostile = FindHostileCase(AddressText(*address))) {
        reply = HostileReply(*hostile, overTcp);
        reply.delayMs = options.delayMs;
    } else {
        reply = WithRcode(NxDomain);
        reply.delayMs = options.delayMs;
    }
    // Records only answer the type asked for.
    if (query.type != TypePtr && reply.kind == Response::Kind::Answer && !reply.answers.empty() &&
        !reply.claimedCounts)
        reply.answers.clear();
    return reply;
}

// ---- The server ----

struct Connection
{
    int fd = -1;
    Bytes input;
};

struct Pending
{
    Clock::time_point due;
    std::uint64_t sequence; // keeps equal due times in arrival order
    bool overTcp;
    sockaddr_in peer;         // UDP
    std::uint64_t connection; // TCP
    Bytes message;
    bool operator>(const Pending& other) const
    {
        return due != other.due ? due > other.due : sequence > other.sequence;
    }
};

class Server
{
public:
    explicit Server(const Options& options);
    void run();

private:
    void handleUdp();
    void acceptTcp();
    void readTcp(std::uint64_t id);
    void closeTcp(std::uint64_t id);
    // Answers one query that came in over UDP (`peer`) or TCP (`connection`).
    void handleQuery(const std::uint8_t* data, std::size_t size, bool overTcp,
                     const sockaddr_in& peer, std::uint64_t connection);
    void send(bool overTcp, const sockaddr_in& peer, std::uint64_t connection,
              const Bytes& message);
    void sendDue();
    int timeoutMs() const;
    void log(const Query& query, bool overTcp);
    // Applies the commands waiting in the control FIFO.
    void readControl();
    void release(const std::string& address);
    void addForgery(const std::string& command);
    // Sends the forged replies set for `address` to a UDP query from `peer`.
    void sendForgeries(const Query& query, const std::string& address, const sockaddr_in& peer);
    // A UDP socket on `address` (network order) and `port`, 0 for any.
    int forgerySocket(in_addr_t address, std::uint16_t port);
    std::size_t inFlight() const { return m_pending.size() + m_held.size(); }

    // epoll tags; TCP connections use their ids from FirstConnection on.
    static constexpr std::uint64_t TagUdp = 1, TagListener = 2, TagSignal = 3, TagControl = 4,
                                   FirstConnection = 16;

    struct Held
    {
        std::string address;
        int delayMs;
        Pending answer;
    };

    Options m_options;
    int m_epoll = -1;
    int m_udp = -1;
    int m_listener = -1;
    int m_signals = -1;
    int m_log = -1;
    std::unordered_map<std::uint64_t, Connection> m_connections;
    std::uint64_t m_nextConnection = FirstConnection;
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> m_pending;
    std::uint64_t m_sequence = 0;
    int m_control = -1;
    std::string m_controlInput;
    std::unordered_set<std::string> m_gates;    // addresses whose answers wait
    std::unordered_set<std::string> m_refusals; // addresses whose next query is refused
    // Kinds of forged replies by address (id, question, port, source, unasked).
    std::unordered_map<std::string, std::vector<std::string>> m_forgeries;
    int m_otherPort = -1;    // the server's address, another port
    int m_otherAddress = -1; // the next address, the server's port
    std::mt19937 m_random{std::random_device{}()};
    std::vector<Held> m_held;
};

void AddToEpoll(int epoll, int fd, std::uint64_t tag)
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = tag;
    if (epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) < 0)
        Die("epoll_ctl");
}

Server::Server(const Options& options) : m_options(options)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(options.port);
    if (inet_pton(AF_INET, options.address.c_str(), &local.sin_addr) != 1) {
        errno = EINVAL;
        Die("address");
    }

    m_udp = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_udp < 0)
        Die("socket");
    const int buffer = 4 << 20;
    setsockopt(m_udp, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    setsockopt(m_udp, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    if (bind(m_udp, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0)
        Die("bind udp");

    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        Die("socket");
    const int on = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0)
        Die("bind tcp");
    if (listen(m_listener, 1024) < 0)
        Die("listen");

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    m_signals = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_signals < 0)
        Die("signalfd");

    if (!options.logPath.empty()) {
        m_log = open(options.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (m_log < 0)
            Die("log");
    }

    if (!options.controlPath.empty()) {
        // Read and write, so that the FIFO never reports an end when a writer closes.
        m_control = open(options.controlPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (m_control < 0)
            Die("control");
    }

    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0)
        Die("epoll_create1");
    AddToEpoll(m_epoll, m_udp, TagUdp);
    AddToEpoll(m_epoll, m_listener, TagListener);
    AddToEpoll(m_epoll, m_signals, TagSignal);
    if (m_control >= 0)
        AddToEpoll(m_epoll, m_control, TagControl);
}

void Server::run()
{
    epoll_event events[64];
    for (;;) {
        const int count = epoll_wait(m_epoll, events, 64, timeoutMs());
        if (count < 0 && errno != EINTR)
            Die("epoll_wait");
        for (int i = 0; i < count; ++i) {
            const std::uint64_t tag = events[i].data.u64;
            if (tag == TagSignal)
                return;
            if (tag == TagControl)
                readControl();
            else if (tag == TagUdp)
                handleUdp();
            else if (tag == TagListener)
                acceptTcp();
            else
                readTcp(tag);
        }
        sendDue();
    }
}

int Server::timeoutMs() const
{
    if (m_pending.empty())
        return -1;
    const auto wait = m_pending.top().due - Clock::now();
    if (wait <= Clock::duration::zero())
        return 0;
    // Rounded up, so that an answer never leaves early.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
}

void Server::handleUdp()
{
    // A bounded number per wake-up, so that TCP and due answers get their turn.
    for (int i = 0; i < 256; ++i) {
        std::uint8_t buffer[4096];
        sockaddr_in peer{};
        socklen_t peerSize = sizeof peer;
        const ssize_t size = recvfrom(m_udp, buffer, sizeof buffer, 0,
                                      reinterpret_cast<sockaddr*>(&peer), &peerSize);
        if (size < 0)
            return;
        handleQuery(buffer, static_cast<std::size_t>(size), false, peer, 0);
    }
}

void Server::acceptTcp()
{
    for (;;) {
        const int fd = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        const std::uint64_t id = m_nextConnection++;
        m_connections[id].fd = fd;
        AddToEpoll(m_epoll, fd, id);
    }
}

void Server::readTcp(std::uint64_t id)
{
    auto found = m_connections.find(id);
    if (found == m_connections.end())
        return;
    Connection& connection = found->second;
    std::uint8_t buffer[4096];
    const ssize_t size = read(connection.fd, buffer, sizeof buffer);
    if (size <= 0) {
        if (size == 0 || (errno != EAGAIN && errno != EINTR))
            closeTcp(id);
        return;
    }
    connection.input.insert(connection.input.end(), buffer, buffer + size);
    // Each message is preceded by its length in two bytes.
    std::size_t at = 0;
    while (connection.input.size() - at >= 2) {
        const std::size_t length =
            static_cast<std::size_t>(connection.input[at] << 8 | connection.input[at + 1]);
        if (connection.input.size() - at - 2 < length)
            break;
        const sockaddr_in none{};
        handleQuery(connection.input.data() + at + 2, length, true, none, id);
        at += 2 + length;
        if (!m_connections.count(id))
            return;
    }
    connection.input.erase(connection.input.begin(),
                           connection.input.begin() + static_cast<long>(at));
}

void Server::closeTcp(std::uint64_t id)
{
    auto found = m_connections.find(id);
    if (found == m_connections.end())
        return;
    close(found->second.fd); // also leaves the epoll set
    m_connections.erase(found);
}

void Server::log(const Query& query, bool overTcp)
{
    if (m_log < 0)
        return;
    // One write per query, before its answer: a client that has its answer finds
    // the query in the log.
    const std::string line =
        NameText(query.labels) + ' ' + TypeText(query.type) + (overTcp ? " tcp\n" : " udp\n");
    if (write(m_log, line.data(), line.size()) < 0)
        Die("write log");
}

void Server::readControl()
{
    if (m_control < 0)
        return;
    char buffer[512];
    ssize_t size;
    while ((size = read(m_control, buffer, sizeof buffer)) > 0)
        m_controlInput.append(buffer, static_cast<std::size_t>(size));
    std::size_t end;
    while ((end = m_controlInput.find('\n')) != std::string::npos) {
        const std::string line = m_controlInput.substr(0, end);
        m_controlInput.erase(0, end + 1);
        if (line.rfind("hold ", 0) == 0)
            m_gates.insert(line.substr(5));
        else if (line.rfind("release ", 0) == 0)
            release(line.substr(8));
        else if (line.rfind("refuse ", 0) == 0)
            m_refusals.insert(line.substr(7));
        else if (line.rfind("forge ", 0) == 0)
            addForgery(line.substr(6));
        else
            std::fprintf(stderr, "varnelo-test-dns-server: unknown command: %s\n", line.c_str());
    }
}

void Server::release(const std::string& address)
{
    if (address == "all")
        m_gates.clear();
    else
        m_gates.erase(address);
    const Clock::time_point now = Clock::now();
    auto kept = m_held.begin();
    for (Held& held : m_held) {
        if (address == "all" || held.address == address) {
            held.answer.due = now + std::chrono::milliseconds(held.delayMs);
            m_pending.push(std::move(held.answer));
        } else {
            // Not onto itself: a vector moved onto itself is left empty.
            if (&*kept != &held)
                *kept = std::move(held);
            ++kept;
        }
    }
    m_held.erase(kept, m_held.end());
}

void Server::addForgery(const std::string& command)
{
    const std::size_t space = command.find(' ');
    const std::string kind = command.substr(0, space);
    const std::string address = space == command.npos ? std::string() : command.substr(space + 1);
    static const std::vector<std::string> Kinds = {"id", "question", "port", "source", "unasked"};
    std::vector<std::string>& kinds = m_forgeries[address];
    if (kind == "all")
        kinds.insert(kinds.end(), Kinds.begin(), Kinds.end());
    else if (std::find(Kinds.begin(), Kinds.end(), kind) != Kinds.end())
        kinds.push_back(kind);
    else
        std::fprintf(stderr, "varnelo-test-dns-server: unknown forgery: %s\n", kind.c_str());
}

int Server::forgerySocket(in_addr_t address, std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        Die("socket");
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0)
        Die("bind forgery socket");
    return fd;
}

void Server::sendForgeries(const Query& query, const std::string& address, const sockaddr_in& peer)
{
    const auto found = m_forgeries.find(address);
    if (found == m_forgeries.end())
        return;
    in_addr server{};
    inet_pton(AF_INET, m_options.address.c_str(), &server);
    const Response forged = PtrReply({"forged.example"});
    for (const std::string& kind : found->second) {
        Query asked = query;
        int fd = m_udp;
        if (kind == "id") {
            asked.id = static_cast<std::uint16_t>(query.id + 1);
        } else if (kind == "question" || kind == "unasked") {
            asked.question = WireName("forged.in-addr.arpa");
            Put16(asked.question, TypePtr);
            Put16(asked.question, ClassIn);
            if (kind == "unasked")
                asked.id = static_cast<std::uint16_t>(query.id + 1 + m_random() % 65535);
        } else if (kind == "port") {
            if (m_otherPort < 0)
                m_otherPort = forgerySocket(server.s_addr, 0);
            fd = m_otherPort;
        } else if (kind == "source") {
            if (m_otherAddress < 0)
                m_otherAddress = forgerySocket(htonl(ntohl(server.s_addr) + 1), m_options.port);
            fd = m_otherAddress;
        }
        const Bytes message = Encode(asked, forged);
        const std::string line = "forged " + kind + ' ' + address + '\n';
        if (m_log >= 0 && write(m_log, line.data(), line.size()) < 0)
            Die("write log");
        sendto(fd, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&peer),
               sizeof peer);
    }
}

void Server::handleQuery(const std::uint8_t* data, std::size_t size, bool overTcp,
                         const sockaddr_in& peer, std::uint64_t connection)
{
    // Commands written before this query was sent apply to it.
    readControl();
    const std::optional<Query> query = ParseQuery(data, size);
    if (!query) {
        if (size >= 12) {
            Bytes formErr(data, data + 12);
            formErr[2] = static_cast<std::uint8_t>(0x80 | (formErr[2] & 0x79));
            formErr[3] = FormErr;
            std::fill(formErr.begin() + 4, formErr.end(), 0);
            send(overTcp, peer, connection, formErr);
        }
        return;
    }
    log(*query, overTcp);
    if (!m_options.every.empty() && !query->labels.empty()) {
        if (m_options.every != "silent")
            send(overTcp, peer, connection,
                 Encode(*query, WithRcode(m_options.every == "refused" ? Refused : ServFail)));
        return;
    }
    const Response reply = Decide(*query, m_options, overTcp);
    if (reply.kind == Response::Kind::Silent)
        return;
    Bytes message;
    if (reply.kind == Response::Kind::Answer)
        message = Encode(*query, reply);
    std::optional<std::string> gate;
    if (!m_gates.empty() || !m_refusals.empty() || !m_forgeries.empty())
        if (const auto address = ReverseAddress(query->labels)) {
            const std::string text = AddressText(*address);
            // Sent before the real answer, so they reach the client first.
            if (!overTcp)
                sendForgeries(*query, text, peer);
            if (m_gates.count(text))
                gate = text;
            if (m_refusals.erase(text))
                message = Encode(*query, WithRcode(Refused));
        }
    if (m_options.maxInFlight > 0 && inFlight() >= m_options.maxInFlight) {
        send(overTcp, peer, connection, Encode(*query, WithRcode(Refused)));
        return;
    }
    if (reply.delayMs <= 0 && !gate) {
        send(overTcp, peer, connection, message);
        return;
    }
    Pending answer{Clock::now() + std::chrono::milliseconds(reply.delayMs),
                   m_sequence++,
                   overTcp,
                   peer,
                   connection,
                   std::move(message)};
    if (gate)
        m_held.push_back({*gate, std::max(reply.delayMs, 0), std::move(answer)});
    else
        m_pending.push(std::move(answer));
}

void Server::send(bool overTcp, const sockaddr_in& peer, std::uint64_t connection,
                  const Bytes& message)
{
    if (!overTcp) {
        sendto(m_udp, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&peer),
               sizeof peer);
        return;
    }
    auto found = m_connections.find(connection);
    if (found == m_connections.end())
        return;
    Bytes framed;
    Put16(framed, static_cast<std::uint32_t>(message.size()));
    framed.insert(framed.end(), message.begin(), message.end());
    // Small messages fit the socket buffer; a client that went away just loses it.
    if (::send(found->second.fd, framed.data(), framed.size(), MSG_NOSIGNAL) < 0)
        closeTcp(connection);
}

void Server::sendDue()
{
    const Clock::time_point now = Clock::now();
    while (!m_pending.empty() && m_pending.top().due <= now) {
        const Pending& due = m_pending.top();
        send(due.overTcp, due.peer, due.connection, due.message);
        m_pending.pop();
    }
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = ParseOptions(argc, argv);
    // SIGTERM is read through the signal descriptor like a kill.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    Server server(options);
    server.run();
    return 0;
}
