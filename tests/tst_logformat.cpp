// varnelo-cli -f log against Apache's logresolve on the same log and the same
// resolver (dnsmasq and a hosts file in the private namespace): the same bytes
// for every line but those listed as differing, each with both programs' rows;
// and -c against logresolve -c.

#include "DnsServer.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <netdb.h>

namespace {

constexpr int Guard = 60'000; // ms, against hangs only

// One line of the log: its bytes as read (line end included), varnelo-cli's row
// and logresolve's.
struct LogLine
{
    QByteArray line;
    QByteArray ours;
    QByteArray theirs;
};

LogLine Both(const QByteArray& line, const QByteArray& named)
{
    return {line, named, named};
}
LogLine Unchanged(const QByteArray& line)
{
    return {line, line, line};
}
// logresolve leaves the line as it is.
LogLine OursOnly(const QByteArray& line, const QByteArray& named)
{
    return {line, named, line};
}

const QByteArray Request =
    " - - [10/Oct/2026:13:55:36 +0000] \"GET /index.html HTTP/1.1\" 200 2326";
const QByteArray Combined =
    " - frank [10/Oct/2026:13:55:37 +0000] \"GET /a.gif HTTP/1.1\" 200 2326 "
    "\"http://www.example.com/start.html\" \"Mozilla/5.0 (X11; Linux x86_64)\"";
// A referrer of a few KB: logresolve reads a line of any length whole.
const QByteArray LongTail = " - - [10/Oct/2026:13:55:38 +0000] \"GET /search HTTP/1.1\" 200 1 "
                            "\"http://example.com/?q=" +
                            QByteArray(5000, 'q') + "\" \"curl/7.88\"";

QList<LogLine> Log()
{
    const QByteArray nul("192.0.2.1 a\0b c\n", 16);
    return {
        Both("192.0.2.1" + Request + '\n', "one.example.net" + Request + '\n'),
        Both("198.51.100.7" + Combined + '\n', "seven.example.net" + Combined + '\n'),
        Both("2001:db8::1" + Request + '\n', "six.example.net" + Request + '\n'),
        Both("2001:DB8:0:0:0:0:0:1" + Request + '\n', "six.example.net" + Request + '\n'),
        Both("::ffff:203.0.113.9" + Request + '\n', "mapped.example.net" + Request + '\n'),
        // The numbers-and-dots rules: octal parts, three parts.
        Both("0300.0.2.1" + Request + '\n', "one.example.net" + Request + '\n'),
        Both("198.51.25607 x\n", "seven.example.net x\n"),
        Unchanged("192.0.2.99" + Request + '\n'),      // no name
        Unchanged("www.example.org" + Request + '\n'), // no address
        Unchanged(" 192.0.2.1" + Request + '\n'),      // the first field is empty
        Unchanged("192.0.2.1\v-" + Request + '\n'),    // \v ends the address, not the field
        Unchanged("192.0.2.1:8080" + Request + '\n'),
        Unchanged("\n"),
        Both("192.0.2.1" + Request + "\r\n", "one.example.net" + Request + "\r\n"),
        Both("198.51.100.7" + LongTail + '\n', "seven.example.net" + LongTail + '\n'),
        Both("192.0.2.1 \n", "one.example.net \n"),
        // logresolve needs a space after the address: one alone stays.
        OursOnly("192.0.2.1\n", "one.example.net\n"),
        OursOnly("198.51.100.7\r\n", "seven.example.net\r\n"),
        // A TAB ends the first field here; logresolve reads on to the first space.
        OursOnly("192.0.2.1\t200\t/index.html\n", "one.example.net\t200\t/index.html\n"),
        OursOnly("2001:db8::1\t x\n", "six.example.net\t x\n"),
        // A CR alone ends a line here, as in the window; logresolve reads on to LF.
        Both("192.0.2.1 a\r", "one.example.net a\r"),
        OursOnly("198.51.100.7 b\n", "seven.example.net b\n"),
        // logresolve drops a line's bytes from its first NUL on, line end too.
        {nul, "one.example.net" + nul.sliced(9), "one.example.net a"},
        {QByteArray("192.0.2.99 q\0r\n", 15), QByteArray("192.0.2.99 q\0r\n", 15), "192.0.2.99 q"},
        // A hosts file's name with a control character: shown as \DDD here, as the
        // window shows names; logresolve writes the byte.
        {"192.0.2.50 h\n", "ctl\\001name h\n", "ctl\001name h\n"},
        // The window's address rules take no zone index.
        {"fe80::1%lo" + Request + '\n', "fe80::1%lo" + Request + '\n',
         "link.example.net" + Request + '\n'},
        Both("192.0.2.1" + Request, "one.example.net" + Request), // no line end at the end
    };
}

QByteArray Input(const QList<LogLine>& log)
{
    QByteArray bytes;
    for (const LogLine& line : log)
        bytes += line.line;
    return bytes;
}

QByteArray Output(const QList<LogLine>& log, QByteArray LogLine::*program)
{
    QByteArray bytes;
    for (const LogLine& line : log)
        bytes += line.*program;
    return bytes;
}

// The rows one by one, each with its line end, for a readable mismatch.
QByteArrayList Rows(const QByteArray& bytes)
{
    QByteArrayList rows;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        end = end < 0 ? bytes.size() : end + 1;
        rows << bytes.sliced(start, end - start);
        start = end;
    }
    return rows;
}

