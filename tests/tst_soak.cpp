// A long batch with commands at random points: 200,000 lines against our DNS
// server (instant answers, one line in 4,000 never answered) while
// "Clear IP list", "Save Listbox As", "DNS" and a second batch run nested at
// points drawn from a fixed seed. At the end every line of every batch that ran
// to its end is in the list, in order, and every saved file is the list as it
// was then, byte for byte.

#include "BatchWindow.h"
#include "ByteListModel.h"
#include "DnsServer.h"
#include "HostileCases.h"
#include "TestDnsServer.h"
#include "TestLines.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>

namespace {

constexpr int OuterLines = 200'000;
constexpr int InnerLines = 2'000;
constexpr int CommandsOfEachKind = 6;
constexpr std::uint32_t SilentPerMille = 1;
constexpr int SilentEvery = 4'000;
constexpr quint32 Seed = 20'260'611;

// The name the server gives an address of the benchmark range: none for NXDOMAIN,
// none once a silent one has timed out.
QByteArray NameOf(std::uint32_t address)
{
    if (TestDns::BenchmarkAnswer(address, SilentPerMille) != TestDns::BenchmarkReply::Name)
        return {};
    return QByteArray::fromStdString(TestDns::BenchmarkName(address));
}

// An input file and the result line of each of its lines.
struct Batch
{
    QByteArray input;
    QByteArrayList results;

    void add(const QByteArray& line, const QByteArray& name)
    {
        input += line + "\r\n";
        results << line + BatchGap + name;
    }
};

// The long batch: the benchmark range in order (over again past its end) without
// its silent addresses, but for one line in 4,000 that is silent (each costs two
// resolver timeouts); now and then a line that is no address or an empty one.
Batch OuterBatch()
{
    std::vector<std::uint32_t> silent;
    for (std::uint32_t offset = 0; offset < TestDns::BenchmarkSize; ++offset)
        if (TestDns::BenchmarkAnswer(TestDns::BenchmarkFirst + offset, SilentPerMille) ==
            TestDns::BenchmarkReply::Silent)
            silent.push_back(TestDns::BenchmarkFirst + offset);
    Batch batch;
    std::uint32_t offset = 0;
    for (int i = 0; i < OuterLines; ++i) {
        if (i % 997 == 500) {
            batch.add("no address " + QByteArray::number(i), {});
        } else if (i % 1009 == 600) {
            batch.add({}, {});
        } else if (i % SilentEvery == SilentEvery / 2) {
            batch.add(
                AddressText(silent[static_cast<std::size_t>(i / SilentEvery) % silent.size()]), {});
        } else {
            std::uint32_t address;
            do
                address = TestDns::BenchmarkFirst + offset++ % TestDns::BenchmarkSize;
            while (TestDns::BenchmarkAnswer(address, SilentPerMille) ==
                   TestDns::BenchmarkReply::Silent);
            batch.add(AddressText(address), NameOf(address));
        }
    }
    return batch;
}

// The second batch: addresses that the server answers at once (no silent ones).
Batch InnerBatch()
{
    Batch batch;
    for (std::uint32_t address = TestDns::BenchmarkFirst + TestDns::BenchmarkSize / 2;
         batch.results.size() < InnerLines; ++address)
        if (TestDns::BenchmarkAnswer(address, SilentPerMille) != TestDns::BenchmarkReply::Silent)
            batch.add(AddressText(address), NameOf(address));
    return batch;
}

const ByteListModel& Model(const QAbstractItemModel* model)
{
    return *qobject_cast<const ByteListModel*>(model);
}

QByteArray SavedForm(const ByteListModel& list)
{
    QByteArray bytes;
    for (qsizetype row = 0; row < list.count(); ++row)
        bytes.append(list.itemView(row)).append("\r\n");
    return bytes;
}

// "" when `list` holds exactly `expected`, else where and how they first differ.
QString Difference(const ByteListModel& list, const QByteArrayList& expected)
{
    for (qsizetype row = 0; row < std::min(list.count(), expected.size()); ++row)
        if (list.item(row) != expected[row])
            return QStringLiteral("row %1: \"%2\", expected \"%3\"")
                .arg(row)
                .arg(QString::fromLatin1(list.item(row)), QString::fromLatin1(expected[row]));
    if (list.count() != expected.size())
        return QStringLiteral("%1 rows, expected %2").arg(list.count()).arg(expected.size());
    return {};
}

enum class Command { Clear, Save, Lookup, SecondBatch };

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void nestedCommandsDuringALongBatch();

private:
    // Outer rows listed so far, cleared ones included.
    int outerRowsShown() const;
    void run(Command command);

    std::unique_ptr<TestDnsServer> m_server;
    QTemporaryDir m_dir;
    std::unique_ptr<BatchWindow> m_window;
    Batch m_outer;
    Batch m_inner;
    QString m_innerPath;

    // The list since the last clear: outer rows from m_outerFrom, and a whole
    // second batch inserted after each outer row count in m_innerAt.
    int m_outerFrom = 0;
    QList<int> m_innerAt;
    QStringList m_problems;
    int m_saves = 0;
    int m_lookups = 0;
};

