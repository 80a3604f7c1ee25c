#pragma once

#include "InetAddress.h"

#include <QByteArrayView>
#include <cstdint>
#include <optional>

// Which engine answers a batch's lines: the asynchronous DNS engine, or the
// system's getnameinfo (every NSS module of nsswitch.conf's hosts line).
enum class Resolver : std::uint8_t {
    Auto,   // the DNS engine where it gives the names getnameinfo gives, else System
    Dns,    // the DNS engine: the hosts file, then resolv.conf's DNS servers
    System, // getnameinfo on a pool of threads
};

// "auto", "dns" or "system"; nothing for any other text.
std::optional<Resolver> ParseResolver(QByteArrayView text);
// The option's text of each value, as ParseResolver() takes it.
QByteArrayView ResolverName(Resolver resolver);

// Whether the DNS engine gives the same names as getnameinfo under this hosts
// line of nsswitch.conf (the text after "hosts:"): only `files` and `dns`
// (files first), besides modules that answer no ordinary address
// (mdns4_minimal, mdns6_minimal, mdns_minimal, myhostname) and `resolve` when
// `resolvConfNamesStub` (resolv.conf's only server is the local stub
// 127.0.0.53 or 127.0.0.54). An empty line means glibc's default: dns, files.
bool DnsGivesSameNames(QByteArrayView hostsLine, bool resolvConfNamesStub);

// The engine that answers a batch: Dns or System, never Auto. Auto reads
// /etc/nsswitch.conf and /etc/resolv.conf (as they are now) for the choice.
Resolver ChooseResolver(Resolver wanted);

// Addresses that only getnameinfo answers well, whatever the engine: loopback,
// link-local (169.254/16, fe80::/10) and the machine's own (its interfaces'
// addresses, read once per process). The DNS engine hands them to the system.
bool AnsweredBySystemOnly(const InetAddress& address);
