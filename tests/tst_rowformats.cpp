// The row writers of both front ends: each format for each kind of row that a
// format treats its own way; a batch row's text split back into line and name.

#include "RowFormats.h"
#include "RowText.h"

#include <QTest>

Q_DECLARE_METATYPE(LookupRow)
Q_DECLARE_METATYPE(RowFormat)

namespace {

const QByteArray Gap(15, ' ');

LookupRow Row(const QByteArray& line, const QByteArray& address, LookupOutcome outcome,
              const QByteArray& name = {}, const QList<QByteArray>& names = {})
{
    return {line, name, outcome, address, names};
}

} // namespace

class TestRowFormats : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void batchTextParts_data();
    void batchTextParts();
};

void TestRowFormats::rows_data()
{
    QTest::addColumn<LookupRow>("row");
    QTest::addColumn<RowFormat>("format");
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<bool>("allNames");
    QTest::addColumn<QByteArray>("expected");
    const auto add = [](const char* name, const LookupRow& row, RowFormat format,
                        const QByteArray& expected, bool terminal = false, bool allNames = false) {
        QTest::newRow(name) << row << format << terminal << allNames << expected;
    };
    using enum RowFormat;

    const LookupRow found =
        Row(R"(192.0.2.1 - - "GET /")", "192.0.2.1", LookupOutcome::NameFound, "one.example");
    add("found, list", found, List, found.line + Gap + "one.example");
    add("found, tsv", found, Tsv, "192.0.2.1 - - \"GET /\"\tone.example\tname-found");
    add("found, csv", found, Csv, R"("192.0.2.1 - - ""GET /""",192.0.2.1,one.example,name-found)");
    add("found, jsonl", found, JsonLines,
        R"({"line":"192.0.2.1 - - \"GET /\"","address":"192.0.2.1","name":"one.example","outcome":"name-found"})");
    add("found, log", found, Log, R"(one.example - - "GET /")");
    add("found, jsonl, all names: the one name", found, JsonLines,
        R"({"line":"192.0.2.1 - - \"GET /\"","address":"192.0.2.1","name":"one.example","names":["one.example"],"outcome":"name-found"})",
        false, true);

    const LookupRow noName = Row("192.0.2.9", "192.0.2.9", LookupOutcome::NoName);
    add("no name, list", noName, List, "192.0.2.9" + Gap);
    add("no name, tsv", noName, Tsv, "192.0.2.9\t\tno-name");
    add("no name, csv", noName, Csv, "192.0.2.9,192.0.2.9,,no-name");
    add("no name, jsonl", noName, JsonLines,
        R"({"line":"192.0.2.9","address":"192.0.2.9","name":null,"outcome":"no-name"})");
    add("no name, log", noName, Log, "192.0.2.9");
    add("no name, jsonl, all names", noName, JsonLines,
        R"({"line":"192.0.2.9","address":"192.0.2.9","name":null,"names":[],"outcome":"no-name"})",
        false, true);

    // List and log show no name that does not count; the others keep it.
    const LookupRow unconfirmed =
        Row("192.0.2.3 x", "192.0.2.3", LookupOutcome::NameUnconfirmed, "liar.example");
    add("unconfirmed, list", unconfirmed, List, "192.0.2.3 x" + Gap);
    add("unconfirmed, tsv", unconfirmed, Tsv, "192.0.2.3 x\tliar.example\tname-unconfirmed");
    add("unconfirmed, csv", unconfirmed, Csv,
        "192.0.2.3 x,192.0.2.3,liar.example,name-unconfirmed");
    add("unconfirmed, jsonl", unconfirmed, JsonLines,
        R"({"line":"192.0.2.3 x","address":"192.0.2.3","name":"liar.example","outcome":"name-unconfirmed"})");
    add("unconfirmed, log", unconfirmed, Log, "192.0.2.3 x");

    // Stopped before its answer came: no name; the list shows the line alone and
    // the log keeps it as read.
    const LookupRow stopped = Row("192.0.2.7 - x", "192.0.2.7", LookupOutcome::Stopped);
    add("stopped, list", stopped, List, "192.0.2.7 - x" + Gap);
    add("stopped, tsv", stopped, Tsv, "192.0.2.7 - x\t\tstopped");
    add("stopped, csv", stopped, Csv, "192.0.2.7 - x,192.0.2.7,,stopped");
    add("stopped, jsonl", stopped, JsonLines,
        R"({"line":"192.0.2.7 - x","address":"192.0.2.7","name":null,"outcome":"stopped"})");
    add("stopped, log", stopped, Log, "192.0.2.7 - x");

    const LookupRow three = Row("2001:db8::1\tx", "2001:db8::1", LookupOutcome::NameFound,
                                "a.example", {"a.example", "b.example", "c.example"});
    add("all names, list", three, List, three.line + Gap + "a.example", false, true);
    add("all names, tsv", three, Tsv, "2001:db8::1\\tx\ta.example b.example c.example\tname-found",
        false, true);
    add("all names, csv", three, Csv,
        "2001:db8::1\tx,2001:db8::1,a.example b.example c.example,name-found", false, true);
    add("all names, jsonl", three, JsonLines,
        R"({"line":"2001:db8::1\u0009x","address":"2001:db8::1","name":"a.example","names":["a.example","b.example","c.example"],"outcome":"name-found"})",
        false, true);
    add("all names, log: a TAB ends the first field", three, Log, "a.example\tx", false, true);
    add("names without all names, tsv: as before", three, Tsv,
        "2001:db8::1\\tx\ta.example\tname-found");
    add("names without all names, jsonl: as before", three, JsonLines,
        R"({"line":"2001:db8::1\u0009x","address":"2001:db8::1","name":"a.example","outcome":"name-found"})");

    const LookupRow notAddress = Row(R"(no, "address")", {}, LookupOutcome::NotAnAddress);
    add("not an address, list", notAddress, List, notAddress.line + Gap);
    add("not an address, tsv", notAddress, Tsv, "no, \"address\"\t\tnot-an-address");
    add("not an address, csv", notAddress, Csv, R"("no, ""address""",,,not-an-address)");
    add("not an address, jsonl", notAddress, JsonLines,
        R"({"line":"no, \"address\"","address":null,"name":null,"outcome":"not-an-address"})");
    add("not an address, log", notAddress, Log, notAddress.line);

    // For a terminal: control characters as \DDD; a backslash escaped only by TSV.
    const LookupRow escapes =
        Row("192.0.2.1 \x1b[31m\\", "192.0.2.1", LookupOutcome::NameFound, "one.example");
    add("escapes, list, terminal", escapes, List, "192.0.2.1 \\027[31m\\" + Gap + "one.example",
        true);
    add("escapes, tsv, terminal", escapes, Tsv, "192.0.2.1 \\027[31m\\\\\tone.example\tname-found",
        true);
    add("escapes, csv, terminal", escapes, Csv,
        "192.0.2.1 \\027[31m\\,192.0.2.1,one.example,name-found", true);
    add("escapes, jsonl", escapes, JsonLines,
        R"({"line":"192.0.2.1 \u001b[31m\\","address":"192.0.2.1","name":"one.example","outcome":"name-found"})");
    add("escapes, log, terminal", escapes, Log, "one.example \\027[31m\\", true);
    add("escapes, log", escapes, Log, "one.example \x1b[31m\\");

    // The log keeps the line end as read, never escaped, and replaces only a first
    // field that is the address alone.
    const auto named = [](const QByteArray& line) {
        return Row(line, "192.0.2.1", LookupOutcome::NameFound, "one.example");
    };
    add("log, CR LF", named("192.0.2.1 - x\r\n"), Log, "one.example - x\r\n");
    add("log, CR alone", named("192.0.2.1 y\r"), Log, "one.example y\r");
    add("log, terminal: the line end kept", named("192.0.2.1 \ax\r\n"), Log,
        "one.example \\007x\r\n", true);
    add("log, the address alone", named("192.0.2.1\n"), Log, "one.example\n");
    add("log, \\v in the field", named("192.0.2.1\v- x\n"), Log, "192.0.2.1\v- x\n");
    add("log, NUL in the field", named(QByteArray("192.0.2.1\0- x\n", 14)), Log,
        QByteArray("192.0.2.1\0- x\n", 14));
    add("log, an empty line", Row("\n", {}, LookupOutcome::NotAnAddress), Log, "\n");
    add("log, not answered", Row("192.0.2.8 z\r\n", "192.0.2.8", LookupOutcome::NotAnswered), Log,
        "192.0.2.8 z\r\n");
}

