#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QByteArrayView>
#include <vector>

// The items of a list box: 8-bit strings kept byte for byte in one buffer,
// shown decoded as the locale's text. Cheap for millions of items.
class ByteListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    qsizetype count() const { return static_cast<qsizetype>(m_ends.size()); }
    QByteArray item(qsizetype row) const { return itemView(row).toByteArray(); }
    // The bytes of one item, valid until the list changes.
    QByteArrayView itemView(qsizetype row) const;

    void append(const QByteArray& item);
    void append(const std::vector<QByteArray>& items);
    void clear();

private:
    qsizetype begin(qsizetype row) const { return row == 0 ? 0 : m_ends[row - 1]; }

    QByteArray m_bytes;
    std::vector<qsizetype> m_ends;
};
