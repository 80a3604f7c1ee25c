#include "TestDnsServer.h"

#include "DnsServer.h"

#include <QFile>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// True once something answers DNS on 127.0.0.1:53 (a query for "." gets any reply).
bool answersQueries()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    timeval timeout{0, 100'000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(53);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Header (id 1, recursion desired, one question), root name, type NS, class IN.
    const unsigned char query[] = {0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1};
    ::sendto(fd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
    unsigned char reply[512];
    const bool answered = ::recv(fd, reply, sizeof reply, 0) > 0;
    ::close(fd);
    return answered;
}

} // namespace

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
    m_process.start(program(), arguments);
    if (!m_process.waitForStarted(5000))
        return;
    for (int attempt = 0; attempt < 100 && isRunning() && !answersQueries(); ++attempt)
        QThread::msleep(20);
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
