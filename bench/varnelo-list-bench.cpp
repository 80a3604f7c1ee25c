// What the window's list costs, offscreen, apart from any lookup:
//   append ROWS   ROWS batch rows appended in chunks of 1,000 as a batch shows
//                 them, each chunk painted, into the window's list box and into a
//                 plain one-column table view of the same model: thread CPU of each
//                 and their ratio.
//   long BYTES    a row of BYTES bytes without a line end, then 1,000 batch rows,
//                 in the window's list box: the longest single step (append and
//                 measure, paint, tooltip, scrolling to it) and the peak RSS.
//   find ROWS     ROWS batch rows of mixed outcomes in the window's list box:
//                 Find's next match found past every row (the text only in the
//                 last), and View > Show's filter of one outcome, the view
//                 reset with it; the least time of five each. Then the same in
//                 View > Columns' table sorted by name: Find in its order, the
//                 filter (the rows shown in the table's order) and all rows
//                 shown again.
//   columns ROWS  ROWS batch rows in the window's list box, shown and scrolled
//                 through, in one process; in another the same with View >
//                 Columns' table over them, scrolled through, sorted by name and
//                 scrolled through again: the longest scrolling step, the thread
//                 CPU of the sort by name, and the peak RSS of each process.
// Prints one "name=value" line of figures.

#include "BenchClock.h"
#include "ByteListModel.h"
#include "ListBox.h"
#include "RowFinder.h"
#include "RowOutcomes.h"
#include "RowTable.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QProcess>
#include <QScrollBar>
#include <QTableView>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int ChunkRows = 1000;

std::vector<ByteListModel::Row> Chunk(int first, int rows)
{
    std::vector<ByteListModel::Row> chunk;
    chunk.reserve(static_cast<std::size_t>(rows));
    for (int i = first; i < first + rows; ++i) {
        const QByteArray address =
            "198.18." + QByteArray::number(i >> 8 & 255) + '.' + QByteArray::number(i & 255);
        chunk.push_back(
            {address + QByteArray(15, ' ') + "host-" + QByteArray::number(i) + ".bench.example",
             LookupOutcome::NameFound, address});
    }
    return chunk;
}

long PeakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// `view` over `model` with the outcomes' looks, in ListBox1's size, shown and
// painted once.
void ShowAsListBox(QAbstractItemView& view, QAbstractItemModel& model)
{
    view.setItemDelegate(new RowOutcomes(&view));
    view.setModel(&model);
    view.resize(407, 98);
    view.show();
    QApplication::processEvents();
}

// Appends `rows` rows in chunks to a new model shown in `view`, painting after
// each chunk; the thread's CPU in milliseconds. The rows are made beforehand.
double AppendInChunks(QTableView& view, int rows)
{
    std::vector<std::vector<ByteListModel::Row>> chunks;
    for (int first = 0; first < rows; first += ChunkRows)
        chunks.push_back(Chunk(first, std::min(ChunkRows, rows - first)));
    ByteListModel items;
    view.setModel(&items);
    view.resize(407, 98);
    view.show();
    QApplication::processEvents();
    const double before = CpuMilliseconds();
    for (const auto& chunk : chunks) {
        items.append(chunk);
        view.viewport()->repaint();
        QApplication::processEvents();
    }
    const double cpu = CpuMilliseconds() - before;
    view.setModel(nullptr);
    return cpu;
}

int Append(int rows)
{
    // Freed memory stays with the process, so that neither view pays for the
    // kernel's first touch of pages that the other one has freed.
    mallopt(M_MMAP_THRESHOLD, 512 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // The least of eight runs of each view, after one run that neither measures:
    // the least is the one the machine's load disturbed least. The two take turns
    // at going first.
    double list = 0;
    double plain = 0;
    for (int run = 0; run < 9; ++run) {
        const int count = run == 0 ? ChunkRows : rows;
        double listRun = 0;
        double plainRun = 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == (run % 2 == 0)) {
                ListBox listBox;
                listBox.setItemDelegate(new RowOutcomes(&listBox));
                listRun = AppendInChunks(listBox, count);
            } else {
                QTableView table;
                table.horizontalHeader()->hide();
                table.verticalHeader()->hide();
                plainRun = AppendInChunks(table, count);
            }
        }
        if (run == 1 || (run > 1 && listRun < list))
            list = listRun;
        if (run == 1 || (run > 1 && plainRun < plain))
            plain = plainRun;
    }
    std::printf("rows=%d list_cpu_ms=%.1f plain_cpu_ms=%.1f ratio=%.2f\n", rows, list, plain,
                list / plain);
    return 0;
}

