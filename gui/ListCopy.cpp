#include "ListCopy.h"

#include "ByteListModel.h"

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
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
            [view] { QGuiApplication::clipboard()->setText(selectedText(*view)); });

    auto* selectAll = new QAction(QStringLiteral("Select &All"), view);
    selectAll->setObjectName(QStringLiteral("SelectAll%1").arg(number));
    selectAll->setShortcut(QKeySequence::SelectAll);
    selectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(selectAll, &QAction::triggered, view, &QAbstractItemView::selectAll);

    view->addAction(copy);
    view->addAction(selectAll);
}

QString ListCopy::selectedText(const QAbstractItemView& view)
{
    const QItemSelectionModel* selection = view.selectionModel();
    if (!selection)
        return {};
    // Selected rows as sorted, merged [first, last] runs.
    std::vector<std::pair<int, int>> runs;
    for (const QItemSelectionRange& range : selection->selection())
        runs.emplace_back(range.top(), range.bottom());
    std::sort(runs.begin(), runs.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& run : runs) {
        if (!merged.empty() && run.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, run.second);
        else
            merged.push_back(run);
    }

    const auto* list = qobject_cast<const ByteListModel*>(view.model());
    if (!list) {
        QStringList rows;
        for (const auto& [first, last] : merged)
            for (int row = first; row <= last; ++row)
                rows << view.model()->index(row, 0).data().toString();
        return rows.join(QLatin1Char('\n'));
    }
    qsizetype size = 0;
    for (const auto& [first, last] : merged)
        for (int row = first; row <= last; ++row)
            size += list->itemView(row).size() + 1;
    QByteArray bytes;
    bytes.reserve(size);
    for (const auto& [first, last] : merged) {
        for (int row = first; row <= last; ++row) {
            if (!bytes.isEmpty() || row != merged.front().first)
                bytes += '\n';
            bytes += list->itemView(row);
        }
    }
    // The rows' text as the list shows it: decoded as the locale's text.
    return QString::fromLocal8Bit(bytes);
}
