#pragma once

#include "ShownRows.h"

#include <QByteArray>
#include <QByteArrayView>

// Finds the rows that hold a text, in the row store's own bytes: ASCII letters
// match in either case, other bytes (UTF-8 text too) as they are. No row is
// decoded; a row is copied only for a text with a space, which may reach into a
// batch row's gap.
class RowFinder
{
public:
    enum class Direction { Forwards, Backwards };

    // `text` as the rows' bytes have it (UTF-8); an empty text is in no row.
    explicit RowFinder(QByteArrayView text);

    bool isEmpty() const { return m_folded.isEmpty(); }
    // Whether store row `row` holds the text.
    bool holds(const RowStore& rows, qsizetype row) const;
    // The next shown row after shown row `from` that holds the text (before it,
    // backwards), going round past the end and coming to `from` itself last; from
    // the first (last) row when `from` is -1. -1 when no shown row holds it.
    qsizetype next(const ShownRows& shown, qsizetype from, Direction direction) const
    {
        return next(
            shown.store(), shown.count(), [&](qsizetype at) { return shown.storeRow(at); }, from,
            direction);
    }
    // The same over any order of `count` rows of `rows`: its row n is store row
    // storeRow(n) (a sorted table's).
    template <typename StoreRow>
    qsizetype next(const RowStore& rows, qsizetype count, StoreRow&& storeRow, qsizetype from,
                   Direction direction) const;

private:
    bool inText(QByteArrayView text) const;

    // The text with ASCII capitals made small.
    QByteArray m_folded;
    bool m_hasSpace = false;
};

template <typename StoreRow>
qsizetype RowFinder::next(const RowStore& rows, qsizetype count, StoreRow&& storeRow,
                          qsizetype from, Direction direction) const
{
    if (m_folded.isEmpty() || count == 0)
        return -1;
    const bool forwards = direction == Direction::Forwards;
    if (from < 0 || from >= count)
        from = forwards ? count - 1 : 0;
    qsizetype at = from;
    for (qsizetype tried = 0; tried < count; ++tried) {
        if (forwards)
            at = at + 1 == count ? 0 : at + 1;
        else
            at = at == 0 ? count - 1 : at - 1;
        if (holds(rows, storeRow(at)))
            return at;
    }
    return -1;
}