// Runs `program` with `arguments`, standard input from `inputFile`; its output.
QByteArray Run(const QString& program, const QStringList& arguments, const QString& inputFile)
{
    QProcess process;
    process.setStandardInputFile(inputFile);
    process.start(program, arguments);
    if (!process.waitForFinished(Guard))
        qWarning("%s did not end", qPrintable(program));
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
    return process.readAllStandardOutput();
}

// The first IPv4 address that the system resolver gives for `name`.
QByteArray FirstAddress(const char* name)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text,
              sizeof text);
    freeaddrinfo(found);
    return text;
}

} // namespace

class TestLogFormat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void againstLogresolve();
    void confirmedAgainstLogresolve();

private:
    // The log's file, written anew.
    QString logFile(const QList<LogLine>& log);

    QString m_logresolve;
    QTemporaryDir m_dir;
};

void TestLogFormat::initTestCase()
{
    m_logresolve = QStandardPaths::findExecutable(QStringLiteral("logresolve"));
    if (m_logresolve.isEmpty()) {
        const char* reason = "logresolve is not installed (apache2-utils, scripts/install-deps.sh)";
        if (qgetenv("CI") == "true")
            QFAIL(reason);
        QSKIP(reason);
    }
    const QString problem = IsolationProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(m_dir.isValid());
}

QString TestLogFormat::logFile(const QList<LogLine>& log)
{
    const QString path = m_dir.filePath(QStringLiteral("access.log"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(Input(log)) <= 0)
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

void TestLogFormat::againstLogresolve()
{
    DnsServer server({{{"192.0.2.1", "one.example.net"},
                       {"198.51.100.7", "seven.example.net"},
                       {"2001:db8::1", "six.example.net"},
                       {"203.0.113.9", "mapped.example.net"},
                       {"fe80::1", "link.example.net"}}});
    QVERIFY(server.isRunning());
    QFile hosts(qEnvironmentVariable("VARNELO_TEST_ETC") + QStringLiteral("/hosts"));
    QVERIFY(hosts.open(QIODevice::Append) && hosts.write("192.0.2.50 ctl\001name\n") > 0);
    hosts.close();

    const QList<LogLine> log = Log();
    const QString input = logFile(log);

    const QByteArray expected = Output(log, &LogLine::ours);
    const QString cli = QStringLiteral(VARNELO_CLI);
    QCOMPARE(Rows(Run(cli, {QStringLiteral("-f"), QStringLiteral("log")}, input)), Rows(expected));
    // One query per distinct address, however often it comes.
    for (const QByteArray address : {"192.0.2.1", "198.51.100.7", "2001:db8::1", "192.0.2.99"})
        QCOMPARE(server.queryCount(address), 1);

    // --crlf changes no log row; a file written as Save does holds the same bytes.
    const QString output = m_dir.filePath(QStringLiteral("named.log"));
    Run(cli,
        {QStringLiteral("-qf"), QStringLiteral("log"), QStringLiteral("--crlf"),
         QStringLiteral("-o"), output, input},
        QStringLiteral("/dev/null"));
    QFile written(output);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(Rows(written.readAll()), Rows(expected));

    QCOMPARE(Rows(Run(m_logresolve, {}, input)), Rows(Output(log, &LogLine::theirs)));
}

// -c against logresolve -c: a name that does not lead back leaves the address.
// logresolve compares only the first address of the forward answer.
void TestLogFormat::confirmedAgainstLogresolve()
{
    DnsServer server({.ptrRecords = {{"192.0.2.1", "one.example.net"},
                                     {"192.0.2.3", "liar.example.net"},
                                     {"192.0.2.4", "two.example.net"},
                                     {"192.0.2.5", "two.example.net"},
                                     {"192.0.2.7", "gone.example.net"}},
                      .addressRecords = {{"one.example.net", "192.0.2.1"},
                                         {"liar.example.net", "192.0.2.99"},
                                         {"two.example.net", "192.0.2.4"},
                                         {"two.example.net", "192.0.2.98"}}});
    QVERIFY(server.isRunning());
    // dnsmasq answers the address given last first.
    QCOMPARE(FirstAddress("two.example.net"), QByteArray("192.0.2.98"));
    const QList<LogLine> log = {
        Both("192.0.2.1" + Request + '\n', "one.example.net" + Request + '\n'),
        Unchanged("192.0.2.3" + Request + '\n'), // another address
        OursOnly("192.0.2.4" + Request + '\n', "two.example.net" + Request + '\n'),
        Unchanged("192.0.2.5" + Request + '\n'), // not among the name's addresses
        Unchanged("192.0.2.7" + Request + '\n'), // no forward answer
        Unchanged("192.0.2.9" + Request + '\n'), // no name
    };
    const QString input = logFile(log);
    QCOMPARE(Rows(Run(QStringLiteral(VARNELO_CLI), {QStringLiteral("-cf"), QStringLiteral("log")},
                      input)),
             Rows(Output(log, &LogLine::ours)));
    QCOMPARE(Rows(Run(m_logresolve, {QStringLiteral("-c")}, input)),
             Rows(Output(log, &LogLine::theirs)));
}

QTEST_GUILESS_MAIN(TestLogFormat)
#include "tst_logformat.moc"
