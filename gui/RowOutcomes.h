#pragma once

#include <QStyledItemDelegate>

// Shows what each row's lookup gave: a tooltip with its outcome, and rows not
// answered or that are no address drawn in the view's disabled text colour, so
// that they stand out in light and dark themes alike.
class RowOutcomes : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The tooltip of a row: empty for a name found for plain address text.
    static QString toolTip(const QModelIndex& index);
    // Whether a row is drawn in the disabled text colour.
    static bool dimmed(const QModelIndex& index);

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
