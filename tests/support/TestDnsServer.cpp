#include "TestDnsServer.h"

#include "DnsServer.h"

#include <QFile>

QString TestDnsServer::program()
{
    return QStringLiteral(VARNELO_TEST_DNS_SERVER);
}

TestDnsServer::TestDnsServer(const Options& options)
{
    const QStringList arguments = {
        QStringLiteral("--delay"),         QString::number(options.delayMs),
        QStringLiteral("--silent"),        QString::number(options.silentPerMille),
        QStringLiteral("--max-in-flight"), QString::number(options.maxInFlight),
        QStringLiteral("--log"),           m_dir.filePath(QStringLiteral("queries.log")),
    };
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    StartDnsServerProcess(m_process, program(), arguments);
}

TestDnsServer::~TestDnsServer()
{
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
}

QList<QByteArray> TestDnsServer::queries() const
{
    QFile log(m_dir.filePath(QStringLiteral("queries.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = log.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

int TestDnsServer::queryCount(const QByteArray& address, const QByteArray& transport) const
{
    const QByteArray name = DnsServer::reverseName(address) + ' ';
    int count = 0;
    for (const QByteArray& line : queries())
        if (line.startsWith(name) && (transport.isEmpty() || line.endsWith(' ' + transport)))
            ++count;
    return count;
}
