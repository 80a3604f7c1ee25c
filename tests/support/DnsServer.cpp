#include "DnsServer.h"

#include <QFile>

DnsServer::DnsServer(const Options& options) : ServerProcess(QProcess::ForwardedErrorChannel)
{
    QStringList arguments = {
        QStringLiteral("--keep-in-foreground"),
        QStringLiteral("--conf-file=/dev/null"),
        QStringLiteral("--user=root"),
        QStringLiteral("--pid-file="),
        QStringLiteral("--listen-address=127.0.0.1"),
        QStringLiteral("--bind-interfaces"),
        QStringLiteral("--port=53"),
        QStringLiteral("--no-resolv"),
        QStringLiteral("--no-hosts"),
        QStringLiteral("--cache-size=0"),
        // Every other reverse name is answered NXDOMAIN here, never forwarded.
        QStringLiteral("--local=/in-addr.arpa/"),
        QStringLiteral("--local=/ip6.arpa/"),
        QStringLiteral("--log-queries"),
        QStringLiteral("--log-facility=%1").arg(filePath(QStringLiteral("queries.log"))),
    };
    // dnsmasq answers the record configured last first: give them in reverse.
    for (auto record = options.ptrRecords.rbegin(); record != options.ptrRecords.rend(); ++record)
        arguments << QStringLiteral("--ptr-record=%1,%2")
                         .arg(QString::fromLatin1(ReverseName(record->first)),
                              QString::fromLatin1(record->second));
    for (const auto& [name, address] : options.addressRecords)
        arguments << QStringLiteral("--address=/%1/%2")
                         .arg(QString::fromLatin1(name), QString::fromLatin1(address))
                  << QStringLiteral("--local=/%1/").arg(QString::fromLatin1(name));
    if (!options.addressRecords.empty())
        arguments << QStringLiteral("--address=/#/");
    if (options.maxQueries > 0)
        arguments << QStringLiteral("--dns-forward-max=%1").arg(options.maxQueries);
    start(QStringLiteral("dnsmasq"), arguments);
}

int DnsServer::queryCount(const QByteArray& address) const
{
    return loggedCount({"query[PTR] " + ReverseName(address) + " from "});
}

int DnsServer::addressQueryCount(const QByteArray& name) const
{
    return loggedCount({"query[A] " + name + " from ", "query[AAAA] " + name + " from "});
}

int DnsServer::loggedCount(const QByteArrayList& needles) const
{
    QFile log(filePath(QStringLiteral("queries.log")));
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray logged = log.readAll();
    qsizetype count = 0;
    for (const QByteArray& needle : needles)
        count += logged.count(needle);
    return static_cast<int>(count);
}
