#pragma once

#include "RowFinder.h"

#include <QWidget>

class ListBox;
class QLabel;
class QLineEdit;

// Find over a list box of a ByteListModel: a bar that the window places where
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
    FindBar(ListBox& list, int number, QWidget* parent);

    // Shows the bar with its text selected, the cursor in it.
    void open();
    // Hides the bar; the list has the focus again.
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
    void select(int row);

    ListBox& m_list;
    QLineEdit* m_edit;
    QLabel* m_message;
};
