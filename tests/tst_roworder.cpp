// The batch list's sort orders on the row store alone: names by their labels from
// the right, addresses by value with IPv4 first, outcomes by kind, line numbers
// by input; rows without a value last; sorting, the comparator and merging give
// the same order; each row's name, address and line number read back.

#include "RowOrder.h"

#include <QTest>
#include <algorithm>
#include <numeric>
#include <vector>

using Order = std::vector<std::uint32_t>;
Q_DECLARE_METATYPE(Order)
Q_DECLARE_METATYPE(RowColumn)

namespace {

// A batch row as the window appends it: line, gap, name, outcome, address asked.
void AppendBatchRow(RowStore& store, const QByteArray& line, const QByteArray& name,
                    LookupOutcome outcome, const QByteArray& asked)
{
    store.append(BatchRowText(line, name), outcome, asked,
                 RowStore::TextParts{line.size(), line.size() + RowStore::GapBytes});
}

// A store of batch rows for `names`, each found for an address of its own.
RowStore NamedRows(const QByteArrayList& names)
{
    RowStore store;
    for (qsizetype at = 0; at < names.size(); ++at) {
        const QByteArray address = "192.0.2." + QByteArray::number(at);
        AppendBatchRow(store, address, names[at],
                       names[at].isEmpty() ? LookupOutcome::NoName : LookupOutcome::NameFound,
                       address);
    }
    return store;
}

// A store of batch rows for `addresses`, an empty one standing for a line that is no address.
RowStore AddressRows(const QByteArrayList& addresses)
{
    RowStore store;
    for (const QByteArray& address : addresses)
        AppendBatchRow(store, address.isEmpty() ? "not an address" : address, {},
                       address.isEmpty() ? LookupOutcome::NotAnAddress : LookupOutcome::NoName,
                       address);
    return store;
}

Order Sorted(const RowStore& store, RowColumn column, bool descending)
{
    Order rows(static_cast<std::size_t>(store.count()));
    std::iota(rows.begin(), rows.end(), 0u);
    RowOrder(store, column, descending).sort(rows);
    return rows;
}

// Rows of every kind, with ties: names, addresses and outcomes repeat.
RowStore MixedRows()
{
    const QByteArray names[] = {"b.example.com",
                                "",
                                "A.example.org",
                                "example.com",
                                "b.example.com",
                                "x.y.example.net",
                                "a.example.org b.example.com"};
    const QByteArray addresses[] = {"192.0.2.1", "2001:db8::1",      "10.0.0.1",
                                    "",          "::ffff:192.0.2.1", "192.0.2.1"};
    const LookupOutcome outcomes[] = {LookupOutcome::NameFound, LookupOutcome::NoName,
                                      LookupOutcome::NotAnswered, LookupOutcome::ServerFailure,
                                      LookupOutcome::NameUnconfirmed};
    RowStore store;
    store.startInput();
    for (int row = 0; row < 120; ++row) {
        if (row == 50 || row == 90)
            store.startInput();
        const QByteArray address = addresses[row % 6];
        const QByteArray name = address.isEmpty() ? QByteArray() : names[row % 7];
        const LookupOutcome outcome =
            address.isEmpty() ? LookupOutcome::NotAnAddress : outcomes[row % 5];
        AppendBatchRow(store, address.isEmpty() ? "junk" : address, name, outcome, address);
    }
    return store;
}

} // namespace

class TestRowOrder : public QObject
{
    Q_OBJECT

private slots:
    void names_data();
    void names();
    void addresses_data();
    void addresses();
    void outcomes();
    void lineNumbers();
    void sortAgreesWithComparator_data();
    void sortAgreesWithComparator();
    void rowParts_data();
    void rowParts();
};

