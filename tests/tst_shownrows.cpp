// The rows a view shows of a row store (ShownRows) and Find over them
// (RowFinder), on stores built directly: each outcome's filter, rows appended and
// changed while filtered, and find forwards, backwards, round the ends, in the
// rows' bytes as the list shows them.

#include "RowFinder.h"
#include "ShownRows.h"

#include <QTest>
#include <vector>

Q_DECLARE_METATYPE(OutcomeSet)

namespace {

const QByteArray Gap(RowStore::GapBytes, ' ');

// A batch row as the window lists it: the line, the gap, the name.
void Add(RowStore& rows, const QByteArray& line, const QByteArray& name, LookupOutcome outcome)
{
    rows.append(line + Gap + name, outcome, line,
                RowStore::TextParts{line.size(), line.size() + Gap.size()});
}

// One row of each outcome, then the same again: rows 0 to 11.
void AddEveryOutcome(RowStore& rows)
{
    for (int round = 0; round < 2; ++round) {
        Add(rows, "192.0.2.1", "ptr.example", LookupOutcome::NameFound);
        Add(rows, "192.0.2.4", "", LookupOutcome::NoName);
        Add(rows, "192.0.2.8", "", LookupOutcome::NotAnswered);
        Add(rows, "192.0.2.6", "", LookupOutcome::ServerFailure);
        Add(rows, "no address", "", LookupOutcome::NotAnAddress);
        Add(rows, "192.0.2.3", "liar.example", LookupOutcome::NameUnconfirmed);
    }
}

std::vector<qsizetype> StoreRows(const ShownRows& shown)
{
    std::vector<qsizetype> rows;
    for (qsizetype at = 0; at < shown.count(); ++at)
        rows.push_back(shown.storeRow(at));
    return rows;
}

} // namespace

class TestShownRows : public QObject
{
    Q_OBJECT

private slots:
    void filter_data();
    void filter();
    void followsTheStore();
    void find_data();
    void find();

private:
};

void TestShownRows::filter_data()
{
    QTest::addColumn<OutcomeSet>("outcomes");
    QTest::addColumn<std::vector<qsizetype>>("expected");
    using O = LookupOutcome;
    QTest::newRow("names found") << OutcomeSet{O::NameFound} << std::vector<qsizetype>{0, 6};
    QTest::newRow("without a name") << OutcomeSet{O::NoName} << std::vector<qsizetype>{1, 7};
    QTest::newRow("not answered") << OutcomeSet{O::NotAnswered} << std::vector<qsizetype>{2, 8};
    QTest::newRow("server failure") << OutcomeSet{O::ServerFailure} << std::vector<qsizetype>{3, 9};
    QTest::newRow("not an address") << OutcomeSet{O::NotAnAddress} << std::vector<qsizetype>{4, 10};
    QTest::newRow("unconfirmed") << OutcomeSet{O::NameUnconfirmed} << std::vector<qsizetype>{5, 11};
    QTest::newRow("two kinds") << OutcomeSet{O::NotAnswered, O::NameFound}
                               << std::vector<qsizetype>{0, 2, 6, 8};
    QTest::newRow("none") << OutcomeSet{} << std::vector<qsizetype>{};
}

void TestShownRows::filter()
{
    QFETCH(OutcomeSet, outcomes);
    QFETCH(std::vector<qsizetype>, expected);
    RowStore rows;
    AddEveryOutcome(rows);
    // A row without an outcome never passes a filter.
    rows.append(QByteArray("text alone"));
    ShownRows shown(rows);
    shown.appended();
    QVERIFY(!shown.isFiltered());
    QCOMPARE(shown.count(), rows.count());

    shown.show(outcomes);
    QVERIFY(shown.isFiltered());
    QCOMPARE(StoreRows(shown), expected);
    for (qsizetype row = 0; row < rows.count(); ++row) {
        const auto at = std::find(expected.begin(), expected.end(), row);
        QCOMPARE(shown.shownRow(row), at == expected.end() ? -1 : at - expected.begin());
    }

    shown.showAll();
    QCOMPARE(shown.count(), rows.count());
    QCOMPARE(shown.storeRow(12), 12);
}

