#pragma once

#include "LookupRow.h"

#include <QByteArray>
#include <QList>
#include <array>
#include <chrono>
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

// The official host name that the system resolver gives for an address,
// without a trailing dot, control characters shown as \DDD; empty when the text
// is no address or nothing is found.
// Blocks until the resolver answers; safe to call from any thread.
QByteArray LookUpHostName(const QByteArray& addressText);

// The same lookup as a row: the text as its line, with the outcome and the
// address asked (empty when the text is no address).
LookupRow LookUpHostNameWithOutcome(const QByteArray& addressText);

// The lookup of an address already converted. Reports a temporary failure
// (timeout, SERVFAIL, REFUSED) so that a caller may ask again.
struct ReverseLookupResult
{
    QByteArray hostName;
    bool temporaryFailure = false;
    LookupOutcome outcome = LookupOutcome::NoName;
    // The names found as the resolver gave them, before \DDD escaping: the one
    // of hostName, or every PTR name of LookUpPtrNames().
    QList<QByteArray> rawNames;
};
ReverseLookupResult LookUpAddress(std::uint32_t networkOrderAddress);
ReverseLookupResult LookUpAddress(const InetAddress& address);

// The shortest time in which a lookup can fail by timing out: the system
// resolver's wait for its first try (resolv.conf's timeout, at least a second).
// A temporary failure quicker than that is a refusal or SERVFAIL.
std::chrono::seconds ShortestResolverTimeout();
