#pragma once

#include <QStyledItemDelegate>

// Shows what each row's lookup gave: a tooltip with its outcome, and rows not
// answered, failed at the server, stopped or that are no address drawn in the view's
// disabled text colour, so that they stand out in light and dark themes alike.
class RowOutcomes : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The tooltip of a row: its outcome, and the length of a row drawn shortened.
    static QString toolTip(const QModelIndex& index);
    // Whether a row is drawn in the disabled text colour.
    static bool dimmed(const QModelIndex& index);

    // Draws as the base does; of a long text only what reaches into the view.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    static QString outcomeTip(const QModelIndex& index);
};
