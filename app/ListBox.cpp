/*
 * Sets up a table view to look and act like a plain read-only list with single selection.
 */
#include "ListBox.h"

#include <QHeaderView>

namespace {
constexpr int ItemHeight = 13;
}

ListBox::ListBox(QWidget* parent) : QTableView(parent)
{
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    // Fixed heights spare measuring row contents.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Lowered first, since a style's own minimum may exceed 13 pixels.
    verticalHeader()->setMinimumSectionSize(ItemHeight);
    verticalHeader()->setDefaultSectionSize(ItemHeight);
    setShowGrid(false);
    setWordWrap(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}
