#pragma once

#include "RowOrder.h"
#include "RowStore.h"

#include <QAbstractTableModel>
#include <QTableView>
#include <cstdint>
#include <vector>

class ByteListModel;

// The rows of a byte list as a table of their line numbers, names, outcomes and
// addresses asked, read from the list's own row store through the rows it shows
// (ShownRows: View > Show's filter first, then the table's order). No copy of the
// rows: in file order nothing is held; while sorted, every row's number in the
// sorted order (4 bytes a row), and while View > Show filters too, the shown
// rows' numbers in that order (4 bytes a row shown). Sorting by column -1 (as a
// header's third click asks) gives file order back. Rows that come or change
// while sorted, shown or not, take their places in the order; another filter
// keeps the rows it shows out of it in one pass, with no sort.
class RowTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { LineColumn, NameColumn, OutcomeColumn, AddressColumn, ColumnCount };

    explicit RowTableModel(ByteListModel& rows, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

    const ByteListModel& rows() const { return m_rows; }
    // The store's row shown at `row` of the table.
    qsizetype sourceRow(int row) const;
    // The column sorted by, -1 in file order.
    int sortColumn() const { return m_sortColumn; }
    // An outcome in words, as the outcome column shows it.
    static QString outcomeText(LookupOutcome outcome);

private:
    QString text(qsizetype row, int column) const;
    RowOrder order() const;
    // The sorted rows shown: every row, or those the filter shows.
    const std::vector<std::uint32_t>& shownOrder() const { return m_filtered ? m_shown : m_all; }
    std::vector<std::uint32_t>& shownOrder() { return m_filtered ? m_shown : m_all; }
    void sortAll();
    void placeAllChanged();
    void keepShown();
    void storeRowsAppended(qsizetype last);
    void storeRowChanged(qsizetype row);
    void rowsComing(int first, int last);
    void rowsCame(int first, int last);
    void rowsGoing(int first, int last);
    void rowsChanged(int first, int last);
    void placeChanged();
    // Reorders the rows shown by `reorder`, keeping selection and current row on
    // their rows.
    template <typename Reorder> void relayout(Reorder&& reorder);

    ByteListModel& m_rows;
    int m_sortColumn = -1;
    Qt::SortOrder m_order = Qt::AscendingOrder;
    // Every row of the store in the order sorted by; empty in file order.
    std::vector<std::uint32_t> m_all;
    // While filtered and sorted: the rows shown, in the order of m_all.
    std::vector<std::uint32_t> m_shown;
    // Whether m_shown, not m_all, holds the rows shown.
    bool m_filtered = false;
    // Rows changed while sorted, shown or not, placed again once events pass.
    std::vector<std::uint32_t> m_changed;
};

// A table of a batch list's rows (RowTableModel): one fixed-height row each, a
// header that sorts by its column at a click, reverses at the second and gives
// file order back at the third. Home and End go to the first and last row.
class RowTable : public QTableView
{
    Q_OBJECT

public:
    explicit RowTable(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
};
