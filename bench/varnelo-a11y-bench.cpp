// What a screen reader costs during a batch: the real window offscreen, rows appended to the batch
// list in chunks as a batch shows them, and after every chunk a walk of the accessibility tree as a
// screen reader keeps up with it (every control's role, name and state; of a list its row count and
// the rows in view). Then every row of the list read once, and more chunks appended after that. The
// same is run on a plain table view with Qt's own table interface for comparison. Offscreen there
// is no accessibility bridge, so the views send no accessibility events: measured is the tree a
// screen reader reads.
//
// Usage: varnelo-a11y-bench [ROWS]   (default 100000). Prints Markdown lines.

#include "Application.h"
#include "ByteListModel.h"
#include "DNS.h"
#include "ListBox.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>
#include <cstdio>
#include <vector>

namespace {

constexpr int ChunkRows = 1000;

struct Figures
{
    double walkTotalMs = 0;
    double walkLongestMs = 0;
    double appendTotalMs = 0;
    double fullReadMs = 0;
    double appendAfterReadMs = 0;
    long long nodes = 0;
};

long long Checksum = 0;

// Reads what a screen reader reads of one node.
void Read(QAccessibleInterface* node)
{
    Checksum += node->text(QAccessible::Name).size() + int(node->role());
    Checksum += node->state().invisible ? 1 : 0;
}

// The walk a screen reader makes to keep up: every node, but of a list or table
// only the rows in view (found by position, as on screen).
void Walk(QAccessibleInterface* node, long long& nodes)
{
    Read(node);
    ++nodes;
    const QAccessible::Role role = node->role();
    if (role == QAccessible::List || role == QAccessible::Table) {
        Checksum += node->childCount();
        const QRect area = node->rect();
        for (int y = area.top() + 2; y < area.bottom(); y += 13) {
            if (QAccessibleInterface* row = node->childAt(area.left() + 8, y)) {
                Read(row);
                ++nodes;
            }
        }
        return;
    }
    for (int index = 0; index < node->childCount(); ++index)
        if (QAccessibleInterface* child = node->child(index))
            Walk(child, nodes);
}

std::vector<QByteArray> Chunk(int first)
{
    std::vector<QByteArray> rows;
    rows.reserve(ChunkRows);
    for (int row = first; row < first + ChunkRows; ++row)
        rows.push_back("198.18." + QByteArray::number(row / 256 % 256) + '.' +
                       QByteArray::number(row % 256) + QByteArray(15, ' ') + "host-" +
                       QByteArray::number(row) + ".example");
    return rows;
}

double Ms(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Appends `rows` rows to `items` in chunks, walking the tree of `window` after each.
Figures Run(QWidget* window, QAbstractItemView* list, ByteListModel* items, int rows)
{
    Figures figures;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
    for (int first = 0; first < rows; first += ChunkRows) {
        const std::vector<QByteArray> chunk = Chunk(first);
        QElapsedTimer timer;
        timer.start();
        items->append(chunk);
        QCoreApplication::processEvents();
        figures.appendTotalMs += Ms(timer);
        timer.restart();
        Walk(root, figures.nodes);
        const double walk = Ms(timer);
        figures.walkTotalMs += walk;
        figures.walkLongestMs = std::max(figures.walkLongestMs, walk);
    }

    // Every row read once (a screen reader's "read all"), then more rows appended.
    QAccessibleInterface* listNode = QAccessible::queryAccessibleInterface(list);
    QElapsedTimer timer;
    timer.start();
    for (int index = 0; index < listNode->childCount(); ++index)
        if (QAccessibleInterface* row = listNode->child(index))
            Read(row);
    figures.fullReadMs = Ms(timer);
    timer.restart();
    for (int first = rows; first < rows + 10 * ChunkRows; first += ChunkRows) {
        items->append(Chunk(first));
        QCoreApplication::processEvents();
    }
    figures.appendAfterReadMs = Ms(timer);
    return figures;
}

void Print(const char* what, int rows, const Figures& figures)
{
    std::printf("| %s | %d | %.1f | %.2f | %.1f | %.0f | %.0f |\n", what, rows,
                figures.walkTotalMs / (rows / ChunkRows), figures.walkLongestMs,
                figures.appendTotalMs, figures.fullReadMs, figures.appendAfterReadMs);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication qtApplication(argc, argv);
    const int rows = argc > 1 ? std::max(ChunkRows, std::atoi(argv[1])) : 100000;
    std::printf("| List | Rows | Tree walk after each chunk of %d rows, mean (ms) | Longest "
                "walk (ms) | Appending all chunks (ms) | Reading every row once (ms) | "
                "Appending %d rows after that (ms) |\n",
                ChunkRows, 10 * ChunkRows);
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    {
        Application application;
        application.setTitle(QStringLiteral("Varnelo"));
        TForm1 form;
        form.show();
        form.findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(1);
        auto* list = form.findChild<ListBox*>(QStringLiteral("ListBox1"));
        Print("Varnelo's ListBox1 in the window", rows,
              Run(&form, list, qobject_cast<ByteListModel*>(list->model()), rows));
    }
    {
        // Qt's own table interface on a plain one-column table view.
        QWidget window;
        ByteListModel items;
        auto* table = new QTableView(&window);
        table->setModel(&items);
        table->horizontalHeader()->hide();
        table->verticalHeader()->hide();
        table->resize(407, 98);
        window.resize(553, 490);
        window.show();
        Print("plain QTableView, Qt's table interface", rows, Run(&window, table, &items, rows));
    }
    std::fprintf(stderr, "checksum %lld\n", Checksum);
    return 0;
}
