// The parallel batch engine through the real window offscreen, its real file
// dialog and glibc, against varnelo-test-dns-server: file order under
// concurrency, one query per distinct address, the retry after refusals caused by our own
// load, nested commands while lookups are in flight, and the window painting
// while a single lookup waits.

#include "Application.h"
#include "DNS.h"
#include "DnsServer.h"
#include "FormDriver.h"
#include "HostileCases.h"
#include "TestDnsServer.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace {

const QByteArray Gap(15, ' ');

QByteArray AddressText(std::uint32_t address)
{
    return QByteArray::number(address >> 24) + '.' + QByteArray::number(address >> 16 & 255) + '.' +
           QByteArray::number(address >> 8 & 255) + '.' + QByteArray::number(address & 255);
}

// The name that the server's rules give for an address line (no silent share).
QByteArray ExpectedName(const QByteArray& line)
{
    const QList<QByteArray> parts = line.split('.');
    if (parts.size() != 4)
        return {};
    const std::uint32_t address = TestDns::Address(parts[0].toUInt(), parts[1].toUInt(),
                                                   parts[2].toUInt(), parts[3].toUInt());
    std::string name;
    if (TestDns::InReverseOrderRange(address))
        name = TestDns::ReverseOrderName(address);
    else if (TestDns::InBenchmarkRange(address) &&
             TestDns::BenchmarkAnswer(address, 0) == TestDns::BenchmarkReply::Name)
        name = TestDns::BenchmarkName(address);
    return QByteArray::fromStdString(name);
}

struct Input
{
    QByteArrayList lines;
    QByteArray bytes() const { return lines.join("\r\n") + "\r\n"; }
    QStringList results(qsizetype first = 0, qsizetype count = -1) const
    {
        QStringList items;
        for (const QByteArray& line : lines.mid(first, count))
            items << QString::fromLatin1(line + Gap + ExpectedName(line));
        return items;
    }
};

// `count` consecutive addresses of the benchmark range from `first`.
QByteArrayList BenchmarkLines(std::uint32_t first, int count)
{
    QByteArrayList lines;
    for (int i = 0; i < count; ++i)
        lines << AddressText(TestDns::BenchmarkFirst + first + static_cast<std::uint32_t>(i));
    return lines;
}

qsizetype PtrQueries(const TestDnsServer& server)
{
    qsizetype count = 0;
    for (const QByteArray& query : server.queries())
        count += query.endsWith(".in-addr.arpa PTR udp");
    return count;
}

struct Window
{
    Window()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        application.setTitle(QStringLiteral("Varnelo"));
        form = std::make_unique<TForm1>();
        form->show();
    }
    template <typename Widget = QWidget> Widget* find(const char* name) const
    {
        return form->findChild<Widget*>(QLatin1String(name));
    }
    QAbstractItemModel* batchList() const { return find<QAbstractItemView>("ListBox1")->model(); }
    QStringList batchItems() const { return Items(find<QAbstractItemView>("ListBox1")); }
    // Clicks `button` and answers the file dialog it opens with `path`.
    void answerDialog(const char* button, const QString& path)
    {
        auto answered = std::make_shared<bool>(false);
        WhenModalOpens([=](QWidget* dialog) {
            *answered = true;
            // The dialog drops the previous choice from its selection only while
            // the name box has focus, as it has when a user types there.
            QApplication::setActiveWindow(dialog);
            if (auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                nameBox->setFocus();
            AnswerFileDialog(dialog, path);
        });
        find<QPushButton>(button)->click();
        QVERIFY(*answered);
    }
    void runBatch(const QString& path) { answerDialog("Button3", path); }

    Application application;
    std::unique_ptr<TForm1> form;
};

} // namespace

class TestBatchLookup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fileOrderUnderConcurrency();
    void refusedLookupsAreAskedAgain();
    void nestedCommandsWhileInFlight_data();
    void nestedCommandsWhileInFlight();
    void windowPaintsDuringSingleLookup();

private:
    QString write(const QString& name, const Input& input) const
    {
        WriteFile(m_dir.filePath(name), input.bytes());
        return m_dir.filePath(name);
    }

    QTemporaryDir m_dir;
};

void TestBatchLookup::initTestCase()
{
    const QString problem = IsolationProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(m_dir.isValid());
}

void TestBatchLookup::fileOrderUnderConcurrency()
{
    // Answers to increasing N come back in reverse order (up to 220 ms late);
    // duplicates, blank lines and text that is no address sit between them.
    Input input;
    for (int n = 200; n <= 255; ++n) {
        input.lines << "203.0.113." + QByteArray::number(n);
        if (n % 5 == 0)
            input.lines << QByteArray();
        if (n % 7 == 0)
            input.lines << "203.0.113." + QByteArray::number(455 - n) << "no address";
    }
    input.lines << "203.0.113.255"
                << "203.0.113.200";
    TestDnsServer server;
    QVERIFY(server.isRunning());
    Window window;

    window.runBatch(write(QStringLiteral("reverse.txt"), input));

    QCOMPARE(window.batchItems(), input.results());
    // One query per distinct address, none for the other lines.
    QSet<QByteArray> addresses;
    for (const QByteArray& line : input.lines) {
        if (line.startsWith("203.")) {
            addresses.insert(line);
            QCOMPARE(server.queryCount(line), 1);
        }
    }
    QCOMPARE(PtrQueries(server), addresses.size());
}

