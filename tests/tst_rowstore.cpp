// The list's row store on its own: every row reads back as it was appended, by
// any way of appending, across chunks, replaced in place and after clear(); a
// batch row's gap and a long row stay out of the buffer.

#include "RowStore.h"

#include <QTest>
#include <optional>
#include <vector>

namespace {

// A row as appended: without an outcome, only through the text-only appends.
struct Appended
{
    // The full text, spaces included, that itemView() must give back, however the store keeps the
    // row.
    QByteArray text;
    // Having no outcome is a state of its own: Mismatch() accepts nullopt only where nullopt is
    // expected.
    std::optional<LookupOutcome> outcome;
    QByteArray asked;
};
using Rows = std::vector<Appended>;

constexpr qsizetype Gap = RowStore::GapBytes;
const QByteArray Address = "192.0.2.1";

// `asked` is passed separately because it may differ from `line`; it stays empty for a line that
// is no address.
Appended Batch(const QByteArray& line, const QByteArray& name, LookupOutcome outcome,
               const QByteArray& asked)
{
    return {BatchRowText(line, name), outcome, asked};
}

Appended Single(const QByteArray& address, const QByteArray& name)
{
    // The outcome is NameFound even for an empty name. The tests only need the store to return
    // what it was given, not a plausible lookup.
    return {SingleRowText(address, name), LookupOutcome::NameFound, address};
}

Appended TextOnly(const QByteArray& text)
{
    return {text, std::nullopt, {}};
}

// Row `i` of a long list: sizes, gaps, outcomes and asked addresses vary.
Appended Numbered(int i)
{
    const QByteArray number = QByteArray::number(i);
    // Every fourth row is text only, so Append() by vectors switches kind all along the list: rows
    // 0 and 1 go in together, then row 2 as a text, then rows 3 to 5.
    switch (i % 4) {
    case 0:
        return Batch(number, "host-" + number + ".example", LookupOutcome::NameFound, number);
    case 1:
        // The name is 0 to 36 bytes long and empty for multiples of 37, so row 37 is the first of
        // these without a name.
        return Single(number, QByteArray(i % 37, 'n'));
    case 2:
        // Row 2 reads "xx2"; row 106, a multiple of 53, is its number alone.
        return TextOnly(QByteArray(i % 53, 'x') + number);
    default:
        // The leading zero keeps the asked address from being the start of the text: row 3 begins
        // with "03" but asks "3".
        return Batch("0" + number, {}, LookupOutcome::NoName, number);
    }
}

Rows NumberedRows(int count)
{
    Rows rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(Numbered(i));
    return rows;
}

enum class AppendBy { SingleRows, Vectors };

// Appends rows one by one, or in vectors: each run of text-only rows as texts,
// each run of rows with an outcome as Row values.
void Append(RowStore& store, const Rows& rows, AppendBy by)
{
    // A row without an outcome passes nullopt and an empty address through the same three-argument
    // call as the others.
    if (by == AppendBy::SingleRows) {
        for (const Appended& row : rows)
            store.append(row.text, row.outcome, row.asked);
        return;
    }
    std::vector<QByteArray> texts;
    std::vector<RowStore::Row> withOutcome;
    for (const Appended& row : rows) {
        if (row.outcome) {
            // Rows of the other kind still waiting must go in first, or the list's order would
            // change. Within a run the waiting vector is empty, so this also relies on an empty
            // vector adding no row.
            store.append(texts);
            texts.clear();
            withOutcome.push_back({row.text, *row.outcome, row.asked});
        } else {
            store.append(withOutcome);
            withOutcome.clear();
            texts.push_back(row.text);
        }
    }
    // At most one of the two vectors still holds rows here, as each step empties the other one, so
    // the order of these two calls doesn't matter. Without them the last run would be lost.
    store.append(texts);
    store.append(withOutcome);
}

// The first row of the store that differs from `rows`, described; empty when
// every row reads back as appended.
QString Mismatch(const RowStore& store, const Rows& rows)
{
    // Checked first, because the loop below uses the store's row numbers as indexes into `rows`.
    if (store.count() != static_cast<qsizetype>(rows.size()))
        return QStringLiteral("%1 rows, not %2").arg(store.count()).arg(rows.size());
    for (qsizetype row = 0; row < store.count(); ++row) {
        const Appended& expected = rows[static_cast<std::size_t>(row)];
        // The size is compared as well as the text, since itemSize() is a separate call that could
        // disagree with the view.
        if (store.itemView(row) != expected.text || store.itemSize(row) != expected.text.size())
            return QStringLiteral("row %1: text \"%2\", not \"%3\"")
                .arg(row)
                .arg(QString::fromLatin1(store.item(row)), QString::fromLatin1(expected.text));
        // Both sides are optionals, so a missing outcome equals only a missing one; the message
        // shows it as -1.
        if (store.outcome(row) != expected.outcome)
            return QStringLiteral("row %1: outcome %2, not %3")
                .arg(row)
                .arg(store.outcome(row) ? static_cast<int>(*store.outcome(row)) : -1)
                .arg(expected.outcome ? static_cast<int>(*expected.outcome) : -1);
        if (store.askedAddress(row) != expected.asked)
            return QStringLiteral("row %1: asked \"%2\", not \"%3\"")
                .arg(row)
                .arg(QString::fromLatin1(store.askedAddress(row)),
                     QString::fromLatin1(expected.asked));
    }
    return {};
}

// The bytes the buffer holds for `rows` of which `gaps` leave their gap out.
qsizetype BufferBytes(const Rows& rows, int gaps)
{
    qsizetype bytes = 0;
    // A row of exactly ApartBytes still counts in full, while one byte more counts as nothing.
    // Asked addresses are not counted, even where they differ from the text.
    for (const Appended& row : rows)
        bytes += row.text.size() <= RowStore::ApartBytes ? row.text.size() : 0;
    // `gaps` must therefore cover only rows that are in the buffer, not long ones. For "a", Gap
    // spaces and "b" the sum is Gap + 2, less one gap: 2 bytes held.
    return bytes - gaps * Gap;
}

} // namespace

