#include "TestDnsServer.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The resolver configuration of the private namespace (bound on /etc/resolv.conf).
QString ResolvConfPath()
{
    return qEnvironmentVariable("VARNELO_TEST_ETC") + QStringLiteral("/resolv.conf");
}

// Rewritten in place: a new file would not be the one bound on /etc.
void Rewrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qWarning("cannot rewrite %s", qPrintable(path));
}

} // namespace

QString TestDnsServer::program()
{
    return QStringLiteral(VARNELO_TEST_DNS_SERVER);
}

TestDnsServer::TestDnsServer(const Options& options) : ServerProcess(QProcess::ForwardedChannels)
{
    const QString control = filePath(QStringLiteral("control"));
    if (::mkfifo(QFile::encodeName(control).constData(), 0600) != 0)
        qWarning("mkfifo: %s", strerror(errno));
    QStringList arguments = {
        QStringLiteral("--address"),       QString::fromLatin1(options.address),
        QStringLiteral("--port"),          QString::number(options.port),
        QStringLiteral("--delay"),         QString::number(options.delayMs),
        QStringLiteral("--silent"),        QString::number(options.silentPerMille),
        QStringLiteral("--max-in-flight"), QString::number(options.maxInFlight),
        QStringLiteral("--dead-zones"),    QString::number(options.deadZonesPerMille),
        QStringLiteral("--log"),           filePath(QStringLiteral("queries.log")),
        QStringLiteral("--control"),       control,
    };
    if (!options.every.isEmpty())
        arguments << QStringLiteral("--every") << QString::fromLatin1(options.every);
    start(program(), arguments, options.port);
    // The server creates its log once its sockets are bound: on another address
    // than the probe's, that is when it is ready.
    if (isRunning() &&
        !QTest::qWaitFor([&] { return QFile::exists(filePath(QStringLiteral("queries.log"))); },
                         60'000))
        qWarning("the test DNS server on %s did not start", options.address.constData());
    // The server holds the FIFO open for reading once it answers queries.
    if (isRunning())
        m_control =
            ::open(QFile::encodeName(control).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
}

TestDnsServer::~TestDnsServer()
{
    if (m_control >= 0)
        ::close(m_control);
    // Null means that no hold has saved the file, so there is nothing to put back.
    if (!m_resolvConf.isNull())
        Rewrite(ResolvConfPath(), m_resolvConf);
}

void TestDnsServer::command(const QByteArray& line)
{
    // The server acts on a command only once its line end has arrived.
    const QByteArray bytes = line + '\n';
    if (m_control < 0 ||
        ::write(m_control, bytes.constData(), size_t(bytes.size())) != bytes.size())
        QFAIL(qPrintable("cannot tell the test DNS server: " + line));
}

void TestDnsServer::hold(const QByteArray& address)
{
    // Saves and rewrites once only: a second pass would save the lengthened timeout as the
    // original. Outside the namespace the file is left alone. "timeout:2" becomes "timeout:30"; a
    // file without a timeout option keeps its content.
    if (m_resolvConf.isNull() && IsolationProblem().isEmpty()) {
        QFile file(ResolvConfPath());
        if (file.open(QIODevice::ReadOnly))
            m_resolvConf = file.readAll();
        // glibc rereads the file at its next lookup once it has changed.
        Rewrite(ResolvConfPath(), QString::fromLatin1(m_resolvConf)
                                      .replace(QRegularExpression(QStringLiteral("timeout:\\d+")),
                                               QStringLiteral("timeout:30"))
                                      .toLatin1());
    }
    command("hold " + address);
}

void TestDnsServer::release(const QByteArray& address)
{
    command("release " + address);
}

void TestDnsServer::releaseAll()
{
    command("release all");
}

// Refusals are kept as a set, so two calls before the next query still refuse just one.
void TestDnsServer::refuseNext(const QByteArray& address)
{
    command("refuse " + address);
}

void TestDnsServer::forge(const QByteArray& kind, const QByteArray& address)
{
    command("forge " + kind + ' ' + address);
}

// `count` is a total since the server started, not since this call: to wait for a second query
// after a first, pass 2. The log is read again at each check.
bool TestDnsServer::waitForQuery(const QByteArray& address, int count) const
{
    return QTest::qWaitFor([&] { return queryCount(address) >= count; }, 60'000);
}

QList<QByteArray> TestDnsServer::queries() const
{
    QFile log(filePath(QStringLiteral("queries.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // Each entry ends in a line feed, so the split leaves an empty last element, which is dropped;
    // an empty log thus gives an empty list. The start-up probe is logged too, as ". NS udp".
    QList<QByteArray> lines = log.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

int TestDnsServer::queryCount(const QByteArray& address, const QByteArray& transport) const
{
    // The space marks the end of the name, so a longer name that begins the same does not count.
    // Queries of every type are counted.
    const QByteArray name = ReverseName(address) + ' ';
    int count = 0;
    for (const QByteArray& line : queries())
        if (line.startsWith(name) && (transport.isEmpty() || line.endsWith(' ' + transport)))
            ++count;
    return count;
}
