// "Select Input File", "Clear IP list", "Save Listbox As" and Edit > Paste
// Addresses through the window offscreen and its real file dialogs; lookups are
// answered by dnsmasq inside the private namespace. Commands run during a batch:
// tst_batchlookup.

#include "BatchWindow.h"
#include "DnsServer.h"
#include "TestLines.h"

#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWindow>
#include <sys/stat.h>

namespace {

// Runs batches and saves through a real window and compares the list, the progress bar, the edits
// and the written files with expected values. Records feeds both sides: the DNS server is started
// from it, and resultLine() computes expected rows from it. The server, the temporary directory
// and the long input are shared by the whole run, while the window is rebuilt for each test. A
// typical test writes an input file, chooses it in the window, then checks the rows and the bar;
// the save tests go on to read the output back byte for byte.
const DnsServer::Options Records{{
    {"192.0.2.1", "one.example.test"},
    {"192.0.2.2", "two.example.test"},
    {"192.0.2.3", "three.example.test"},
    {"198.51.100.7", "seven.example.test"},
}};

// A batch result line as the list shows it and the save writes it.
QByteArray resultLine(const QByteArray& address)
{
    for (const auto& [recordAddress, name] : Records.ptrRecords)
        if (recordAddress == address)
            return address + BatchGap + name;
    // No record still gives a row, with nothing after the gap. A blank line therefore expects
    // BatchGap alone.
    return address + BatchGap;
}

// Lines of every kind, each line end: a name, no name, no address, none after the last.
const QByteArray MixedLines = "192.0.2.1\r\n192.0.2.99\nnot an address\r198.51.100.7";
const QByteArrayList MixedRows = {resultLine("192.0.2.1"), resultLine("192.0.2.99"),
                                  "not an address" + BatchGap, resultLine("198.51.100.7")};

// Drops `text` on the window at the control `target`, where the window system
// would drop it.
void DropText(BatchWindow& window, const char* target, const QString& text)
{
    QWindow* handle = window.form->windowHandle();
    QWidget* at = window.find<QWidget>(target);
    const QPointF point = at->mapTo(window.form.get(), at->rect().center());
    QMimeData data;
    data.setText(text);
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent dropped(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &dropped);
    QVERIFY(dropped.isAccepted());
}

// A long file: named addresses alternate with distinct addresses that have no record.
struct LongInput
{
    static constexpr int Lines = 5000;
    QByteArray bytes;
    QByteArrayList results;

    LongInput()
    {
        const QByteArray named[] = {"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.99"};
        for (int i = 0; i < Lines; ++i) {
            // Even lines cycle through the four entries: i = 0, 2, 4, 6 take .1, .2, .3, .99, and
            // i = 8 starts again at .1. Odd lines carry i in the low bits, so they never repeat; i
            // = 4999 gives 0x0a001387.
            const QByteArray address =
                i % 2 == 0 ? named[i / 2 % 4] : AddressText(0x0a000000 | std::uint32_t(i));
            bytes += address + "\r\n";
            // Filled in step with the bytes, so a comparison also catches rows that come out in
            // the wrong order.
            results << resultLine(address);
        }
    }
};

} // namespace

class TestBatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void resultLines_data();
    void resultLines();
    void batchesInARow();
    void cancelledChoice();
    void emptyFile();
    void missingFile();
    void longFile();
    void pastedLines_data();
    void pastedLines();
    void pasteDisabledDuringBatch_data();
    void pasteDisabledDuringBatch();

    void save_data();
    void save();
    void cancelledSave();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString input(const QString& name, const QByteArray& bytes) const;

    std::unique_ptr<DnsServer> m_server;
    QTemporaryDir m_dir;
    std::unique_ptr<BatchWindow> m_window;
    // Filled while the test object is constructed in main(), by which time Records, which it
    // reads, is initialized.
    LongInput m_long;
};

void TestBatch::initTestCase()
{
    const QString problem = IsolationProblem();
    // A failure here makes Qt Test skip the tests, and the return keeps the server from being
    // started outside the isolation.
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    m_server = std::make_unique<DnsServer>(Records);
    QVERIFY(m_server->isRunning());
    QVERIFY(m_dir.isValid());
}

