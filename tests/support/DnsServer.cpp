/*
 * Runs dnsmasq with its settings given on the command line, then measures what it was asked by
 * reading its own query log. The constructor turns the options into arguments and launches the
 * process through the base class. queryCount() later searches the queries.log that those arguments
 * name, so both must agree on that path.
 */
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
    if (options.maxQueries > 0)
        arguments << QStringLiteral("--dns-forward-max=%1").arg(options.maxQueries);
    start(QStringLiteral("dnsmasq"), arguments);
}

int DnsServer::queryCount(const QByteArray& address) const
{
    // The log is read afresh on each call, so counts grow as the server writes. A log that can't
    // be opened counts as no queries.
    QFile log(filePath(QStringLiteral("queries.log")));
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray needle = "query[PTR] " + ReverseName(address) + " from";
    return static_cast<int>(log.readAll().count(needle));
}
