// Hostile answers through the real window: our DNS server answers by the cases of
// HostileCases.h, and the private namespace's hosts file holds names that DNS
// cannot deliver. Each case adds exactly one item, with the name it must show;
// no control character but the CR LF line end reaches a saved file; the query
// log shows what is asked.

#include "BatchWindow.h"
#include "DnsServer.h"
#include "HostileCases.h"
#include "TestDnsServer.h"
#include "TestLines.h"

#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

// One hostile answer: the address to enter, the exact bytes that must appear after it, and the
// reason, which becomes part of the row's name.
struct Case
{
    QByteArray address;
    QByteArray shown;
    bool asksDns; // false: the hosts file answers
    QByteArray why;
};

QList<Case> EveryCase()
{
    // Joins both tables in a fixed order, DNS cases first; the batch test relies on input and
    // expected items following the same order.
    QList<Case> cases;
    for (const TestDns::HostileCase& hostile : TestDns::HostileCases())
        cases.append({QByteArray::fromStdString(hostile.address),
                      QByteArray::fromStdString(hostile.shown), true,
                      QByteArray::fromStdString(hostile.why)});
    for (const TestDns::HostsFileCase& hosts : TestDns::HostsFileCases())
        cases.append({QByteArray::fromStdString(hosts.address),
                      QByteArray::fromStdString(hosts.shown), false,
                      QByteArray::fromStdString(hosts.why)});
    return cases;
}

// Control characters in `bytes` other than CR LF pairs, as offsets.
QList<qsizetype> StrayControls(const QByteArray& bytes)
{
    QList<qsizetype> stray;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters; the cast keeps the bytes of UTF-8 names out of the result.
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x20 && byte != 0x7f)
            continue;
        // A CR needs an LF right after it and an LF needs a CR right before it. In "a\r\nb\n" the
        // pair passes and the last LF is reported as offset 4. At the end of the data mid() is
        // empty, so a final CR is stray.
        const bool lineEnd = (byte == '\r' && bytes.mid(i + 1, 1) == "\n") ||
                             (byte == '\n' && i > 0 && bytes[i - 1] == '\r');
        if (!lineEnd)
            stray << i;
    }
    return stray;
}

} // namespace

class TestHostileDns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void singleLookup_data();
    void singleLookup();
    void batchOfEveryCase();
    void queriesAsked_data();
    void queriesAsked();

private:
    // Types `text` into Edit1 on "Single IP" and clicks "DNS".
    void lookUp(const QByteArray& text);
    QString input(const QByteArray& bytes);

    // Shared by all tests, and its query log keeps growing, so each test compares counts from
    // before and after its own lookups.
    std::unique_ptr<TestDnsServer> m_server;
    QTemporaryDir m_dir;
    std::unique_ptr<BatchWindow> m_window;
    int m_inputs = 0;
};

void TestHostileDns::initTestCase()
{
    // Checked before anything is written, since the next steps replace a hosts file; a failure
    // here stops every test of the class.
    const QString problem = IsolationProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(m_dir.isValid());
    // The namespace's own hosts file (bound over /etc/hosts), written in place.
    QByteArray hosts = "127.0.0.1 localhost\n";
    for (const TestDns::HostsFileCase& entry : TestDns::HostsFileCases())
        hosts += QByteArray::fromStdString(entry.address) + ' ' +
                 QByteArray::fromStdString(entry.name) + '\n';
    // A bind mount stays with the file it was made from, so a new file renamed over this one would
    // not show up as /etc/hosts.
    WriteFile(qEnvironmentVariable("VARNELO_TEST_ETC") + QStringLiteral("/hosts"), hosts);
    m_server = std::make_unique<TestDnsServer>();
    QVERIFY(m_server->isRunning());
}

void TestHostileDns::init()
{
    // A new window for each data row, so its lists start empty and can be compared whole.
    m_window = std::make_unique<BatchWindow>();
}

void TestHostileDns::cleanup()
{
    m_window.reset();
}

void TestHostileDns::lookUp(const QByteArray& text)
{
    m_window->find<QTabWidget>("PageControl1")->setCurrentIndex(0);
    // The bytes are decoded by the locale, as typed text would be; in a UTF-8 locale "h\xc3\xb4te"
    // becomes four letters.
    m_window->edit("Edit1")->setText(QString::fromLocal8Bit(text));
    // The tests read the list right after this call, so the click must not return before the item
    // is there.
    m_window->button("Button1")->click();
}

QString TestHostileDns::input(const QByteArray& bytes)
{
    // The counter is raised first, so the files are input-1.txt, input-2.txt and so on, and no
    // test overwrites an earlier input.
    const QString path = m_dir.filePath(QStringLiteral("input-%1.txt").arg(++m_inputs));
    WriteFile(path, bytes);
    return path;
}

