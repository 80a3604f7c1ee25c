#include "ResolverChoice.h"

#include <QFile>
#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <vector>

namespace {

// glibc's statuses of a lookup, as indexes of a service's actions.
enum Status : std::uint8_t { Success, NotFound, Unavail, TryAgain, StatusCount };
// MERGE goes on as CONTINUE does: glibc merges no hosts entries.
enum class Action : std::uint8_t { Return, Continue };
using Actions = std::array<Action, StatusCount>;

struct Service
{
    QByteArrayView name;
    // glibc's defaults: return on success, go on otherwise.
    Actions actions{Action::Return, Action::Continue, Action::Continue, Action::Continue};
};

// The hosts line glibc takes where nsswitch.conf has none.
constexpr QByteArrayView GlibcDefault = "dns [!UNAVAIL=return] files";

// isspace() of the C locale.
bool IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::optional<Status> ParseStatus(QByteArrayView word)
{
    static constexpr std::pair<QByteArrayView, Status> Names[] = {
        {"SUCCESS", Success}, {"NOTFOUND", NotFound}, {"UNAVAIL", Unavail}, {"TRYAGAIN", TryAgain}};
    for (const auto& [name, status] : Names)
        if (word.compare(name, Qt::CaseInsensitive) == 0)
            return status;
    return std::nullopt;
}

std::optional<Action> ParseAction(QByteArrayView word)
{
    if (word.compare("return", Qt::CaseInsensitive) == 0)
        return Action::Return;
    if (word.compare("continue", Qt::CaseInsensitive) == 0 ||
        word.compare("merge", Qt::CaseInsensitive) == 0)
        return Action::Continue;
    return std::nullopt;
}

// Reads a service line of nsswitch.conf as glibc does: names, each with an
// optional list of [!]STATUS=ACTION in brackets. A NUL ends the line; '#' is
// no comment there (glibc since 2.33 takes the words after it as services).
class ServiceParser
{
public:
    explicit ServiceParser(QByteArrayView line) : m_line(line) {}

    // Nothing where glibc rejects the line.
    std::optional<std::vector<Service>> parse()
    {
        std::vector<Service> services;
        for (;;) {
            skipSpace();
            Service service;
            service.name = word("[");
            // The end, or a '[' without a name: glibc stops reading there.
            if (service.name.isEmpty())
                return services;
            skipSpace();
            if (peek() == '[' && !parseActions(service.actions))
                return std::nullopt;
            services.push_back(service);
        }
    }

private:
    char peek() const { return m_at < m_line.size() ? m_line[m_at] : '\0'; }

    void skipSpace()
    {
        while (IsSpace(peek()))
            ++m_at;
    }

    // The text up to white space, the line's end or one of `stops`.
    QByteArrayView word(QByteArrayView stops)
    {
        const qsizetype start = m_at;
        while (peek() != '\0' && !IsSpace(peek()) && !stops.contains(peek()))
            ++m_at;
        return m_line.sliced(start, m_at - start);
    }

    bool parseActions(Actions& actions)
    {
        ++m_at; // the '['
        skipSpace();
        do {
            const bool negated = peek() == '!';
            if (negated)
                ++m_at;
            const std::optional<Status> status = ParseStatus(word("=]"));
            skipSpace();
            if (!status || peek() != '=')
                return false;
            ++m_at;
            skipSpace();
            const std::optional<Action> action = ParseAction(word("=]"));
            if (!action)
                return false;
            // !STATUS=ACTION: every status but that one.
            const Action kept = actions[*status];
            if (negated)
                actions.fill(*action);
            actions[*status] = negated ? kept : *action;
            skipSpace();
        } while (peek() != ']');
        ++m_at; // the ']'
        return true;
    }

