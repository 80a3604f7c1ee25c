#include "RowOutcomes.h"

#include "BatchTally.h"
#include "ByteListModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace {

// Texts longer than this are laid out only where they can be seen: laying out
// tens of thousands of characters at every paint would hold the window.
constexpr qsizetype LayoutCharacters = 1024;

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
    // A model that tells its own tooltips (a table of the rows) is taken at its word.
    if (const QVariant own = index.data(Qt::ToolTipRole); own.isValid())
        return own.toString();
    QString tip = outcomeTip(index);
    // A row drawn as its beginning tells its whole length.
    if (const QVariant length = index.data(ByteListModel::ShortenedLengthRole); length.isValid()) {
        if (!tip.isEmpty())
            tip += QLatin1Char('\n');
        tip += QStringLiteral("A line of %1 characters: only its beginning is shown")
                   .arg(BatchTexts::number(length.toLongLong()));
    }
    return tip;
}

QString RowOutcomes::outcomeTip(const QModelIndex& index)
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
    case LookupOutcome::ServerFailure:
        return QStringLiteral("The resolver could not reach the name servers of %1's zone")
            .arg(asked);
    case LookupOutcome::NameUnconfirmed:
        return QStringLiteral("The name found for %1 does not lead back to it").arg(asked);
    case LookupOutcome::Stopped:
        return QStringLiteral("Stopped before the answer for %1 came").arg(asked);
    case LookupOutcome::NameFound:
        break;
    }
    if (asked.isEmpty())
        return {};
    // A name found: which address was asked, in its plain form when the row
    // spells it otherwise.
    const QString text = index.data(ByteListModel::ShownTextRole).toString();
    if (text.startsWith(asked) && text.mid(asked.size(), 1) == u" ")
        return QStringLiteral("Name found for %1").arg(asked);
    return QStringLiteral("Asked as %1").arg(asked);
}

bool RowOutcomes::dimmed(const QModelIndex& index)
{
    const auto outcome = outcomeOf(index);
    return outcome == LookupOutcome::NotAnswered || outcome == LookupOutcome::ServerFailure ||
           outcome == LookupOutcome::NotAnAddress || outcome == LookupOutcome::Stopped;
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
    const QVariant shown = index.data(ByteListModel::ShownTextRole);
    if (shown.isValid()) {
        // A byte list has text alone: the option is filled from the text as drawn,
        // without decoding a row of millions of characters whole, as the base would.
        option->index = index;
        option->features |= QStyleOptionViewItem::HasDisplay;
        option->text = shown.toString();
        option->backgroundBrush = QBrush();
        option->styleObject = nullptr;
    } else {
        QStyledItemDelegate::initStyleOption(option, index);
    }
    if (dimmed(index))
        option->palette.setBrush(QPalette::Text,
                                 option->palette.brush(QPalette::Disabled, QPalette::Text));
}

void RowOutcomes::paint(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const auto* view = qobject_cast<const QAbstractItemView*>(item.widget);
    QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    if (item.text.size() <= LayoutCharacters || !view) {
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
        return;
    }
    // The row without its text (background, selection, focus frame), then the
    // characters that reach into the view, where they stand in the whole text.
    const QString text = item.text;
    item.text.clear();
    item.features &= ~QStyleOptionViewItem::HasDisplay;
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);

    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1;
    const int viewRight = view->viewport()->width();
    const QFontMetrics metrics(item.font);
    int x = item.rect.left() + margin;
    qsizetype first = 0;
    int firstX = x;
    qsizetype at = 0;
    while (at < text.size() && x < viewRight) {
        const qsizetype length = text.at(at).isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
        const int advance = length == 1 ? metrics.horizontalAdvance(text.at(at))
                                        : metrics.horizontalAdvance(text.mid(at, 2));
        at += length;
        x += advance;
        if (x <= 0) {
            first = at;
            firstX = x;
        }
    }
    item.text = text.mid(first, at - first);
    item.features |= QStyleOptionViewItem::HasDisplay;
    item.state &= ~QStyle::State_HasFocus;
    item.rect =
        QRect(firstX - margin, item.rect.top(), x - firstX + 2 * margin, item.rect.height());
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
}