void TestBatch::init()
{
    // Tests rely on the starting state: an empty list, empty edits, hidden save controls and a bar
    // at 0 of 100.
    m_window = std::make_unique<BatchWindow>();
}

void TestBatch::cleanup()
{
    // Destroyed here because the assignment in init() would otherwise build the next window while
    // the old one still exists.
    m_window.reset();
}

QString TestBatch::input(const QString& name, const QByteArray& bytes) const
{
    WriteFile(path(name), bytes);
    return path(name);
}

void TestBatch::resultLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArrayList>("expected");

    // Three rows, not four: the final line end does not start another line.
    QTest::newRow("LF") << QByteArray("192.0.2.1\n192.0.2.2\n192.0.2.3\n")
                        << QByteArrayList{resultLine("192.0.2.1"), resultLine("192.0.2.2"),
                                          resultLine("192.0.2.3")};
    // The last line counts without a line end, and a repeated address gets its own row.
    QTest::newRow("CR LF") << QByteArray("192.0.2.3\r\n192.0.2.1\r\n192.0.2.3")
                           << QByteArrayList{resultLine("192.0.2.3"), resultLine("192.0.2.1"),
                                             resultLine("192.0.2.3")};
    // A lone CR ends a line, a blank line keeps its row, and a line is cut at a NUL, so "junk"
    // does not appear. The NUL is appended separately because QByteArray built from a literal
    // stops at the first one.
    QTest::newRow("CR, blank line, no record, NUL")
        << QByteArray("192.0.2.2\r\r192.0.2.99\r192.0.2.1") + '\0' + "junk\r"
        << QByteArrayList{resultLine("192.0.2.2"), BatchGap, resultLine("192.0.2.99"),
                          resultLine("192.0.2.1")};
}

void TestBatch::resultLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArrayList, expected);
    const QString file = input(QStringLiteral("addresses.txt"), bytes);
    QCOMPARE(m_window->saveControlsShown(), QList<bool>(4, false));

    MessageBoxes boxes;
    m_window->selectInputFile(file);

    QCOMPARE(boxes.shown(), QStringList());
    QCOMPARE(m_window->batchItems(), Shown(expected));
    const ProgressBar* bar = m_window->bar();
    QCOMPARE(bar->minimum(), 0);
    // The bar counts lines, including blank ones and those without a name: 4 in the last data row.
    QCOMPARE(bar->maximum(), expected.size());
    QCOMPARE(bar->value(), expected.size());
    QCOMPARE(m_window->saveControlsShown(), QList<bool>(4, true));
    QCOMPARE(m_window->edit("Edit2")->text(), file);
}

void TestBatch::batchesInARow()
{
    const QByteArray first = "192.0.2.1\r\n192.0.2.2\r\n192.0.2.3\r\n";
    const QString firstFile = input(QStringLiteral("first.txt"), first);
    const QString secondFile = input(QStringLiteral("second.txt"), "198.51.100.7\n192.0.2.99\n");
    const QByteArrayList firstLines = {resultLine("192.0.2.1"), resultLine("192.0.2.2"),
                                       resultLine("192.0.2.3")};
    const QByteArrayList secondLines = {resultLine("198.51.100.7"), resultLine("192.0.2.99")};

    // The same file twice, then another one: each batch appends and ends with a full bar.
    m_window->selectInputFile(firstFile);
    m_window->selectInputFile(firstFile);
    QCOMPARE(m_window->batchItems(), Shown(firstLines + firstLines));
    // The range belongs to the current batch: 3 after the second run, although the list now holds
    // 6 rows.
    QCOMPARE(m_window->bar()->maximum(), 3);
    QCOMPARE(m_window->bar()->value(), 3);

    m_window->selectInputFile(secondFile);
    QCOMPARE(m_window->batchItems(), Shown(firstLines + firstLines + secondLines));
    QCOMPARE(m_window->bar()->maximum(), 2);
    QCOMPARE(m_window->bar()->value(), 2);
    QCOMPARE(m_window->edit("Edit2")->text(), secondFile);
}

