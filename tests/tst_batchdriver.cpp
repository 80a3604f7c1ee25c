// The one loop that every front end runs a batch with: rows in input order while
// an earlier answer is held, a stop that hands on the rows known (up to the last
// answer, the held one before it as stopped) and reads no more, and a read error raised after the
// rows before it, once the front end has finished. Files, Ask Again, the real resolver and our DNS
// server.

#include "AskAgain.h"
#include "BatchDriver.h"
#include "BatchRun.h"
#include "Errors.h"
#include "TestDnsServer.h"
#include "TestLines.h"
#include "TextFile.h"
#include "WholeLineSource.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

using namespace std::chrono_literals;

const QByteArray Held = "203.0.113.100";

// A front end as the tests see it: records each row and when the batch finished;
// releases the held answer at its first wait, or asks for a stop at a given call.
class RecordedRows final : public BatchSink
{
public:
    RecordedRows(TestDnsServer& server, int stopAtCall) : m_server(server), m_stopAtCall(stopAtCall)
    {}

    void take(LookupRow row) override
    {
        QVERIFY(!m_end);
        rows.push_back(row.line + " | " + QByteArray::number(int(row.outcome)) + " | " +
                       row.hostName);
    }
    bool stopRequested() override { return m_calls++ == m_stopAtCall; }
    void waiting() override
    {
        // Held until the batch waits: no row after it can have come before.
        if (m_stopAtCall < 0 && !m_released) {
            m_released = true;
            m_server.release(Held);
        }
    }
    void finished(const BatchEnd& end) override { m_end = end; }

    QByteArrayList rows;
    std::optional<BatchEnd> finishedWith() const { return m_end; }

private:
    TestDnsServer& m_server;
    const int m_stopAtCall;
    int m_calls = 0;
    bool m_released = false;
    std::optional<BatchEnd> m_end;
};

// The lines of a text file, then a real read error: reading /proc/self/mem from
// its start fails.
class FileThenReadError final : public WholeLineSource
{
public:
    explicit FileThenReadError(const QString& fileName) : m_file(fileName) {}
    std::optional<QByteArray> nextLine() override
    {
        if (!m_file.atEnd())
            return m_file.readLine();
        if (!m_failing)
            m_failing = std::make_unique<TextFile>(QStringLiteral("/proc/self/mem"));
        return m_failing->readLine();
    }

private:
    TextFile m_file;
    std::unique_ptr<TextFile> m_failing;
};

QByteArray Row(const QByteArray& line, LookupOutcome outcome, const QByteArray& name = {})
{
    return line + " | " + QByteArray::number(int(outcome)) + " | " + name;
}

} // namespace

class TestBatchDriver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fileBatch_data();
    void fileBatch();
    void askAgain_data();
    void askAgain();

private:
    QString write(const QByteArray& bytes);

    QTemporaryDir m_dir;
    int m_files = 0;
};

void TestBatchDriver::initTestCase()
{
    const QString problem = IsolationProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(m_dir.isValid());
}

QString TestBatchDriver::write(const QByteArray& bytes)
{
    QFile file(m_dir.filePath(QString::number(++m_files)));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return file.fileName();
}

// Lines that are no address are done when read; the held line waits for its
// answer. A stop at call 0 comes before anything is read; at call 1, after the
// first step has read every line and given the first row.
void TestBatchDriver::fileBatch_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<int>("stopAtCall");
    QTest::addColumn<bool>("readError");
    QTest::addColumn<QByteArrayList>("expected");
    QTest::addColumn<bool>("stopped");

    const QByteArray later = "203.0.113.200";
    const QByteArrayList lines = {"no address 1", Held, "no address 2", later, Held};
    QTest::newRow("in order while held")
        << lines << -1 << false
        << QByteArrayList{Row(lines[0], LookupOutcome::NotAnAddress),
                          Row(Held, LookupOutcome::NameFound, "r100.example"),
                          Row(lines[2], LookupOutcome::NotAnAddress),
                          Row(later, LookupOutcome::NameFound, "r200.example"),
                          Row(Held, LookupOutcome::NameFound, "r100.example")}
        << false;
    QTest::newRow("stop before reading") << lines << 0 << false << QByteArrayList{} << true;
    const QByteArrayList doneBeforeHeld = {"no address 1", "no address 2", Held, "no address 3"};
    QTest::newRow("stop gives the rows done up to the held one")
        << doneBeforeHeld << 1 << false
        << QByteArrayList{Row(doneBeforeHeld[0], LookupOutcome::NotAnAddress),
                          Row(doneBeforeHeld[1], LookupOutcome::NotAnAddress)}
        << true;
    QTest::newRow("read error after the rows before it")
        << QByteArrayList{Held, "no address"} << -1 << true
        << QByteArrayList{Row(Held, LookupOutcome::NameFound, "r100.example"),
                          Row("no address", LookupOutcome::NotAnAddress)}
        << false;
    QTest::newRow("read error raised after a stop")
        << QByteArrayList{"no address", Held} << 1 << true
        << QByteArrayList{Row("no address", LookupOutcome::NotAnAddress)} << true;
}

