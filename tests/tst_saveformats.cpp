// "Save Listbox As" in each file type of its dialog: the window's batch saved
// through the real dialog holds the bytes that the real varnelo-cli writes for
// the same file and server, with File > Options' confirmed names and every name
// as varnelo-cli's -c and -a; the text type is the list as Save always wrote it;
// the type chosen comes back in a new run. Lookups are answered by dnsmasq
// inside the private namespace.

#include "BatchWindow.h"
#include "DnsServer.h"
#include "FileDialog.h"
#include "RowFormats.h"
#include "RowStore.h"
#include "TestDnsServer.h"
#include "TestLines.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QProcess>
#include <QSettings>
#include <QStatusBar>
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
        // For File > Options: two names confirmed, one that leads elsewhere, two
        // that lead nowhere, one of two confirmed.
        {"192.0.2.8", "first.example.test"},
        {"192.0.2.8", "second.example.test"},
        {"192.0.2.9", "elsewhere.example.test"},
        {"192.0.2.10", "a.example.test"},
        {"192.0.2.10", "b.example.test"},
        {"192.0.2.11", "good.example.test"},
        {"192.0.2.11", "bad.example.test"},
    };
    records.addressRecords = {
        {"one.example.test", "192.0.2.1"},    {"first.example.test", "192.0.2.8"},
        {"second.example.test", "192.0.2.8"}, {"elsewhere.example.test", "198.51.100.9"},
        {"good.example.test", "192.0.2.11"},
    };
    return records;
}

// Lines for File > Options: each kind of name above, a repeat with a comma and
// quotes after it, no name, no address.
QByteArray OptionsInputBytes()
{
    return CrLfLines({"192.0.2.1", "192.0.2.8", "192.0.2.9", "192.0.2.10", "192.0.2.11",
                      "192.0.2.10 \"quoted\", again", "192.0.2.99", "not an address"});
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
Q_DECLARE_METATYPE(LookupRow)

class TestSaveFormats : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void saveEachType_data();
    void saveEachType();
    void saveWithOptions_data();
    void saveWithOptions();
    void saveAfterAskAgain_data();
    void saveAfterAskAgain();
    void rowsReadBack_data();
    void rowsReadBack();
    void namesReadBack_data();
    void namesReadBack();

private:
    // Sets File > Options' confirmed names, every name and server, closing it with OK.
    static void chooseOptions(const BatchWindow& window, bool confirm, bool allNames,
                              const QString& server = {});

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

void TestSaveFormats::chooseOptions(const BatchWindow& window, bool confirm, bool allNames,
                                    const QString& server)
{
    window.find<QAction>("Options1")->trigger();
    auto* dialog = window.find<QDialog>("OptionsDialog1");
    QVERIFY(dialog->isVisible());
    dialog->findChild<QLineEdit*>(QStringLiteral("ServerEdit1"))->setText(server);
    dialog->findChild<QCheckBox*>(QStringLiteral("ConfirmCheck1"))->setChecked(confirm);
    dialog->findChild<QCheckBox*>(QStringLiteral("AllNamesCheck1"))->setChecked(allNames);
    dialog->findChild<QDialogButtonBox*>(QStringLiteral("ButtonBox1"))
        ->button(QDialogButtonBox::Ok)
        ->click();
    QVERIFY(!dialog->isVisible());
}

void TestSaveFormats::saveWithOptions_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<bool>("allNames");
    QTest::addColumn<QString>("nameFilter");
    QTest::addColumn<QString>("format");
    // Bytes that the file must hold, so that both sides cannot be wrong alike.
    QTest::addColumn<QByteArrayList>("held");

    const QString csv = QStringLiteral("CSV (*.csv)");
    const QString tsv = QStringLiteral("TSV (*.tsv)");
    const QString jsonl = QStringLiteral("JSON lines (*.jsonl)");
    QTest::newRow("confirm, tsv") << true << false << tsv << "tsv"
                                  << QByteArrayList{
                                         "192.0.2.9\telsewhere.example.test\tname-unconfirmed\n",
                                         "192.0.2.1\tone.example.test\tname-found\n"};
    QTest::newRow("confirm, csv")
        << true << false << csv << "csv"
        << QByteArrayList{"192.0.2.9,192.0.2.9,elsewhere.example.test,name-unconfirmed\r\n"};
    QTest::newRow("confirm, jsonl")
        << true << false << jsonl << "jsonl"
        << QByteArrayList{
               "{\"line\":\"192.0.2.9\",\"address\":\"192.0.2.9\","
               "\"name\":\"elsewhere.example.test\",\"outcome\":\"name-unconfirmed\"}\n"};
    QTest::newRow("every name, tsv")
        << false << true << tsv << "tsv"
        << QByteArrayList{"192.0.2.8\tfirst.example.test second.example.test\tname-found\n"};
    QTest::newRow("every name, csv")
        << false << true << csv << "csv"
        << QByteArrayList{"192.0.2.8,192.0.2.8,first.example.test second.example.test,"
                          "name-found\r\n"};
    QTest::newRow("every name, jsonl")
        << false << true << jsonl << "jsonl"
        << QByteArrayList{"\"name\":\"first.example.test\",\"names\":[\"first.example.test\","
                          "\"second.example.test\"],\"outcome\":\"name-found\"}\n",
                          "\"name\":null,\"names\":[],\"outcome\":\"no-name\"}\n"};
    QTest::newRow("both, tsv")
        << true << true << tsv << "tsv"
        << QByteArrayList{"192.0.2.10\ta.example.test b.example.test\tname-unconfirmed\n",
                          "192.0.2.11\tgood.example.test\tname-found\n"};
    QTest::newRow("both, csv") << true << true << csv << "csv"
                               << QByteArrayList{
                                      "\"192.0.2.10 \"\"quoted\"\", again\",192.0.2.10,"
                                      "a.example.test b.example.test,name-unconfirmed\r\n"};
    QTest::newRow("both, jsonl") << true << true << jsonl << "jsonl"
                                 << QByteArrayList{
                                        "\"name\":\"a.example.test\",\"names\":[\"a.example.test\","
                                        "\"b.example.test\"],\"outcome\":\"name-unconfirmed\"}\n"};
}