void TestRowOrder::names_data()
{
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<Order>("ascending");
    QTest::addColumn<Order>("descending");

    QTest::newRow("the domain first")
        << QByteArrayList{"b.example.com", "a.example.org", "example.com", "a.b.example.com",
                          "c.example.net"}
        << Order{2, 0, 3, 4, 1} << Order{1, 4, 3, 0, 2};
    QTest::newRow("labels, not text") << QByteArrayList{"b.com", "ab.com", "a.com", "a.b.com"}
                                      << Order{2, 1, 0, 3} << Order{3, 0, 1, 2};
    QTest::newRow("case ignored, ties in file order")
        << QByteArrayList{"HOST.Example.com", "host.example.COM", "a.example.com"} << Order{2, 0, 1}
        << Order{0, 1, 2};
    QTest::newRow("no name last either way") << QByteArrayList{"", "z.example", "", "a.example"}
                                             << Order{3, 1, 0, 2} << Order{1, 3, 0, 2};
    QTest::newRow("several names by the first, then the next")
        << QByteArrayList{"b.example.com a.example.org", "b.example.com", "a.example.com z.net",
                          "b.example.com a.example.net"}
        << Order{2, 1, 3, 0} << Order{0, 3, 1, 2};
    QTest::newRow("long names alike to their last bytes")
        << QByteArrayList{QByteArray(300, 'a') + "b.example", QByteArray(300, 'a') + "a.example"}
        << Order{1, 0} << Order{0, 1};
}

void TestRowOrder::names()
{
    QFETCH(QByteArrayList, names);
    QFETCH(Order, ascending);
    QFETCH(Order, descending);
    const RowStore store = NamedRows(names);
    QCOMPARE(Sorted(store, RowColumn::Name, false), ascending);
    QCOMPARE(Sorted(store, RowColumn::Name, true), descending);
}

void TestRowOrder::addresses_data()
{
    QTest::addColumn<QByteArrayList>("addresses");
    QTest::addColumn<Order>("ascending");
    QTest::addColumn<Order>("descending");

    QTest::newRow("IPv4 by value")
        << QByteArrayList{"192.0.2.10", "192.0.2.9", "10.0.0.1", "192.0.2.100"} << Order{2, 1, 0, 3}
        << Order{3, 0, 1, 2};
    QTest::newRow("IPv4 before IPv6")
        << QByteArrayList{"2001:db8::1", "255.255.255.255", "::1", "0.0.0.0"} << Order{3, 1, 2, 0}
        << Order{0, 2, 1, 3};
    QTest::newRow("IPv6 by value")
        << QByteArrayList{"2001:db8::ff", "2001:db8::a", "2001:db8:0:1::", "fe80::1"}
        << Order{1, 0, 2, 3} << Order{3, 2, 0, 1};
    QTest::newRow("no address last either way, ties in file order")
        << QByteArrayList{"", "192.0.2.1", "", "192.0.2.1", "::1"} << Order{1, 3, 4, 0, 2}
        << Order{4, 1, 3, 0, 2};
}

void TestRowOrder::addresses()
{
    QFETCH(QByteArrayList, addresses);
    QFETCH(Order, ascending);
    QFETCH(Order, descending);
    const RowStore store = AddressRows(addresses);
    QCOMPARE(Sorted(store, RowColumn::Address, false), ascending);
    QCOMPARE(Sorted(store, RowColumn::Address, true), descending);
}

void TestRowOrder::outcomes()
{
    RowStore store;
    const LookupOutcome outcomes[] = {LookupOutcome::NotAnAddress, LookupOutcome::NoName,
                                      LookupOutcome::NameFound,    LookupOutcome::ServerFailure,
                                      LookupOutcome::NotAnswered,  LookupOutcome::NameUnconfirmed,
                                      LookupOutcome::NameFound,    LookupOutcome::Stopped};
    for (const LookupOutcome outcome : outcomes)
        AppendBatchRow(store, "192.0.2.1", {}, outcome, "192.0.2.1");
    store.append(QByteArray("a row without an outcome"));
    QCOMPARE(Sorted(store, RowColumn::Outcome, false), (Order{2, 6, 5, 1, 4, 3, 7, 0, 8}));
    QCOMPARE(Sorted(store, RowColumn::Outcome, true), (Order{0, 7, 3, 4, 1, 5, 2, 6, 8}));
}

void TestRowOrder::lineNumbers()
{
    RowStore store;
    store.startInput();
    for (int row = 0; row < 3; ++row)
        AppendBatchRow(store, "192.0.2.1", {}, LookupOutcome::NoName, "192.0.2.1");
    store.startInput();
    for (int row = 0; row < 2; ++row)
        AppendBatchRow(store, "192.0.2.2", {}, LookupOutcome::NoName, "192.0.2.2");
    QList<qsizetype> lines;
    for (qsizetype row = 0; row < store.count(); ++row)
        lines << store.lineNumber(row);
    QCOMPARE(lines, (QList<qsizetype>{1, 2, 3, 1, 2}));
    QCOMPARE(Sorted(store, RowColumn::Line, false), (Order{0, 3, 1, 4, 2}));
    QCOMPARE(Sorted(store, RowColumn::Line, true), (Order{2, 1, 4, 0, 3}));
    store.clear();
    AppendBatchRow(store, "192.0.2.1", {}, LookupOutcome::NoName, "192.0.2.1");
    QCOMPARE(store.lineNumber(0), 1);
}

