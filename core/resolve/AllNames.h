#pragma once

#include "LookUpHostName.h"

#include <QByteArray>
#include <QList>
#include <unordered_map>

// Every name of an address, rather than the first that getnameinfo gives: the
// hosts file's names, then every PTR record of DNS's answer.

// The names that a hosts file gives each address: every name of every line
// (its canonical name, then its aliases), in file order, as the bytes stand.
// A line's address is read as glibc's files module reads it: IPv4 by inet_pton
// (four decimal parts, no leading zero), else IPv6, else the line is skipped.
// An IPv4-mapped line (::ffff:a.b.c.d) and a ::1 line also name a.b.c.d and
// 127.0.0.1; an IPv4 line names no IPv6 address.
class HostsFileNames
{
public:
    // Reads the file at `path` (the system's hosts file by default); a file that
    // cannot be read gives no names.
    static HostsFileNames read(const char* path = nullptr);

    const QList<QByteArray>& names(const InetAddress& address) const;

private:
    std::unordered_map<InetAddress, QList<QByteArray>, InetAddressHash> m_names;
};

// Every PTR name that DNS gives an address, through the calling thread's own
// resolver state (resolv.conf's servers and options, or those that
// UseNameServer() set): the PTR records of the answer in its order, reached
// through its CNAMEs, without the trailing dot, each once (letter case aside),
// and only those that glibc's name check (res_hnok) takes. The outcome as
// LookUpAddress() gives it: NameFound, NoName (NXDOMAIN, no PTR record), or a
// temporary failure (timeout, SERVFAIL, REFUSED) that may be asked again.
ReverseLookupResult LookUpPtrNames(const InetAddress& address);

// Puts the hosts file's names of `address` before the DNS names of `result`,
// dropping repeats; with any name at all the result is NameFound.
void AddHostsNames(const HostsFileNames& hosts, const InetAddress& address,
                   ReverseLookupResult& result);
