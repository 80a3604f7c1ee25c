#include "RowOutcomes.h"

#include "ByteListModel.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

namespace {

std::optional<LookupOutcome> outcomeOf(const QModelIndex& index)
{
    const QVariant outcome = index.data(ByteListModel::OutcomeRole);
    if (!outcome.isValid())
        return std::nullopt;
    return static_cast<LookupOutcome>(outcome.toInt());
}

} // namespace

QString RowOutcomes::toolTip(const QModelIndex& index)
{
    const auto outcome = outcomeOf(index);
    if (!outcome)
        return {};
    const QString asked = index.data(ByteListModel::AskedAddressRole).toString();
    switch (*outcome) {
    case LookupOutcome::NoName:
        return QStringLiteral("No name is registered for %1").arg(asked);
    case LookupOutcome::NotAnswered:
        return QStringLiteral("The resolver did not answer for %1").arg(asked);
    case LookupOutcome::NotAnAddress:
        return QStringLiteral("Not an IPv4 or IPv6 address: nothing was asked");
    case LookupOutcome::NameFound:
        break;
    }
    // A name found: worth a word only when the text is not the address as asked.
    const QString text = index.data(Qt::DisplayRole).toString();
    if (asked.isEmpty() || (text.startsWith(asked) && text.mid(asked.size(), 1) == u" "))
        return {};
    return QStringLiteral("Asked as %1").arg(asked);
}

bool RowOutcomes::dimmed(const QModelIndex& index)
{
    const auto outcome = outcomeOf(index);
    return outcome == LookupOutcome::NotAnswered || outcome == LookupOutcome::NotAnAddress;
}

bool RowOutcomes::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                            const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString text = toolTip(index);
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPos(), text, view, view->visualRect(index));
    return true;
}

void RowOutcomes::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (dimmed(index))
        option->palette.setBrush(QPalette::Text,
                                 option->palette.brush(QPalette::Disabled, QPalette::Text));
}