void TestSoak::initTestCase()
{
    const QString problem = IsolationProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(m_dir.isValid());
    m_server = std::make_unique<TestDnsServer>(
        TestDnsServer::Options{.delayMs = 0, .silentPerMille = SilentPerMille, .maxInFlight = 0});
    QVERIFY(m_server->isRunning());
    m_outer = OuterBatch();
    m_inner = InnerBatch();
}

int TestSoak::outerRowsShown() const
{
    return m_outerFrom + m_window->batchList()->rowCount() -
           static_cast<int>(m_innerAt.size()) * InnerLines;
}

void TestSoak::run(Command command)
{
    const ByteListModel& list = Model(m_window->batchList());
    switch (command) {
    case Command::Clear:
        m_outerFrom = outerRowsShown();
        m_innerAt.clear();
        m_window->button("Button7")->click();
        if (list.count() != 0)
            m_problems << QStringLiteral("the list was not emptied");
        break;
    case Command::Save: {
        const QString path = m_dir.filePath(QStringLiteral("so-far-%1.txt").arg(++m_saves));
        m_window->saveListAs(path);
        if (ReadFile(path) != SavedForm(list))
            m_problems << QStringLiteral("%1 differs from the list").arg(path);
        break;
    }
    case Command::Lookup: {
        const qsizetype row = m_lookups++;
        const QByteArray line = m_inner.results[row];
        const QByteArray address = line.left(line.indexOf(' '));
        m_window->edit("Edit1")->setText(QString::fromLatin1(address));
        m_window->button("Button1")->click();
        const ByteListModel& single = Model(m_window->list("ListBox2")->model());
        const QByteArray expected =
            address + SingleGap + line.mid(line.indexOf(' ') + BatchGap.size());
        if (single.count() != row + 1 || single.item(row) != expected)
            m_problems << QStringLiteral("DNS lookup %1: no item or a wrong one").arg(row);
        break;
    }
    case Command::SecondBatch: {
        const int at = outerRowsShown();
        const qsizetype before = list.count();
        m_window->selectInputFile(m_innerPath);
        // It ran to its end: all its lines follow what was listed before.
        for (qsizetype i = 0; i < InnerLines; ++i)
            if (before + i >= list.count() || list.item(before + i) != m_inner.results[i]) {
                m_problems << QStringLiteral("second batch at %1: row %2 differs").arg(at).arg(i);
                break;
            }
        m_innerAt << at;
        break;
    }
    }
}

void TestSoak::nestedCommandsDuringALongBatch()
{
    m_window = std::make_unique<BatchWindow>();
    const QString outerPath = m_dir.filePath(QStringLiteral("outer.txt"));
    m_innerPath = m_dir.filePath(QStringLiteral("inner.txt"));
    WriteFile(outerPath, m_outer.input);
    WriteFile(m_innerPath, m_inner.input);

    // The plan: each command kind as often, at outer row counts from the seed.
    QRandomGenerator random(Seed);
    QList<Command> commands;
    for (int i = 0; i < CommandsOfEachKind; ++i)
        commands << Command::Clear << Command::Save << Command::Lookup << Command::SecondBatch;
    std::shuffle(commands.begin(), commands.end(), random);
    // None in the last tenth, so that each finds an event pass before the end.
    QList<int> points;
    for (qsizetype i = 0; i < commands.size(); ++i)
        points << static_cast<int>(random.bounded(1, OuterLines - OuterLines / 10));
    std::sort(points.begin(), points.end());

    // Each time the outer batch shows rows, the next command due runs from the
    // event loop, as a user's click would; never one inside another.
    qsizetype next = 0;
    bool busy = false;
    QObject context;
    connect(m_window->batchList(), &QAbstractItemModel::rowsInserted, &context, [&] {
        if (busy || next >= commands.size() || outerRowsShown() < points[next])
            return;
        busy = true;
        QTimer::singleShot(0, &context, [&] {
            run(commands[next++]);
            busy = false;
        });
    });

    MessageBoxes boxes;
    m_window->selectInputFile(outerPath);

    QCOMPARE(next, commands.size());
    QCOMPARE(m_problems, QStringList());
    QCOMPARE(boxes.shown(), QStringList());
    // The outer batch ran to its end: its rows since the last clear, with every
    // second batch where it ran.
    QByteArrayList expected;
    int from = m_outerFrom;
    for (int at : m_innerAt) {
        expected += m_outer.results.mid(from, at - from);
        expected += m_inner.results;
        from = at;
    }
    expected += m_outer.results.mid(from);
    const ByteListModel& list = Model(m_window->batchList());
    const QString difference = Difference(list, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QCOMPARE(m_window->bar()->maximum(), OuterLines);
    QCOMPARE(m_window->bar()->value(), OuterLines);

    const QString output = m_dir.filePath(QStringLiteral("results.txt"));
    m_window->saveListAs(output);
    QVERIFY(ReadFile(output) == SavedForm(list));
}

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
