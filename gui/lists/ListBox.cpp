#include "ListBox.h"

#include "ByteListModel.h"
#include "ListBoxAccessible.h"

#include <QAccessible>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <cmath>

namespace {
constexpr int ItemHeight = 13;
}

ListBox::ListBox(QWidget* parent) : QTableView(parent)
{
    InstallListBoxAccessible();
    horizontalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setItemHeight(ItemHeight);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setTabKeyNavigation(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    measureFont();
}

void ListBox::setItemHeight(int height)
{
    verticalHeader()->setMinimumSectionSize(height);
    verticalHeader()->setDefaultSectionSize(height);
}

// The frame (and the corner between both scroll bars) is painted here in place of
// the scroll area's own painting, which draws it at the list's exact place: where
// that falls between device pixels (a scale of 1.5, an odd position), the frame's
// outer line lies on a pixel the list only half covers, and the list's clip,
// rounded inwards, cuts it off.
bool ListBox::event(QEvent* event)
{
    if (event->type() != QEvent::Paint)
        return QTableView::event(event);
    paintFrame();
    return true;
}

// The frame fitted to the device pixels wholly inside the list: unchanged where the
// list's edges lie on whole pixels.
void ListBox::paintFrame()
{
    QPainter painter(this);
    const QScrollBar* vertical = verticalScrollBar();
    const QScrollBar* horizontal = horizontalScrollBar();
    if (vertical->isVisible() && horizontal->isVisible()) {
        QStyleOption corner;
        corner.initFrom(this);
        corner.rect = QStyle::visualRect(
            layoutDirection(), rect(),
            QRect(vertical->x(), horizontal->y(), vertical->width(), horizontal->height()));
        style()->drawPrimitive(QStyle::PE_PanelScrollAreaCorner, &corner, &painter, this);
    }
    // The style draws each of the frame's lines on the device pixel where its
    // logical coordinate falls: mapped onto the first and last device pixels of the
    // list's clip, the lines stay inside it and outside the viewport.
    const QTransform toDevice = painter.deviceTransform();
    const QRectF exact = toDevice.mapRect(QRectF(rect()));
    // Qt clips a widget to its place rounded to device pixels, position and size.
    const QPointF first(std::round(exact.left()), std::round(exact.top()));
    const QPointF last(first.x() + std::round(exact.width()) - 1,
                       first.y() + std::round(exact.height()) - 1);
    const QPointF exactLast = toDevice.map(QPointF(width() - 1, height() - 1));
    if ((first != exact.topLeft() || last != exactLast) && width() > 1 && height() > 1) {
        const QPointF from = toDevice.inverted().map(first);
        const QPointF to = toDevice.inverted().map(last);
        painter.translate(from);
        painter.scale((to.x() - from.x()) / (width() - 1), (to.y() - from.y()) / (height() - 1));
    }
    drawFrame(&painter);
}

void ListBox::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange && model()) {
        measureFont();
        m_widestRow = 0;
        measure(0, model()->rowCount() - 1);
        fitColumn();
    }
}

// A table moves to the first or last column on Home and End, and to the first or
// last row only with Ctrl; a list has one column, so both keys move by rows.
QModelIndex ListBox::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    if (cursorAction == MoveHome || cursorAction == MoveEnd)
        modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(cursorAction, modifiers);
}

// The table view announces rows by their index among header and cells; this list
// shows its rows alone, so it announces them by row.
void ListBox::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    if (QAccessible::isActive() && current.isValid()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
    QAbstractItemView::currentChanged(current, previous);
}

void ListBox::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    if (QAccessible::isActive()) {
        for (const auto& [range, change] : {std::pair{selected, QAccessible::SelectionAdd},
                                            std::pair{deselected, QAccessible::SelectionRemove}}) {
            if (range.isEmpty())
                continue;
            QAccessibleEvent event(this, change);
            event.setChild(range.first().top());
            QAccessible::updateAccessibility(&event);
        }
    }
    QAbstractItemView::selectionChanged(selected, deselected);
}