void TestRowFormats::rows()
{
    QFETCH(LookupRow, row);
    QFETCH(RowFormat, format);
    QFETCH(bool, terminal);
    QFETCH(bool, allNames);
    QFETCH(QByteArray, expected);

    QByteArray out = "before:";
    RowWriter({format, terminal, allNames}).append(out, row);
    QCOMPARE(out, "before:" + expected);
}

void TestRowFormats::batchTextParts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qsizetype>("lineEnd");
    QTest::addColumn<qsizetype>("nameStart");
    const auto add = [](const char* name, const QByteArray& line, const QByteArray& hostName) {
        QTest::newRow(name) << BatchRowText(line, hostName) << line.size()
                            << line.size() + BatchSeparatorBytes;
    };
    add("a name", "192.0.2.1", "one.example");
    add("no name", "192.0.2.9", {});
    add("a line with spaces", R"(192.0.2.1 - - "GET /")", "one.example");
    add("a line ending in spaces", "192.0.2.1  ", "one.example");
    add("an empty line", {}, {});
    QTest::newRow("no gap at all") << QByteArray("192.0.2.1") << qsizetype(0) << qsizetype(0);
}

void TestRowFormats::batchTextParts()
{
    QFETCH(QByteArray, text);
    QFETCH(qsizetype, lineEnd);
    QFETCH(qsizetype, nameStart);
    QCOMPARE(BatchTextParts(text), (RowTextParts{lineEnd, nameStart}));
}

QTEST_GUILESS_MAIN(TestRowFormats)
#include "tst_rowformats.moc"
