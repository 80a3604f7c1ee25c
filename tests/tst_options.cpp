// File > Options offscreen: each setting's effect on the window's batches and
// single lookups against dnsmasq and our DNS server, the dialog beside File >
// Resolver and Thorough, a refused server, and the settings kept for a new window.

#include "BatchWindow.h"
#include "BenchmarkLines.h"
#include "DnsServer.h"
#include "FileDialog.h"
#include "LookupOutcome.h"
#include "TestDnsServer.h"
#include "TestLines.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Our server's second instance: the one that a server setting names.
constexpr quint16 SecondPort = 5300;
const QString SecondServer = QStringLiteral("127.0.0.1#5300");
// 203.0.113.250: "r250.example" from our server, unknown to dnsmasq.
const QByteArray OursOnly = "203.0.113.250";

// dnsmasq's records: a confirmed name, one that leads elsewhere, two names.
const DnsServer::Options Records{{{"192.0.2.1", "host.example"},
                                  {"192.0.2.2", "elsewhere.example"},
                                  {"192.0.2.8", "first.example"},
                                  {"192.0.2.8", "second.example"}},
                                 {{"host.example", "192.0.2.1"},
                                  {"elsewhere.example", "198.51.100.9"},
                                  {"first.example", "192.0.2.8"},
                                  {"second.example", "192.0.2.8"}},
                                 0};

// What the dialog is set to: a field per control.
struct Chosen
{
    QString server = {};
    int cap = 0; // 0: as many as the resolver answers well
    bool confirm = false;
    bool allNames = false;
    bool ranges = false;
    QByteArray engine = "EngineAutoRadio1";
    bool thorough = false;
};

using Outcomes = QList<LookupOutcome>;

} // namespace

Q_DECLARE_METATYPE(LookupOutcome)
Q_DECLARE_METATYPE(Chosen)

class TestOptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void batchWithOptions_data();
    void batchWithOptions();
    void singleLookupWithOptions_data();
    void singleLookupWithOptions();
    void rangeTypedInSingleIp_data();
    void rangeTypedInSingleIp();
    void capKeepsLookupsInFlight();
    void dialogAndMenuAgree();
    void badServerChangesNothing_data();
    void badServerChangesNothing();
    void rememberedForNewWindow();

private:
    QDialog* openOptions() const;
    void setControls(QDialog* dialog, const Chosen& chosen) const;
    // Opens File > Options, sets it to `chosen` and closes it with OK.
    void choose(const Chosen& chosen);
    Chosen shown(QDialog* dialog) const;
    QString status() const { return m_window->find<QStatusBar>("StatusBar1")->currentMessage(); }
    Outcomes outcomes(const char* list) const;

    std::unique_ptr<BatchWindow> m_window;
    QTemporaryDir m_folder;
};

