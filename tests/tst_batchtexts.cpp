// The words of batch texts: one rule of singular and plural for every count, in
// the running text and the summary that the window and varnelo-cli show.

#include "BatchTally.h"

#include <QTest>

class TestBatchTexts : public QObject
{
    Q_OBJECT

private slots:
    void counted_data();
    void counted();
    void summary_data();
    void summary();
    void written_data();
    void written();
    void waiting_data();
    void waiting();
};

void TestBatchTexts::counted_data()
{
    QTest::addColumn<BatchWord>("word");
    QTest::addColumn<long long>("count");
    QTest::addColumn<QString>("text");

    const struct
    {
        BatchWord word;
        const char* one;
        const char* many;
    } words[] = {
        {BatchWord::Line, "line", "lines"},
        {BatchWord::Address, "address", "addresses"},
        {BatchWord::Name, "name", "names"},
        {BatchWord::Unconfirmed, "unconfirmed", "unconfirmed"},
        {BatchWord::WithoutName, "without a name", "without a name"},
        {BatchWord::NotAnswered, "not answered", "not answered"},
        {BatchWord::ServerFailure, "server failure", "server failures"},
        {BatchWord::NotAnAddress, "not an address", "not addresses"},
        {BatchWord::Stopped, "stopped", "stopped"},
        {BatchWord::Row, "row", "rows"},
    };
    for (const auto& word : words) {
        for (const long long count : {0LL, 1LL, 2LL, 1000LL}) {
            const QString text =
                BatchTexts::number(count) + u' ' + QLatin1String(count == 1 ? word.one : word.many);
            QTest::newRow(qPrintable(text)) << word.word << count << text;
        }
    }
}

// Exactly one takes the singular; none, two and a thousand the plural.
void TestBatchTexts::counted()
{
    QFETCH(BatchWord, word);
    QFETCH(long long, count);
    QFETCH(QString, text);
    QCOMPARE(BatchTexts::counted(count, word), text);
}

void TestBatchTexts::summary_data()
{
    QTest::addColumn<BatchUnit>("unit");
    QTest::addColumn<long long>("each");
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("end");

    QTest::newRow("one of each") << BatchUnit::Lines << 1LL
                                 << "0 of 1 line · 2.0 lines/s · about 1 s left"
                                 << "1 line in 1.0 s: 1 name, 1 unconfirmed, 1 without a name, 1 "
                                    "not answered, 1 server failure, 1 not an address, 1 stopped";
    QTest::newRow("two of each") << BatchUnit::Addresses << 2LL
                                 << "0 of 2 addresses · 2.0 addresses/s · about 1 s left"
                                 << "2 addresses in 1.0 s: 2 names, 2 unconfirmed, 2 without a "
                                    "name, 2 not answered, 2 server failures, 2 not addresses, "
                                    "2 stopped";
    QTest::newRow("none stopped") << BatchUnit::Lines << 0LL << "0 of 0 lines · 2.0 lines/s"
                                  << "0 lines in 1.0 s: 0 names, 0 without a name, 0 not answered, "
                                     "0 not addresses";
}

// The running text and the summary count by the same rule.
void TestBatchTexts::summary()
{
    QFETCH(BatchUnit, unit);
    QFETCH(long long, each);
    QFETCH(QString, running);
    QFETCH(QString, end);

    const BatchTally tally{.names = each,
                           .withoutName = each,
                           .notAnswered = each,
                           .notAddresses = each,
                           .serverFailures = each,
                           .unconfirmed = each,
                           .stopped = each};
    QCOMPARE(BatchTexts::running(unit, 0, each, 2.0), running);
    QCOMPARE(BatchTexts::end(unit, each, -1, false, 1.0, tally), end);
}

void TestBatchTexts::written_data()
{
    QTest::addColumn<long long>("lines");
    QTest::addColumn<double>("part");
    QTest::addColumn<double>("perSecond");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");

    QTest::newRow("a stream, no pace yet") << 1LL << -1.0 << -1.0 << 0.5 << "1 line";
    QTest::newRow("a stream") << 1200LL << -1.0 << 3417.0 << 2.0 << "1,200 lines · 3,400 lines/s";
    QTest::newRow("a file") << 2LL << 0.4 << 2.0 << 2.0
                            << "2 lines · 40 % done · 2.0 lines/s · about 3 s left";
    QTest::newRow("a file in its first second")
        << 0LL << 0.4 << -1.0 << 0.5 << "0 lines · 40 % done";
    QTest::newRow("a file done") << 5LL << 1.0 << 5.0 << 1.0
                                 << "5 lines · 100 % done · 5.0 lines/s";
}

// The progress line of varnelo-cli, by the same words.
void TestBatchTexts::written()
{
    QFETCH(long long, lines);
    QFETCH(double, part);
    QFETCH(double, perSecond);
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(BatchTexts::written(lines, part, perSecond, seconds), text);
}

void TestBatchTexts::waiting_data()
{
    QTest::addColumn<BatchUnit>("unit");
    QTest::addColumn<long long>("line");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");

    const BatchUnit lines = BatchUnit::Lines;
    QTest::newRow("none waits") << lines << 0LL << 5.0 << QString();
    QTest::newRow("under a second") << lines << 1LL << 0.9 << QString();
    QTest::newRow("whole seconds")
        << lines << 1LL << 3.7 << "line 1 (192.0.2.7) waits for its answer: 3 s";
    QTest::newRow("minutes") << lines << 12345LL << 65.2
                             << "line 12,345 (192.0.2.7) waits for its answer: 1 min 5 s";
    QTest::newRow("an address asked again")
        << BatchUnit::Addresses << 2LL << 1.0 << "192.0.2.7 waits for its answer: 1 s";
}

// Which line rows wait for, and since when: said only after a second.
void TestBatchTexts::waiting()
{
    QFETCH(BatchUnit, unit);
    QFETCH(long long, line);
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(BatchTexts::waiting(unit, line, "192.0.2.7", seconds), text);
}

QTEST_GUILESS_MAIN(TestBatchTexts)
#include "tst_batchtexts.moc"
