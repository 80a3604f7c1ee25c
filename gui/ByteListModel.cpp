#include "ByteListModel.h"

#include <QString>
#include <algorithm>
#include <cstring>

namespace {

// The characters of UTF-8 text (the locale's text, as Qt takes it on Unix): its
// bytes that do not continue a character (10xxxxxx), counted eight at a time.
qsizetype Characters(QByteArrayView text)
{
    constexpr std::uint64_t High = 0x8080808080808080;
    qsizetype continuing = 0;
    qsizetype at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        // One bit a continuing byte, moved to its byte's lowest place, summed.
        const std::uint64_t marks = (word & High & ~(word << 1)) >> 7;
        continuing += static_cast<qsizetype>((marks * 0x0101010101010101) >> 56);
    }
    for (; at < text.size(); ++at)
        continuing += (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80;
    return text.size() - continuing;
}

// A character takes at most this many bytes.
constexpr qsizetype MaxCharacterBytes = 4;

} // namespace

int ByteListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_ends.size());
}

QVariant ByteListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromLocal8Bit(item(index.row()));
    case OutcomeRole:
        if (const auto known = outcome(index.row()))
            return static_cast<int>(*known);
        return {};
    case AskedAddressRole:
        if (const QByteArray asked = askedAddress(index.row()); !asked.isEmpty())
            return QString::fromLatin1(asked);
        return {};
    case ShownTextRole:
        return shownText(index.row());
    case ShortenedLengthRole:
        if (const qsizetype length = shortenedLength(index.row()); length > 0)
            return static_cast<qlonglong>(length);
        return {};
    default:
        return {};
    }
}

QHash<int, QByteArray> ByteListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(OutcomeRole, "outcome");
    names.insert(AskedAddressRole, "askedAddress");
    names.insert(ShownTextRole, "shownText");
    names.insert(ShortenedLengthRole, "shortenedLength");
    return names;
}