void TestBatch::cancelledChoice()
{
    MessageBoxes boxes;
    // First use: nothing at all happens.
    m_window->selectInputFile({});
    QCOMPARE(m_window->batchItems(), QStringList());
    QCOMPARE(m_window->edit("Edit2")->text(), QString());
    QCOMPARE(m_window->saveControlsShown(), QList<bool>(4, false));
    QCOMPARE(m_window->bar()->maximum(), 100);
    QCOMPARE(m_window->bar()->value(), 0);

    // After a batch: the previous file is not run again.
    const QString file = input(QStringLiteral("once.txt"), "192.0.2.2\r\n192.0.2.3\r\n");
    m_window->selectInputFile(file);
    // The server is shared with other tests, so its count may already be above zero. Only the
    // difference across the cancelled choice matters.
    const int queries = m_server->queryCount("192.0.2.2");
    m_window->selectInputFile({});
    QCOMPARE(m_window->batchItems(), Shown({resultLine("192.0.2.2"), resultLine("192.0.2.3")}));
    QCOMPARE(m_window->edit("Edit2")->text(), file);
    QCOMPARE(m_window->bar()->value(), 2);
    QCOMPARE(m_server->queryCount("192.0.2.2"), queries);
    QCOMPARE(boxes.shown(), QStringList());
}

void TestBatch::emptyFile()
{
    // A batch comes first so that there are rows to keep and a bar at 3 of 3 that has to be reset.
    m_window->selectInputFile(input(QStringLiteral("three.txt"), "192.0.2.1\r\n192.0.2.2\r\n"
                                                                 "192.0.2.3\r\n"));
    const QStringList before = m_window->batchItems();
    const QString empty = input(QStringLiteral("empty.txt"), {});
    MessageBoxes boxes;
    m_window->selectInputFile(empty);

    QCOMPARE(boxes.shown(), QStringList());
    QCOMPARE(m_window->batchItems(), before);
    ProgressBar* bar = m_window->bar();
    QCOMPARE(bar->minimum(), 0);
    // Unlike a cancelled choice, an empty file is a batch of zero lines: it sets the range and
    // appears in Edit2.
    QCOMPARE(bar->maximum(), 0);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(m_window->edit("Edit2")->text(), empty);

    // An empty range looks like an empty bar, not a busy one.
    const QImage zeroToZero = bar->grab().toImage();
    // Qt's progress bar normally treats a range of 0 to 0 as busy. The reference picture is the
    // same widget at 0 of 1, so size and style cannot differ.
    bar->setRange(0, 1);
    bar->setValue(0);
    QCOMPARE(zeroToZero, bar->grab().toImage());
}

void TestBatch::missingFile()
{
    MessageBoxes boxes;
    m_window->selectInputFile(path(QStringLiteral("absent.txt")));
    QCOMPARE(boxes.shown(), QStringList{QStringLiteral("ErrorBox: File not found.")});
    QCOMPARE(m_window->batchItems(), QStringList());
    // A file that cannot be found leaves the window as before the choice: no name in Edit2, no
    // save controls, and the bar's initial range.
    QCOMPARE(m_window->edit("Edit2")->text(), QString());
    QCOMPARE(m_window->saveControlsShown(), QList<bool>(4, false));
    QCOMPARE(m_window->bar()->maximum(), 100);
    QCOMPARE(m_window->bar()->value(), 0);
}

void TestBatch::longFile()
{
    m_window->selectInputFile(input(QStringLiteral("long.txt"), m_long.bytes));
    // Each of the four repeating addresses occurs 625 times, so this also covers many duplicates
    // among the 2500 distinct ones.
    QCOMPARE(m_window->batchItems(), Shown(m_long.results));
    QCOMPARE(m_window->bar()->maximum(), LongInput::Lines);
    QCOMPARE(m_window->bar()->value(), LongInput::Lines);
}

void TestBatch::pastedLines_data()
{
    QTest::addColumn<bool>("dropped");
    QTest::newRow("Edit > Paste Addresses") << false;
    QTest::newRow("text dropped on the window") << true;
}

