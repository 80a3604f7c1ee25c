/*
 * Runs DNS servers as child processes for tests: starts one, polls it with a small UDP query until
 * a reply comes, and ends it when its owner goes. ServerProcess wraps the free functions, which
 * work on a caller's own QProcess as well. A separate helper builds the reverse names by which
 * queries are found in a server's log.
 */
#include "ServerProcess.h"

#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// True once something answers DNS on 127.0.0.1:`port` (a query for "." gets any reply).
bool answersQueries(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    // Bounds the recv below to 100 ms, so a server that is not up yet costs one short try instead
    // of blocking the test.
    timeval timeout{0, 100'000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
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

// A try without a reply takes about 100 ms of waiting and 20 ms of sleep, so 500 of them end after
// roughly a minute.
void StartDnsServerProcess(QProcess& process, const QString& program, const QStringList& arguments,
                           quint16 port)
{
    process.start(program, arguments);
    if (!process.waitForStarted(60'000))
        return;
    // Until it answers; a loaded machine may take long to start it.
    for (int attempt = 0;
         attempt < 500 && process.state() == QProcess::Running && !answersQueries(port); ++attempt)
        QThread::msleep(20);
}

QString IsolationProblem()
{
    if (qEnvironmentVariableIsEmpty("VARNELO_TEST_ETC"))
        return QStringLiteral("not inside the private namespace of support/run-isolated.sh");
    return {};
}

QByteArray ReverseName(const QByteArray& address)
{
    in6_addr ipv6{};
    if (address.contains(':') && inet_pton(AF_INET6, address.constData(), &ipv6) == 1) {
        // One label per hex digit, lowest first: ...8.b.d.0.1.0.0.2.ip6.arpa
        QByteArray name;
        for (int i = 15; i >= 0; --i) {
            // Padded because both digits are needed: byte 0x0d becomes "0d" and adds "d.0.".
            const QByteArray hex = QByteArray::number(ipv6.s6_addr[i], 16).rightJustified(2, '0');
            name += hex.right(1) + '.' + hex.left(1) + '.';
        }
        return name + "ip6.arpa";
    }
    // Anything not parsed as IPv6 lands here and is reversed at its dots without a check.
    QList<QByteArray> parts = address.split('.');
    std::reverse(parts.begin(), parts.end());
    return parts.join('.') + ".in-addr.arpa";
}

ServerProcess::ServerProcess(QProcess::ProcessChannelMode channels)
{
    m_process.setProcessChannelMode(channels);
}

void EndProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // SIGTERM on Unix, which lets the server finish by itself. The wait after kill() has no limit,
    // so the process is gone on return.
    process.terminate();
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished(-1);
    }
}

// Ends the process before the members are destroyed, so the temporary folder is removed only after
// its writer has stopped.
ServerProcess::~ServerProcess()
{
    EndProcess(m_process);
}

void ServerProcess::start(const QString& program, const QStringList& arguments, quint16 port)
{
    StartDnsServerProcess(m_process, program, arguments, port);
}
