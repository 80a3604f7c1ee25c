#pragma once

#include <QByteArray>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// Converts address text (up to its first NUL) by the numbers-and-dots rules:
// a.b.c.d, a.b.c, a.b or a, each part decimal, octal (leading 0) or hex (0x).
// Returns the address in network byte order, or nothing for text it rejects.
std::optional<std::uint32_t> ParseInetAddress(const QByteArray& addressText);

// An IPv4 or IPv6 address in network byte order (IPv4 in the first 4 bytes).
struct InetAddress
{
    bool ipv6 = false;
    std::array<std::uint8_t, 16> bytes{};

    bool operator==(const InetAddress&) const = default;
};

// A hash of an address, for unordered containers.
struct InetAddressHash
{
    std::size_t operator()(const InetAddress& address) const;
};

// Text that the numbers-and-dots rules accept is IPv4; otherwise text that is an
// IPv6 address (full, compressed, with an IPv4 tail) is IPv6; else nothing. Both
// rules take the text up to its first ASCII white space (or NUL): a line's first
// field.
std::optional<InetAddress> ParseAddress(const QByteArray& addressText);
// The address in its standard text form: 63.1.2.3, 2001:db8::1.
QByteArray PresentationForm(const InetAddress& address);
// The address that glibc asks DNS about: an IPv4-mapped (::ffff:a.b.c.d) or
// IPv4-compatible (::a.b.c.d) address as its IPv4 address; others as they are.
InetAddress DnsAddress(const InetAddress& address);