void TestOptions::initTestCase()
{
    const QString problem = IsolationProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestOptions::init()
{
    VarneloSettings()->remove(QStringLiteral("Lookups"));
    m_window = std::make_unique<BatchWindow>();
    QVERIFY(QTest::qWaitForWindowExposed(m_window->form.get()));
}

void TestOptions::cleanup()
{
    m_window.reset();
    VarneloSettings()->remove(QStringLiteral("Lookups"));
}

QDialog* TestOptions::openOptions() const
{
    // The dialog of an earlier OK is deleted once the event loop runs.
    if (!QTest::qWaitFor([this] { return !m_window->form->findChild<QDialog*>("OptionsDialog1"); }))
        return nullptr;
    m_window->find<QAction>("Options1")->trigger();
    auto* dialog = m_window->find<QDialog>("OptionsDialog1");
    return dialog->isVisible() ? dialog : nullptr;
}

void TestOptions::setControls(QDialog* dialog, const Chosen& chosen) const
{
    dialog->findChild<QLineEdit*>("ServerEdit1")->setText(chosen.server);
    dialog->findChild<QRadioButton*>(chosen.cap > 0 ? "CapRadio1" : "AdaptiveRadio1")->click();
    if (chosen.cap > 0)
        dialog->findChild<QSpinBox*>("CapEdit1")->setValue(chosen.cap);
    dialog->findChild<QCheckBox*>("ConfirmCheck1")->setChecked(chosen.confirm);
    dialog->findChild<QCheckBox*>("AllNamesCheck1")->setChecked(chosen.allNames);
    dialog->findChild<QCheckBox*>("RangesCheck1")->setChecked(chosen.ranges);
    dialog->findChild<QRadioButton*>(QLatin1String(chosen.engine))->click();
    dialog->findChild<QCheckBox*>("ThoroughCheck1")->setChecked(chosen.thorough);
}

void TestOptions::choose(const Chosen& chosen)
{
    QDialog* dialog = openOptions();
    QVERIFY(dialog);
    setControls(dialog, chosen);
    dialog->findChild<QDialogButtonBox*>("ButtonBox1")->button(QDialogButtonBox::Ok)->click();
    QVERIFY(!dialog->isVisible());
}

Chosen TestOptions::shown(QDialog* dialog) const
{
    Chosen controls;
    controls.server = dialog->findChild<QLineEdit*>("ServerEdit1")->text();
    if (dialog->findChild<QRadioButton*>("CapRadio1")->isChecked())
        controls.cap = dialog->findChild<QSpinBox*>("CapEdit1")->value();
    controls.confirm = dialog->findChild<QCheckBox*>("ConfirmCheck1")->isChecked();
    controls.allNames = dialog->findChild<QCheckBox*>("AllNamesCheck1")->isChecked();
    controls.ranges = dialog->findChild<QCheckBox*>("RangesCheck1")->isChecked();
    for (const char* engine : {"EngineAutoRadio1", "EngineDnsRadio1", "EngineSystemRadio1"})
        if (dialog->findChild<QRadioButton*>(engine)->isChecked())
            controls.engine = engine;
    controls.thorough = dialog->findChild<QCheckBox*>("ThoroughCheck1")->isChecked();
    return controls;
}

Outcomes TestOptions::outcomes(const char* list) const
{
    const auto* model = qobject_cast<const ByteListModel*>(m_window->list(list)->model());
    Outcomes found;
    for (qsizetype row = 0; row < model->count(); ++row)
        found << model->outcome(row).value_or(LookupOutcome::NotAnAddress);
    return found;
}

void TestOptions::batchWithOptions_data()
{
    QTest::addColumn<Chosen>("chosen");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArrayList>("rows");
    QTest::addColumn<Outcomes>("expectedOutcomes");
    // Queries that the second server got for OursOnly.
    QTest::addColumn<int>("secondServerQueries");

    const auto found = LookupOutcome::NameFound;
    const auto noName = LookupOutcome::NoName;
    const QByteArray ours = OursOnly + "\n";
    QTest::newRow("resolv.conf's server")
        << Chosen{} << ours << QByteArrayList{OursOnly + BatchGap} << Outcomes{noName} << 0;
    QTest::newRow("another server")
        << Chosen{.server = SecondServer} << ours
        << QByteArrayList{OursOnly + BatchGap + "r250.example"} << Outcomes{found} << 1;
    QTest::newRow("another server, system resolver")
        << Chosen{.server = SecondServer, .engine = "EngineSystemRadio1"} << ours
        << QByteArrayList{OursOnly + BatchGap + "r250.example"} << Outcomes{found} << 1;

    const QByteArray confirmed = "192.0.2.1\n192.0.2.2\n";
    QTest::newRow("names as found") << Chosen{} << confirmed
                                    << QByteArrayList{"192.0.2.1" + BatchGap + "host.example",
                                                      "192.0.2.2" + BatchGap + "elsewhere.example"}
                                    << Outcomes{found, found} << 0;
    // The list shows only a name that counts, as varnelo-cli's does.
    QTest::newRow("confirm names")
        << Chosen{.confirm = true} << confirmed
        << QByteArrayList{"192.0.2.1" + BatchGap + "host.example", "192.0.2.2" + BatchGap}
        << Outcomes{found, LookupOutcome::NameUnconfirmed} << 0;
    QTest::newRow("every name") << Chosen{.allNames = true} << QByteArray("192.0.2.8\n")
                                << QByteArrayList{"192.0.2.8" + BatchGap +
                                                  "first.example second.example"}
                                << Outcomes{found} << 0;
    QTest::newRow("every name, confirmed")
        << Chosen{.confirm = true, .allNames = true} << QByteArray("192.0.2.8\n192.0.2.2\n")
        << QByteArrayList{"192.0.2.8" + BatchGap + "first.example second.example",
                          "192.0.2.2" + BatchGap}
        << Outcomes{found, LookupOutcome::NameUnconfirmed} << 0;

    const QByteArray block = "192.0.2.0/30\n198.51.100.7\n";
    QTest::newRow("a block, ranges off")
        << Chosen{} << block << QByteArrayList{"192.0.2.0/30" + BatchGap, "198.51.100.7" + BatchGap}
        << Outcomes{LookupOutcome::NotAnAddress, noName} << 0;
    QTest::newRow("a block, ranges on")
        << Chosen{.ranges = true} << block
        << QByteArrayList{"192.0.2.0" + BatchGap, "192.0.2.1" + BatchGap + "host.example",
                          "192.0.2.2" + BatchGap + "elsewhere.example", "192.0.2.3" + BatchGap,
                          "198.51.100.7" + BatchGap}
        << Outcomes{noName, found, found, noName, noName} << 0;
    QTest::newRow("a range, ranges on")
        << Chosen{.ranges = true} << QByteArray("192.0.2.7-192.0.2.8\r\n")
        << QByteArrayList{"192.0.2.7" + BatchGap, "192.0.2.8" + BatchGap + "first.example"}
        << Outcomes{noName, found} << 0;
}

// A file's batch with each setting: the rows, their outcomes, and which server
// was asked.
void TestOptions::batchWithOptions()
{
    QFETCH(Chosen, chosen);
    QFETCH(QByteArray, input);
    QFETCH(QByteArrayList, rows);
    QFETCH(Outcomes, expectedOutcomes);
    QFETCH(int, secondServerQueries);

    DnsServer first(Records);
    QVERIFY(first.isRunning());
    TestDnsServer second({.port = SecondPort});
    QVERIFY(second.isRunning());
    choose(chosen);
    const QString file = m_folder.filePath(QStringLiteral("addresses.txt"));
    WriteFile(file, input);
    m_window->selectInputFile(file);
    QCOMPARE(m_window->batchItems(), Shown(rows));
    QCOMPARE(outcomes("ListBox1"), expectedOutcomes);
    QCOMPARE(m_window->bar()->maximum(), rows.size());
    QCOMPARE(second.queryCount(OursOnly), secondServerQueries);
}

void TestOptions::singleLookupWithOptions_data()
{
    QTest::addColumn<Chosen>("chosen");
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<LookupOutcome>("outcome");

    QTest::newRow("another server")
        << Chosen{.server = SecondServer} << OursOnly << OursOnly + SingleGap + "r250.example"
        << LookupOutcome::NameFound;
    QTest::newRow("DNS engine") << Chosen{.engine = "EngineDnsRadio1"} << QByteArray("192.0.2.1")
                                << "192.0.2.1" + SingleGap + "host.example"
                                << LookupOutcome::NameFound;
    QTest::newRow("confirm names") << Chosen{.confirm = true} << QByteArray("192.0.2.2")
                                   << "192.0.2.2" + SingleGap << LookupOutcome::NameUnconfirmed;
    QTest::newRow("every name") << Chosen{.allNames = true} << QByteArray("192.0.2.8")
                                << "192.0.2.8" + SingleGap + "first.example second.example"
                                << LookupOutcome::NameFound;
    // With ranges on, text that is no block or range is a single lookup as ever.
    QTest::newRow("no address, ranges on")
        << Chosen{.ranges = true} << QByteArray("192.0.2.0/33") << "192.0.2.0/33" + SingleGap
        << LookupOutcome::NotAnAddress;
}

// "DNS" on the tab Single IP asks as the settings say.
void TestOptions::singleLookupWithOptions()
{
    QFETCH(Chosen, chosen);
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, row);
    QFETCH(LookupOutcome, outcome);

    DnsServer first(Records);
    QVERIFY(first.isRunning());
    TestDnsServer second({.port = SecondPort});
    QVERIFY(second.isRunning());
    choose(chosen);
    m_window->edit("Edit1")->setText(QString::fromLatin1(typed));
    m_window->button("Button1")->click();
    QCOMPARE(Items(m_window->list("ListBox2")), Shown({row}));
    QCOMPARE(outcomes("ListBox2"), Outcomes{outcome});
    QVERIFY(m_window->batchItems().isEmpty());
    QCOMPARE(m_window->edit("Edit1")->text(), QString::fromLatin1(typed));
}