void TestHostileDns::singleLookup_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<bool>("asksDns");
    for (const Case& hostile : EveryCase())
        QTest::newRow((hostile.address + ", " + hostile.why).constData())
            << hostile.address << hostile.shown << hostile.asksDns;
}

void TestHostileDns::singleLookup()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, shown);
    QFETCH(bool, asksDns);

    MessageBoxes boxes;
    const int queriesBefore = m_server->queryCount(address);
    lookUp(address);
    // The whole list is compared, so a name that broke into two items would fail as well as a
    // wrong one.
    QCOMPARE(ItemBytes(m_window->list("ListBox2")), QByteArrayList{address + SingleGap + shown});
    // The item was just found equal to the expected bytes, so checking those bytes covers what the
    // window shows.
    QCOMPARE(StrayControls(shown), QList<qsizetype>());
    // Only whether a query arrived is compared, not how many, because a resolver may repeat one.
    // For the hosts file cases none may arrive.
    QCOMPARE(m_server->queryCount(address) > queriesBefore, asksDns);
    QCOMPARE(boxes.shown(), QStringList());
}

void TestHostileDns::batchOfEveryCase()
{
    QByteArray file;
    QByteArrayList expected;
    for (const Case& hostile : EveryCase()) {
        file += hostile.address + "\r\n";
        // Built along with the input, so item n must belong to line n although all the cases run
        // in one batch.
        expected << hostile.address + BatchGap + hostile.shown;
    }
    MessageBoxes boxes;
    m_window->find<QTabWidget>("PageControl1")->setCurrentIndex(1);
    m_window->selectInputFile(input(file));
    QCOMPARE(ItemBytes(m_window->list("ListBox1")), expected);

    const QString output = m_dir.filePath(QStringLiteral("hostile-results.txt"));
    m_window->saveListAs(output);
    const QByteArray saved = ReadFile(output);
    // Each item is one line ended by CR LF, so a line break inside a name would show as an extra
    // line.
    QCOMPARE(saved, CrLfLines(expected));
    QCOMPARE(StrayControls(saved), QList<qsizetype>());
    QCOMPARE(boxes.shown(), QStringList());
}

void TestHostileDns::queriesAsked_data()
{
    QTest::addColumn<bool>("batch");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<int>("queries");

    // Text that is no address gives an item but never reaches the resolver.
    const QByteArrayList garbage = {"abc",  "",           " ",          "1.2.3.4.5", "256.0.0.1",
                                    "0x1g", "192.0.2.1x", "192.0.2.1.", "\t192.0.2", "h\xc3\xb4te",
                                    "-1",   "1..2"};
    // The expected number of queries is 0 both ways, although every line still gives its item.
    QTest::newRow("garbage typed") << false << garbage << 0;
    QTest::newRow("garbage in a batch") << true << garbage << 0;
    // The single lookup asks at every click; a batch asks each address once.
    const QByteArrayList twice = {"192.0.2.1", "192.0.2.1"};
    QTest::newRow("one address typed twice") << false << twice << 2;
    QTest::newRow("one address twice in a batch") << true << twice << 1;
}

void TestHostileDns::queriesAsked()
{
    QFETCH(bool, batch);
    QFETCH(QByteArrayList, lines);
    QFETCH(int, queries);

    MessageBoxes boxes;
    // The log already holds the queries of earlier tests; only its growth from here on counts.
    const qsizetype logged = m_server->queries().size();
    QByteArrayList items;
    if (batch) {
        m_window->selectInputFile(input(CrLfLines(lines)));
        items = ItemBytes(m_window->list("ListBox1"));
    } else {
        for (const QByteArray& line : lines)
            lookUp(line);
        items = ItemBytes(m_window->list("ListBox2"));
    }
    // Also guards the loop below: a failure returns at once, so items[i] is never read past the
    // end.
    QCOMPARE(items.size(), lines.size());
    // The text must come back unchanged before the gap, so blanks and tabs are kept and the empty
    // line gives an item that starts with the gap itself.
    for (qsizetype i = 0; i < lines.size(); ++i)
        QVERIFY2(items[i].startsWith(lines[i] + (batch ? BatchGap : SingleGap)), items[i]);
    // Counts queries for any name, so garbage turned into some other address before being asked
    // would be noticed too.
    QCOMPARE(m_server->queries().size() - logged, queries);
    QCOMPARE(boxes.shown(), QStringList());
}

QTEST_MAIN(TestHostileDns)
#include "tst_hostiledns.moc"
