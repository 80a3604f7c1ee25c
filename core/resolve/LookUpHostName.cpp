#include "LookUpHostName.h"

#include "ControlEscapes.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/socket.h>

namespace {

// The name as a list item may hold it. DNS names with unsafe characters never get
// here (the resolver rejects them), but a hosts file can give any byte but
// whitespace: control characters (C0 and DEL) become \DDD as in the resolver's
// presentation format, so none reaches the list or a saved file. Other bytes stay
// as they are, like the 8-bit text of the input file.
QByteArray ShowableName(const char* name)
{
    QByteArray shown;
    AppendControlEscaped(shown, QByteArrayView(name));
    return shown;
}

} // namespace

std::optional<std::uint32_t> ParseInetAddress(const QByteArray& addressText)
{
    // constData() is NUL-terminated, so the C library stops at the first NUL.
    in_addr address{};
    if (inet_aton(addressText.constData(), &address) == 0)
        return std::nullopt;
    return address.s_addr;
}

std::optional<InetAddress> ParseAddress(const QByteArray& addressText)
{
    InetAddress address;
    if (const auto ipv4 = ParseInetAddress(addressText)) {
        std::memcpy(address.bytes.data(), &*ipv4, sizeof *ipv4);
        return address;
    }
    // As the numbers-and-dots rules do, the address ends at the first white space:
    // "2001:db8::1<TAB>42" and an access log's line are looked up like their IPv4
    // twins. constData() is NUL-terminated, so the text ends at a NUL too.
    // Only the first INET6_ADDRSTRLEN bytes are looked at: a longer field is no
    // address, and a line of megabytes is not scanned to its end.
    const char* const text = addressText.constData();
    const std::size_t limit = std::min<std::size_t>(addressText.size(), INET6_ADDRSTRLEN);
    std::size_t length = 0;
    while (length < limit && text[length] != '\0' && !std::strchr(" \t\n\v\f\r", text[length]))
        ++length;
    if (length >= INET6_ADDRSTRLEN)
        return std::nullopt;
    char firstField[INET6_ADDRSTRLEN];
    std::memcpy(firstField, text, length);
    firstField[length] = '\0';
    in6_addr ipv6{};
    if (inet_pton(AF_INET6, firstField, &ipv6) != 1)
        return std::nullopt;
    address.ipv6 = true;
    std::memcpy(address.bytes.data(), &ipv6, sizeof ipv6);
    return address;
}

std::size_t InetAddressHash::operator()(const InetAddress& address) const
{
    std::uint64_t halves[2];
    std::memcpy(halves, address.bytes.data(), sizeof halves);
    std::uint64_t x = halves[0] * 0x9e3779b97f4a7c15ULL ^ halves[1] ^ address.ipv6;
    x ^= x >> 31;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 29;
    return static_cast<std::size_t>(x);
}

InetAddress DnsAddress(const InetAddress& address)
{
    // As glibc's DNS lookups by address do; :: and ::1 stay IPv6.
    static constexpr std::uint8_t Mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    static constexpr std::uint8_t Zeros[12] = {};
    const std::uint8_t* const bytes = address.bytes.data();
    const bool mapped = std::memcmp(bytes, Mapped, sizeof Mapped) == 0;
    const bool compatible = std::memcmp(bytes, Zeros, sizeof Zeros) == 0 &&
                            (bytes[12] != 0 || bytes[13] != 0 || bytes[14] != 0 || bytes[15] > 1);
    if (!address.ipv6 || !(mapped || compatible))
        return address;
    InetAddress ipv4;
    std::memcpy(ipv4.bytes.data(), bytes + 12, 4);
    return ipv4;
}

QByteArray PresentationForm(const InetAddress& address)
{
    char text[INET6_ADDRSTRLEN];
    if (inet_ntop(address.ipv6 ? AF_INET6 : AF_INET, address.bytes.data(), text, sizeof text) ==
        nullptr)
        return {};
    return QByteArray(text);
}

ReverseLookupResult LookUpAddress(const InetAddress& address)
{
    sockaddr_in ipv4{};
    sockaddr_in6 ipv6{};
    const sockaddr* socketAddress = nullptr;
    socklen_t length = 0;
    if (address.ipv6) {
        ipv6.sin6_family = AF_INET6;
        std::memcpy(&ipv6.sin6_addr, address.bytes.data(), sizeof ipv6.sin6_addr);
        socketAddress = reinterpret_cast<const sockaddr*>(&ipv6);
        length = sizeof ipv6;
    } else {
        ipv4.sin_family = AF_INET;
        std::memcpy(&ipv4.sin_addr, address.bytes.data(), sizeof ipv4.sin_addr);
        socketAddress = reinterpret_cast<const sockaddr*>(&ipv4);
        length = sizeof ipv4;
    }

    char host[NI_MAXHOST];
    const int status =
        getnameinfo(socketAddress, length, host, sizeof host, nullptr, 0, NI_NAMEREQD);
    if (status == 0)
        return {ShowableName(host), false, LookupOutcome::NameFound, {QByteArray(host)}};
    // EAI_AGAIN: timeout, SERVFAIL or REFUSED. EAI_SYSTEM, EAI_MEMORY: no answer
    // was had either. Everything else means the resolver has no name.
    if (status == EAI_AGAIN)
        return {QByteArray(), true, LookupOutcome::NotAnswered, {}};
    if (status == EAI_SYSTEM || status == EAI_MEMORY)
        return {QByteArray(), false, LookupOutcome::NotAnswered, {}};
    return {QByteArray(), false, LookupOutcome::NoName, {}};
}

ReverseLookupResult LookUpAddress(std::uint32_t networkOrderAddress)
{
    InetAddress address;
    std::memcpy(address.bytes.data(), &networkOrderAddress, sizeof networkOrderAddress);
    return LookUpAddress(address);
}

LookupRow LookUpHostNameWithOutcome(const QByteArray& addressText)
{
    const auto address = ParseAddress(addressText);
    if (!address)
        return {addressText, {}, LookupOutcome::NotAnAddress, {}, {}};
    ReverseLookupResult result = LookUpAddress(*address);
    return {
        addressText, std::move(result.hostName), result.outcome, PresentationForm(*address), {}};
}

QByteArray LookUpHostName(const QByteArray& addressText)
{
    return LookUpHostNameWithOutcome(addressText).hostName;
}

std::chrono::seconds ShortestResolverTimeout()
{
    // A state of its own: the calling thread's resolver state stays as it is.
    struct __res_state state = {};
    int seconds = RES_TIMEOUT;
    if (res_ninit(&state) == 0) {
        seconds = state.retrans;
        res_nclose(&state);
    }
    // glibc waits at least a second for a try, whatever resolv.conf says.
    return std::chrono::seconds(std::max(seconds, 1));
}
