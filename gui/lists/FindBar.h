#pragma once

#include "RowFinder.h"

#include <QWidget>

class QAbstractItemView;
class QLabel;
class QLineEdit;

// Find over a list box of a ByteListModel, and over tables of its rows
// (RowTableModel) in their own order: in whichever of them is shown. A bar that
// the window places where
// no control of its own moves (the status line). Typing finds the first shown row from
// the current one on that holds the text (ASCII letters in either case), Enter
// and findNext() the next one, Shift+Enter and findPrevious() the one before,
// going round at the ends; the row found is selected and scrolled to. When no row holds the text
// the bar says so and notFound() tells it. Esc in the bar closes it, and in the list while Esc is
// no shortcut (no batch to stop).
class FindBar : public QWidget
{
    Q_OBJECT

public:
    // Finds in `list`; `number` names its parts FindEdit<number> and so on.
    FindBar(QAbstractItemView& list, int number, QWidget* parent);
    // Finds in `table` too while it is shown in the list's place.
    void alsoFindIn(QAbstractItemView& table);

    // Shows the bar with its text selected, the cursor in it.
    void open();
    // Hides the bar; the list (or the table shown) has the focus again.
    void close();
    void findNext() { find(RowFinder::Direction::Forwards, false); }
    void findPrevious() { find(RowFinder::Direction::Backwards, false); }
    QString text() const;

signals:
    // `message`: what the bar says when no shown row holds the text.
    void notFound(const QString& message);
    // A row was found; the bar's message is gone.
    void found();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Finds from the current row on, or from the row beyond it.
    void find(RowFinder::Direction direction, bool fromCurrent);
    // The row found after `from` in `view`'s order, -1 for none.
    qsizetype next(const QAbstractItemView& view, const RowFinder& finder, int from,
                   RowFinder::Direction direction) const;
    void select(QAbstractItemView& view, int row);
    // The view shown: the list, or a table in its place.
    QAbstractItemView& shownView() const;

    QAbstractItemView& m_list;
    QAbstractItemView* m_table = nullptr;
    QLineEdit* m_edit;
    QLabel* m_message;
};