void TestBatchDriver::fileBatch()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(int, stopAtCall);
    QFETCH(bool, readError);
    QFETCH(QByteArrayList, expected);
    QFETCH(bool, stopped);

    TestDnsServer server;
    QVERIFY(server.isRunning());
    server.hold(Held);
    const QString fileName = write(CrLfLines(lines));
    TextFile file(fileName);
    TextFileLines fileLines(file);
    FileThenReadError failingLines(fileName);
    BatchRun run(readError ? static_cast<LineSource&>(failingLines) : fileLines);
    RecordedRows sink(server, stopAtCall);
    BatchDriver batch(run, sink, 50ms);

    if (readError)
        QVERIFY_THROWS_EXCEPTION(InOutError, batch.run());
    else
        batch.run();
    server.releaseAll();

    QCOMPARE(sink.rows, expected);
    QVERIFY(sink.finishedWith());
    QCOMPARE(sink.finishedWith()->stopped, stopped);
    QCOMPARE(sink.finishedWith()->readFailed, readError);
    QCOMPARE(batch.end().rows, expected.size());
    QCOMPARE(batch.end().tally.notAddresses + batch.end().tally.names, expected.size());
    // A stop reads no more lines; a batch that ran on read them all.
    QCOMPARE(run.linesRead(), stopAtCall == 0 ? 0 : lines.size());
}

// Ask Again: each distinct address once, answers in the order added, whatever
// order they come in; a stop gives the held one as stopped when a later answer
// has come, and none after the last answer.
void TestBatchDriver::askAgain_data()
{
    QTest::addColumn<int>("stopAtCall");
    QTest::addColumn<QByteArrayList>("expected");

    QTest::newRow("in order while held")
        << -1
        << QByteArrayList{Row(Held, LookupOutcome::NameFound, "r100.example"),
                          Row("203.0.113.200", LookupOutcome::NameFound, "r200.example"),
                          Row("203.0.113.201", LookupOutcome::NameFound, "r201.example")};
    QTest::newRow("stop while held, the later one answered")
        << 1
        << QByteArrayList{Row(Held, LookupOutcome::Stopped),
                          Row("203.0.113.200", LookupOutcome::NameFound, "r200.example")};
}

void TestBatchDriver::askAgain()
{
    QFETCH(int, stopAtCall);
    QFETCH(QByteArrayList, expected);

    TestDnsServer server;
    QVERIFY(server.isRunning());
    server.hold(Held);
    AskAgain again;
    again.add(0, Held);
    again.add(1, "203.0.113.200");
    again.add(2, Held);
    again.add(3, "203.0.113.201");
    RecordedRows sink(server, stopAtCall);
    if (stopAtCall >= 0) {
        server.hold("203.0.113.201");
        // The second address is answered before the stop, the third is held.
        const QDeadlineTimer guard(60'000);
        while (again.standing().ended < 1 && !guard.hasExpired())
            QVERIFY(!again.next(50ms));
        QCOMPARE(again.standing().ended, 1);
        QCOMPARE(again.standing().waitingAddress, Held);
    }
    BatchDriver(again, sink, 50ms).run();
    server.releaseAll();

    QCOMPARE(sink.rows, expected);
    QCOMPARE(again.done(), expected.size());
    QCOMPARE(again.answered().rows, (std::vector<qsizetype>{stopAtCall < 0 ? 3 : 1}));
}

QTEST_GUILESS_MAIN(TestBatchDriver)
#include "tst_batchdriver.moc"