int Long(qsizetype bytes)
{
    ByteListModel items;
    ListBox list;
    ShowAsListBox(list, items);

    double longest = 0;
    const auto step = [&](const char* what, auto&& work) {
        QElapsedTimer timer;
        timer.start();
        work();
        const double ms = Milliseconds(timer);
        if (std::getenv("VARNELO_BENCH_TRACE"))
            std::fprintf(stderr, "%s: %.1f ms\n", what, ms);
        longest = std::max(longest, ms);
    };
    QByteArray line(bytes, 'x');
    for (qsizetype i = 7; i < bytes; i += 13)
        line[i] = i % 2 ? '"' : ',';
    // The row as a batch hands it over, made beforehand.
    line += QByteArray(15, ' ');
    step("append", [&] {
        items.append({ByteListModel::Row{line, LookupOutcome::NotAnAddress, {}}});
    });
    line.clear();
    line.squeeze();
    step("paint", [&] { list.viewport()->repaint(); });
    step("tooltip", [&] {
        const QRect rect = list.visualRect(items.index(0));
        QHelpEvent event(QEvent::ToolTip, rect.center(),
                         list.viewport()->mapToGlobal(rect.center()));
        QApplication::sendEvent(list.viewport(), &event);
    });
    step("scroll right", [&] {
        list.horizontalScrollBar()->setValue(list.horizontalScrollBar()->maximum());
        list.viewport()->repaint();
    });
    for (int first = 0; first < ChunkRows; first += 100)
        step("append rows", [&] {
            items.append(Chunk(first, 100));
            list.viewport()->repaint();
        });
    std::printf("bytes=%lld longest_step_ms=%.1f rss_kb=%ld\n", static_cast<long long>(bytes),
                longest, PeakRssKb());
    return 0;
}

// The least wall time of five runs of `work`, in milliseconds.
template <typename Work> double Least(Work&& work)
{
    double least = 0;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        const double ms = Milliseconds(timer);
        least = run == 0 ? ms : std::min(least, ms);
    }
    return least;
}

// View > Columns' table over `items`, sorted by name: Find's next match in the
// table's order, View > Show's filter of one outcome and every row shown again,
// each in the table's order and repainted; the least wall time of three.
void TableFilter(ByteListModel& items, const RowFinder& finder)
{
    items.showAll();
    RowTableModel model(items);
    RowTable table;
    ShowAsListBox(table, model);
    table.sortByColumn(RowTableModel::NameColumn, Qt::AscendingOrder);
    QApplication::processEvents();
    const auto storeRow = [&](qsizetype at) { return model.sourceRow(static_cast<int>(at)); };
    qsizetype found = -1;
    const double findMs = Least([&] {
        found = finder.next(items.store(), model.rowCount(), storeRow, 0,
                            RowFinder::Direction::Forwards);
    });
    double filterMs = 0;
    double allMs = 0;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        items.showOutcomes({LookupOutcome::NotAnswered});
        table.viewport()->repaint();
        const double filtered = Milliseconds(timer);
        timer.restart();
        items.showAll();
        table.viewport()->repaint();
        const double all = Milliseconds(timer);
        filterMs = run == 0 ? filtered : std::min(filterMs, filtered);
        allMs = run == 0 ? all : std::min(allMs, all);
    }
    std::printf("table_find_next_ms=%.1f table_found_row=%lld table_filter_ms=%.1f "
                "table_show_all_ms=%.1f\n",
                findMs, static_cast<long long>(found), filterMs, allMs);
}