// Rows appended while filtered are filtered as they come; a row whose outcome
// changes comes or goes in its place; clearing keeps the filter.
void TestShownRows::followsTheStore()
{
    RowStore rows;
    AddEveryOutcome(rows);
    ShownRows shown(rows);
    shown.appended();
    shown.show({LookupOutcome::NotAnswered, LookupOutcome::ServerFailure});
    QCOMPARE(StoreRows(shown), (std::vector<qsizetype>{2, 3, 8, 9}));

    Add(rows, "192.0.2.9", "", LookupOutcome::NotAnswered);
    Add(rows, "192.0.2.1", "ptr.example", LookupOutcome::NameFound);
    QCOMPARE(shown.coming(), 1);
    QCOMPARE(shown.count(), 4);
    shown.appended();
    QCOMPARE(StoreRows(shown), (std::vector<qsizetype>{2, 3, 8, 9, 12}));

    // Asked again: a name found leaves, a failure comes in its place.
    rows.replace(8, rows.item(8) + "late.example", LookupOutcome::NameFound);
    QVERIFY(!shown.passes(8));
    shown.update(8);
    rows.setOutcome(1, LookupOutcome::ServerFailure);
    QCOMPARE(shown.placeFor(1), 0);
    shown.update(1);
    QCOMPARE(StoreRows(shown), (std::vector<qsizetype>{1, 2, 3, 9, 12}));

    rows.clear();
    shown.cleared();
    QCOMPARE(shown.count(), 0);
    Add(rows, "192.0.2.8", "", LookupOutcome::NotAnswered);
    Add(rows, "192.0.2.1", "ptr.example", LookupOutcome::NameFound);
    shown.appended();
    QCOMPARE(StoreRows(shown), (std::vector<qsizetype>{0}));
}

void TestShownRows::find_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<OutcomeSet>("outcomes"); // empty: every row shown
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<qsizetype>("expected"); // a shown row, -1: none
    // Rows 0 to 11 of AddEveryOutcome, then 12: a line with a space and a name
    // with capitals, 13: a long row, kept apart from the buffer.
    QTest::newRow("next") << QByteArray("ptr") << OutcomeSet{} << qsizetype{0} << false
                          << qsizetype{6};
    QTest::newRow("from none") << QByteArray("ptr") << OutcomeSet{} << qsizetype{-1} << false
                               << qsizetype{0};
    QTest::newRow("previous") << QByteArray("ptr") << OutcomeSet{} << qsizetype{6} << true
                              << qsizetype{0};
    QTest::newRow("previous from none")
        << QByteArray("192.0.2.1") << OutcomeSet{} << qsizetype{-1} << true << qsizetype{6};
    QTest::newRow("round the end")
        << QByteArray("ptr") << OutcomeSet{} << qsizetype{6} << false << qsizetype{0};
    QTest::newRow("round the start")
        << QByteArray("ptr") << OutcomeSet{} << qsizetype{0} << true << qsizetype{6};
    QTest::newRow("itself last") << QByteArray("LIAR") << OutcomeSet{} << qsizetype{5} << false
                                 << qsizetype{11};
    QTest::newRow("no match") << QByteArray("nowhere") << OutcomeSet{} << qsizetype{0} << false
                              << qsizetype{-1};
    QTest::newRow("either case") << QByteArray("mixed.EXAMPLE") << OutcomeSet{} << qsizetype{0}
                                 << false << qsizetype{12};
    QTest::newRow("not across the gap")
        << QByteArray("2.1ptr") << OutcomeSet{} << qsizetype{0} << false << qsizetype{-1};
    QTest::newRow("into the gap") << QByteArray("2.4 ") << OutcomeSet{} << qsizetype{1} << false
                                  << qsizetype{7};
    QTest::newRow("across the gap") << QByteArray("192.0.2.1" + Gap + "ptr") << OutcomeSet{}
                                    << qsizetype{-1} << false << qsizetype{0};
    QTest::newRow("a line with a space")
        << QByteArray("with space") << OutcomeSet{} << qsizetype{0} << false << qsizetype{12};
    QTest::newRow("a long row") << QByteArray("tail-of-long") << OutcomeSet{} << qsizetype{0}
                                << false << qsizetype{13};
    QTest::newRow("among rows shown")
        << QByteArray("192.0.2") << OutcomeSet{LookupOutcome::NameUnconfirmed} << qsizetype{0}
        << false << qsizetype{1};
    QTest::newRow("hidden rows not found") << QByteArray("ptr") << OutcomeSet{LookupOutcome::NoName}
                                           << qsizetype{0} << false << qsizetype{-1};
    QTest::newRow("empty text") << QByteArray() << OutcomeSet{} << qsizetype{0} << false
                                << qsizetype{-1};
}

void TestShownRows::find()
{
    QFETCH(QByteArray, text);
    QFETCH(OutcomeSet, outcomes);
    QFETCH(qsizetype, from);
    QFETCH(bool, backwards);
    QFETCH(qsizetype, expected);
    RowStore rows;
    AddEveryOutcome(rows);
    Add(rows, "line with space", "Mixed.Example", LookupOutcome::NameFound);
    Add(rows, QByteArray(RowStore::ApartBytes, 'x') + "tail-of-long", "", LookupOutcome::NoName);
    ShownRows shown(rows);
    shown.appended();
    if (!outcomes.isEmpty())
        shown.show(outcomes);
    const RowFinder finder(text);
    QCOMPARE(
        finder.next(shown, from,
                    backwards ? RowFinder::Direction::Backwards : RowFinder::Direction::Forwards),
        expected);
}

QTEST_APPLESS_MAIN(TestShownRows)
#include "tst_shownrows.moc"