// The clipboard's lines, or dropped text, give the rows of a file of the same
// bytes, with the progress and the save of a file.
void TestBatch::pastedLines()
{
    QFETCH(bool, dropped);
    QCOMPARE(m_window->saveControlsShown(), QList<bool>(4, false));
    MessageBoxes boxes;
    if (dropped) {
        // The drop's text counts, not the clipboard's.
        QGuiApplication::clipboard()->setText(QStringLiteral("192.0.2.2"));
        DropText(*m_window, "ListBox2", QString::fromLatin1(MixedLines));
        QTRY_COMPARE_WITH_TIMEOUT(m_window->batchItems(), Shown(MixedRows), 60'000);
    } else {
        QGuiApplication::clipboard()->setText(QString::fromLatin1(MixedLines));
        m_window->find<QAction>("PasteAddresses1")->trigger();
        QCOMPARE(m_window->batchItems(), Shown(MixedRows));
    }
    QCOMPARE(m_window->find<QTabWidget>("PageControl1")->currentIndex(), 1);
    QCOMPARE(m_window->edit("Edit2")->text(), QStringLiteral("(clipboard)"));
    QCOMPARE(m_window->bar()->maximum(), MixedRows.size());
    QCOMPARE(m_window->bar()->value(), MixedRows.size());
    QCOMPARE(m_window->saveControlsShown(), QList<bool>(4, true));

    m_window->selectInputFile(input(QStringLiteral("same.txt"), MixedLines));
    QCOMPARE(m_window->batchItems(), Shown(MixedRows + MixedRows));
    const QString saved = path(QStringLiteral("pasted.txt"));
    m_window->saveListAs(saved);
    QCOMPARE(ReadFile(saved), CrLfLines(MixedRows + MixedRows));
    QCOMPARE(boxes.shown(), QStringList());
}

void TestBatch::pasteDisabledDuringBatch_data()
{
    QTest::addColumn<bool>("pasted");
    QTest::newRow("a file's batch") << false;
    QTest::newRow("a pasted batch") << true;
}

// While a batch lists its rows, Paste Addresses is disabled and does nothing;
// once it has ended, it is there again.
void TestBatch::pasteDisabledDuringBatch()
{
    QFETCH(bool, pasted);
    QAction* paste = m_window->find<QAction>("PasteAddresses1");
    QVERIFY(paste->isEnabled());
    QGuiApplication::clipboard()->setText(pasted ? QString::fromLatin1(MixedLines)
                                                 : QStringLiteral("192.0.2.2\n192.0.2.3"));
    QList<bool> enabledAtRows;
    QObject context;
    QObject::connect(m_window->batchList(), &QAbstractItemModel::rowsInserted, &context, [&] {
        enabledAtRows << paste->isEnabled();
        paste->trigger();
    });
    MessageBoxes boxes;
    if (pasted)
        paste->trigger();
    else
        m_window->selectInputFile(input(QStringLiteral("batch.txt"), MixedLines));

    QVERIFY(!enabledAtRows.isEmpty());
    QCOMPARE(enabledAtRows, QList<bool>(enabledAtRows.size(), false));
    QCOMPARE(m_window->batchItems(), Shown(MixedRows));
    QVERIFY(paste->isEnabled());
    QCOMPARE(boxes.shown(), QStringList());
}

void TestBatch::save_data()
{
    QTest::addColumn<QByteArray>("inputBytes");
    QTest::addColumn<QString>("target");
    // Empty means that save() creates no file beforehand and checks the permissions of the new
    // one.
    QTest::addColumn<QByteArray>("previous"); // the target's content before, if any
    QTest::addColumn<QByteArray>("expected");

    QByteArray highBytes;
    // The counter is an int because an unsigned char could never exceed 0xFF, and the loop would
    // not end.
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        highBytes.append(static_cast<char>(byte));

    QTest::newRow("empty list") << QByteArray() << "out/empty.txt" << QByteArray() << QByteArray();
    QTest::newRow("two items") << QByteArray("192.0.2.1\r\n192.0.2.99\r\n") << "out/two.txt"
                               << QByteArray()
                               << "192.0.2.1" + BatchGap + "one.example.test\r\n192.0.2.99" +
                                      BatchGap + "\r\n";
    QTest::newRow("over an existing file")
        << QByteArray("192.0.2.2") << "out/existing.txt"
        << QByteArray("an older and much longer content\r\nof two lines\r\n")
        << "192.0.2.2" + BatchGap + "two.example.test\r\n";
    QTest::newRow("name without extension")
        << QByteArray("192.0.2.3") << "out/results" << QByteArray()
        << "192.0.2.3" + BatchGap + "three.example.test\r\n";
    // These lines are no addresses, yet their bytes must pass through the list and the save
    // unchanged. The last row gains a CR LF that the input lacks.
    QTest::newRow("bytes 0x80-0xFF")
        << highBytes + "\r\n" + highBytes << "out/high.txt" << QByteArray()
        << highBytes + BatchGap + "\r\n" + highBytes + BatchGap + "\r\n";
    // The target is the file the batch was read from, so the save must replace the input with its
    // results.
    QTest::newRow("over the input file")
        << QByteArray("192.0.2.1\n") << "input.txt" << QByteArray("192.0.2.1\n")
        << "192.0.2.1" + BatchGap + "one.example.test\r\n";
}

void TestBatch::save()
{
    QFETCH(QByteArray, inputBytes);
    QFETCH(QString, target);
    QFETCH(QByteArray, previous);
    QFETCH(QByteArray, expected);

    // The directory outlives each data row, and leftovers would upset the listing below. This
    // removes the directory itself too; mkpath() creates it again along with "out".
    QDir(m_dir.path()).removeRecursively();
    QVERIFY(QDir().mkpath(path(QStringLiteral("out"))));
    const QString targetPath = path(target);
    if (!previous.isEmpty())
        WriteFile(targetPath, previous);
    MessageBoxes boxes;
    m_window->selectInputFile(input(QStringLiteral("input.txt"), inputBytes));
    m_window->saveListAs(targetPath);

    QCOMPARE(boxes.shown(), QStringList());
    QCOMPARE(ReadFile(targetPath), expected);
    QCOMPARE(m_window->edit("Edit3")->text(), targetPath);
    // The name as typed, and nothing else left beside it.
    const QString folder = QFileInfo(targetPath).path();
    // In "out" only the target may exist. A target at the top level is input.txt itself, which
    // sits beside the "out" folder. Hidden entries are listed too, so a leftover dot file would
    // fail the comparison.
    QStringList expectedEntries{QFileInfo(targetPath).fileName()};
    if (folder == m_dir.path())
        expectedEntries = QStringList{QStringLiteral("input.txt"), QStringLiteral("out")};
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             expectedEntries);
    // A new file gets the usual permissions, not a temporary file's.
    if (previous.isEmpty()) {
        // umask() can only be read by setting it, so the old value is put back at once.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        struct stat status
        {
        };
        QCOMPARE(::stat(QFile::encodeName(targetPath).constData(), &status), 0);
        // The mask removes the file type bits. With a umask of 022, for example, the expected mode
        // is 0644.
        QCOMPARE(status.st_mode & 0777, 0666 & ~mask);
    }
}