int Find(int rows)
{
    ByteListModel items;
    for (int first = 0; first < rows; first += ChunkRows) {
        std::vector<ByteListModel::Row> chunk = Chunk(first, std::min(ChunkRows, rows - first));
        // One row in eight not answered, its name empty.
        for (std::size_t at = 0; at < chunk.size(); at += 8) {
            chunk[at].text.truncate(chunk[at].askedAddress.size() + 15);
            chunk[at].outcome = LookupOutcome::NotAnswered;
        }
        items.append(chunk);
    }
    ListBox list;
    ShowAsListBox(list, items);

    // The last row's name, in capitals: found in either case, after every row.
    const RowFinder finder("HOST-" + QByteArray::number(rows - 1) + ".BENCH");
    qsizetype found = -1;
    const double findMs =
        Least([&] { found = finder.next(items.shownRows(), 0, RowFinder::Direction::Forwards); });
    double filterMs = 0;
    for (int run = 0; run < 5; ++run) {
        items.showAll();
        list.viewport()->repaint();
        QElapsedTimer timer;
        timer.start();
        items.showOutcomes({LookupOutcome::NotAnswered});
        list.viewport()->repaint();
        const double ms = Milliseconds(timer);
        filterMs = run == 0 ? ms : std::min(filterMs, ms);
    }
    std::printf("rows=%d find_next_ms=%.1f found_row=%lld filter_ms=%.1f shown=%d ", rows, findMs,
                static_cast<long long>(found), filterMs, items.rowCount());
    TableFilter(items, finder);
    return 0;
}

// The resident set now, in kilobytes (beside the peak, which a list's filling sets).
long RssNowKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Scrolls `view` from its top to its bottom in 2,000 steps, each painted: the
// longest step in milliseconds.
double ScrollThrough(QAbstractItemView& view)
{
    constexpr int Steps = 2000;
    QScrollBar* bar = view.verticalScrollBar();
    double longest = 0;
    for (int step = 0; step <= Steps; ++step) {
        QElapsedTimer timer;
        timer.start();
        bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * step / Steps));
        view.viewport()->repaint();
        QApplication::processEvents();
        longest = std::max(longest, Milliseconds(timer));
    }
    return longest;
}

// One side of `columns`: the list box alone, or with the table beside it.
int ColumnsPart(int rows, bool withTable)
{
    ByteListModel items;
    for (int first = 0; first < rows; first += ChunkRows * 100)
        items.append(Chunk(first, std::min(ChunkRows * 100, rows - first)));
    ListBox list;
    ShowAsListBox(list, items);
    double listStall = ScrollThrough(list);
    if (!withTable) {
        std::printf("list_stall_ms=%.1f rss_kb=%ld rss_now_kb=%ld\n", listStall, PeakRssKb(),
                    RssNowKb());
        return 0;
    }
    RowTableModel model(items);
    RowTable table;
    ShowAsListBox(table, model);
    double stall = ScrollThrough(table);
    const double before = CpuMilliseconds();
    QElapsedTimer timer;
    timer.start();
    table.sortByColumn(RowTableModel::NameColumn, Qt::AscendingOrder);
    const double sortCpu = CpuMilliseconds() - before;
    const double sortWall = Milliseconds(timer);
    stall = std::max(stall, ScrollThrough(table));
    std::printf("table_stall_ms=%.1f name_sort_cpu_ms=%.1f name_sort_ms=%.1f rss_kb=%ld "
                "rss_now_kb=%ld\n",
                stall, sortCpu, sortWall, PeakRssKb(), RssNowKb());
    return 0;
}

// Both sides of `columns`, each in a process of its own, so that each peak RSS is
// its own.
int Columns(const char* program, int rows)
{
    QByteArray figures;
    for (const char* side : {"off", "on"}) {
        QProcess part;
        part.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        part.start(QString::fromLocal8Bit(program),
                   {QStringLiteral("columns-part"), QString::number(rows), QLatin1String(side)});
        if (!part.waitForFinished(-1) || part.exitCode() != 0)
            return 1;
        figures += QByteArray(side) + ": " + part.readAllStandardOutput().trimmed() + ' ';
    }
    std::printf("rows=%d %s\n", rows, figures.trimmed().constData());
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "append") == 0)
        return Append(std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "long") == 0)
        return Long(std::atoll(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "find") == 0)
        return Find(std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "columns") == 0)
        return Columns(argv[0], std::atoi(argv[2]));
    if (argc == 4 && std::strcmp(argv[1], "columns-part") == 0)
        return ColumnsPart(std::atoi(argv[2]), std::strcmp(argv[3], "on") == 0);
    std::fprintf(stderr, "usage: varnelo-list-bench append ROWS | long BYTES | find ROWS | "
                         "columns ROWS\n");
    return 2;
}