// Lets Rows be the type of a test data column. The macro specialises a Qt template, so it has to
// stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(Rows)

class TestRowStore : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void chunks_data();
    void chunks();
    void replace_data();
    void replace();
    void setOutcome_data();
    void setOutcome();
    void clear();
};

void TestRowStore::rows_data()
{
    QTest::addColumn<Rows>("rows");
    // Rows whose gap of spaces stays out of the buffer.
    QTest::addColumn<int>("gaps");

    const QByteArray spaces(Gap, ' ');
    // A gap put after this text starts at offset LastGapAt exactly.
    const QByteArray beforeLast(RowStore::LastGapAt, 'x');
    // One byte over the limit, so the shortest text that is kept out of the buffer.
    const QByteArray longText(RowStore::ApartBytes + 1, 'l');
    const QByteArray longAsked(255, '1');

    QTest::newRow("batch list") << Rows{Batch(Address, "a.example", LookupOutcome::NameFound,
                                              Address),
                                        Batch("192.0.2.2", {}, LookupOutcome::NoName, "192.0.2.2"),
                                        Batch("no address", {}, LookupOutcome::NotAnAddress, {}),
                                        Batch(Address, {}, LookupOutcome::ServerFailure, Address)}
                                << 4;
    QTest::newRow("single-lookup list")
        << Rows{Single(Address, "a.example"),
                Single("2001:db8::1", {}),
                {SingleRowText("nonsense", {}), LookupOutcome::NotAnAddress, {}}}
        << 0;
    QTest::newRow("text only") << Rows{TextOnly("first"), TextOnly({}), TextOnly("x")} << 0;
    QTest::newRow("both lists and text")
        << Rows{TextOnly("typed"), Single(Address, "a.example"),
                Batch(Address, "a.example", LookupOutcome::NameFound, Address), TextOnly({}),
                Single("192.0.2.3", {})}
        << 1;
    // A run one space short of Gap stays in the buffer, hence five gaps for six rows. A longer run
    // gives up only Gap of its spaces, and the row with two runs counts for one gap.
    QTest::newRow("spaces within a line")
        << Rows{TextOnly("a" + spaces + "b"),
                TextOnly("a" + QByteArray(Gap - 1, ' ') + "b"),
                TextOnly(QByteArray(Gap + 6, ' ') + "b"),
                TextOnly("trailing" + spaces),
                Batch(Address + spaces + "comment", "a.example", LookupOutcome::NameFound, Address),
                Batch("   " + Address, {}, LookupOutcome::NoName, Address)}
        << 5;
    // Two gaps in a row still count as one, so the third row keeps Gap spaces in the buffer. The
    // second row has neither line nor name.
    QTest::newRow("only the gap") << Rows{TextOnly(spaces),
                                          Batch({}, {}, LookupOutcome::NotAnAddress, {}),
                                          TextOnly(spaces + spaces)}
                                  << 3;
    // The last offset at which a gap is still left out; the next case starts it one byte later,
    // and all its spaces are held.
    QTest::newRow("gap at the last place") << Rows{TextOnly(beforeLast + spaces + "name")} << 1;
    QTest::newRow("gap past the last place")
        << Rows{TextOnly(beforeLast + "x" + spaces + "name")} << 0;
    // Only the final row counts as a gap: the long batch row is outside the buffer altogether, and
    // the text of exactly ApartBytes has no spaces.
    QTest::newRow("long rows") << Rows{Batch(Address, longText, LookupOutcome::NameFound, Address),
                                       TextOnly(longText),
                                       TextOnly(QByteArray(RowStore::ApartBytes, 'a')),
                                       Batch(Address, "a.example", LookupOutcome::NameFound,
                                             Address)}
                               << 1;
    // Asked addresses that the start of the text can't supply, beside some that it can. In the
    // last row the address is one digit longer than the line, so a match of the line alone is not
    // enough.
    QTest::newRow("asked apart")
        << Rows{Batch("077.1.2.3", "a.example", LookupOutcome::NameFound, "63.1.2.3"),
                Batch(longAsked + "x", {}, LookupOutcome::NoName, longAsked),
                Batch(longAsked.first(254), {}, LookupOutcome::NoName, longAsked.first(254)),
                {Address, LookupOutcome::NoName, Address},
                Batch("63.1.2.3", {}, LookupOutcome::NoName, "63.1.2.30")}
        << 3;
}

