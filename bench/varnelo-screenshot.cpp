// varnelo-screenshot: the window after a finished batch, saved as PNG for the
// README (scripts/screenshot.sh runs it inside tests/support/run-isolated.sh).
// dnsmasq on 127.0.0.1 answers the documentation addresses with names under
// example.net; the batch runs through the resolver as a user's would.
//
// Usage: varnelo-screenshot OUTPUT.png

#include "Application.h"
#include "DNS.h"
#include "DnsServer.h"
#include "FormScale.h"
#include "Program.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>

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

// The batch's input file, in the current folder so that the window shows its short name.
bool WriteInput(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const auto& [line, name] : Lines)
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

} // namespace

int main(int argc, char* argv[])
{
    QApplication qtApplication(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: varnelo-screenshot OUTPUT.png\n");
        return 2;
    }
    const QString output = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
    NameApplication();
    QApplication::setQuitOnLastWindowClosed(false);
    Application application;
    application.setTitle(QStringLiteral("Varnelo"));

    const DnsServer server(Records());
    QTemporaryDir dir;
    const QString input = QStringLiteral("addresses.txt");
    if (!dir.isValid() || !QDir::setCurrent(dir.path()) || !WriteInput(input)) {
        std::fprintf(stderr, "varnelo-screenshot: cannot write the input file\n");
        return 1;
    }

    TForm1 form;
    // Taller than designed, so that the list shows every row at any font size.
    form.resize(form.width(), form.height() + Scaled(64, FormScale(QApplication::font())));
    form.show();
    form.findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(1);
    application.runCommand([&] { form.lookUpFile(input); });
    QApplication::processEvents();
    if (!form.window()->grab().save(output, "PNG")) {
        std::fprintf(stderr, "varnelo-screenshot: cannot write %s\n", qPrintable(output));
        return 1;
    }
    return 0;
}