void TestOptions::rangeTypedInSingleIp_data()
{
    QTest::addColumn<bool>("ranges");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArrayList>("singleRows");
    QTest::addColumn<QByteArrayList>("batchRows");

    QTest::newRow("ranges off: no address")
        << false << "192.0.2.0/30" << QByteArrayList{"192.0.2.0/30" + SingleGap}
        << QByteArrayList{};
    QTest::newRow("a block") << true << "192.0.2.0/30" << QByteArrayList{}
                             << QByteArrayList{"192.0.2.0" + BatchGap,
                                               "192.0.2.1" + BatchGap + "host.example",
                                               "192.0.2.2" + BatchGap + "elsewhere.example",
                                               "192.0.2.3" + BatchGap};
    QTest::newRow("a range") << true << " 192.0.2.7-192.0.2.8" << QByteArrayList{}
                             << QByteArrayList{"192.0.2.7" + BatchGap,
                                               "192.0.2.8" + BatchGap + "first.example"};
}

// With ranges on, a block or range typed for "DNS" is looked up as a batch on
// the tab Multiple IP's, the text in the input file's box; off, it is no address.
void TestOptions::rangeTypedInSingleIp()
{
    QFETCH(bool, ranges);
    QFETCH(QString, typed);
    QFETCH(QByteArrayList, singleRows);
    QFETCH(QByteArrayList, batchRows);

    DnsServer server(Records);
    QVERIFY(server.isRunning());
    choose({.ranges = ranges});
    m_window->edit("Edit1")->setText(typed);
    m_window->button("Button1")->click();
    QCOMPARE(Items(m_window->list("ListBox2")), Shown(singleRows));
    QCOMPARE(m_window->batchItems(), Shown(batchRows));
    auto* pages = m_window->find<QTabWidget>("PageControl1");
    QCOMPARE(pages->currentWidget()->objectName(),
             QLatin1String(ranges ? "TabSheet2" : "TabSheet1"));
    QCOMPARE(m_window->edit("Edit2")->text(), ranges ? typed : QString());
    QCOMPARE(m_window->edit("Edit1")->text(), typed);
    if (ranges)
        QCOMPARE(m_window->bar()->maximum(), batchRows.size());
}