void TestRowStore::rows()
{
    QFETCH(const Rows, rows);
    QFETCH(const int, gaps);

    for (const AppendBy by : {AppendBy::SingleRows, AppendBy::Vectors}) {
        RowStore store;
        Append(store, rows, by);
        const QString mismatch = Mismatch(store, rows);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        // Reading back correctly would also work if the gaps were stored, so the buffer's size has
        // to show that they were left out.
        QCOMPARE(store.bufferBytes(), BufferBytes(rows, gaps));
    }
}

void TestRowStore::chunks_data()
{
    QTest::addColumn<int>("count");
    // Rows kept apart for their length, by place.
    QTest::addColumn<std::vector<int>>("longRows");

    constexpr int Chunk = RowStore::ChunkRows;
    QTest::newRow("one short of a chunk") << Chunk - 1 << std::vector<int>{};
    QTest::newRow("one chunk") << Chunk << std::vector<int>{};
    QTest::newRow("into the second") << Chunk + 1 << std::vector<int>{};
    QTest::newRow("into the third") << 2 * Chunk + 5 << std::vector<int>{};
    // The first and last row of the first chunk, the first of the second, and the last row of the
    // list, which is the second in the third chunk.
    QTest::newRow("long rows at the ends of chunks")
        << 2 * Chunk + 2 << std::vector<int>{0, Chunk - 1, Chunk, 2 * Chunk + 1};
}

void TestRowStore::chunks()
{
    QFETCH(const int, count);
    QFETCH(const std::vector<int>, longRows);

    Rows rows = NumberedRows(count);
    // Each row already holds at least its number, so ApartBytes more bytes take it over the limit.
    for (const int row : longRows)
        rows[static_cast<std::size_t>(row)].text += QByteArray(RowStore::ApartBytes, 'l');
    RowStore store;
    // Vectors of 1,000 rows as a batch shows them, across the chunks' ends.
    for (std::size_t first = 0; first < rows.size(); first += 1000) {
        const auto from = rows.begin() + static_cast<std::ptrdiff_t>(first);
        // The last slice is cut to what is left: 2,500 rows would go in as 1,000, 1,000 and 500.
        Append(store, Rows(from, from + std::min<std::ptrdiff_t>(1000, rows.end() - from)),
               AppendBy::Vectors);
    }
    const QString mismatch = Mismatch(store, rows);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestRowStore::replace_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("text");

    // One row for each starting state: asked address at the start of the text, asked address
    // apart, long text, and no outcome.
    const Rows batch{
        Batch(Address, {}, LookupOutcome::NotAnswered, Address),
        Batch("077.1.2.3", {}, LookupOutcome::NotAnswered, "63.1.2.3"),
        Batch(Address, QByteArray(RowStore::ApartBytes, 'l'), LookupOutcome::NotAnswered, Address),
        TextOnly("last")};
    QTest::newRow("name found") << batch << 0 << BatchRowText(Address, "a.example");
    QTest::newRow("asked apart") << batch << 1 << BatchRowText("077.1.2.3", "a.example");
    QTest::newRow("long by short") << batch << 2 << BatchRowText(Address, "a.example");
    QTest::newRow("short by long")
        << batch << 0 << BatchRowText(Address, QByteArray(RowStore::ApartBytes, 'n'));
    // The address asked stays, though the new text no longer starts with it.
    QTest::newRow("asked no longer the start") << batch << 0 << QByteArray("other text");
    QTest::newRow("without an outcome before") << batch << 3 << QByteArray("new");
    // The row after it opens the second chunk and must stay unchanged. The value is made an int
    // because test data must have exactly the column's type.
    QTest::newRow("last in a chunk") << NumberedRows(RowStore::ChunkRows + 1)
                                     << int{RowStore::ChunkRows - 1} << QByteArray("replaced");
}

