#include "LookUpHostName.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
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
    for (const char* at = name; *at != '\0'; ++at) {
        const auto byte = static_cast<unsigned char>(*at);
        if (byte < 0x20 || byte == 0x7f)
            shown += '\\' + QByteArray::number(byte).rightJustified(3, '0');
        else
            shown += *at;
    }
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

ReverseLookupResult LookUpAddress(std::uint32_t networkOrderAddress)
{
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_addr.s_addr = networkOrderAddress;

    char host[NI_MAXHOST];
    const int status =
        getnameinfo(reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress, host,
                    sizeof host, nullptr, 0, NI_NAMEREQD);
    if (status == 0)
        return {ShowableName(host), false};
    return {QByteArray(), status == EAI_AGAIN};
}

QByteArray LookUpHostName(const QByteArray& addressText)
{
    const auto address = ParseInetAddress(addressText);
    if (!address)
        return {};
    return LookUpAddress(*address).hostName;
}
