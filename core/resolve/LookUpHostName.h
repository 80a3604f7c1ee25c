#pragma once

#include "InetAddress.h"
#include "LookupRow.h"

#include <QByteArray>
#include <QList>
#include <chrono>
#include <cstdint>
#include <optional>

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
