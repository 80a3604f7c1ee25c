#include "ByteListModel.h"

#include <QString>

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
    default:
        return {};
    }
}

QHash<int, QByteArray> ByteListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(OutcomeRole, "outcome");
    names.insert(AskedAddressRole, "askedAddress");
    return names;
}

QByteArrayView ByteListModel::itemView(qsizetype row) const
{
    if (!m_replaced.isEmpty()) {
        if (const auto replaced = m_replaced.constFind(row); replaced != m_replaced.cend())
            return *replaced;
    }
    const qsizetype start = begin(row);
    return QByteArrayView(m_bytes.constData() + start, m_ends[row] - start);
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
    m_bytes.append(item);
    m_ends.push_back(m_bytes.size());
    m_info.push_back({outcome, asked});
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
    m_info = {};
    m_askedApart = {};
    m_replaced = {};
    endResetModel();
}

void ByteListModel::replace(qsizetype row, const QByteArray& item, LookupOutcome outcome)
{
    m_replaced.insert(row, item);
    m_info[static_cast<std::size_t>(row)].outcome = static_cast<std::uint8_t>(outcome);
    const QModelIndex changed = index(static_cast<int>(row));
    emit dataChanged(changed, changed);
}