    QByteArrayView m_line;
    qsizetype m_at = 0;
};

// What a service of the hosts line does with an ordinary address: one that
// AnsweredBySystemOnly() leaves to the DNS engine.
enum class Module : std::uint8_t {
    Unknown,     // may give any name
    NoReverse,   // has no lookup by address (mymachines, or nothing glibc can load)
    Files,       // the hosts file
    Dns,         // resolv.conf's servers
    Resolved,    // systemd-resolved: the hosts file, else the servers its stub asks
    Unavailable, // mdns*_minimal: unavailable for all but link-local addresses
    NeverFinds,  // myhostname: finds only the machine's own addresses
};

Module Classify(QByteArrayView name, bool resolvConfNamesStub)
{
    if (name == "files")
        return Module::Files;
    if (name == "dns")
        return Module::Dns;
    if (name == "resolve")
        return resolvConfNamesStub ? Module::Resolved : Module::Unknown;
    if (name == "mdns4_minimal" || name == "mdns6_minimal" || name == "mdns_minimal")
        return Module::Unavailable;
    if (name == "myhostname")
        return Module::NeverFinds;
    // No libnss_#... exists: the words of a would-be comment load nothing.
    if (name == "mymachines" || name.startsWith('#'))
        return Module::NoReverse;
    return Module::Unknown;
}

// Whose name a lookup gives.
enum class Name : std::uint8_t { None, Hosts, Dns };

// One state of the world: the hosts file's status for the address (Unavail: no
// file) and the DNS servers' (Unavail: unreachable).
struct World
{
    Status hosts;
    Status dns;
};

struct Answer
{
    Status status;
    Name name;
};

Answer Ask(Module module, World world)
{
    switch (module) {
    case Module::Files:
        return {world.hosts, world.hosts == Success ? Name::Hosts : Name::None};
    case Module::Dns:
        return {world.dns, world.dns == Success ? Name::Dns : Name::None};
    case Module::Resolved:
        if (world.dns != Unavail && world.hosts == Success)
            return {Success, Name::Hosts};
        return Ask(Module::Dns, world);
    case Module::NeverFinds:
        return {NotFound, Name::None};
    default:
        return {Unavail, Name::None};
    }
}

struct Step
{
    Module module;
    Actions actions;
};

// glibc's walk through the services: each status's action returns or goes on;
// a service without the lookup counts as unavailable and leaves the status as
// it was. Only a last status of success gives a name.
Name SystemName(const std::vector<Step>& steps, World world)
{
    Answer last{Unavail, Name::None};
    for (const Step& step : steps) {
        if (step.module == Module::NoReverse) {
            if (step.actions[Unavail] == Action::Continue)
                continue;
            break;
        }
        last = Ask(step.module, world);
        if (step.actions[last.status] == Action::Return)
            break;
    }
    return last.status == Success ? last.name : Name::None;
}

// The DNS engine: the hosts file, then the DNS servers.
Name EngineName(World world)
{
    if (world.hosts == Success)
        return Name::Hosts;
    return world.dns == Success ? Name::Dns : Name::None;
}

QByteArray ReadFile(const char* path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray UpToNul(QByteArray line)
{
    const qsizetype nul = line.indexOf('\0');
    if (nul >= 0)
        line.truncate(nul);
    return line;
}

// The services of nsswitch.conf's hosts line, found as glibc finds it: the
// database's name up to white space or ':', then any of both; the last line of
// a database counts. Empty where there is none.
QByteArray HostsServices(const QByteArray& nsswitch)
{
    QByteArray services;
    for (const QByteArray& fullLine : nsswitch.split('\n')) {
        const QByteArray line = UpToNul(fullLine);
        qsizetype at = 0;
        while (at < line.size() && IsSpace(line[at]))
            ++at;
        const qsizetype start = at;
        while (at < line.size() && !IsSpace(line[at]) && line[at] != ':')
            ++at;
        if (at == line.size() || QByteArrayView(line).sliced(start, at - start) != "hosts")
            continue;
        while (at < line.size() && (IsSpace(line[at]) || line[at] == ':'))
            ++at;
        services = line.sliced(at);
    }
    return services;
}

bool IsStubAddress(const QByteArray& address)
{
    // glibc takes the address exactly: white space left in it makes it none.
    if (std::any_of(address.begin(), address.end(), IsSpace))
        return false;
    const std::optional<std::uint32_t> parsed = ParseInetAddress(address);
    return parsed && (*parsed == htonl(0x7f000035) || *parsed == htonl(0x7f000036));
}

// Whether resolv.conf names servers, each of them systemd-resolved's stub
// (127.0.0.53, or its proxy 127.0.0.54). glibc's rule: the word
// "nameserver" at the line's start, blanks, the address up to white space.
bool NamesOnlyStub(const QByteArray& resolvConf)
{
    bool any = false;
    for (const QByteArray& fullLine : resolvConf.split('\n')) {
        const QByteArray line = UpToNul(fullLine);
        if (!line.startsWith("nameserver") || line.size() == 10 ||
            (line[10] != ' ' && line[10] != '\t'))
            continue;
        qsizetype start = 10;
        while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
            ++start;
        qsizetype end = start;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t')
            ++end;
        if (!IsStubAddress(line.sliced(start, end - start)))
            return false;
        any = true;
    }
    return any;
}

bool IsLoopbackOrLinkLocal(const InetAddress& address)
{
    const auto& bytes = address.bytes;
    if (!address.ipv6)
        return bytes[0] == 127 || (bytes[0] == 169 && bytes[1] == 254);
    static constexpr std::array<std::uint8_t, 16> Loopback{0, 0, 0, 0, 0, 0, 0, 0,
                                                           0, 0, 0, 0, 0, 0, 0, 1};
    return bytes == Loopback || (bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80);
}

std::optional<InetAddress> InterfaceAddress(const sockaddr* socketAddress)
{
    InetAddress address;
    if (socketAddress->sa_family == AF_INET) {
        sockaddr_in ipv4;
        std::memcpy(&ipv4, socketAddress, sizeof ipv4);
        std::memcpy(address.bytes.data(), &ipv4.sin_addr, 4);
        return address;
    }
    if (socketAddress->sa_family == AF_INET6) {
        sockaddr_in6 ipv6;
        std::memcpy(&ipv6, socketAddress, sizeof ipv6);
        std::memcpy(address.bytes.data(), &ipv6.sin6_addr, 16);
        address.ipv6 = true;
        return address;
    }
    return std::nullopt;
}

// The interfaces' addresses, as DNS would be asked about them.
std::vector<InetAddress> ReadOwnAddresses()
{
    std::vector<InetAddress> addresses;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
        if (entry->ifa_addr != nullptr)
            if (const auto address = InterfaceAddress(entry->ifa_addr))
                addresses.push_back(DnsAddress(*address));
    freeifaddrs(list);
    return addresses;
}

} // namespace

std::optional<Resolver> ParseResolver(QByteArrayView text)
{
    for (const Resolver resolver : {Resolver::Auto, Resolver::Dns, Resolver::System})
        if (text == ResolverName(resolver))
            return resolver;
    return std::nullopt;
}

QByteArrayView ResolverName(Resolver resolver)
{
    switch (resolver) {
    case Resolver::Dns:
        return "dns";
    case Resolver::System:
        return "system";
    case Resolver::Auto:
        break;
    }
    return "auto";
}

// The rule: for every state of the world for an ordinary address (the hosts
// file lists it, does not, or is missing; DNS gives a name, none, a temporary
// failure, or cannot be reached), glibc's walk through the hosts line must end
// on the name the DNS engine gives: the hosts file's, else DNS's. So `files`
// must come before `dns` and hand on what it does not find, nothing may stop
// the walk before `dns`, and every service must be one whose answer for such an
// address is known. Loopback, link-local and own addresses go to the system.
bool DnsGivesSameNames(QByteArrayView hostsLine, bool resolvConfNamesStub)
{
    const std::optional<std::vector<Service>> services =
        ServiceParser(hostsLine.trimmed().isEmpty() ? GlibcDefault : hostsLine).parse();
    if (!services)
        return false;
    std::vector<Step> steps;
    for (const Service& service : *services) {
        const Module module = Classify(service.name, resolvConfNamesStub);
        if (module == Module::Unknown)
            return false;
        steps.push_back({module, service.actions});
    }
    for (const Status hosts : {Success, NotFound, Unavail})
        for (const Status dns : {Success, NotFound, Unavail, TryAgain})
            if (SystemName(steps, {hosts, dns}) != EngineName({hosts, dns}))
                return false;
    return true;
}

Resolver ChooseResolver(Resolver wanted)
{
    if (wanted != Resolver::Auto)
        return wanted;
    const QByteArray hostsLine = HostsServices(ReadFile("/etc/nsswitch.conf"));
    const bool stub = NamesOnlyStub(ReadFile("/etc/resolv.conf"));
    return DnsGivesSameNames(hostsLine, stub) ? Resolver::Dns : Resolver::System;
}

bool AnsweredBySystemOnly(const InetAddress& address)
{
    static const std::vector<InetAddress> ownAddresses = ReadOwnAddresses();
    const InetAddress asked = DnsAddress(address);
    return IsLoopbackOrLinkLocal(address) || IsLoopbackOrLinkLocal(asked) ||
           std::find(ownAddresses.begin(), ownAddresses.end(), asked) != ownAddresses.end();
}
