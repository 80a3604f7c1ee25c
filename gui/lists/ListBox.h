#pragma once

#include <QTableView>
#include <array>

// A list box: one column of items, one fixed-height row each, no headers or grid.
// A one-column table view, since it takes appended rows in constant time where a
// list view lays every row out again, which stalls the window on huge lists.
//
// The column is as wide as the widest row seen so far (only appended rows that
// could be wider are measured; a row of more than 65,536 characters as its
// beginning, as it is drawn), with a horizontal scroll bar when needed; while the
// last row is in view, the list scrolls to show each new row. Tab leaves the list;
// Home and End go to the first and last row.
class ListBox : public QTableView
{
    Q_OBJECT

public:
    explicit ListBox(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    // Each row's height in pixels; the designed 13 at start.
    void setItemHeight(int height);

    // The width the widest row seen so far needs, its margins included.
    int widestRow() const { return m_widestRow; }
    // Counts resets of the list, so that cached accessible rows can be dropped.
    int resetCount() const { return m_resetCount; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

private:
    void rowsComing();
    void rowsCame(const QModelIndex& parent, int first, int last);
    void listReset();
    void measureFont();
    void measure(int first, int last);
    int textWidth(int row) const;
    void fitColumn();
    void paintFrame();

    QMetaObject::Connection m_connections[3];
    std::array<int, 256> m_advances{};
    int m_widestGlyph = 0;
    int m_widestRow = 0;
    int m_resetCount = 0;
    bool m_following = true;
};