// With File > Options' confirmed names and every name, each format saved holds
// what varnelo-cli writes with -c and -a, while the list shows no unconfirmed name.
void TestSaveFormats::saveWithOptions()
{
    QFETCH(bool, confirm);
    QFETCH(bool, allNames);
    QFETCH(QString, nameFilter);
    QFETCH(QString, format);
    QFETCH(QByteArrayList, held);

    const QDir folder(m_dir.path());
    const QString input = folder.filePath(QStringLiteral("options.txt"));
    WriteFile(input, OptionsInputBytes());
    const QString written = folder.filePath(QStringLiteral("options.") + format);
    {
        BatchWindow window;
        chooseOptions(window, confirm, allNames);
        window.selectInputFile(input);
        // The list shows only a name that counts.
        const QByteArray listedThird =
            "192.0.2.9" + BatchGap + (confirm ? QByteArray() : "elsewhere.example.test");
        QCOMPARE(window.batchItems().value(2), Shown({listedThird}).constFirst());
        WhenModalOpens([&](QWidget* dialog) {
            ChooseFileType(dialog, nameFilter);
            AnswerFileDialog(dialog, written);
        });
        window.button("Button4")->click();
    }

    QStringList cli{QStringLiteral("-f"), format};
    if (confirm)
        cli << QStringLiteral("-c");
    if (allNames)
        cli << QStringLiteral("-a");
    const QByteArray saved = ReadFile(written);
    QCOMPARE(saved, RunCli(cli + QStringList{input}));
    for (const QByteArray& bytes : std::as_const(held))
        QVERIFY2(saved.contains(bytes), bytes.constData());
    QVERIFY(QFile::remove(written));
}

void TestSaveFormats::saveAfterAskAgain_data()
{
    QTest::addColumn<QString>("nameFilter");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("held");

    QTest::newRow("csv") << "CSV (*.csv)"
                         << "csv"
                         << QByteArray("192.0.2.3,192.0.2.3,official.example alias.example,"
                                       "name-unconfirmed\r\n");
    QTest::newRow("tsv") << "TSV (*.tsv)"
                         << "tsv"
                         << QByteArray("192.0.2.3\tofficial.example alias.example\t"
                                       "name-unconfirmed\n");
    QTest::newRow("jsonl") << "JSON lines (*.jsonl)"
                           << "jsonl"
                           << QByteArray("\"name\":\"official.example\",\"names\":["
                                         "\"official.example\",\"alias.example\"],"
                                         "\"outcome\":\"name-unconfirmed\"}\n");
}

