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

QString RecursiveResolver::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Bind:
        return QStringLiteral("bind");
    case Kind::Knot:
        return QStringLiteral("knot");
    case Kind::PowerDns:
        return QStringLiteral("pdns");
    case Kind::Unbound:
        break;
    }
    return QStringLiteral("unbound");
}

RecursiveResolver::RecursiveResolver(const Options& options)
    : ServerProcess(QProcess::ForwardedErrorChannel), m_kind(options.kind),
      m_upstream(OnUpstreamPort(options.upstream))
{
    const QString port = QString::number(UpstreamPort);
    QStringList arguments = {
        QStringLiteral("start"),
        kindName(m_kind),
        filePath(kindName(m_kind)),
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
    // Each resolver's log line of a client's query, and the file it is in:
    // "[1700000000] unbound[42:0] info: 127.0.0.1 6.2.0.192.in-addr.arpa. PTR IN",
    // "client @0x7f 127.0.0.1#4242 (6.2.0.192.in-addr.arpa): query: 6.2.0.192.in-addr.arpa IN PTR
    // +", "msg="Question" ... qname="6.2.0.192.in-addr.arpa" qtype="PTR" remote="127.0.0.1:4242""
    // (its answer's line has no remote= after the type).
    const QByteArray name = ReverseName(address);
    QByteArray query;
    QString file;
    switch (m_kind) {
    case Kind::Unbound:
        query = " info: 127.0.0.1 " + name + ". PTR IN";
        file = QStringLiteral("unbound/unbound.log");
        break;
    case Kind::Bind:
        query = "): query: " + name + " IN PTR ";
        file = QStringLiteral("bind/named.log");
        break;
    case Kind::PowerDns:
        query = " qname=\"" + name + "\" qtype=\"PTR\" remote=";
        file = QStringLiteral("pdns/recursor.log");
        break;
    case Kind::Knot:
        return -1;
    }
    QFile log(filePath(file));
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    int count = 0;
    for (const QByteArray& line : log.readAll().split('\n'))
        count += line.contains(query);
    return count;
}

RecursiveResolver::Counters RecursiveResolver::counters() const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(script(),
                  {QStringLiteral("counters"), kindName(m_kind), filePath(kindName(m_kind))});
    Counters counters;
    if (!process.waitForFinished(60'000))
        return counters;
    // "queries=N servfail=N dropped=N", "?" for a count unknown.
    static const QRegularExpression line(
        QStringLiteral("^queries=(\\d+|\\?) servfail=(\\d+|\\?) dropped=(\\d+|\\?)$"));
    const QRegularExpressionMatch match =
        line.match(QString::fromLatin1(process.readAllStandardOutput().trimmed()));
    const auto count = [&](int field) {
        bool ok = false;
        const qint64 value = match.captured(field).toLongLong(&ok);
        return ok ? value : -1;
    };
    if (match.hasMatch()) {
        counters.queries = count(1);
        counters.servfail = count(2);
        counters.dropped = count(3);
    }
    return counters;
}

bool RecursiveResolver::waitForCounters(const std::function<bool(const Counters&)>& reached) const
{
    // Each check runs the script again through counters(), which can itself block for up to 60
    // seconds, so the total wait may exceed the limit given here.
    return QTest::qWaitFor([&] { return reached(counters()); }, 60'000);
}
