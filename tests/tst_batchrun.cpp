// The batch run that both front ends drive, here without either: rows in input
// order while an earlier answer is held, a read error raised only after the rows
// of the lines before it, and a stop (from a real signal) that abandons a held
// lookup. Real files, the real resolver and our DNS server.

#include "BatchRun.h"
#include "Errors.h"
#include "RowText.h"
#include "StopTickets.h"
#include "TestDnsServer.h"
#include "TestLines.h"
#include "TextFile.h"
#include "WholeLineSource.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

namespace {

using namespace std::chrono_literals;

// A guard against hangs only.
constexpr auto Guard = 60s;
// How long one step waits for a row: short, so that a stop is noticed at once.
constexpr auto StepWait = 50ms;

// A row as a test compares it: the row text, the outcome and the address asked.
struct RowView
{
    QByteArray text;
    LookupOutcome outcome;
    QByteArray asked;

    bool operator==(const RowView&) const = default;
};

RowView View(const LookupRow& row)
{
    return {BatchRowText(row.line, row.hostName), row.outcome, row.askedAddress};
}

// Steps `run` to its end, or until the guard runs out.
QList<RowView> RunToEnd(BatchRun& run)
{
    QList<RowView> rows;
    const QDeadlineTimer guard(Guard);
    while (!guard.hasExpired()) {
        const auto row = run.next(StepWait);
        if (!row && run.atEnd())
            break;
        if (row)
            rows.push_back(View(*row));
    }
    return rows;
}

// The lines of several text files, one after the other, as one stream.
class FilesInTurn final : public WholeLineSource
{
public:
    explicit FilesInTurn(QStringList fileNames) : m_fileNames(std::move(fileNames)) {}
    std::optional<QByteArray> nextLine() override
    {
        for (;;) {
            if (!m_file) {
                if (m_fileNames.isEmpty())
                    return std::nullopt;
                m_file = std::make_unique<TextFile>(m_fileNames.takeFirst());
            }
            if (!m_file->atEnd())
                return m_file->readLine();
            m_file.reset();
        }
    }

private:
    QStringList m_fileNames;
    std::unique_ptr<TextFile> m_file;
};

StopTickets* SignalledStops = nullptr;

extern "C" void RequestStop(int)
{
    SignalledStops->requestStop();
}

} // namespace

namespace QTest {
template <> char* toString(const RowView& row)
{
    return qstrdup(
        QByteArray(row.text + " | " + QByteArray::number(int(row.outcome)) + " | " + row.asked)
            .constData());
}
} // namespace QTest

class TestBatchRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rowsInInputOrder();
    void readErrorAfterTheRowsBeforeIt();
    void stopAbandonsHeldLookup();

private:
    QString write(const QString& name, const QByteArray& bytes);

    QTemporaryDir m_dir;
};

void TestBatchRun::initTestCase()
{
    const QString problem = IsolationProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(m_dir.isValid());
}

QString TestBatchRun::write(const QString& name, const QByteArray& bytes)
{
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return file.fileName();
}

// The first line's answer is held while every later line is asked: no row comes
// before the first, and once it is released every row comes in input order.
void TestBatchRun::rowsInInputOrder()
{
    TestDnsServer server;
    QVERIFY(server.isRunning());
    const QByteArray held = "203.0.113.100";
    const QByteArrayList later = {"203.0.113.200", "192.0.2.1", "192.0.2.4", "203.0.113.201"};
    const QByteArrayList lines = {held,     later[0], "not an address", later[1],
                                  later[2], held,     later[3]};
    TextFile file(write(QStringLiteral("order.txt"), CrLfLines(lines)));
    TextFileLines source(file);
    server.hold(held);

    BatchRun run(source);
    // Once a line waits for its row, reading goes on only while the caller lets it.
    QVERIFY(!run.next(0ms, [] { return false; }));
    QCOMPARE(run.linesRead(), 1);
    QVERIFY(!run.next(0ms));
    QCOMPARE(run.linesRead(), lines.size());
    QVERIFY(server.waitForQuery(held));
    for (const QByteArray& address : later)
        QVERIFY2(server.waitForQuery(address), address.constData());
    QVERIFY(!run.next(0ms));
    QCOMPARE(run.rowsGiven(), 0);

    server.release(held);
    const QList<RowView> expected = {
        {held + BatchSeparator + "r100.example", LookupOutcome::NameFound, held},
        {later[0] + BatchSeparator + "r200.example", LookupOutcome::NameFound, later[0]},
        {"not an address" + BatchSeparator, LookupOutcome::NotAnAddress, {}},
        {later[1] + BatchSeparator + "ptr.example", LookupOutcome::NameFound, later[1]},
        {later[2] + BatchSeparator, LookupOutcome::NoName, later[2]},
        {held + BatchSeparator + "r100.example", LookupOutcome::NameFound, held},
        {later[3] + BatchSeparator + "r201.example", LookupOutcome::NameFound, later[3]},
    };
    QCOMPARE(RunToEnd(run), expected);
    QVERIFY(run.atEnd());
    QVERIFY(!run.readFailed());
    // A repeated address is asked once (the DNS engine may ask a late one once
    // more early, never for its repeat).
    QVERIFY(server.queryCount(held) >= 1 && server.queryCount(held) <= 2);
}

