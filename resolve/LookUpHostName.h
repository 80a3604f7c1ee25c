#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>

// Converts address text (up to its first NUL) by the numbers-and-dots rules:
// a.b.c.d, a.b.c, a.b or a, each part decimal, octal (leading 0) or hex (0x).
// Returns the address in network byte order, or nothing for text it rejects.
std::optional<std::uint32_t> ParseInetAddress(const QByteArray& addressText);

// The official host name that the system resolver gives for an IPv4 address,
// without a trailing dot, control characters shown as \DDD; empty when the text
// is no address or nothing is found.
// Blocks until the resolver answers; safe to call from any thread.
QByteArray LookUpHostName(const QByteArray& addressText);

// The same lookup for an address already converted. Reports a temporary
// failure (timeout, SERVFAIL, REFUSED) so that a caller may ask again.
struct ReverseLookupResult
{
    QByteArray hostName;
    bool temporaryFailure = false;
};
ReverseLookupResult LookUpAddress(std::uint32_t networkOrderAddress);
