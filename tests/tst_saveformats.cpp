// "Save Listbox As" in each file type of its dialog: the window's batch saved
// through the real dialog holds the bytes that the real varnelo-cli writes for
// the same file and server; the text type is the list as Save always wrote it;
// the type chosen comes back in a new run. Lookups are answered by dnsmasq
// inside the private namespace.

#include "BatchWindow.h"
#include "DnsServer.h"
#include "FileDialog.h"
#include "RowStore.h"
#include "TestLines.h"

#include <QComboBox>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

namespace {

constexpr int Guard = 60'000; // ms, against hangs only

DnsServer::Options Records()
{
    DnsServer::Options records;
    records.ptrRecords = {
        {"192.0.2.1", "one.example.test"},
        {"192.0.2.2", "two.example.test"},
        {"192.0.2.3", "three.example.test"},
        {"2001:db8::1", "six.example.test"},
    };
    return records;
}

// Lines of many shapes: names, no name, no address, IPv6 as typed and in its
// standard form, repeats, a comma and quotes, TAB and backslash, a run of spaces
// inside the line, bytes that are no UTF-8, a long line, an empty one.
QByteArray InputBytes()
{
    const QByteArrayList lines = {
        "192.0.2.1",
        "192.0.2.99",
        "not an address",
        "2001:DB8:0::1",
        "2001:db8::1",
        "192.0.2.1",
        "192.0.2.2 \"quoted\", and a comma",
        "192.0.2.3\tTAB and back\\slash",
        "192.0.2.3" + QByteArray(20, ' ') + "spaces inside",
        "\xff\xfe no UTF-8, \"no address\"",
        "192.0.2.2 " + QByteArray(300, 'x'),
        "",
        "0300.0.2.1",
    };
    return CrLfLines(lines);
}

// Chooses `nameFilter` in a file dialog's type box with the keys, as a user does.
void ChooseFileType(QWidget* dialog, const QString& nameFilter)
{
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types);
    const int wanted = types->findText(nameFilter);
    QVERIFY2(wanted >= 0, qPrintable(nameFilter));
    types->setFocus(Qt::TabFocusReason);
    QTest::keyClick(types, Qt::Key_Home);
    for (int type = 0; type < wanted; ++type)
        QTest::keyClick(types, Qt::Key_Down);
    QCOMPARE(types->currentText(), nameFilter);
}

QByteArray RunCli(const QStringList& arguments)
{
    QProcess cli;
    cli.start(QStringLiteral(VARNELO_CLI), arguments);
    if (!cli.waitForFinished(Guard) || cli.exitStatus() != QProcess::NormalExit ||
        cli.exitCode() != 0)
        qWarning("varnelo-cli failed: %s", cli.readAllStandardError().constData());
    return cli.readAllStandardOutput();
}

// The list as the designed Save writes it: each row ended by CR LF.
QByteArray DesignedSave(const QByteArrayList& rows)
{
    QByteArray bytes;
    for (const QByteArray& row : rows)
        bytes += row + "\r\n";
    return bytes;
}

using Parts = RowStore::TextParts;

} // namespace

Q_DECLARE_METATYPE(Parts)

class TestSaveFormats : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void saveEachType_data();
    void saveEachType();
    void rowsReadBack_data();
    void rowsReadBack();

private:
    std::unique_ptr<DnsServer> m_server;
    QTemporaryDir m_dir;
};

void TestSaveFormats::initTestCase()
{
    const QString problem = IsolationProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    m_server = std::make_unique<DnsServer>(Records());
    QVERIFY(m_server->isRunning());
    QVERIFY(m_dir.isValid());
}

// Every row starts as a first run: nothing remembered.
void TestSaveFormats::init()
{
    VarneloSettings()->clear();
}

void TestSaveFormats::saveEachType_data()
{
    QTest::addColumn<QString>("nameFilter");
    QTest::addColumn<QStringList>("cliFormat");
    QTest::addColumn<QString>("written"); // the file written for the name "saved"

    QTest::newRow("text") << "Text, as listed (*)" << QStringList{"-f", "list", "--crlf"}
                          << "saved";
    QTest::newRow("csv") << "CSV (*.csv)" << QStringList{"-f", "csv"} << "saved.csv";
    QTest::newRow("tsv") << "TSV (*.tsv)" << QStringList{"-f", "tsv"} << "saved.tsv";
    QTest::newRow("jsonl") << "JSON lines (*.jsonl)" << QStringList{"-f", "jsonl"} << "saved.jsonl";
}