void TestRowStore::replace()
{
    // Not const, unlike the other columns: the test edits these rows along with the store, as the
    // expected state.
    QFETCH(Rows, rows);
    QFETCH(const int, row);
    QFETCH(const QByteArray, text);

    RowStore store;
    Append(store, rows, AppendBy::Vectors);
    const qsizetype buffer = store.bufferBytes();
    // Twice: a row replaced before is replaced again.
    for (const LookupOutcome outcome : {LookupOutcome::NoName, LookupOutcome::NameFound}) {
        // The outcome's number ends the text, so the two rounds write different texts and a second
        // replace without effect would be noticed.
        store.replace(row, text + QByteArray::number(static_cast<int>(outcome)), outcome);
        Appended& replaced = rows[static_cast<std::size_t>(row)];
        replaced.text = text + QByteArray::number(static_cast<int>(outcome));
        // `asked` is left alone on purpose: Mismatch() then demands that replace() keeps the
        // address, or keeps it empty for a text-only row.
        replaced.outcome = outcome;
        const QString mismatch = Mismatch(store, rows);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
    // The other rows stay where they are.
    QCOMPARE(store.bufferBytes(), buffer);
}

void TestRowStore::setOutcome_data()
{
    QTest::addColumn<int>("row");

    QTest::newRow("batch row") << 0;
    QTest::newRow("without one before") << 1;
    QTest::newRow("long row") << 2;
}

void TestRowStore::setOutcome()
{
    QFETCH(const int, row);

    Rows rows{
        Batch(Address, {}, LookupOutcome::NotAnswered, Address), TextOnly("text"),
        Batch(Address, QByteArray(RowStore::ApartBytes, 'l'), LookupOutcome::NotAnswered, Address),
        Single("192.0.2.3", {})};
    RowStore store;
    Append(store, rows, AppendBy::SingleRows);
    // The second round overwrites an outcome that setOutcome() itself has set, also in the row
    // that began without one.
    for (const LookupOutcome outcome : {LookupOutcome::ServerFailure, LookupOutcome::NoName}) {
        store.setOutcome(row, outcome);
        rows[static_cast<std::size_t>(row)].outcome = outcome;
        const QString mismatch = Mismatch(store, rows);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
}

void TestRowStore::clear()
{
    RowStore store;
    // Three rows more than a chunk, so clear() has a second chunk to drop as well.
    Append(store, NumberedRows(RowStore::ChunkRows + 3), AppendBy::Vectors);
    store.replace(0, "replaced", LookupOutcome::NameFound);
    store.append(QByteArray(RowStore::ApartBytes + 1, 'l'));
    store.append(Address, LookupOutcome::NameFound, "63.1.2.3");

    store.clear();
    QCOMPARE(store.count(), 0);
    QCOMPARE(store.bufferBytes(), 0);
    // Nothing of the rows before shows through: replaced, long or asked apart.
    const Rows after{Batch(Address, "a.example", LookupOutcome::NameFound, Address),
                     TextOnly("short"), Batch(Address, {}, LookupOutcome::NoName, Address)};
    Append(store, after, AppendBy::SingleRows);
    const QString mismatch = Mismatch(store, after);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

// No application object is created, so a test added here can't count on an event loop.
QTEST_APPLESS_MAIN(TestRowStore)
#include "tst_rowstore.moc"
