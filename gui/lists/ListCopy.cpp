#include "ListCopy.h"

#include "ByteListModel.h"
#include "RowTable.h"

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMimeData>
#include <algorithm>
#include <utility>
#include <vector>

void ListCopy::install(QAbstractItemView* view, int number)
{
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto* copy = new QAction(QStringLiteral("&Copy"), view);
    copy->setObjectName(QStringLiteral("Copy%1").arg(number));
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, view,
            [view] { QGuiApplication::clipboard()->setMimeData(selectedData(*view)); });

    auto* selectAll = new QAction(QStringLiteral("Select &All"), view);
    selectAll->setObjectName(QStringLiteral("SelectAll%1").arg(number));
    selectAll->setShortcut(QKeySequence::SelectAll);
    selectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(selectAll, &QAction::triggered, view, &QAbstractItemView::selectAll);

    view->addAction(copy);
    view->addAction(selectAll);
}

namespace {

// Selected rows as sorted, merged [first, last] runs.
std::vector<std::pair<int, int>> SelectedRuns(const QItemSelectionModel& selection)
{
    std::vector<std::pair<int, int>> runs;
    for (const QItemSelectionRange& range : selection.selection())
        runs.emplace_back(range.top(), range.bottom());
    std::sort(runs.begin(), runs.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& run : runs) {
        if (!merged.empty() && run.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, run.second);
        else
            merged.push_back(run);
    }
    return merged;
}

// Sorted row numbers as merged [first, last] runs.
std::vector<std::pair<int, int>> RunsOf(const std::vector<int>& rows)
{
    std::vector<std::pair<int, int>> runs;
    for (const int row : rows) {
        if (!runs.empty() && row == runs.back().second + 1)
            runs.back().second = row;
        else
            runs.emplace_back(row, row);
    }
    return runs;
}

// The list's rows selected in a table of them, as runs of the list's rows shown in
// file order, however the table is sorted: a copy has the list's bytes.
std::vector<std::pair<int, int>> SelectedListRuns(const RowTableModel& table,
                                                  const QItemSelectionModel& selection)
{
    // In file order the table's rows are the list's.
    if (table.sortColumn() < 0)
        return SelectedRuns(selection);
    std::vector<int> rows;
    for (const auto& [first, last] : SelectedRuns(selection))
        for (int row = first; row <= last; ++row)
            rows.push_back(static_cast<int>(table.sourceRow(row)));
    std::sort(rows.begin(), rows.end());
    // Store rows to the list's rows shown: the same order.
    const ByteListModel& list = table.rows();
    for (int& row : rows)
        row = list.viewRow(row);
    return RunsOf(rows);
}

// The byte list behind `view` with its selected rows, if it shows one.
std::pair<const ByteListModel*, std::vector<std::pair<int, int>>>
SelectedListRows(const QAbstractItemView& view, const QItemSelectionModel& selection)
{
    if (const auto* table = qobject_cast<const RowTableModel*>(view.model()))
        return {&table->rows(), SelectedListRuns(*table, selection)};
    return {qobject_cast<const ByteListModel*>(view.model()), SelectedRuns(selection)};
}

// The selected rows' bytes of a byte list, one row a line: the rows shown, as
// the store holds them.
QByteArray SelectedBytes(const ByteListModel& list, const std::vector<std::pair<int, int>>& runs)
{
    qsizetype size = 0;
    for (const auto& [first, last] : runs)
        for (int row = first; row <= last; ++row)
            size += list.itemSize(list.storeRow(row)) + 1;
    QByteArray bytes;
    bytes.reserve(size);
    for (const auto& [first, last] : runs) {
        for (int row = first; row <= last; ++row) {
            if (!bytes.isEmpty() || row != runs.front().first)
                bytes += '\n';
            bytes += list.itemView(list.storeRow(row));
        }
    }
    return bytes;
}

QString SelectedRowsText(const QAbstractItemView& view,
                         const std::vector<std::pair<int, int>>& runs)
{
    QStringList rows;
    for (const auto& [first, last] : runs)
        for (int row = first; row <= last; ++row)
            rows << view.model()->index(row, 0).data().toString();
    return rows.join(QLatin1Char('\n'));
}

} // namespace

QString ListCopy::selectedText(const QAbstractItemView& view)
{
    const QItemSelectionModel* selection = view.selectionModel();
    if (!selection)
        return {};
    const auto [list, runs] = SelectedListRows(view, *selection);
    if (list)
        // The rows' text as the list shows it: decoded as the locale's text.
        return QString::fromLocal8Bit(SelectedBytes(*list, runs));
    return SelectedRowsText(view, runs);
}

QMimeData* ListCopy::selectedData(const QAbstractItemView& view)
{
    auto* data = new QMimeData;
    const QItemSelectionModel* selection = view.selectionModel();
    if (!selection)
        return data;
    const auto [list, runs] = SelectedListRows(view, *selection);
    if (list)
        // The locale's text is UTF-8 (as Qt takes it on Unix), the clipboard's
        // plain text too: the bytes go as they are.
        data->setData(QStringLiteral("text/plain"), SelectedBytes(*list, runs));
    else
        data->setText(SelectedRowsText(view, runs));
    return data;
}