void ListBox::setModel(QAbstractItemModel* model)
{
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    QTableView::setModel(model);
    listReset();
    if (!model)
        return;
    m_connections[0] =
        connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, &ListBox::rowsComing);
    m_connections[1] = connect(model, &QAbstractItemModel::rowsInserted, this, &ListBox::rowsCame);
    m_connections[2] = connect(model, &QAbstractItemModel::modelReset, this, &ListBox::listReset);
}

void ListBox::rowsComing()
{
    // The last row is in view when the list stands at its bottom (or cannot scroll).
    const QScrollBar* bar = verticalScrollBar();
    m_following = bar->value() >= bar->maximum();
}

void ListBox::rowsCame(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    measure(first, last);
    // As scrollToBottom(), which lays the rows out a second time.
    if (m_following) {
        executeDelayedItemsLayout();
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
}

// Cleared, or other rows shown: the column fits the rows there are now.
void ListBox::listReset()
{
    ++m_resetCount;
    m_widestRow = 0;
    m_following = true;
    fitColumn();
    if (model())
        measure(0, model()->rowCount() - 1);
}

void ListBox::measureFont()
{
    // Advances of the ASCII characters, for measuring rows without shaping them,
    // and the widest glyph, for passing over rows too short to be the widest.
    const QFontMetrics metrics = fontMetrics();
    m_widestGlyph = metrics.maxWidth();
    for (int byte = 0; byte < 128; ++byte) {
        m_advances[byte] = metrics.horizontalAdvance(QChar(byte));
        m_widestGlyph = std::max(m_widestGlyph, m_advances[byte]);
    }
}

// The width of the text as drawn: summed from cached advances for ASCII rows of a
// byte list (the rows of a batch), measured by the font for any other row; a row
// drawn shortened is summed character by character, as shaping a whole text of
// that length takes long.
int ListBox::textWidth(int row) const
{
    if (const auto* bytes = qobject_cast<const ByteListModel*>(model())) {
        const qsizetype stored = bytes->storeRow(row);
        const QByteArrayView item = bytes->itemView(stored);
        if (item.size() <= ByteListModel::ShownCharacters) {
            int width = 0;
            bool ascii = true;
            for (const char c : item) {
                const auto byte = static_cast<unsigned char>(c);
                if (byte >= 128) {
                    ascii = false;
                    break;
                }
                width += m_advances[byte];
            }
            if (ascii)
                return width;
        }
        const QFontMetrics metrics = fontMetrics();
        const QString shown = bytes->shownText(stored);
        if (shown.size() <= ByteListModel::ShownCharacters)
            return metrics.horizontalAdvance(shown);
        int width = 0;
        for (qsizetype at = 0; at < shown.size(); ++at) {
            const QChar c = shown.at(at);
            if (c.unicode() < 128)
                width += m_advances[c.unicode()];
            else if (c.isHighSurrogate() && at + 1 < shown.size())
                width += metrics.horizontalAdvance(shown.mid(at++, 2));
            else
                width += metrics.horizontalAdvance(c);
        }
        return width;
    }
    return fontMetrics().horizontalAdvance(model()->index(row, 0).data().toString());
}

void ListBox::measure(int first, int last)
{
    if (!model() || first > last)
        return;
    // The item's text margins: the focus frame's margin and one pixel, on both sides.
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    const auto* bytes = qobject_cast<const ByteListModel*>(model());
    int widest = m_widestRow;
    for (int row = first; row <= last; ++row) {
        // A row of a byte list has at most as many characters as bytes, each at
        // most the widest glyph wide: one that cannot be wider than the widest so
        // far is not measured.
        if (bytes) {
            const qsizetype characters =
                std::min(bytes->itemSize(bytes->storeRow(row)), ByteListModel::ShownCharacters + 1);
            if (characters * m_widestGlyph + margins + 1 <= widest)
                continue;
        }
        widest = std::max(widest, textWidth(row) + margins + 1);
    }
    if (widest != m_widestRow) {
        m_widestRow = widest;
        fitColumn();
    }
}

void ListBox::fitColumn()
{
    if (model() && model()->columnCount() > 0)
        setColumnWidth(0, std::max(m_widestRow, viewport()->width()));
}

void ListBox::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    fitColumn();
}