QByteArrayView ByteListModel::itemView(qsizetype row) const
{
    if (!m_apart.isEmpty()) {
        if (const auto apart = m_apart.constFind(row); apart != m_apart.cend())
            return *apart;
    }
    const qsizetype start = begin(row);
    const QByteArrayView stored(m_bytes.constData() + start, end(row) - start);
    const std::uint8_t gap = m_info[static_cast<std::size_t>(row)].gap;
    if (gap == 0)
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

qsizetype ByteListModel::itemSize(qsizetype row) const
{
    if (!m_apart.isEmpty()) {
        if (const auto apart = m_apart.constFind(row); apart != m_apart.cend())
            return apart->size();
    }
    return end(row) - begin(row) + (m_info[static_cast<std::size_t>(row)].gap != 0 ? GapBytes : 0);
}

std::optional<LookupOutcome> ByteListModel::outcome(qsizetype row) const
{
    const std::uint8_t known = m_info[static_cast<std::size_t>(row)].outcome;
    if (known == NoOutcome)
        return std::nullopt;
    return static_cast<LookupOutcome>(known);
}

QByteArray ByteListModel::askedAddress(qsizetype row) const
{
    const std::uint8_t asked = m_info[static_cast<std::size_t>(row)].asked;
    if (asked == AskedNone)
        return {};
    if (asked == AskedApart)
        return m_askedApart.value(row);
    return itemView(row).first(asked).toByteArray();
}

qsizetype ByteListModel::shortenedLength(qsizetype row) const
{
    const QByteArrayView item = itemView(row);
    if (item.size() <= ShownCharacters)
        return 0;
    const qsizetype characters = Characters(item);
    return characters > ShownCharacters ? characters : 0;
}

QString ByteListModel::shownText(qsizetype row) const
{
    const QByteArrayView item = itemView(row);
    // The beginning of a long row is decoded once, not at every paint.
    if (item.size() > ApartBytes) {
        if (const QString* shown = m_shownBeginnings.object(row))
            return *shown;
        const QString shown = shownTextOf(item);
        m_shownBeginnings.insert(row, new QString(shown));
        return shown;
    }
    return shownTextOf(item);
}

QString ByteListModel::shownTextOf(QByteArrayView item)
{
    // Up to this many bytes may still be few enough characters to draw whole.
    if (item.size() <= ShownCharacters * MaxCharacterBytes && Characters(item) <= ShownCharacters)
        return QString::fromLocal8Bit(item);
    // The beginning: enough bytes for ShownCharacters characters, decoded and cut
    // there, not inside a surrogate pair.
    QString shown = QString::fromLocal8Bit(
        item.first(std::min(item.size(), ShownCharacters * MaxCharacterBytes)));
    qsizetype cut = 0;
    for (qsizetype characters = 0; cut < shown.size() && characters < ShownCharacters; ++characters)
        cut += shown.at(cut).isHighSurrogate() && cut + 1 < shown.size() ? 2 : 1;
    shown.truncate(cut);
    shown += QChar(0x2026);
    return shown;
}

void ByteListModel::push(const QByteArray& item, std::uint8_t outcome,
                         const QByteArray& askedAddress)
{
    std::uint8_t asked = AskedNone;
    if (!askedAddress.isEmpty()) {
        if (askedAddress.size() < AskedApart && item.startsWith(askedAddress))
            asked = static_cast<std::uint8_t>(askedAddress.size());
        else {
            asked = AskedApart;
            m_askedApart.insert(count(), askedAddress);
        }
    }
    // A long row is kept apart as it is, sharing the caller's bytes: copying it
    // into the buffer would cost its size again, and again when the buffer grows.
    // A batch row's gap of spaces after its line (the first such run, after the
    // asked address) is kept as its place alone: 15 bytes a row fewer.
    std::uint8_t gap = 0;
    if (count() % ChunkRows == 0)
        m_chunkStarts.push_back(m_bytes.size());
    if (item.size() > ApartBytes)
        m_apart.insert(count(), item);
    else {
        const qsizetype from = asked == AskedApart ? 0 : asked;
        const qsizetype at = QByteArrayView(item)
                                 .first(std::min(item.size(), qsizetype{0xfe} + GapBytes))
                                 .indexOf(BatchSeparator, from);
        makeRoom(item.size());
        if (at >= 0) {
            gap = static_cast<std::uint8_t>(at + 1);
            m_bytes.append(item.constData(), at);
            m_bytes.append(item.constData() + at + GapBytes, item.size() - at - GapBytes);
        } else
            m_bytes.append(item);
    }
    m_ends.push_back(static_cast<std::uint32_t>(m_bytes.size() - m_chunkStarts.back()));
    m_info.push_back({outcome, asked, gap});
}

void ByteListModel::makeRoom(qsizetype bytes)
{
    // Grown here rather than by append(), which copies the buffer into a new
    // block: reserve() reallocates in place, so a buffer of tens of megabytes is
    // not held twice while it grows.
    if (m_bytes.capacity() - m_bytes.size() < bytes)
        m_bytes.reserve(std::max(m_bytes.size() + bytes, m_bytes.capacity() * 3 / 2 + 4096));
}

void ByteListModel::append(const QByteArray& item)
{
    append(std::vector<QByteArray>{item});
}

void ByteListModel::append(const std::vector<QByteArray>& items)
{
    if (items.empty())
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(items.size()) - 1);
    for (const QByteArray& item : items)
        push(item, NoOutcome, {});
    endInsertRows();
}

void ByteListModel::append(const QByteArray& item, LookupOutcome outcome,
                           const QByteArray& askedAddress)
{
    append(std::vector<Row>{{item, outcome, askedAddress}});
}

void ByteListModel::append(const std::vector<Row>& rows)
{
    if (rows.empty())
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    for (const Row& row : rows)
        push(row.item, static_cast<std::uint8_t>(row.outcome), row.askedAddress);
    endInsertRows();
}

void ByteListModel::clear()
{
    beginResetModel();
    m_bytes = QByteArray();
    m_ends = {};
    m_chunkStarts = {};
    m_info = {};
    m_askedApart = {};
    m_apart = {};
    m_shownBeginnings.clear();
    endResetModel();
}

void ByteListModel::replace(qsizetype row, const QByteArray& item, LookupOutcome outcome)
{
    m_apart.insert(row, item);
    m_shownBeginnings.remove(row);
    m_info[static_cast<std::size_t>(row)].outcome = static_cast<std::uint8_t>(outcome);
    const QModelIndex changed = index(static_cast<int>(row));
    emit dataChanged(changed, changed);
}

void ByteListModel::setOutcome(qsizetype row, LookupOutcome outcome)
{
    m_info[static_cast<std::size_t>(row)].outcome = static_cast<std::uint8_t>(outcome);
    const QModelIndex changed = index(static_cast<int>(row));
    emit dataChanged(changed, changed);
}