void TestBatch::cancelledSave()
{
    m_window->selectInputFile(input(QStringLiteral("in.txt"), "192.0.2.1\r\n"));
    MessageBoxes boxes;
    // First use: nothing chosen, nothing written.
    m_window->saveListAs({});
    QCOMPARE(m_window->edit("Edit3")->text(), QString());

    const QString output = path(QStringLiteral("kept.txt"));
    m_window->saveListAs(output);
    // Kept as the reference for the cancelled save below.
    const QByteArray saved = ReadFile(output);
    QCOMPARE(saved, "192.0.2.1" + BatchGap + "one.example.test\r\n");

    // A changed list and a typed-over Edit3, then a cancel: the file stays, and
    // Edit3 shows the previous choice again.
    m_window->selectInputFile(input(QStringLiteral("in.txt"), "192.0.2.2\r\n"));
    m_window->edit("Edit3")->setText(QStringLiteral("typed by the user"));
    m_window->saveListAs({});
    QCOMPARE(m_window->edit("Edit3")->text(), output);
    // The list has two rows by now, so a write despite the cancel would show up as a second line.
    QCOMPARE(ReadFile(output), saved);
    QCOMPARE(boxes.shown(), QStringList());
}

// Generates main() with a QApplication, which the widgets need. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestBatch)
#include "tst_batch.moc"
