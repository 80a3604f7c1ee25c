#include "ByteListModel.h"

#include <algorithm>
#include <cstring>

namespace {

// A byte that continues a UTF-8 character: 10xxxxxx.
constexpr unsigned char ContinuingMask = 0xc0;
constexpr unsigned char Continuing = 0x80;

// The characters of UTF-8 text (the locale's text, as Qt takes it on Unix): its
// bytes that do not continue a character, counted eight at a time.
qsizetype Characters(QByteArrayView text)
{
    // The high bit of each of eight bytes, and a 1 in each: multiplied by the
    // latter, eight one-byte counts add up in the highest byte.
    constexpr std::uint64_t HighBits = 0x8080808080808080;
    constexpr std::uint64_t OneEach = 0x0101010101010101;
    constexpr int HighestByte = 56;
    qsizetype continuing = 0;
    qsizetype at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        // One bit a continuing byte, moved to its byte's lowest place, summed.
        const std::uint64_t marks = (word & HighBits & ~(word << 1)) >> 7;
        continuing += static_cast<qsizetype>((marks * OneEach) >> HighestByte);
    }
    for (; at < text.size(); ++at)
        continuing += (static_cast<unsigned char>(text[at]) & ContinuingMask) == Continuing;
    return text.size() - continuing;
}

// A character takes at most this many bytes.
constexpr qsizetype MaxCharacterBytes = 4;
constexpr QChar Ellipsis(u'\u2026');

// The text of a row as drawn: the whole row decoded, or the beginning of a long
// one with an ellipsis.
QString ShownTextOf(QByteArrayView item)
{
    constexpr qsizetype Shown = ByteListModel::ShownCharacters;
    // Up to this many bytes may still be few enough characters to draw whole.
    if (item.size() <= Shown * MaxCharacterBytes && Characters(item) <= Shown)
        return QString::fromLocal8Bit(item);
    // The beginning: enough bytes for Shown characters, decoded and cut there,
    // not inside a surrogate pair.
    QString shown =
        QString::fromLocal8Bit(item.first(std::min(item.size(), Shown * MaxCharacterBytes)));
    qsizetype cut = 0;
    for (qsizetype characters = 0; cut < shown.size() && characters < Shown; ++characters)
        cut += shown.at(cut).isHighSurrogate() && cut + 1 < shown.size() ? 2 : 1;
    shown.truncate(cut);
    shown += Ellipsis;
    return shown;
}

} // namespace

int ByteListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_shown.count());
}

QVariant ByteListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const qsizetype row = storeRow(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromLocal8Bit(itemView(row));
    case OutcomeRole:
        if (const auto known = outcome(row))
            return static_cast<int>(*known);
        return {};
    case AskedAddressRole:
        if (const QByteArray asked = askedAddress(row); !asked.isEmpty())
            return QString::fromLatin1(asked);
        return {};
    case ShownTextRole:
        return shownText(row);
    case ShortenedLengthRole:
        if (const qsizetype length = shortenedLength(row); length > 0)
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
    if (item.size() <= ShownCharacters)
        return ShownTextOf(item);
    if (const QString* shown = m_shownBeginnings.object(row))
        return *shown;
    const QString shown = ShownTextOf(item);
    m_shownBeginnings.insert(row, new QString(shown));
    return shown;
}

template <typename AppendRows>
void ByteListModel::appendAround(qsizetype rows, AppendRows&& appendRows)
{
    if (rows == 0)
        return;
    const qsizetype firstStored = m_rows.count();
    appendRows();
    // The views hear of the rows shown alone.
    if (const qsizetype shown = m_shown.coming(); shown > 0) {
        const int first = rowCount();
        beginInsertRows({}, first, first + static_cast<int>(shown) - 1);
        m_shown.appended();
        endInsertRows();
    } else {
        m_shown.appended();
    }
    emit storeRowsAppended(firstStored, m_rows.count() - 1);
}

void ByteListModel::showOutcomes(OutcomeSet outcomes)
{
    beginResetModel();
    m_shown.show(outcomes);
    endResetModel();
}

void ByteListModel::showAll()
{
    beginResetModel();
    m_shown.showAll();
    endResetModel();
}

void ByteListModel::append(const QByteArray& item)
{
    appendAround(1, [&] { m_rows.append(item); });
}

void ByteListModel::append(const std::vector<QByteArray>& items)
{
    appendAround(static_cast<qsizetype>(items.size()), [&] { m_rows.append(items); });
}

void ByteListModel::append(const QByteArray& item, LookupOutcome outcome,
                           const QByteArray& askedAddress, std::optional<TextParts> parts)
{
    appendAround(1, [&] { m_rows.append(item, outcome, askedAddress, parts); });
}

void ByteListModel::append(const std::vector<Row>& rows)
{
    appendAround(static_cast<qsizetype>(rows.size()), [&] { m_rows.append(rows); });
}

void ByteListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_shown.cleared();
    m_shownBeginnings.clear();
    endResetModel();
}

void ByteListModel::replace(qsizetype row, const QByteArray& item, LookupOutcome outcome,
                            const RowStore::Names& names)
{
    m_rows.replace(row, item, outcome, names);
    m_shownBeginnings.remove(row);
    changed(row);
}

void ByteListModel::setOutcome(qsizetype row, LookupOutcome outcome)
{
    m_rows.setOutcome(row, outcome);
    changed(row);
}

// A row changed in place: changed in the views where it stays shown, else shown
// or hidden as its new outcome says; then told as a store row, for the orders
// that hold hidden rows too.
void ByteListModel::changed(qsizetype row)
{
    const int at = viewRow(row);
    const bool passes = m_shown.passes(row);
    if (at >= 0 && passes) {
        const QModelIndex changedRow = index(at);
        emit dataChanged(changedRow, changedRow);
    } else if (at >= 0) {
        beginRemoveRows({}, at, at);
        m_shown.update(row);
        endRemoveRows();
    } else if (passes) {
        const int place = static_cast<int>(m_shown.placeFor(row));
        beginInsertRows({}, place, place);
        m_shown.update(row);
        endInsertRows();
    }
    emit storeRowChanged(row);
}
