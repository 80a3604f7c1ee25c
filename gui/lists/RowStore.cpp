#include "RowStore.h"

#include "RowFormats.h"

#include <algorithm>
#include <cstring>

const QByteArray* RowStore::apart(qsizetype row) const
{
    if (m_apart.isEmpty())
        return nullptr;
    const auto found = m_apart.constFind(row);
    return found != m_apart.cend() ? &*found : nullptr;
}

QByteArrayView RowStore::itemView(qsizetype row) const
{
    if (const QByteArray* text = apart(row))
        return *text;
    const qsizetype start = begin(row);
    const QByteArrayView stored(m_bytes.constData() + start, end(row) - start);
    const std::uint8_t gap = info(row).gap;
    if (gap == NoGap)
        return stored;
    const qsizetype at = gap - 1;
    m_whole.resize(stored.size() + GapBytes);
    char* whole = m_whole.data();
    std::memcpy(whole, stored.data(), static_cast<std::size_t>(at));
    std::memset(whole + at, ' ', GapBytes);
    std::memcpy(whole + at + GapBytes, stored.data() + at,
                static_cast<std::size_t>(stored.size() - at));
    return m_whole;
}

RowStore::Pieces RowStore::pieces(qsizetype row) const
{
    if (const QByteArray* text = apart(row))
        return {*text, {}, false};
    const qsizetype start = begin(row);
    const QByteArrayView stored(m_bytes.constData() + start, end(row) - start);
    const std::uint8_t gap = info(row).gap;
    if (gap == NoGap)
        return {stored, {}, false};
    return {stored.first(gap - 1), stored.sliced(gap - 1), true};
}

qsizetype RowStore::itemSize(qsizetype row) const
{
    if (const QByteArray* text = apart(row))
        return text->size();
    return end(row) - begin(row) + (info(row).gap != NoGap ? GapBytes : 0);
}

std::optional<LookupOutcome> RowStore::outcome(qsizetype row) const
{
    const std::uint8_t known = info(row).outcome;
    if (known == NoOutcome)
        return std::nullopt;
    return static_cast<LookupOutcome>(known & ~EveryNameBit);
}

bool RowStore::hasEveryName(qsizetype row) const
{
    const std::uint8_t known = info(row).outcome;
    return known != NoOutcome && (known & EveryNameBit) != 0;
}

QByteArray RowStore::askedAddress(qsizetype row) const
{
    const std::uint8_t asked = info(row).asked;
    if (asked == AskedNone)
        return {};
    if (asked == AskedApart)
        return m_askedApart.value(row);
    return itemView(row).first(asked).toByteArray();
}

QByteArrayView RowStore::askedView(qsizetype row) const
{
    const std::uint8_t asked = info(row).asked;
    if (asked == AskedNone)
        return {};
    if (asked == AskedApart) {
        const auto found = m_askedApart.constFind(row);
        return found != m_askedApart.cend() ? QByteArrayView(*found) : QByteArrayView();
    }
    // The gap lies after the address asked: the stored bytes start with it.
    if (const QByteArray* text = apart(row))
        return QByteArrayView(*text).first(asked);
    return QByteArrayView(m_bytes.constData() + begin(row), asked);
}

QByteArrayView RowStore::nameView(qsizetype row) const
{
    if (info(row).outcome == NoOutcome)
        return {};
    const std::uint8_t gap = info(row).gap;
    if (gap == NoGap || apart(row)) {
        // The text as stored is the whole text: itemView() copies nothing.
        const QByteArrayView text = itemView(row);
        return text.sliced(std::min(parts(row, text).nameStart, text.size()));
    }
    const qsizetype start = begin(row);
    const QByteArrayView stored(m_bytes.constData() + start, end(row) - start);
    const qsizetype gapAt = gap - 1;
    qsizetype nameStart = 0;
    if (const auto found = m_partsApart.constFind(row); found != m_partsApart.cend()) {
        nameStart = found->nameStart;
    } else {
        // After the last space: one after the gap, or the gap's last.
        const QByteArrayView after = stored.sliced(std::min(gapAt, stored.size()));
        const void* space = ::memrchr(after.data(), ' ', static_cast<std::size_t>(after.size()));
        nameStart = (space ? static_cast<const char*>(space) - stored.data() + GapBytes
                           : gapAt + GapBytes - 1) +
                    1;
    }
    if (nameStart >= gapAt + GapBytes)
        return stored.sliced(std::min(nameStart - GapBytes, stored.size()));
    const QByteArrayView text = itemView(row);
    return text.sliced(std::min(nameStart, text.size()));
}

qsizetype RowStore::lineNumber(qsizetype row) const
{
    const auto after = std::upper_bound(m_inputStarts.begin(), m_inputStarts.end(), row);
    return row - (after == m_inputStarts.begin() ? 0 : *(after - 1)) + 1;
}

void RowStore::startInput()
{
    if (count() > 0 && (m_inputStarts.empty() || m_inputStarts.back() != count()))
        m_inputStarts.push_back(count());
}

RowStore::TextParts RowStore::parts(qsizetype row, QByteArrayView text) const
{
    if (!m_partsApart.isEmpty())
        if (const auto found = m_partsApart.constFind(row); found != m_partsApart.cend())
            return *found;
    return BatchTextParts(text);
}

// Keeps a row's parts apart only where its text does not tell them.
void RowStore::keepParts(qsizetype row, QByteArrayView text, const TextParts& parts)
{
    if (BatchTextParts(text) == parts)
        m_partsApart.remove(row);
    else
        m_partsApart.insert(row, parts);
}

