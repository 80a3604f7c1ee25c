// Fuzzes the conversion of address text: it must agree with the C library's
// inet_aton on the text before the first NUL, and with a naive reference of the
// numbers-and-dots rules; text they reject is IPv6 when inet_pton takes its first
// field (up to the first ASCII white space).
#include "FuzzCheck.h"
#include "InetAddress.h"

#include <QByteArray>
#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace {

int DigitValue(char c, unsigned base)
{
    unsigned value;
    if (c >= '0' && c <= '9')
        value = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f')
        value = unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
        value = unsigned(c - 'A' + 10);
    else
        return -1;
    return value < base ? int(value) : -1;
}

bool IsAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The rules stated plainly: one to four parts split by dots, each a C number
// (0x hex, a leading 0 octal, else decimal). Every part but the last fits a byte,
// the last fills the remaining bytes. The text ends after the last part, or goes
// on after an ASCII white-space character that ends the address.
std::optional<std::uint32_t> ReferenceParse(const char* text)
{
    std::uint64_t parts[4];
    int count = 0;
    const char* p = text;
    for (;;) {
        if (DigitValue(*p, 10) < 0 || count == 4)
            return std::nullopt;
        unsigned base = 10;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2], 16) >= 0) {
            base = 16;
            p += 2;
        } else if (p[0] == '0') {
            base = 8;
        }
        std::uint64_t value = 0;
        for (int digit; (digit = DigitValue(*p, base)) >= 0; ++p) {
            value = value * base + unsigned(digit);
            if (value > 0xFFFFFFFFu)
                return std::nullopt;
        }
        parts[count++] = value;
        if (*p != '.')
            break;
        ++p;
    }
    if (*p != '\0' && !IsAsciiSpace(*p))
        return std::nullopt;

    std::uint32_t address = 0;
    for (int i = 0; i < count - 1; ++i) {
        if (parts[i] > 0xFF)
            return std::nullopt;
        address |= std::uint32_t(parts[i]) << (24 - 8 * i);
    }
    const std::uint64_t lastMax = 0xFFFFFFFFu >> (8 * (count - 1));
    if (parts[count - 1] > lastMax)
        return std::nullopt;
    return htonl(address | std::uint32_t(parts[count - 1]));
}

// The address rules as a whole: IPv4 by the numbers-and-dots rules, else IPv6 by
// inet_pton on the text up to its first white space.
std::optional<InetAddress> ReferenceAddress(const char* text)
{
    InetAddress address;
    if (const auto ipv4 = ReferenceParse(text)) {
        std::memcpy(address.bytes.data(), &*ipv4, sizeof *ipv4);
        return address;
    }
    std::string firstField(text);
    for (std::size_t i = 0; i < firstField.size(); ++i)
        if (IsAsciiSpace(firstField[i])) {
            firstField.resize(i);
            break;
        }
    if (inet_pton(AF_INET6, firstField.c_str(), address.bytes.data()) != 1)
        return std::nullopt;
    address.ipv6 = true;
    return address;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<std::uint32_t> parsed = ParseInetAddress(text);

    // The C library on its own copy of the text up to the first NUL.
    const std::string beforeNul(reinterpret_cast<const char*>(data),
                                strnlen(reinterpret_cast<const char*>(data), size));
    in_addr address{};
    const bool accepted = inet_aton(beforeNul.c_str(), &address) != 0;
    FUZZ_CHECK(parsed.has_value() == accepted);
    FUZZ_CHECK(!accepted || *parsed == address.s_addr);

    const std::optional<std::uint32_t> reference = ReferenceParse(beforeNul.c_str());
    FUZZ_CHECK(reference == parsed);

    FUZZ_CHECK(ParseAddress(text) == ReferenceAddress(beforeNul.c_str()));
    return 0;
}