// A cap of 3: our server holds every answer and lets out one at a time; the
// lookups waiting at the server never outnumber 3, and 3 are always waiting.
void TestOptions::capKeepsLookupsInFlight()
{
    constexpr int Cap = 3;
    constexpr int Lines = 12;
    const QByteArrayList lines = BenchmarkLines(0, Lines);
    TestDnsServer server;
    QVERIFY(server.isRunning());
    for (const QByteArray& line : lines)
        server.hold(line);
    // getnameinfo's window never goes below 4, so the cap alone holds it at 3.
    choose({.cap = Cap, .engine = "EngineSystemRadio1"});
    const auto ptrQueries = [&server] {
        int count = 0;
        for (const QByteArray& query : server.queries())
            count += query.contains(" PTR ");
        return count;
    };

    // From the batch's event passes: once the lookups let in have reached the
    // server, the oldest waiting answer goes out.
    int released = 0;
    int mostWaiting = 0;
    QTimer releaser;
    connect(&releaser, &QTimer::timeout, this, [&] {
        const int queried = ptrQueries();
        mostWaiting = std::max(mostWaiting, queried - released);
        if (released < Lines && queried >= std::min(released + Cap, Lines))
            server.release(lines[released++]);
    });
    releaser.start(5);
    const QString file = m_folder.filePath(QStringLiteral("held.txt"));
    WriteFile(file, CrLfLines(lines));
    m_window->selectInputFile(file);

    releaser.stop();
    QCOMPARE(mostWaiting, Cap);
    QCOMPARE(ptrQueries(), Lines);
    QByteArrayList rows;
    for (const QByteArray& line : lines)
        rows << line + BatchGap + ExpectedName(line);
    QCOMPARE(m_window->batchItems(), Shown(rows));
}

