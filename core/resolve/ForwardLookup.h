#pragma once

#include "InetAddress.h"

#include <QByteArray>
#include <vector>

// What a forward lookup of a name gave: its addresses in one family (none for
// a name without any), or a temporary failure that may be asked again.
struct ForwardLookupResult
{
    std::vector<InetAddress> addresses;
    bool temporaryFailure = false;
};

// The addresses of `name` in one family (IPv6 or IPv4) through the system
// resolver (getaddrinfo: every NSS source), whatever interfaces the machine
// has: no AI_ADDRCONFIG, under which a machine with loopback only gets none.
// Blocks until the resolver answers; safe to call from any thread.
ForwardLookupResult LookUpForward(const QByteArray& name, bool ipv6);