// A row stopped while its answer was held, then answered by Ask Again, with
// confirmed names and every name, is saved as varnelo-cli writes the answer. Our
// server on a port of its own gives two PTR records, and refuses the forward
// lookups: no name is confirmed.
void TestSaveFormats::saveAfterAskAgain()
{
    QFETCH(QString, nameFilter);
    QFETCH(QString, format);
    QFETCH(QByteArray, held);

    constexpr quint16 OurPort = 5300;
    const QString ourServer = QStringLiteral("127.0.0.1#%1").arg(OurPort);
    TestDnsServer ours({.port = OurPort});
    QVERIFY(ours.isRunning());
    const QDir folder(m_dir.path());
    const QString input = folder.filePath(QStringLiteral("again.txt"));
    WriteFile(input, CrLfLines({"192.0.2.3", "192.0.2.1"}));
    const QString written = folder.filePath(QStringLiteral("again.") + format);
    {
        BatchWindow window;
        chooseOptions(window, true, true, ourServer);
        ours.hold("192.0.2.3");
        {
            // Stopped once the second line is known and the first still waits.
            QObject context;
            QObject::connect(window.find<QStatusBar>("StatusBar1"), &QStatusBar::messageChanged,
                             &context, [&](const QString& message) {
                                 if (message.contains(QStringLiteral("waits for its answer")))
                                     window.find<QAction>("Stop1")->trigger();
                             });
            window.selectInputFile(input);
        }
        const auto outcome = [&] {
            return window.batchList()->index(0, 0).data(ByteListModel::OutcomeRole).toInt();
        };
        QCOMPARE(outcome(), static_cast<int>(LookupOutcome::Stopped));
        ours.releaseAll();
        window.find<QAction>("Retry1")->trigger();
        QCOMPARE(outcome(), static_cast<int>(LookupOutcome::NameUnconfirmed));
        QCOMPARE(window.batchItems(), Shown({"192.0.2.3" + BatchGap, "192.0.2.1" + BatchGap}));
        WhenModalOpens([&](QWidget* dialog) {
            ChooseFileType(dialog, nameFilter);
            AnswerFileDialog(dialog, written);
        });
        window.button("Button4")->click();
    }

    const QByteArray saved = ReadFile(written);
    QCOMPARE(saved, RunCli({"-s", ourServer, "-c", "-a", "-f", format, input}));
    QVERIFY2(saved.contains(held), held.constData());
    QVERIFY(QFile::remove(written));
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

// A batch row's names as its lookup gave them read back from the list's store,
// appended as a batch lists it or filled in by Ask Again: the name unconfirmed
// that the list does not show, every name beside the first.
void TestSaveFormats::namesReadBack_data()
{
    QTest::addColumn<bool>("allNames");
    QTest::addColumn<LookupRow>("looked");
    QTest::addColumn<bool>("filledIn");

    const auto row = [](LookupOutcome outcome, QByteArray name, QByteArrayList names = {}) {
        return LookupRow{"192.0.2.1", std::move(name), outcome, "192.0.2.1", std::move(names)};
    };
    const auto found = LookupOutcome::NameFound;
    const auto unconfirmed = LookupOutcome::NameUnconfirmed;
    for (const bool filledIn : {false, true}) {
        const char* const how = filledIn ? ", asked again" : "";
        QTest::addRow("a name%s", how) << false << row(found, "a.example") << filledIn;
        QTest::addRow("unconfirmed%s", how) << false << row(unconfirmed, "a.example") << filledIn;
        QTest::addRow("every name%s", how)
            << true << row(found, "a.example", {"a.example", "b.example"}) << filledIn;
        QTest::addRow("every name unconfirmed%s", how)
            << true << row(unconfirmed, "a.example", {"a.example", "b.example"}) << filledIn;
        QTest::addRow("every name, one with a space%s", how)
            << true << row(found, "a b", {"a b", "c.example"}) << filledIn;
    }
    QTest::newRow("every name, none") << true << row(LookupOutcome::NoName, {}) << false;
}

void TestSaveFormats::namesReadBack()
{
    QFETCH(bool, allNames);
    QFETCH(LookupRow, looked);
    QFETCH(bool, filledIn);

    const QByteArray text = BatchRowText(looked.line, RowWriter::listedName(looked, allNames));
    const RowStore::Names names{allNames, RowWriter::unlistedNames(looked, allNames)};
    RowStore store;
    store.append(BatchRowText("192.0.2.2", "before.example"), LookupOutcome::NameFound,
                 "192.0.2.2");
    if (filledIn) {
        store.append(BatchRowText(looked.line, {}), LookupOutcome::NotAnswered, looked.askedAddress,
                     Parts{9, 24}, {allNames});
        store.setOutcome(1, LookupOutcome::ServerFailure);
        QCOMPARE(store.hasEveryName(1), allNames);
        store.replace(1, text, looked.outcome, names);
    } else {
        store.append(text, looked.outcome, looked.askedAddress, Parts{9, 24}, names);
    }
    store.append(BatchRowText("192.0.2.3", "after.example"), LookupOutcome::NameFound, "192.0.2.3");

    const LookupRow row = store.lookupRow(1);
    QCOMPARE(row.line, looked.line);
    QCOMPARE(row.hostName, looked.hostName);
    QCOMPARE(row.outcome, looked.outcome);
    QCOMPARE(row.askedAddress, looked.askedAddress);
    QCOMPARE(row.names, looked.names);
    QCOMPARE(store.hasEveryName(1), allNames);
    QCOMPARE(store.itemView(1), QByteArrayView(text));
    // The rows beside it keep their one name.
    for (const qsizetype other : {0, 2}) {
        QVERIFY(!store.hasEveryName(other));
        QVERIFY(store.lookupRow(other).names.isEmpty());
    }
    QCOMPARE(store.lookupRow(2).hostName, QByteArray("after.example"));
    store.clear();
    store.append(text, looked.outcome, looked.askedAddress, Parts{9, 24});
    QVERIFY(!store.hasEveryName(0));
    QVERIFY(store.lookupRow(0).names.isEmpty());
}

QTEST_MAIN(TestSaveFormats)
#include "tst_saveformats.moc"
