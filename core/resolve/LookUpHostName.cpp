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
