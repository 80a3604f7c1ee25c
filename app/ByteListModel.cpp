/*
 * Keeps all rows end to end in one byte buffer beside a list of end offsets, and decodes a row to
 * text when a view asks for it.
 */
#include "ByteListModel.h"

#include <QString>

int ByteListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_ends.size());
}

QVariant ByteListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole)
        return {};
    return QString::fromLocal8Bit(item(index.row()));
}

QByteArrayView ByteListModel::itemView(qsizetype row) const
{
    // Rows "ab" and "cde" give ends 2 and 5, so row 1 starts at 2 and is 3 bytes long.
    const qsizetype start = begin(row);
    return QByteArrayView(m_bytes.constData() + start, m_ends[row] - start);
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
    // The last row is inclusive, hence the - 1; an empty batch would put it before the first.
    beginInsertRows({}, first, first + static_cast<int>(items.size()) - 1);
    for (const QByteArray& item : items) {
        m_bytes.append(item);
        m_ends.push_back(m_bytes.size());
    }
    endInsertRows();
}

void ByteListModel::clear()
{
    beginResetModel();
    m_bytes = QByteArray();
    m_ends = {};
    endResetModel();
}
