#include "AddressRanges.h"

#include "BatchTally.h"
#include "Errors.h"
#include "TextFile.h"

#include <arpa/inet.h>
#include <optional>
#include <string>

namespace {

// 128-bit arithmetic for IPv6 blocks and ranges (GCC and clang have it).
__extension__ typedef unsigned __int128 Wide;

// The longest text of a range: two IPv6 addresses with an IPv4 tail and a dash.
constexpr qsizetype LongestRangeText = 2 * 45 + 1;

bool IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// An address in inet_pton's forms, of either family.
std::optional<InetAddress> ParseStrict(const QByteArray& text)
{
    InetAddress address;
    if (text.contains('\0'))
        return std::nullopt;
    if (::inet_pton(AF_INET, text.constData(), address.bytes.data()) == 1)
        return address;
    address.ipv6 = true;
    if (::inet_pton(AF_INET6, text.constData(), address.bytes.data()) == 1)
        return address;
    return std::nullopt;
}

int Width(const InetAddress& address)
{
    return address.ipv6 ? 128 : 32;
}

Wide ToWide(const InetAddress& address)
{
    Wide value = 0;
    for (int i = 0; i < Width(address) / 8; ++i)
        value = value << 8 | address.bytes[static_cast<std::size_t>(i)];
    return value;
}

InetAddress FromWide(Wide value, bool ipv6)
{
    InetAddress address;
    address.ipv6 = ipv6;
    for (int i = Width(address) / 8; i-- > 0; value >>= 8)
        address.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value & 0xFF);
    return address;
}

// A prefix length in plain decimal (no sign, no leading zero), at most `width`.
std::optional<int> ParsePrefix(const QByteArray& text, int width)
{
    if (text.isEmpty() || text.size() > 3 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > width)
        return std::nullopt;
    return value;
}

// `lastOffset` + 1 in decimal with thousands separators: 2^128 too.
QString AddressCount(Wide lastOffset)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(lastOffset % 10)));
        lastOffset /= 10;
    } while (lastOffset != 0);
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9')
        digits[--i] = '0';
    if (i == 0)
        digits.insert(digits.begin(), '1');
    else
        ++digits[i - 1];
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, ',');
    return QString::fromStdString(digits);
}

// From `first` to `first` + `lastOffset`, refused when that is too many.
AddressRange Span(const QByteArray& text, const InetAddress& first, Wide lastOffset)
{
    AddressRange range;
    if (lastOffset >= MaxRangeAddresses) {
        range.kind = AddressRange::Kind::TooLarge;
        range.refusal = QStringLiteral("%1 holds %2 addresses: at most %3 (a /8, an IPv6 /104) are "
                                       "looked up from one line")
                            .arg(QString::fromLatin1(text), AddressCount(lastOffset),
                                 BatchTexts::number(MaxRangeAddresses));
        return range;
    }
    range.kind = AddressRange::Kind::Addresses;
    range.first = first;
    range.count = static_cast<std::uint32_t>(lastOffset) + 1;
    return range;
}

AddressRange Block(const QByteArray& text, qsizetype slash)
{
    const auto address = ParseStrict(text.left(slash));
    if (!address)
        return {};
    const int width = Width(*address);
    const auto prefix = ParsePrefix(text.mid(slash + 1), width);
    if (!prefix)
        return {};
    const int hostBits = width - *prefix;
    const Wide lastOffset = hostBits == 128 ? ~Wide(0) : (Wide(1) << hostBits) - 1;
    return Span(text, FromWide(ToWide(*address) & ~lastOffset, address->ipv6), lastOffset);
}

AddressRange DashRange(const QByteArray& text, qsizetype dash)
{
    const auto first = ParseStrict(text.left(dash));
    const auto last = ParseStrict(text.mid(dash + 1));
    if (!first || !last || first->ipv6 != last->ipv6)
        return {};
    if (ToWide(*last) < ToWide(*first)) {
        AddressRange range;
        range.kind = AddressRange::Kind::Reversed;
        range.refusal = QStringLiteral("%1 ends before it starts").arg(QString::fromLatin1(text));
        return range;
    }
    return Span(text, *first, ToWide(*last) - ToWide(*first));
}

// The line end that `line` was read with, if it kept one.
QByteArray LineEndOf(const QByteArray& line)
{
    if (line.endsWith("\r\n"))
        return QByteArrayLiteral("\r\n");
    if (line.endsWith('\r') || line.endsWith('\n'))
        return line.right(1);
    return {};
}

void Increment(InetAddress& address)
{
    for (std::size_t i = address.ipv6 ? 16 : 4; i-- > 0;)
        if (++address.bytes[i] != 0)
            break;
}

} // namespace

AddressRange ParseAddressRange(const QByteArray& line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && IsSpace(line[begin]))
        ++begin;
    while (end > begin && IsSpace(line[end - 1]))
        --end;
    if (end - begin > LongestRangeText)
        return {};
    const QByteArray text = line.mid(begin, end - begin);
    if (const qsizetype slash = text.indexOf('/'); slash >= 0)
        return Block(text, slash);
    if (const qsizetype dash = text.indexOf('-'); dash >= 0)
        return DashRange(text, dash);
    return {};
}

long long CountRangeRows(TextFile& file,
                         const std::function<void(long long counted)>& afterEachStep)
{
    // Enough for any block or range with white space around it; a longer line is none.
    constexpr std::size_t RangeBytes = 4096;
    constexpr std::size_t StepBytes = 4 * 1024 * 1024;
    long long count = 0;
    QByteArray line;
    while (!file.atEnd()) {
        line.resize(0);
        if (file.readLinePart(line, RangeBytes)) {
            const AddressRange range = ParseAddressRange(line);
            count += range.kind == AddressRange::Kind::Addresses ? range.count : 1;
        } else {
            while (!file.skipLinePart(StepBytes))
                if (afterEachStep)
                    afterEachStep(count);
            ++count;
        }
        if (afterEachStep)
            afterEachStep(count);
    }
    return count;
}

AddressRanges::AddressRanges(LineSource& lines, Refuse refuse)
    : m_lines(lines), m_refuse(std::move(refuse))
{}

LineSource::Read AddressRanges::readPart(QByteArray& line, std::size_t budget)
{
    if (m_left == 0) {
        const Read read = m_lines.readPart(line, budget);
        if (read != Read::Line)
            return read;
        const AddressRange range = ParseAddressRange(line);
        if (range.kind == AddressRange::Kind::None)
            return Read::Line;
        if (range.kind != AddressRange::Kind::Addresses) {
            if (m_refuse)
                m_refuse(range.refusal);
            throw Error(range.refusal);
        }
        m_next = range.first;
        m_left = range.count;
        m_lastLineEnd = LineEndOf(line);
        m_lineEnd = m_rawLines && m_lastLineEnd.isEmpty() ? QByteArrayLiteral("\n") : m_lastLineEnd;
    }
    line = PresentationForm(m_next) + (m_left == 1 ? m_lastLineEnd : m_lineEnd);
    Increment(m_next);
    --m_left;
    return Read::Line;
}
