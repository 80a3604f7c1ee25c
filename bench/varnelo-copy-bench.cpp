// Copying rows from a list box: a million rows selected with Ctrl+A, then the
// Copy action as Ctrl+C runs it (the list's bytes gathered, then put on the
// clipboard as they are), and the same for 10,000 separate runs of rows. Prints one
// "name=value" line of figures in milliseconds. Run offscreen.
//
// Usage: varnelo-copy-bench [ROWS]

#include "BenchClock.h"
#include "ByteListModel.h"
#include "ListBox.h"
#include "ListCopy.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QItemSelection>
#include <QMimeData>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

QByteArray Row(int i)
{
    const QByteArray address =
        "198.18." + QByteArray::number(i >> 8 & 255) + '.' + QByteArray::number(i & 255);
    return address + QByteArray(15, ' ') + "host-" + QByteArray::number(i) + ".bench.example";
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1'000'000;

    ByteListModel list;
    std::vector<QByteArray> items;
    items.reserve(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i)
        items.push_back(Row(i));
    list.append(items);
    items.clear();

    ListBox view;
    view.setModel(&list);
    ListCopy::install(&view, 1);
    view.resize(407, 98);
    view.show();
    QApplication::processEvents();
    auto* copy = view.findChild<QAction*>(QStringLiteral("Copy1"));
    auto* selectAll = view.findChild<QAction*>(QStringLiteral("SelectAll1"));

    QElapsedTimer timer;
    timer.start();
    selectAll->trigger();
    const double selectAllMs = Milliseconds(timer);

    // The copied bytes built alone, without the clipboard.
    timer.restart();
    delete ListCopy::selectedData(view);
    const double textMs = Milliseconds(timer);
    const QString text = ListCopy::selectedText(view);

    timer.restart();
    const double cpuBefore = CpuMilliseconds();
    copy->trigger();
    const double copyMs = Milliseconds(timer);
    const double copyCpuMs = CpuMilliseconds() - cpuBefore;
    if (QGuiApplication::clipboard()->text() != text) {
        std::fprintf(stderr, "varnelo-copy-bench: the clipboard does not hold the rows\n");
        return 1;
    }

    // Every other run of 50 rows: 10,000 runs for a million rows.
    QItemSelection runs;
    for (int first = 0; first < rows; first += 100)
        runs.select(list.index(first), list.index(std::min(first + 49, rows - 1)));
    view.selectionModel()->select(runs, QItemSelectionModel::ClearAndSelect);
    timer.restart();
    copy->trigger();
    const double runsCopyMs = Milliseconds(timer);

    std::printf(
        "rows=%d bytes=%lld select_all_ms=%.1f text_ms=%.1f copy_all_ms=%.1f copy_all_cpu_ms=%.1f "
        "runs=%lld copy_runs_ms=%.1f\n",
        rows, static_cast<long long>(text.size()), selectAllMs, textMs, copyMs, copyCpuMs,
        static_cast<long long>(runs.size()), runsCopyMs);
    return 0;
}
