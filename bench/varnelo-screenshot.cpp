// varnelo-screenshot: the window after a finished batch, saved as PNG for the
// README and the guide (scripts/font-screenshots.sh runs it inside
// tests/support/run-isolated.sh). The batch runs through the resolver as a user's
// would, against a DNS server on 127.0.0.1 inside the private namespace.
//
// Usage: varnelo-screenshot OUTPUT.png
//            the batch list: dnsmasq answers the documentation addresses with
//            names under example.net
//        varnelo-screenshot --views FOLDER
//            FOLDER/columns.png, filter.png and find.png: a batch of names, no
//            names, lookups not answered and a server failure from our test DNS
//            server, in View > Columns' table sorted by name; then View > Show
//            limited to the rows without a name; then the find bar with a match

#include "Application.h"
#include "DNS.h"
#include "DnsServer.h"
#include "FormScale.h"
#include "Program.h"
#include "RowTable.h"
#include "TestDnsServer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstring>

namespace {

// Address and name; no name: the server answers NXDOMAIN.
const std::pair<QByteArray, QByteArray> Lines[] = {
    {"192.0.2.1", "gw.example.net"},
    {"192.0.2.10", "mail.example.net"},
    {"192.0.2.25", "www.example.net"},
    {"198.51.100.7", "vpn.example.net"},
    {"198.51.100.23", {}},
    {"203.0.113.5", "ns1.example.net"},
    {"203.0.113.6", "ns2.example.net"},
    {"2001:db8::1", "gw6.example.net"},
    {"2001:db8::53", "resolver.example.net"},
    {"203.0.113.77", {}},
    {"printer, 2nd floor", {}},
    {"192.0.2.200", "backup.example.net"},
};

// The batch of the View shots, as our test DNS server answers it
// (tests/support/HostileCases.h): names, NXDOMAIN, no records, no reply at all,
// SERVFAIL, names of the benchmark range and of the reverse-order range.
const QByteArray ViewLines[] = {
    "192.0.2.1",     // ptr.example
    "198.18.0.1",    // host-198-18-0-1.bench.example
    "192.0.2.4",     // NXDOMAIN
    "203.0.113.200", // r200.example
    "192.0.2.8",     // never answered
    "2001:db8:6::1", // six.example
    "192.0.2.3",     // official.example
    "printer, 2nd floor",
    "198.18.0.2",   // host-198-18-0-2.bench.example
    "192.0.2.6",    // SERVFAIL
    "192.0.2.2",    // via-cname.example
    "203.0.113.50", // r50.example
    "192.0.2.11",   // a reply of no bytes: not answered
    "192.0.2.5",    // NOERROR without records
};

// The text the find bar's shot looks for.
const char FindText[] = "official";

// A batch's input file, in the current folder so that the window shows its short name.
bool WriteInput(const QString& fileName, const QByteArrayList& lines)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const QByteArray& line : lines)
        file.write(line + '\n');
    return file.error() == QFileDevice::NoError;
}

DnsServer::Options Records()
{
    DnsServer::Options options;
    for (const auto& [line, name] : Lines)
        if (!name.isEmpty())
            options.ptrRecords.emplace_back(line, name);
    return options;
}

QByteArrayList BatchLines()
{
    QByteArrayList lines;
    for (const auto& [line, name] : Lines)
        lines << line;
    return lines;
}

QByteArrayList ViewBatchLines()
{
    return {std::begin(ViewLines), std::end(ViewLines)};
}

bool Save(QWidget& window, const QString& output)
{
    if (window.grab().save(output, "PNG"))
        return true;
    std::fprintf(stderr, "varnelo-screenshot: cannot write %s\n", qPrintable(output));
    return false;
}

// The window on its Multiple IP's tab, `wider` and `taller` pixels larger than
// designed (at the desktop's font), with a batch looked up from a file of its own.
class ShotWindow
{
public:
    ShotWindow(int wider, int taller)
    {
        application.setTitle(QStringLiteral("Varnelo"));
        const double scale = FormScale(QApplication::font());
        form.resize(form.width() + Scaled(wider, scale), form.height() + Scaled(taller, scale));
        form.show();
        form.findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(1);
    }

    // Looks up `lines` as the file addresses.txt; false if it cannot be written.
    bool lookUp(const QByteArrayList& lines)
    {
        const QString input = QStringLiteral("addresses.txt");
        if (!m_dir.isValid() || !QDir::setCurrent(m_dir.path()) || !WriteInput(input, lines)) {
            std::fprintf(stderr, "varnelo-screenshot: cannot write the input file\n");
            return false;
        }
        application.runCommand([&] { form.lookUpFile(input); });
        QApplication::processEvents();
        return true;
    }
    QAction* action(const char* name) const
    {
        return form.findChild<QAction*>(QLatin1String(name));
    }

    Application application;
    TForm1 form;

private:
    QTemporaryDir m_dir;
};

// The batch list, taller than designed so that it shows every row at any font size.
int BatchShot(const QString& output)
{
    const DnsServer server(Records());
    ShotWindow window(0, 64);
    return window.lookUp(BatchLines()) && Save(window.form, output) ? 0 : 1;
}

// Makes `form` taller by what `table` lacks to show every row without scrolling.
void ShowEveryRow(QWidget& form, const QTableView& table)
{
    const int rows = table.model()->rowCount();
    const int needed = table.horizontalHeader()->height() +
                       rows * table.verticalHeader()->defaultSectionSize() + 2 * table.frameWidth();
    form.resize(form.width(), form.height() + std::max(0, needed - table.height()));
    QApplication::processEvents();
}

// View > Columns sorted by name, View > Show of the rows without a name, and Find.
int ViewShots(const QDir& folder)
{
    const TestDnsServer server;
    ShotWindow window(120, 0);
    window.action("Columns1")->setChecked(true);
    if (!window.lookUp(ViewBatchLines()))
        return 1;
    auto* table = window.form.findChild<RowTable*>(QStringLiteral("ListView1"));
    table->sortByColumn(RowTableModel::NameColumn, Qt::AscendingOrder);
    ShowEveryRow(window.form, *table);
    if (!Save(window.form, folder.filePath(QStringLiteral("columns.png"))))
        return 1;

    window.action("ShowNoName1")->trigger();
    window.action("ShowNotAnswered1")->trigger();
    QApplication::processEvents();
    if (!Save(window.form, folder.filePath(QStringLiteral("filter.png"))))
        return 1;

    window.action("ShowAll1")->trigger();
    window.action("Find1")->trigger();
    QTest::keyClicks(window.form.findChild<QLineEdit*>(QStringLiteral("FindEdit1")), FindText);
    QApplication::processEvents();
    return Save(window.form, folder.filePath(QStringLiteral("find.png"))) ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication qtApplication(argc, argv);
    const bool views = argc == 3 && std::strcmp(argv[1], "--views") == 0;
    if (argc != 2 && !views) {
        std::fprintf(stderr, "usage: varnelo-screenshot OUTPUT.png | --views FOLDER\n");
        return 2;
    }
    const QString output = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[argc - 1]));
    NameApplication();
    QApplication::setQuitOnLastWindowClosed(false);
    return views ? ViewShots(QDir(output)) : BatchShot(output);
}
