#pragma once

#include "BatchRun.h"
#include "InetAddress.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

// The most addresses that one line stands for: an IPv4 /8, an IPv6 /104. A larger
// sweep floods a resolver that is not the user's.
inline constexpr std::uint32_t MaxRangeAddresses = 1u << 24;

// What a line says as a block (192.0.2.0/24, 2001:db8::/120) or a range
// (192.0.2.10-192.0.2.20): its first address and how many it holds, or why it is
// refused.
struct AddressRange
{
    enum class Kind { None, Addresses, TooLarge, Reversed };
    Kind kind = Kind::None;
    InetAddress first;
    // The addresses it holds, 1 to MaxRangeAddresses (Addresses only).
    std::uint32_t count = 0;
    // Why it is refused (TooLarge, Reversed).
    QString refusal;
};

// Reads `line` as a block or a range: addresses in inet_pton's forms, both ends of
// one family, a decimal prefix length up to 32 or 128, white space around the whole
// line. Host bits set in a block mean the block that holds the address.
AddressRange ParseAddressRange(const QByteArray& line);

// The rows that the lines of `file` give from its current position when blocks
// and ranges are looked up address by address: a block or range counts its
// addresses, any other line one (a refused block too: its batch ends there).
// `afterEachStep` (when given) gets the rows counted so far after each line, and
// every few megabytes within a very long one.
long long CountRangeRows(TextFile& file,
                         const std::function<void(long long counted)>& afterEachStep = {});

// The lines of another source, each block or range as one line per address in
// place of its own: the address in its standard form, with the line end of the
// line it came from when lines keep theirs. The addresses are made one at a time.
// A block or range too large or reversed ends the input: `refuse` is called with
// the reason and throws (else Error is thrown).
class AddressRanges final : public LineSource
{
public:
    using Refuse = std::function<void(const QString& reason)>;
    explicit AddressRanges(LineSource& lines, Refuse refuse = {});
    // The source's lines end with their line ends (TextFile::setRawLines): a block
    // on a last line without one gives LF after each address but its last.
    void setRawLines(bool raw) { m_rawLines = raw; }

    Read readPart(QByteArray& line, std::size_t budget) override;
    void waitForInput(std::chrono::milliseconds timeout) override { m_lines.waitForInput(timeout); }

private:
    LineSource& m_lines;
    Refuse m_refuse;
    bool m_rawLines = false;
    // The next address of the block being given, and how many are left.
    InetAddress m_next;
    std::uint32_t m_left = 0;
    // After each address, and after the last.
    QByteArray m_lineEnd;
    QByteArray m_lastLineEnd;
};