void TestRowOrder::sortAgreesWithComparator_data()
{
    QTest::addColumn<RowColumn>("column");
    QTest::addColumn<bool>("descending");
    for (const auto& [name, column] :
         {std::pair{"line", RowColumn::Line}, std::pair{"name", RowColumn::Name},
          std::pair{"outcome", RowColumn::Outcome}, std::pair{"address", RowColumn::Address}}) {
        QTest::addRow("%s ascending", name) << column << false;
        QTest::addRow("%s descending", name) << column << true;
    }
}

// The sort, the comparator alone, rows merged into sorted rows (as rows that
// come or change while sorted are) and the opposite order reversed give one order.
void TestRowOrder::sortAgreesWithComparator()
{
    QFETCH(RowColumn, column);
    QFETCH(bool, descending);
    const RowStore store = MixedRows();
    const RowOrder order(store, column, descending);
    const Order sorted = Sorted(store, column, descending);

    Order compared(sorted.size());
    std::iota(compared.begin(), compared.end(), 0u);
    std::sort(compared.begin(), compared.end(), order);
    QCOMPARE(sorted, compared);

    Order merged;
    Order added;
    for (std::uint32_t row = 0; row < sorted.size(); ++row)
        (row % 3 == 1 ? added : merged).push_back(row);
    order.sort(merged);
    order.merge(merged, added);
    QCOMPARE(merged, sorted);

    Order reversed = Sorted(store, column, !descending);
    order.reverse(reversed);
    QCOMPARE(reversed, sorted);
}

void TestRowOrder::rowParts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<RowStore::TextParts>("parts");
    QTest::addColumn<QByteArray>("asked");
    QTest::addColumn<QByteArray>("name");

    const QByteArray gap(RowStore::GapBytes, ' ');
    QTest::newRow("batch row") << "192.0.2.1" + gap + "one.example" << RowStore::TextParts{9, 24}
                               << QByteArray("192.0.2.1") << QByteArray("one.example");
    QTest::newRow("line with spaces, asked apart")
        << "0300.0.2.1 a  b" + gap + "one.example" << RowStore::TextParts{15, 30}
        << QByteArray("192.0.2.1") << QByteArray("one.example");
    QTest::newRow("several names")
        << "192.0.2.1" + gap + "one.example two.example" << RowStore::TextParts{9, 24}
        << QByteArray("192.0.2.1") << QByteArray("one.example two.example");
    QTest::newRow("no name") << "192.0.2.1" + gap << RowStore::TextParts{9, 24}
                             << QByteArray("192.0.2.1") << QByteArray();
    QTest::newRow("line past the last gap place")
        << QByteArray(300, 'x') + gap + "one.example" << RowStore::TextParts{300, 315}
        << QByteArray() << QByteArray("one.example");
    QTest::newRow("single lookup's row")
        << "192.0.2.1" + QByteArray(10, ' ') + "one.example" << RowStore::TextParts{9, 19}
        << QByteArray("192.0.2.1") << QByteArray("one.example");
}

void TestRowOrder::rowParts()
{
    QFETCH(QByteArray, text);
    QFETCH(RowStore::TextParts, parts);
    QFETCH(QByteArray, asked);
    QFETCH(QByteArray, name);
    RowStore store;
    store.append(text, LookupOutcome::NameFound, asked, parts);
    QCOMPARE(store.askedView(0).toByteArray(), asked);
    QCOMPARE(store.nameView(0).toByteArray(), name);
    // Replaced in place (a name found when asked again), the row reads back the same way.
    store.replace(0, text + ".more", LookupOutcome::NameFound);
    QCOMPARE(store.askedView(0).toByteArray(), asked);
    QCOMPARE(store.nameView(0).toByteArray(), name + ".more");
}

QTEST_APPLESS_MAIN(TestRowOrder)
#include "tst_roworder.moc"