void TestBatchLookup::refusedLookupsAreAskedAgain()
{
    // The window starts above the cap, so our own load is refused at first.
    TestDnsServer server({.delayMs = 20, .silentPerMille = 0, .maxInFlight = 20});
    QVERIFY(server.isRunning());
    const Input input{BenchmarkLines(0, 3000)};
    Window window;

    window.runBatch(write(QStringLiteral("capped.txt"), input));

    QCOMPARE(window.batchItems(), input.results());
    QVERIFY2(PtrQueries(server) > input.lines.size(), "no lookup was refused and asked again");
}

void TestBatchLookup::nestedCommandsWhileInFlight_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("clear") << QStringLiteral("clear");
    QTest::newRow("save") << QStringLiteral("save");
    QTest::newRow("second batch") << QStringLiteral("batch");
    QTest::newRow("quit") << QStringLiteral("quit");
}

void TestBatchLookup::nestedCommandsWhileInFlight()
{
    QFETCH(QString, command);

    // A slow answer (620 ms) after the first rows keeps lookups in flight while
    // the nested command runs.
    const QByteArray slow = "203.0.113.100";
    Input outer{BenchmarkLines(0, 50)};
    outer.lines << slow;
    outer.lines += BenchmarkLines(50, 600);
    const Input inner{{"203.0.113.250", "", "203.0.113.251"}};
    const QString outerPath = write(QStringLiteral("outer.txt"), outer);
    const QString innerPath = write(QStringLiteral("inner.txt"), inner);
    const QString savedPath = m_dir.filePath(QStringLiteral("saved.txt"));
    TestDnsServer server({.delayMs = 20, .silentPerMille = 0, .maxInFlight = 0});
    QVERIFY(server.isRunning());
    Window window;

    // Runs once every row before the slow one is listed.
    int rowsThen = -1;
    bool slowInFlight = false;
    QObject context;
    connect(window.batchList(), &QAbstractItemModel::rowsInserted, &context, [&] {
        if (rowsThen >= 0 || window.batchList()->rowCount() < 50)
            return;
        rowsThen = window.batchList()->rowCount();
        slowInFlight = server.queryCount(slow) == 1;
        QTimer::singleShot(0, &context, [&] {
            if (command == QLatin1String("clear"))
                window.find<QPushButton>("Button7")->click();
            else if (command == QLatin1String("save"))
                window.answerDialog("Button4", savedPath);
            else if (command == QLatin1String("batch"))
                window.runBatch(innerPath);
            else
                window.find<QPushButton>("Button2")->click();
        });
    });
    QTimer::singleShot(0, &context, [&] {
        window.runBatch(outerPath);
        if (command != QLatin1String("quit"))
            QCoreApplication::exit(0);
    });
    QTimer::singleShot(60'000, &context, [] { QCoreApplication::exit(2); }); // hang guard

    // A quit during the batch stops it and ends the loop when it returns.
    QCOMPARE(QApplication::exec(), 0);
    // Normally the slow answer is still awaited then; on a heavily loaded machine
    // the first rows may be shown late, so only a mid-batch command is required.
    QVERIFY(rowsThen >= 50 && rowsThen < static_cast<int>(outer.lines.size()));
    if (!slowInFlight)
        qWarning("the slow answer came before the nested command ran");
    QStringList expected = outer.results();
    if (command == QLatin1String("clear")) {
        expected = outer.results(rowsThen);
    } else if (command == QLatin1String("save")) {
        const QStringList saved = outer.results(0, rowsThen);
        QCOMPARE(ReadFile(savedPath), (saved.join(QStringLiteral("\r\n")) + "\r\n").toLatin1());
    } else if (command == QLatin1String("batch")) {
        expected = outer.results(0, rowsThen) + inner.results() + outer.results(rowsThen);
    } else {
        // The quit stopped the batch: the slow answer and the rows after it are dropped.
        expected = outer.results(0, rowsThen);
    }
    QCOMPARE(window.batchItems(), expected);
    QCOMPARE(server.queryCount(slow), 1);
}

void TestBatchLookup::windowPaintsDuringSingleLookup()
{
    // 203.0.113.130 answers after 500 ms.
    TestDnsServer server;
    QVERIFY(server.isRunning());
    Window window;
    QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));
    auto* list = window.find<QAbstractItemView>("ListBox2");

    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    list->viewport()->installEventFilter(&counter);
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, list, [&] {
        ++ticks;
        list->viewport()->update();
    });
    timer.start(5);

    window.find<QLineEdit>("Edit1")->setText(QStringLiteral("203.0.113.130"));
    window.find<QPushButton>("Button1")->click();

    QCOMPARE(Items(list), QStringList{QStringLiteral("203.0.113.130          r130.example")});
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QVERIFY2(counter.paints >= 5, qPrintable(QString::number(counter.paints)));
}

QTEST_MAIN(TestBatchLookup)
#include "tst_batchlookup.moc"