// A read error (a real one: reading /proc/self/mem from its start fails) after the
// lines of a first file: the error is kept while those lines wait for their
// answers, and raised only once every one of them has its row.
void TestBatchRun::readErrorAfterTheRowsBeforeIt()
{
    TestDnsServer server;
    QVERIFY(server.isRunning());
    const QByteArray held = "203.0.113.100";
    const QByteArrayList lines = {"203.0.113.200", held, "not an address"};
    FilesInTurn source(
        {write(QStringLiteral("first.txt"), CrLfLines(lines)), QStringLiteral("/proc/self/mem")});
    server.hold(held);

    BatchRun run(source);
    QVERIFY(!run.next(0ms));
    QVERIFY(run.readFailed());
    QCOMPARE(run.linesRead(), lines.size());
    QVERIFY(server.waitForQuery(held));
    server.release(held);

    const QList<RowView> expected = {
        {lines[0] + BatchSeparator + "r200.example", LookupOutcome::NameFound, lines[0]},
        {held + BatchSeparator + "r100.example", LookupOutcome::NameFound, held},
        {lines[2] + BatchSeparator, LookupOutcome::NotAnAddress, {}},
    };
    QCOMPARE(RunToEnd(run), expected);
    QVERIFY(run.atEnd());
    QVERIFY_THROWS_EXCEPTION(InOutError, run.throwReadError());
}

// A stop requested by a real signal while an answer is held, as the command line
// gets it: the loop ends with the rows before the held line, and the run is
// dropped with its lookup still in flight.
void TestBatchRun::stopAbandonsHeldLookup()
{
    TestDnsServer server;
    QVERIFY(server.isRunning());
    const QByteArray held = "203.0.113.100";
    const QByteArrayList lines = {"192.0.2.1", held, "192.0.2.1"};
    TextFile file(write(QStringLiteral("stop.txt"), CrLfLines(lines)));
    TextFileLines source(file);
    server.hold(held);

    StopTickets stops;
    SignalledStops = &stops;
    struct sigaction action
    {
    };
    action.sa_handler = RequestStop;
    struct sigaction before
    {
    };
    QCOMPARE(sigaction(SIGINT, &action, &before), 0);
    const unsigned long long ticket = stops.ticket();

    QList<RowView> rows;
    {
        BatchRun run(source);
        const QDeadlineTimer guard(Guard);
        while (!stops.stopRequestedSince(ticket) && !guard.hasExpired()) {
            if (const auto row = run.next(StepWait))
                rows.push_back(View(*row));
            else if (run.atEnd())
                break;
            if (rows.size() == 1 && server.queryCount(held) == 1)
                raise(SIGINT);
        }
        QVERIFY(stops.stopRequestedSince(ticket));
        QVERIFY(!run.atEnd());
    }
    // Asked once (or once more early, by the DNS engine), and still held.
    QVERIFY(server.queryCount(held) >= 1 && server.queryCount(held) <= 2);
    server.release(held);
    QCOMPARE(sigaction(SIGINT, &before, nullptr), 0);
    SignalledStops = nullptr;

    const QList<RowView> expected = {
        {lines[0] + BatchSeparator + "ptr.example", LookupOutcome::NameFound, lines[0]}};
    QCOMPARE(rows, expected);
}

QTEST_GUILESS_MAIN(TestBatchRun)
#include "tst_batchrun.moc"