// The dialog shows what File > Resolver and Thorough have checked, and its OK
// checks them; Cancel changes nothing.
void TestOptions::dialogAndMenuAgree()
{
    m_window->useResolver("ResolverDns1");
    m_window->find<QAction>("Thorough1")->trigger();
    QDialog* dialog = openOptions();
    QVERIFY(dialog);
    QCOMPARE(shown(dialog).engine, QByteArray("EngineDnsRadio1"));
    QVERIFY(shown(dialog).thorough);
    dialog->findChild<QRadioButton*>("EngineSystemRadio1")->click();
    dialog->findChild<QDialogButtonBox*>("ButtonBox1")->button(QDialogButtonBox::Cancel)->click();
    QVERIFY(m_window->find<QAction>("ResolverDns1")->isChecked());

    choose({.engine = "EngineSystemRadio1", .thorough = false});
    QVERIFY(m_window->find<QAction>("ResolverSystem1")->isChecked());
    QVERIFY(!m_window->find<QAction>("ResolverDns1")->isChecked());
    QVERIFY(!m_window->find<QAction>("Thorough1")->isChecked());
    QCOMPARE(VarneloSettings()->value(QStringLiteral("Lookups/Resolver")).toString(),
             QStringLiteral("system"));
    QCOMPARE(status(), QStringLiteral("Options: system resolver"));

    m_window->useResolver("ResolverAuto1");
    dialog = openOptions();
    QVERIFY(dialog);
    QCOMPARE(shown(dialog).engine, QByteArray("EngineAutoRadio1"));
    dialog->reject();
    choose({});
    QCOMPARE(status(), QStringLiteral("Options: the defaults"));
}

void TestOptions::badServerChangesNothing_data()
{
    QTest::addColumn<QString>("server");
    QTest::newRow("no address") << "dns.example";
    QTest::newRow("port 0") << "127.0.0.1#0";
    QTest::newRow("port too large") << "127.0.0.1#65536";
    QTest::newRow("no port after #") << "::1#";
    QTest::newRow("five parts") << "192.0.2.1.5";
}

// A server that -s would refuse is refused with its message; the dialog stays
// open, and its Cancel leaves every setting as it was.
void TestOptions::badServerChangesNothing()
{
    QFETCH(QString, server);
    choose({.server = QStringLiteral("127.0.0.2"), .confirm = true});
    const QString before = status();
    QCOMPARE(before, QStringLiteral("Options: server 127.0.0.2, confirm names"));

    QDialog* dialog = openOptions();
    QVERIFY(dialog);
    setControls(dialog, {.server = server, .allNames = true});
    {
        const MessageBoxes boxes;
        dialog->findChild<QDialogButtonBox*>("ButtonBox1")->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(boxes.shown(),
                 QStringList{QStringLiteral("ServerMessageBox: '%1' is no server address: use "
                                            "ADDRESS or ADDRESS#PORT.")
                                 .arg(server)});
    }
    QVERIFY(dialog->isVisible());
    dialog->reject();
    QCOMPARE(status(), before);
    QCOMPARE(VarneloSettings()->value(QStringLiteral("Lookups/Server")).toString(),
             QStringLiteral("127.0.0.2"));
    QVERIFY(!VarneloSettings()->value(QStringLiteral("Lookups/AllNames")).toBool());
    dialog = openOptions();
    QVERIFY(dialog);
    QCOMPARE(shown(dialog).server, QStringLiteral("127.0.0.2"));
    QVERIFY(!shown(dialog).allNames);
    dialog->reject();
}

// Every setting is kept for a new window, which tells them in its status line
// at once.
void TestOptions::rememberedForNewWindow()
{
    const Chosen chosen{.server = QStringLiteral("::1#5353"),
                        .cap = 8,
                        .confirm = true,
                        .allNames = true,
                        .ranges = true,
                        .engine = "EngineDnsRadio1",
                        .thorough = true};
    choose(chosen);
    const QString told = QStringLiteral("Options: server ::1#5353, at most 8 at once, confirm "
                                        "names, every name, blocks and ranges, DNS engine, "
                                        "thorough");
    QCOMPARE(status(), told);

    m_window.reset();
    m_window = std::make_unique<BatchWindow>();
    QCOMPARE(status(), told);
    QVERIFY(m_window->find<QAction>("ResolverDns1")->isChecked());
    QVERIFY(m_window->find<QAction>("Thorough1")->isChecked());
    QDialog* dialog = openOptions();
    QVERIFY(dialog);
    const Chosen again = shown(dialog);
    dialog->reject();
    QCOMPARE(again.server, chosen.server);
    QCOMPARE(again.cap, chosen.cap);
    QCOMPARE(QList<bool>({again.confirm, again.allNames, again.ranges, again.thorough}),
             QList<bool>({true, true, true, true}));
    QCOMPARE(again.engine, chosen.engine);
}

QTEST_MAIN(TestOptions)
#include "tst_options.moc"