void TestSaveFormats::saveEachType()
{
    QFETCH(QString, nameFilter);
    QFETCH(QStringList, cliFormat);
    QFETCH(QString, written);

    const QDir folder(m_dir.path());
    const QString input = folder.filePath(QStringLiteral("input.txt"));
    WriteFile(input, InputBytes());
    QByteArrayList listed;
    {
        BatchWindow window;
        MessageBoxes boxes;
        window.selectInputFile(input);
        listed = ItemBytes(window.list("ListBox1"));
        // First into a folder that does not exist: the designed error box.
        QString typeShown;
        WhenModalOpens([&](QWidget* dialog) {
            typeShown = static_cast<QFileDialog*>(dialog)->selectedNameFilter();
            ChooseFileType(dialog, nameFilter);
            AnswerFileDialog(dialog, folder.filePath(QStringLiteral("absent/saved")));
        });
        window.button("Button4")->click();
        QCOMPARE(typeShown, QStringLiteral("Text, as listed (*)"));
        QCOMPARE(boxes.shown(), QStringList{QStringLiteral("ErrorBox: Cannot create file %1.")
                                                .arg(folder.filePath("absent/" + written))});
        QCOMPARE(window.edit("Edit3")->text(), QString());
        window.saveListAs(folder.filePath(QStringLiteral("saved")));
        QCOMPARE(boxes.shown().size(), 1);
        QCOMPARE(window.edit("Edit3")->text(), folder.filePath(written));
    }

    const QByteArray saved = ReadFile(folder.filePath(written));
    QCOMPARE(saved, RunCli(cliFormat + QStringList{input}));
    if (written == QStringLiteral("saved"))
        QCOMPARE(saved, DesignedSave(listed));
    QVERIFY(QFile::remove(folder.filePath(written)));

    // A new run's dialog comes with the type chosen, and the folder.
    BatchWindow later;
    QString typeShown;
    QString folderShown;
    WhenModalOpens([&](QWidget* dialog) {
        typeShown = static_cast<QFileDialog*>(dialog)->selectedNameFilter();
        folderShown = static_cast<QFileDialog*>(dialog)->directory().absolutePath();
        static_cast<QFileDialog*>(dialog)->reject();
    });
    QVERIFY(!later.find<FileDialog>("SaveDialog1")->execute());
    QCOMPARE(typeShown, nameFilter);
    QCOMPARE(folderShown, folder.absolutePath());
    QCOMPARE(later.find<FileDialog>("SaveDialog1")->defaultSuffix(), QString());
}

// Rows whose text alone does not tell where the line ends and the name begins
// read back whole: appended with their parts, or filled in by Ask Again.
void TestSaveFormats::rowsReadBack_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Parts>("parts");
    QTest::addColumn<QByteArray>("filledIn"); // a name added in place, if any
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("name");

    const QByteArray spaced = "192.0.2.1" + QByteArray(20, ' ') + "x";
    QTest::newRow("spaces in the line") << BatchRowText(spaced, "a.example") << Parts{30, 45}
                                        << QByteArray() << spaced << QByteArray("a.example");
    QTest::newRow("a space in the name")
        << BatchRowText("192.0.2.1", "two words") << Parts{9, 24} << QByteArray()
        << QByteArray("192.0.2.1") << QByteArray("two words");
    QTest::newRow("a single lookup's row")
        << SingleRowText("192.0.2.1", "a.example") << Parts{9, 19} << QByteArray()
        << QByteArray("192.0.2.1") << QByteArray("a.example");
    QTest::newRow("asked again, found")
        << BatchRowText(spaced, {}) << Parts{30, 45} << QByteArray("b.example") << spaced
        << QByteArray("b.example");
    QTest::newRow("asked again, a space in the name")
        << BatchRowText("192.0.2.1", {}) << Parts{9, 24} << QByteArray("c d")
        << QByteArray("192.0.2.1") << QByteArray("c d");
}

void TestSaveFormats::rowsReadBack()
{
    QFETCH(QByteArray, text);
    QFETCH(Parts, parts);
    QFETCH(QByteArray, filledIn);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, name);

    RowStore store;
    store.append("plain text");
    store.append(text, filledIn.isEmpty() ? LookupOutcome::NameFound : LookupOutcome::NotAnswered,
                 "192.0.2.1", parts);
    store.append(BatchRowText("192.0.2.2", "next.example"), LookupOutcome::NameFound, "192.0.2.2",
                 Parts{9, 24});
    if (!filledIn.isEmpty())
        store.replace(1, text + filledIn, LookupOutcome::NameFound);

    const LookupRow row = store.lookupRow(1);
    QCOMPARE(row.line, line);
    QCOMPARE(row.hostName, name);
    QCOMPARE(row.askedAddress, QByteArray("192.0.2.1"));
    QCOMPARE(store.lookupRow(2).line, QByteArray("192.0.2.2"));
    QCOMPARE(store.lookupRow(2).hostName, QByteArray("next.example"));
    // A row without an outcome is all line.
    QCOMPARE(store.lookupRow(0).line, QByteArray("plain text"));
    QCOMPARE(store.lookupRow(0).askedAddress, QByteArray());
}

QTEST_MAIN(TestSaveFormats)
#include "tst_saveformats.moc"
