#include "InetAddress.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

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
