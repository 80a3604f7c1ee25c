#include "RecursiveResolver.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

TestDnsServer::Options OnUpstreamPort(TestDnsServer::Options options)
{
    // Overrides any port the caller chose, since the script is told this same port for the
    // resolver's upstream.
    options.port = RecursiveResolver::UpstreamPort;
    return options;
}

} // namespace

QString RecursiveResolver::script()
{
    return QStringLiteral(VARNELO_RECURSIVE_RESOLVER);
}

RecursiveResolver::RecursiveResolver(const Options& options)
    : ServerProcess(QProcess::ForwardedErrorChannel), m_upstream(OnUpstreamPort(options.upstream))
{
    const QString port = QString::number(UpstreamPort);
    // The script takes these by position; dead zones, if any, follow the mode.
    QStringList arguments = {
        QStringLiteral("start"),
        QStringLiteral("unbound"),
        filePath(QStringLiteral("unbound")),
        port,
        options.mode == Mode::Forward ? QStringLiteral("forward") : QStringLiteral("recurse"),
    };
    if (!options.deadZones.isEmpty()) {
        m_blackhole.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_blackhole.start(script(),
                          {QStringLiteral("blackhole"), QStringLiteral("127.0.0.2"), port});
        m_blackhole.waitForStarted(60'000);
        for (const QByteArray& zone : options.deadZones)
            arguments << QString::fromLatin1(zone);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The extra lines travel as one newline-separated variable. It must be set before start(), as
    // a process gets its environment at launch.
    environment.insert(QStringLiteral("RESOLVER_EXTRA"),
                       QString::fromLatin1(options.extra.join('\n')));
    setEnvironment(environment);
    start(script(), arguments);
}

RecursiveResolver::~RecursiveResolver()
{
    // This body runs before members and base are destroyed, so the blackhole ends ahead of the
    // upstream server.
    EndProcess(m_blackhole);
}

bool RecursiveResolver::isRunning() const
{
    return ServerProcess::isRunning() && m_upstream.isRunning() &&
           (m_blackhole.processId() == 0 || m_blackhole.state() == QProcess::Running);
}

int RecursiveResolver::queryCount(const QByteArray& address) const
{
    // "[1700000000] unbound[42:0] info: 127.0.0.1 6.2.0.192.in-addr.arpa. PTR IN"
    const QByteArray query = " info: 127.0.0.1 " + ReverseName(address) + ". PTR IN";
    QFile log(filePath(QStringLiteral("unbound/unbound.log")));
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    int count = 0;
    for (const QByteArray& line : log.readAll().split('\n'))
        count += line.endsWith(query);
    return count;
}

RecursiveResolver::Counters RecursiveResolver::counters() const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(script(), {QStringLiteral("counters"), QStringLiteral("unbound"),
                             filePath(QStringLiteral("unbound"))});
    Counters counters;
    // A timeout, like output that doesn't match the pattern, yields default counters, with no
    // separate sign of failure.
    if (!process.waitForFinished(60'000))
        return counters;
    // "queries=N servfail=N dropped=N"
    static const QRegularExpression line(
        QStringLiteral("^queries=(\\d+) servfail=(\\d+) dropped=(\\d+)$"));
    const QRegularExpressionMatch match =
        line.match(QString::fromLatin1(process.readAllStandardOutput().trimmed()));
    if (match.hasMatch()) {
        counters.queries = match.captured(1).toLongLong();
        counters.servfail = match.captured(2).toLongLong();
        counters.dropped = match.captured(3).toLongLong();
    }
    return counters;
}

bool RecursiveResolver::waitForCounters(const std::function<bool(const Counters&)>& reached) const
{
    // Each check runs the script again through counters(), which can itself block for up to 60
    // seconds, so the total wait may exceed the limit given here.
    return QTest::qWaitFor([&] { return reached(counters()); }, 60'000);
}