LookupRow RowStore::lookupRow(qsizetype row) const
{
    LookupRow found;
    const std::optional<LookupOutcome> known = outcome(row);
    if (!known) {
        found.line = item(row);
        return found;
    }
    found.outcome = *known;
    // Asked first: it may read the row through itemView() again.
    found.askedAddress = askedAddress(row);
    const QByteArrayView text = itemView(row);
    // Parts kept from a longer text that was replaced end where the text does.
    const TextParts at = parts(row, text);
    found.line = text.first(std::min(at.lineEnd, text.size())).toByteArray();
    const QList<QByteArray> unlisted =
        m_namesApart.isEmpty() ? QList<QByteArray>() : m_namesApart.value(row);
    RowWriter::takeNames(found, text.sliced(std::min(at.nameStart, text.size())), unlisted,
                         hasEveryName(row));
    return found;
}

void RowStore::append(const QByteArray& text, std::optional<LookupOutcome> outcome,
                      const QByteArray& askedAddress, std::optional<TextParts> parts,
                      const Names& names)
{
    if (count() % ChunkRows == 0)
        m_chunkStarts.push_back(m_bytes.size());
    if (parts)
        keepParts(count(), text, *parts);
    const std::uint8_t asked = keepAsked(text, askedAddress);
    const std::uint8_t gap = keepText(text, asked);
    const std::uint8_t known = outcome ? keepNames(count(), *outcome, names) : NoOutcome;
    m_ends.push_back(static_cast<std::uint32_t>(m_bytes.size() - m_chunkStarts.back()));
    m_info.push_back({known, asked, gap});
}

void RowStore::append(const std::vector<QByteArray>& texts)
{
    for (const QByteArray& text : texts)
        append(text);
}

void RowStore::append(const std::vector<Row>& rows)
{
    for (const Row& row : rows)
        append(row.text, row.outcome, row.askedAddress, row.parts, row.names);
}

// How the next row's asked address is found: as the start of its text where it
// is, else kept apart.
std::uint8_t RowStore::keepAsked(const QByteArray& text, const QByteArray& askedAddress)
{
    if (askedAddress.isEmpty())
        return AskedNone;
    if (askedAddress.size() < AskedApart && text.startsWith(askedAddress))
        return static_cast<std::uint8_t>(askedAddress.size());
    m_askedApart.insert(count(), askedAddress);
    return AskedApart;
}

// Keeps the next row's text; its gap's place plus one, or NoGap. A long row is
// kept apart as it is, sharing the caller's bytes: copying it into the buffer
// would cost its size again, and again when the buffer grows. A batch row's gap
// (the first such run after the asked address) is kept as its place alone: 15
// bytes a row fewer.
std::uint8_t RowStore::keepText(const QByteArray& text, std::uint8_t asked)
{
    if (text.size() > ApartBytes) {
        m_apart.insert(count(), text);
        return NoGap;
    }
    const qsizetype from = asked == AskedApart ? 0 : asked;
    const qsizetype at = QByteArrayView(text)
                             .first(std::min(text.size(), LastGapAt + GapBytes))
                             .indexOf(BatchSeparator, from);
    makeRoom(text.size());
    if (at < 0) {
        m_bytes.append(text);
        return NoGap;
    }
    m_bytes.append(text.constData(), at);
    m_bytes.append(text.constData() + at + GapBytes, text.size() - at - GapBytes);
    return static_cast<std::uint8_t>(at + 1);
}

void RowStore::makeRoom(qsizetype bytes)
{
    // Grown here rather than by append(), which copies the buffer into a new
    // block: reserve() reallocates in place, so a buffer of tens of megabytes is
    // not held twice while it grows.
    if (m_bytes.capacity() - m_bytes.size() < bytes)
        m_bytes.reserve(std::max(m_bytes.size() + bytes, m_bytes.capacity() * 3 / 2 + 4096));
}

void RowStore::clear()
{
    m_bytes = QByteArray();
    m_ends = {};
    m_chunkStarts = {};
    m_info = {};
    m_askedApart = {};
    m_apart = {};
    m_partsApart = {};
    m_namesApart = {};
    m_inputStarts = {};
    m_whole = QByteArray();
}

void RowStore::replace(qsizetype row, const QByteArray& text, LookupOutcome outcome,
                       const Names& names)
{
    keepParts(row, text, parts(row, itemView(row)));
    // An address asked that starts the old text but not the new one moves apart.
    RowInfo& known = info(row);
    if (known.asked != AskedNone && known.asked != AskedApart) {
        const QByteArray asked = askedAddress(row);
        if (!text.startsWith(asked)) {
            m_askedApart.insert(row, asked);
            known.asked = AskedApart;
        }
    }
    m_apart.insert(row, text);
    known.outcome = keepNames(row, outcome, names);
}

// The names stay as they were: a row failed again has none.
void RowStore::setOutcome(qsizetype row, LookupOutcome outcome)
{
    std::uint8_t& known = info(row).outcome;
    known = static_cast<std::uint8_t>(static_cast<std::uint8_t>(outcome) |
                                      (hasEveryName(row) ? EveryNameBit : 0));
}

std::uint8_t RowStore::keepNames(qsizetype row, LookupOutcome outcome, const Names& names)
{
    if (!names.unlisted.isEmpty())
        m_namesApart.insert(row, names.unlisted);
    else if (!m_namesApart.isEmpty())
        m_namesApart.remove(row);
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(outcome) |
                                     (names.every ? EveryNameBit : 0));
}
