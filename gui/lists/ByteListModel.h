#pragma once

#include "RowStore.h"
#include "ShownRows.h"

#include <QAbstractListModel>
#include <QCache>
#include <QString>

// The rows of a list box (RowStore) as a Qt model: each row shown decoded as the
// locale's text, a long one drawn as its beginning. The model's rows are the rows
// shown (ShownRows: all, or those of some outcomes); the rest of its interface
// counts the store's rows, all of them: storeRow() and viewRow() convert.
class ByteListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        // int of LookupOutcome; invalid for rows appended without one
        OutcomeRole = Qt::UserRole,
        // QString of the address asked (63.1.2.3 for 077.1.2.3); invalid when
        // nothing was asked
        AskedAddressRole = Qt::UserRole + 1,
        // QString of the text as drawn and measured: the whole row up to
        // ShownCharacters characters, else its beginning and an ellipsis
        ShownTextRole = Qt::UserRole + 2,
        // qlonglong of the characters of a row drawn shortened; invalid for the others
        ShortenedLengthRole = Qt::UserRole + 3,
    };

    // Rows of more characters than this are drawn and measured as their beginning:
    // laying out millions of characters would hold the window for seconds.
    static constexpr qsizetype ShownCharacters = 65536;

    using Row = RowStore::Row;
    using TextParts = RowStore::TextParts;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The store's rows, shown or not.
    qsizetype count() const { return m_rows.count(); }
    // The rows shown, read through by the views.
    const ShownRows& shownRows() const { return m_shown; }
    // The store's row of the model's row `viewRow`.
    qsizetype storeRow(int viewRow) const { return m_shown.storeRow(viewRow); }
    // The model's row of store row `row`, -1 when it is hidden.
    int viewRow(qsizetype row) const { return static_cast<int>(m_shown.shownRow(row)); }
    // Shows only the rows whose outcome `outcomes` holds (none when it is empty),
    // or every row again; the views are reset.
    void showOutcomes(OutcomeSet outcomes);
    void showAll();
    QByteArray item(qsizetype row) const { return m_rows.item(row); }
    // The bytes of one item, valid until the list changes or the next call.
    QByteArrayView itemView(qsizetype row) const { return m_rows.itemView(row); }
    // The length of one item in bytes.
    qsizetype itemSize(qsizetype row) const { return m_rows.itemSize(row); }
    // The outcome a row was appended with, if any.
    std::optional<LookupOutcome> outcome(qsizetype row) const { return m_rows.outcome(row); }
    // The address asked for a row; empty when nothing was asked.
    QByteArray askedAddress(qsizetype row) const { return m_rows.askedAddress(row); }
    // A row as its lookup gave it: line, name, outcome and address asked.
    LookupRow lookupRow(qsizetype row) const { return m_rows.lookupRow(row); }
    // The rows themselves, for views that read them in their own ways.
    const RowStore& store() const { return m_rows; }
    // The next row appended starts an input of its own: its line number is 1.
    void startInput() { m_rows.startInput(); }
    // The text of a row as drawn and measured (ShownTextRole).
    QString shownText(qsizetype row) const;
    // The characters of a row drawn shortened, 0 for a row drawn whole.
    qsizetype shortenedLength(qsizetype row) const;

    void append(const QByteArray& item);
    void append(const std::vector<QByteArray>& items);
    // `parts`: where the line ends and the name starts, when the item is no batch row.
    void append(const QByteArray& item, LookupOutcome outcome, const QByteArray& askedAddress,
                std::optional<TextParts> parts = {});
    void append(const std::vector<Row>& rows);
    void clear();
    // Gives a row new bytes, a new outcome and its names in place (a name found
    // when asked again); its address asked stays.
    void replace(qsizetype row, const QByteArray& item, LookupOutcome outcome,
                 const RowStore::Names& names = {});
    // Gives a row a new outcome, its bytes as they are (asked again, failed again).
    void setOutcome(qsizetype row, LookupOutcome outcome);

signals:
    // Store rows `first` to `last` were appended, shown or not.
    void storeRowsAppended(qsizetype first, qsizetype last);
    // Store row `row` changed in place, shown or not (after the views heard of it).
    void storeRowChanged(qsizetype row);

private:
    // Appends `rows` rows to the store by `appendRows`, telling the views.
    template <typename AppendRows> void appendAround(qsizetype rows, AppendRows&& appendRows);
    void changed(qsizetype row);

    RowStore m_rows;
    ShownRows m_shown{m_rows};
    // The text as drawn of the long rows drawn lately, by row.
    mutable QCache<qsizetype, QString> m_shownBeginnings{16};
};
