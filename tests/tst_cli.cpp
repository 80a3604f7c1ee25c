// varnelo-cli as scripts run it: the real program with real pipes, files and
// signals, looking up through the real resolver in the private namespace. Where a
// lookup must be in flight, our DNS server holds its answer until the test
// releases it.

#include "DnsServer.h"
#include "HostileCases.h"
#include "TestDnsServer.h"
#include "TestLines.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each wait gets the whole limit anew, so a test that hangs at several steps can take several
// times as long.
constexpr int Guard = 60'000; // ms, against hangs only

// The path is fixed when the test is built: VARNELO_CLI must expand to a string literal, or
// QStringLiteral does not compile.
QString Program()
{
    return QStringLiteral(VARNELO_CLI);
}

// How a program ended. `status` is the exit code, or -1 when a signal killed the process, so a
// code such as 130 in a test means that the program itself exited with it.
struct Ended
{
    QByteArray out;
    QByteArray err;
    int status = -1;
};

// Waits for the end of `process`, its standard input closed, and takes its output.
Ended Finish(QProcess& process)
{
    // A program that reads standard input ends only when it sees the end of it. Bytes that write()
    // queued still go out before the channel closes.
    process.closeWriteChannel();
    if (!process.waitForFinished(Guard))
        qWarning("varnelo-cli did not end");
    Ended ended;
    // Only what has not been read yet: a caller that used ReadUntil before has to put its part in
    // front.
    ended.out = process.readAllStandardOutput();
    ended.err = process.readAllStandardError();
    // An exit code means something only after a normal exit.
    ended.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return ended;
}

// Runs the program to its end. Without `input` it finds an empty standard input, which does not
// matter when `arguments` name files.
Ended RunCli(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(Program(), arguments);
    process.waitForStarted(Guard);
    process.write(input);
    return Finish(process);
}

// Reads standard output until it holds `bytes` at least.
QByteArray ReadUntil(QProcess& process, qsizetype bytes)
{
    QByteArray out;
    // Bytes already buffered are checked first, because waitForReadyRead waits for new ones and
    // would block on a program that has said all it will say for now. The loop also ends when the
    // program ends or stays silent for the guard time.
    while (out.size() < bytes && process.state() == QProcess::Running &&
           (process.bytesAvailable() > 0 || process.waitForReadyRead(Guard)))
        out += process.readAllStandardOutput();
    // Takes what came in as the program ended. The result may be longer or shorter than asked, so
    // callers compare it whole.
    return out + process.readAllStandardOutput();
}

// Replaces a file that is already there. A failure only warns here and does not stop the test.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qWarning("cannot write %s", qPrintable(path));
}

// The marker text tells a file that cannot be opened from an empty one when the result is
// compared.
QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

QByteArray Row(const QByteArray& line, const QByteArray& name = {})
{
    return line + BatchGap + name + '\n';
}

// 203.0.113.N: "rN.example" from our server, after (255 - N) * 4 ms.
QByteArray Named(int n)
{
    // So 255 is answered at once, 254 after 4 ms and 201 after 216 ms: rising numbers asked
    // together are answered in reverse order.
    return "203.0.113." + QByteArray::number(n);
}
QByteArray NameOf(int n)
{
    return "r" + QByteArray::number(n) + ".example";
}

// `command` run by the shell on a pseudo-terminal of script(1): standard output and
// standard error are that terminal unless the command sends them elsewhere.
// System messages in English.
void StartOnTerminal(QProcess& process, const QString& command)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("script"),
                  {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
    process.waitForStarted(Guard);
}

// Reads the terminal's bytes until they match `pattern`; all of them.
QByteArray ReadUntilMatch(QProcess& process, const QRegularExpression& pattern)
{
    const QDeadlineTimer guard(Guard);
    QByteArray out;
    while (!pattern.match(QString::fromUtf8(out)).hasMatch() && !guard.hasExpired() &&
           process.state() == QProcess::Running &&
           (process.bytesAvailable() > 0 || process.waitForReadyRead(Guard)))
        out += process.readAllStandardOutput();
    return out;
}

QString Quoted(const QString& argument)
{
    return u'\'' + argument + u'\'';
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void formats_data();
    void formats();
    void orderAndStreaming();
    void stopSignals_data();
    void stopSignals();
    void stopKeepsKnownRows_data();
    void stopKeepsKnownRows();
    void closedPipe();
    void ranges_data();
    void ranges();
    void liveInput_data();
    void liveInput();
    void liveInputClosedPipe();
    void errors_data();
    void errors();
    void unopenedInputs();
    void rowsUnderProgress();
    void progressText_data();
    void progressText();
    void help();
    void usageErrors_data();
    void usageErrors();
    void standardInput_data();
    void standardInput();
    void server();
    void parallelEqualsOneRun();
    void linksNoGuiLibrary();

private:
    // Writes an input file into the shared folder and returns its path. A name used again is
    // overwritten, which is what lets the rows of one table reuse a name.
    QString file(const QString& name, const QByteArray& bytes)
    {
        WriteBytes(m_dir.filePath(name), bytes);
        return m_dir.filePath(name);
    }

    QTemporaryDir m_dir;
};

// QTest runs this first and runs no test when it fails. That matters here because server()
// rewrites a hosts file, which must be the one of the private namespace.
void TestCli::initTestCase()
{
    const QString problem = IsolationProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(m_dir.isValid());
    QVERIFY(QFile::exists(Program()));
}

// One small file with each kind of row, in every format. The lines: a name, no
// name (NXDOMAIN), not answered (silent), a server failure (SERVFAIL, asked
// twice), no address with a comma and quotes, 8-bit bytes (UTF-8 and not), an
// IPv6 address followed by a TAB and more text (asked: our server refuses
// ip6.arpa names, twice, so it fails at the server as a SERVFAIL does).
void TestCli::formats_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray gap = BatchGap;
    const QByteArray list = "203.0.113.250" + gap + "r250.example\n" + //
                            "10.1.2.3" + gap + "\n" +                  //
                            "192.0.2.8" + gap + "\n" +                 //
                            "192.0.2.6" + gap + "\n" +                 //
                            "no, \"address\"" + gap + "\n" +           //
                            "caf\xc3\xa9 \xe9\x80\xff" + gap + "\n" +  //
                            "2001:db8::1\t42" + gap + "\n";
    QTest::newRow("list") << QStringList() << false << list;
    QTest::newRow("list, CR LF as the window saves")
        << QStringList{QStringLiteral("--crlf")} << false << QByteArray(list).replace("\n", "\r\n");
    QTest::newRow("list on a terminal: control characters escaped")
        << QStringList() << true << QByteArray(list).replace("\t42", "\\00942");
    const QByteArray tsv = "203.0.113.250\tr250.example\tname-found\n"
                           "10.1.2.3\t\tno-name\n"
                           "192.0.2.8\t\tnot-answered\n"
                           "192.0.2.6\t\tserver-failure\n"
                           "no, \"address\"\t\tnot-an-address\n"
                           "caf\xc3\xa9 \xe9\x80\xff\t\tnot-an-address\n"
                           "2001:db8::1\\t42\t\tserver-failure\n";
    QTest::newRow("tsv") << QStringList{QStringLiteral("-f"), QStringLiteral("tsv")} << false
                         << tsv;
    // Both engines give the same rows; the DNS engine's thorough run waits for
    // SERVFAIL's ask once the failure cache has expired.
    QTest::newRow("tsv, getnameinfo")
        << QStringList{QStringLiteral("-f"), QStringLiteral("tsv"), QStringLiteral("--resolver"),
                       QStringLiteral("system")}
        << false << tsv;
    QTest::newRow("tsv, the DNS engine, thorough")
        << QStringList{QStringLiteral("-f"), QStringLiteral("tsv"),
                       QStringLiteral("--resolver=dns"), QStringLiteral("--thorough")}
        << false << tsv;
    QTest::newRow("csv") << QStringList{QStringLiteral("--format=csv")} << false
                         << QByteArray("line,address,name,outcome\r\n"
                                       "203.0.113.250,203.0.113.250,r250.example,name-found\r\n"
                                       "10.1.2.3,10.1.2.3,,no-name\r\n"
                                       "192.0.2.8,192.0.2.8,,not-answered\r\n"
                                       "192.0.2.6,192.0.2.6,,server-failure\r\n"
                                       "\"no, \"\"address\"\"\",,,not-an-address\r\n"
                                       "caf\xc3\xa9 \xe9\x80\xff,,,not-an-address\r\n"
                                       "2001:db8::1\t42,2001:db8::1,,server-failure\r\n");
    QTest::newRow("jsonl: 8-bit bytes that are no UTF-8 as the code points of their values")
        << QStringList{QStringLiteral("-f"), QStringLiteral("jsonl")} << false
        << QByteArray(
               R"({"line":"203.0.113.250","address":"203.0.113.250","name":"r250.example","outcome":"name-found"})"
               "\n"
               R"({"line":"10.1.2.3","address":"10.1.2.3","name":null,"outcome":"no-name"})"
               "\n"
               R"({"line":"192.0.2.8","address":"192.0.2.8","name":null,"outcome":"not-answered"})"
               "\n"
               R"({"line":"192.0.2.6","address":"192.0.2.6","name":null,"outcome":"server-failure"})"
               "\n"
               R"({"line":"no, \"address\"","address":null,"name":null,"outcome":"not-an-address"})"
               "\n"
               R"({"line":"caf)"
               "\xc3\xa9 \xc3\xa9\\u0080\xc3\xbf"
               R"(","address":null,"name":null,"outcome":"not-an-address"})"
               "\n"
               R"({"line":"2001:db8::1\u000942","address":"2001:db8::1","name":null,"outcome":"server-failure"})"
               "\n");
    // The lines as read, their CR LF kept, --crlf or not; only a name found replaces.
    const QByteArray log = "r250.example\r\n"
                           "10.1.2.3\r\n"
                           "192.0.2.8\r\n"
                           "192.0.2.6\r\n"
                           "no, \"address\"\r\n"
                           "caf\xc3\xa9 \xe9\x80\xff\r\n"
                           "2001:db8::1\t42\r\n";
    QTest::newRow("log") << QStringList{QStringLiteral("-f"), QStringLiteral("log"),
                                        QStringLiteral("--crlf")}
                         << false << log;
    QTest::newRow("log on a terminal: control characters escaped, not the line end")
        << QStringList{QStringLiteral("-f"), QStringLiteral("log")} << true
        << QByteArray(log).replace("\t42", "\\00942");
}

void TestCli::formats()
{
    QFETCH(QStringList, options);
    QFETCH(bool, terminal);
    QFETCH(QByteArray, expected);

    TestDnsServer server;
    QVERIFY(server.isRunning());
    const QString input =
        file(QStringLiteral("kinds.txt"),
             CrLfLines({"203.0.113.250", "10.1.2.3", "192.0.2.8", "192.0.2.6", "no, \"address\"",
                        "caf\xc3\xa9 \xe9\x80\xff", "2001:db8::1\t42"}));
    Ended ended;
    if (terminal) {
        // script(1) gives the program a terminal; the terminal turns LF into CR LF.
        QString command = Program() + QStringLiteral(" -q");
        // script hands the command to a shell, hence the single quotes; an option or path that
        // contains one would break the command line.
        for (const QString& argument : std::as_const(options) + QStringList{input})
            command += QStringLiteral(" '") + argument + u'\'';
        QProcess process;
        // With -e script returns the exit status of the program, so the status check below is
        // about the program and not about script. -q leaves out script's own start and end
        // messages, and the typescript goes to /dev/null.
        process.start(QStringLiteral("script"),
                      {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
        ended = Finish(process);
        ended.out.replace("\r\n", "\n");
    } else {
        ended = RunCli(options << input);
    }
    // On the terminal the program's standard error lands in `out` with the rows, so a stray
    // message shows there as a difference in the rows.
    QCOMPARE(ended.err, QByteArray());
    QCOMPARE(ended.status, 0);
    QCOMPARE(ended.out, expected);
    if (options.contains(QStringLiteral("jsonl"))) {
        // Each line a JSON object that a strict parser takes, the bytes as documented.
        const QList<QByteArray> lines = ended.out.split('\n');
        // The sixth row is the one with 8-bit bytes. The comparison above has already made sure
        // that it exists.
        const QJsonObject eightBit = QJsonDocument::fromJson(lines[5]).object();
        QCOMPARE(eightBit.value(QStringLiteral("line")).toString(),
                 QStringLiteral("caf\u00e9 \u00e9\u0080\u00ff"));
        // The output ends in LF, so split() gives an empty piece after the seven rows; it is no
        // JSON and is left out.
        for (const QByteArray& line : lines.first(lines.size() - 1)) {
            QJsonParseError error;
            QVERIFY2(QJsonDocument::fromJson(line, &error).isObject(), line.constData());
        }
    }
}

// Rows in input order while the lookups run at once: the second line's answer is
// held while every later line is asked; the first row reaches standard output
// at once, the others only after the held one.
void TestCli::orderAndStreaming()
{
    TestDnsServer server;
    QVERIFY(server.isRunning());
    const QByteArray held = Named(200);
    // 255 is answered at once, so its row is ready while 200 is held.
    QByteArrayList lines{Named(255), held};
    QByteArray expected = Row(Named(255), NameOf(255)) + Row(held, NameOf(200));
    // These 40 answers take from 216 ms down to 60 ms, so they come back in reverse order, and the
    // rows have to be put in order by the program.
    for (int n = 201; n <= 240; ++n) {
        lines << Named(n);
        expected += Row(Named(n), NameOf(n));
    }
    const QString input = file(QStringLiteral("order.txt"), CrLfLines(lines));

    // Held before the program starts; otherwise the answer could go out before the gate is shut.
    server.hold(held);
    QProcess process;
    process.start(Program(), {input});
    QVERIFY(server.waitForQuery(held));
    // 240 is the last line: its query arriving while 200 is unanswered shows that the lookups do
    // not wait for one another.
    QVERIFY(server.waitForQuery(Named(240)));
    const QByteArray first = Row(Named(255), NameOf(255));
    // An exact comparison: a later row that slipped past the held one would make the output longer
    // and fail here.
    QCOMPARE(ReadUntil(process, first.size()), first);
    server.release(held);
    const Ended ended = Finish(process);
    QCOMPARE(ended.status, 0);
    QCOMPARE(first + ended.out, expected);
}

void TestCli::stopSignals_data()
{
    // The expected status is 128 plus the signal number: SIGINT is 2, so 130, and SIGTERM is 15,
    // so 143.
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<int>("status");
    QTest::newRow("SIGINT, standard output") << int(SIGINT) << false << 130;
    QTest::newRow("SIGINT, -o FILE") << int(SIGINT) << true << 130;
    QTest::newRow("SIGTERM, standard output") << int(SIGTERM) << false << 143;
}

// Stopped while a lookup is held, and the one after it too: the rows before it
// are written, and an -o target stays as it was, with no temporary file beside it.
void TestCli::stopSignals()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, toFile);
    QFETCH(int, status);

    TestDnsServer server;
    QVERIFY(server.isRunning());
    const QByteArray held = Named(201);
    const QString input =
        file(QStringLiteral("stop.txt"), CrLfLines({Named(255), Named(254), held, Named(253)}));
    const QByteArray done = Row(Named(255), NameOf(255)) + Row(Named(254), NameOf(254));
    QTemporaryDir outDir;
    const QString target = outDir.filePath(QStringLiteral("rows.txt"));
    WriteBytes(target, "earlier rows\r\n");

    server.hold(held);
    server.hold(Named(253));
    QProcess process;
    process.start(Program(),
                  toFile ? QStringList{QStringLiteral("-o"), target, input} : QStringList{input});
    QVERIFY(server.waitForQuery(held));
    QByteArray out;
    if (!toFile)
        out = ReadUntil(process, done.size());
    ::kill(static_cast<pid_t>(process.processId()), signalNumber);
    const Ended ended = Finish(process);
    server.releaseAll();
    QCOMPARE(ended.status, status);
    QCOMPARE(out + ended.out, toFile ? QByteArray() : done);
    QCOMPARE(ReadBytes(target), QByteArray("earlier rows\r\n"));
    QCOMPARE(QDir(outDir.path()).entryList(QDir::Files), QStringList{QStringLiteral("rows.txt")});
    if (toFile)
        QCOMPARE(ended.err, "varnelo-cli: " + target.toLocal8Bit() +
                                ": Stopped: the file is left as it was.\n");
    else
        QCOMPARE(ended.err, QByteArray());
}

void TestCli::stopKeepsKnownRows_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("out");

    const QByteArray first = Named(201);
    QByteArray tsv = first + "\t\tstopped\n";
    QByteArray jsonl = R"({"line":")" + first + R"(","address":")" + first +
                       R"(","name":null,"outcome":"stopped"})" + "\n";
    QByteArray list = Row(first);
    for (const int n : {255, 254, 253}) {
        tsv += Named(n) + '\t' + NameOf(n) + "\tname-found\n";
        jsonl += R"({"line":")" + Named(n) + R"(","address":")" + Named(n) + R"(","name":")" +
                 NameOf(n) + R"(","outcome":"name-found"})" + "\n";
        list += Row(Named(n), NameOf(n));
    }
    QTest::newRow("tsv") << QStringLiteral("tsv") << tsv;
    QTest::newRow("jsonl") << QStringLiteral("jsonl") << jsonl;
    QTest::newRow("list: the line with no name") << QStringLiteral("list") << list;
}

// A real SIGINT while line 1 and the last line are held and the lines between
// are answered: every row up to the last answer in input order, line 1 stopped,
// none for the last line; the summary counts the stopped line; status 130.
void TestCli::stopKeepsKnownRows()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, out);

    TestDnsServer server;
    QVERIFY(server.isRunning());
    const QByteArrayList lines{Named(201), Named(255), Named(254), Named(253), Named(202)};
    const QString input = file(QStringLiteral("known.txt"), lines.join('\n') + '\n');
    server.hold(Named(201));
    server.hold(Named(202));
    QProcess process;
    process.start(Program(), {QStringLiteral("--progress"), QStringLiteral("-f"), format, input});
    process.setReadChannel(QProcess::StandardError);
    QVERIFY(process.waitForStarted(Guard));
    // The progress, one line each time into the pipe, tells once the three have ended.
    QByteArray progress;
    const QDeadlineTimer guard(Guard);
    while (!progress.contains("\n3 lines · ") && !progress.startsWith("3 lines · ") &&
           !guard.hasExpired() && process.state() == QProcess::Running &&
           process.waitForReadyRead(Guard))
        progress += process.readAllStandardError();
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    const Ended ended = Finish(process);
    server.releaseAll();
    QCOMPARE(ended.status, 130);
    QCOMPARE(ended.out, out);
    QVERIFY2(QRegularExpression(QStringLiteral("\nStopped after 4 lines in [0-9.]+ s: 3 names, 0 "
                                               "without a name, 0 not answered, 0 not addresses, "
                                               "1 stopped\n$"))
                 .match(QString::fromUtf8(progress + ended.err))
                 .hasMatch(),
             (progress + ended.err).constData());
}

// The reader closes the pipe after one row: the program ends at its next write,
// quietly, as pipeline programs do (by SIGPIPE).
void TestCli::closedPipe()
{
    TestDnsServer server;
    QVERIFY(server.isRunning());
    QByteArrayList lines;
    // Rows of about 40 bytes make some 4 MB, far more than a pipe holds, so the program is still
    // writing when head closes its end.
    for (int i = 0; i < 100'000; ++i)
        lines << Named(255);
    const QString input = file(QStringLiteral("many.txt"), CrLfLines(lines));
    QProcess shell;
    // The word after the script becomes $0 and the input path $1. PIPESTATUS[0] is the status of
    // the program; the pipeline's own status would be that of head. It goes to standard error to
    // keep it apart from the row.
    shell.start(
        QStringLiteral("bash"),
        {QStringLiteral("-c"),
         QStringLiteral("'%1' \"$1\" | head -1; echo \"${PIPESTATUS[0]}\" >&2").arg(Program()),
         QStringLiteral("bash"), input});
    const Ended ended = Finish(shell);
    QCOMPARE(ended.out, Row(Named(255), NameOf(255)));
    QCOMPARE(ended.err, QByteArray("141\n")); // 128 + SIGPIPE, and not a word
}

void TestCli::ranges_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("status");

    const QStringList tsv{QStringLiteral("-r"), QStringLiteral("-f"), QStringLiteral("tsv")};
    const auto named = [](int first, int last) {
        QByteArray rows;
        for (int n = first; n <= last; ++n)
            rows += Named(n) + '\t' + NameOf(n) + "\tname-found\n";
        return rows;
    };
    // Our server refuses ip6.arpa names: IPv6 rows fail at the server.
    QByteArray ipv6 = "2001:db8::\t\tserver-failure\n";
    for (int n = 1; n < 8; ++n)
        ipv6 += "2001:db8::" + QByteArray::number(n) + "\t\tserver-failure\n";
    const QByteArray refused = "varnelo-cli: standard input: line ";
    const QByteArray most =
        " addresses: at most 16,777,216 (a /8, an IPv6 /104) are looked up from one line.\n";

    QTest::newRow("IPv4 block, host bits set, white space around")
        << tsv << QByteArray(" 203.0.113.250/29 \n") << named(248, 255) << QByteArray() << 0;
    QTest::newRow("IPv6 block") << tsv << QByteArray("2001:db8::/125\n") << ipv6 << QByteArray()
                                << 0;
    QTest::newRow("dash range, then a line of one address")
        << tsv << QByteArray("203.0.113.253-203.0.113.255\n203.0.113.250\n")
        << named(253, 255) + named(250, 250) << QByteArray() << 0;
    QTest::newRow("/32 and /128") << tsv << QByteArray("203.0.113.251/32\n2001:db8::5/128\n")
                                  << named(251, 251) + "2001:db8::5\t\tserver-failure\n"
                                  << QByteArray() << 0;
    QTest::newRow("log: each address with its line's line end, LF on a last line without")
        << QStringList{QStringLiteral("-r"), QStringLiteral("-f"), QStringLiteral("log")}
        << QByteArray("203.0.113.254/31\r\n203.0.113.252-203.0.113.253")
        << QByteArray("r254.example\r\nr255.example\r\nr252.example\nr253.example") << QByteArray()
        << 0;
    QTest::newRow("too large: the rows before it, none of it, none after")
        << tsv << QByteArray("203.0.113.255\n10.0.0.0/7\n203.0.113.254\n") << named(255, 255)
        << refused + "2: 10.0.0.0/7 holds 33,554,432" + most << 1;
    QTest::newRow("IPv6 too large")
        << QStringList{QStringLiteral("-r")} << QByteArray("2001:db8::/103\n") << QByteArray()
        << refused + "1: 2001:db8::/103 holds 33,554,432" + most << 1;
    QTest::newRow("reversed") << QStringList{QStringLiteral("--ranges")}
                              << QByteArray("203.0.113.20-203.0.113.10\n") << QByteArray()
                              << refused + "1: 203.0.113.20-203.0.113.10 ends before it starts.\n"
                              << 1;
    QTest::newRow("without -r: one row, not an address")
        << QStringList{QStringLiteral("-f"), QStringLiteral("tsv")}
        << QByteArray("203.0.113.248/29\n203.0.113.1-203.0.113.2\n")
        << QByteArray("203.0.113.248/29\t\tnot-an-address\n"
                      "203.0.113.1-203.0.113.2\t\tnot-an-address\n")
        << QByteArray() << 0;
}

// -r: a line that is a block or a range stands for each of its addresses in
// order, in their standard form. One too large or reversed ends the input at its
// line, as a read error does.
void TestCli::ranges()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, status);

    TestDnsServer server;
    QVERIFY(server.isRunning());
    const Ended ended = RunCli(options, input);
    QCOMPARE(ended.err, err);
    QCOMPARE(ended.out, out);
    QCOMPARE(ended.status, status);
}

void TestCli::liveInput_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::newRow("list") << QStringList() << Row(Named(250), NameOf(250))
                          << Row(Named(251), NameOf(251));
    QTest::newRow("csv, after its header")
        << QStringList{QStringLiteral("-f"), QStringLiteral("csv")}
        << QByteArray("line,address,name,outcome\r\n"
                      "203.0.113.250,203.0.113.250,r250.example,name-found\r\n")
        << QByteArray("203.0.113.251,203.0.113.251,r251.example,name-found\r\n");
    QTest::newRow("log") << QStringList{QStringLiteral("-f"), QStringLiteral("log")}
                         << QByteArray("r250.example\n") << QByteArray("r251.example\n");
}

// Standard input stays open with nothing more in it, the next line cut short as
// a writer's buffer may cut it: each row goes out once it is known, the rest of
// the line that comes later is read, and a stop ends the waiting run.
void TestCli::liveInput()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);

    TestDnsServer server;
    QVERIFY(server.isRunning());
    const QByteArray held = Named(250);
    server.hold(held);
    QProcess process;
    process.start(Program(), options);
    QVERIFY(process.waitForStarted(Guard));
    process.write(held + "\n203.0.");
    QVERIFY(server.waitForQuery(held));
    server.release(held);
    QCOMPARE(ReadUntil(process, first.size()), first);
    process.write("113.251\n");
    QCOMPARE(ReadUntil(process, second.size()), second);

    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(Guard));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    QCOMPARE(process.readAllStandardError(), QByteArray());
}

// The reader of the output pipe goes while standard input stays open and idle:
// the program ends, quietly, as at a write into the closed pipe (by SIGPIPE).
void TestCli::liveInputClosedPipe()
{
    TestDnsServer server;
    QVERIFY(server.isRunning());
    QProcess shell;
    shell.start(QStringLiteral("bash"),
                {QStringLiteral("-c"),
                 QStringLiteral("'%1' | head -1; echo \"${PIPESTATUS[0]}\" >&2").arg(Program())});
    QVERIFY(shell.waitForStarted(Guard));
    shell.write(Named(255) + '\n');
    QVERIFY(shell.waitForBytesWritten(Guard));
    QVERIFY(shell.waitForFinished(Guard));
    QCOMPARE(shell.readAllStandardOutput(), Row(Named(255), NameOf(255)));
    QCOMPARE(shell.readAllStandardError(), QByteArray("141\n"));
}

void TestCli::errors_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("out");

    const QByteArray firstRow = Row(Named(255), NameOf(255));
    QTest::newRow("unreadable, after the rows of the file before it")
        << "unreadable" << QByteArray("unreadable.txt: Permission denied\n") << firstRow;
    QTest::newRow("output folder missing")
        << "no output folder" << QByteArray("no-such-folder/rows.txt: Cannot create file ")
        << QByteArray();
    QTest::newRow("output past RLIMIT_FSIZE: the earlier file whole")
        << "file size limit" << QByteArray("rows.txt: Stream write error.") << QByteArray();
}

// Every error: its message as `varnelo-cli: NAME: MESSAGE`, exit status 1.
void TestCli::errors()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, out);

    TestDnsServer server;
    QVERIFY(server.isRunning());
    QTemporaryDir dir;
    // Readable by everyone: the unreadable case runs as nobody.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther));
    QDir::setCurrent(dir.path());
    WriteBytes(QStringLiteral("first.txt"), CrLfLines({Named(255)}));
    const QByteArray earlier = "earlier rows\r\n";
    WriteBytes(QStringLiteral("rows.txt"), earlier);
    QStringList command{Program()};
    if (kind == QLatin1String("unreadable")) {
        WriteBytes(QStringLiteral("unreadable.txt"), "203.0.113.254\r\n");
        QVERIFY(QFile::setPermissions(QStringLiteral("unreadable.txt"), {}));
        // root reads every file: the program runs as nobody then.
        if (::getuid() == 0)
            command =
                QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                            QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")} +
                command;
        command << QStringLiteral("first.txt") << QStringLiteral("unreadable.txt");
    } else if (kind == QLatin1String("no output folder")) {
        command << QStringLiteral("-o") << QStringLiteral("no-such-folder/rows.txt")
                << QStringLiteral("first.txt");
    } else {
        // 160 kB of rows; the earlier file is smaller than the limit.
        QByteArrayList lines;
        for (int i = 0; i < 4000; ++i)
            lines << Named(255);
        WriteBytes(QStringLiteral("big.txt"), CrLfLines(lines));
        command =
            QStringList{QStringLiteral("prlimit"), QStringLiteral("--fsize=65536"), "--"} + command;
        command << QStringLiteral("-o") << QStringLiteral("rows.txt") << QStringLiteral("big.txt");
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8")); // system messages
    process.setProcessEnvironment(environment);
    process.start(command.takeFirst(), command);
    const Ended ended = Finish(process);
    QDir::setCurrent(QDir::rootPath());
    QCOMPARE(ended.status, 1);
    QVERIFY2(ended.err.startsWith("varnelo-cli: " + message) && ended.err.count('\n') == 1,
             ended.err.constData());
    QCOMPARE(ended.out, out);
    QCOMPARE(ReadBytes(dir.filePath(QStringLiteral("rows.txt"))), earlier);
    QVERIFY(!QDir(dir.path()).entryList().join(u' ').contains(QStringLiteral("rows.txt.")));
}

// A missing file and a folder among three files, the missing one first: each is
// said in its turn, after the rows before it, as filters say it; the other files
// are read, and the status is 1.
void TestCli::unopenedInputs()
{
    TestDnsServer server;
    QVERIFY(server.isRunning());
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    QString command =
        QStringLiteral("cd %1 && %2 -q missing.txt").arg(Quoted(dir.path()), Quoted(Program()));
    QByteArray expected = "varnelo-cli: missing.txt: No such file or directory\n";
    for (const int n : {251, 252, 253}) {
        const QString name = QStringLiteral("%1.txt").arg(n);
        WriteBytes(dir.filePath(name), Named(n) + '\n');
        command += u' ' + name;
        expected += Row(Named(n), NameOf(n));
        if (n == 251) {
            command += QStringLiteral(" folder");
            expected += "varnelo-cli: folder: Is a directory\n";
        }
    }
    QProcess process;
    StartOnTerminal(process, command);
    Ended ended = Finish(process);
    ended.out.replace("\r\n", "\n");
    QCOMPARE(ended.out, expected);
    QCOMPARE(ended.status, 1);
}

// Rows and the progress line on one terminal while an answer is held: the line
// is taken away before rows and drawn again after them, so that no row follows
// its text, and it is taken away before the summary.
void TestCli::rowsUnderProgress()
{
    TestDnsServer server;
    QVERIFY(server.isRunning());
    const QByteArray held = Named(200);
    const QString input =
        file(QStringLiteral("terminal.txt"), Named(255) + '\n' + held + '\n' + Named(254) + '\n');
    server.hold(held);
    QProcess process;
    StartOnTerminal(process, Quoted(Program()) + u' ' + Quoted(input));
    QVERIFY(server.waitForQuery(held));
    // The progress drawn under the first row while the second waits: the first
    // and third have ended.
    QByteArray out = ReadUntilMatch(process, QRegularExpression(QStringLiteral("\r2 lines · ")));
    server.release(held);
    out += Finish(process).out;

    const QByteArray clear = "\r\033[K";
    const QList<QByteArray> rows{Row(Named(255), NameOf(255)), Row(held, NameOf(200)),
                                 Row(Named(254), NameOf(254))};
    qsizetype at = 0;
    for (const QByteArray& row : rows) {
        const QByteArray start = row.left(row.size() - 1);
        at = out.indexOf(start, at);
        QVERIFY2(at >= 0, out.constData());
        QVERIFY2(at == 0 || out[at - 1] == '\n' ||
                     out.mid(at - clear.size(), clear.size()) == clear,
                 out.constData());
    }
    // The last progress text is taken away before the summary.
    const qsizetype summary = out.lastIndexOf(clear) + clear.size();
    QVERIFY2(out.mid(summary).startsWith("3 lines in ") && out.endsWith("\r\n") &&
                 !out.mid(summary).contains('\033'),
             out.constData());
    // Without the progress's draws and clears: the rows in order, then the summary.
    QString plain = QString::fromUtf8(out);
    plain.remove(QRegularExpression(QStringLiteral("\r[^\r\n]*\033\\[K")));
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QVERIFY2(plain.startsWith(QString::fromUtf8(rows.join())), qPrintable(plain));
    QVERIFY2(QRegularExpression(QStringLiteral("\n3 lines in [^\n]*: 3 names, 0 without a name, 0 "
                                               "not answered, 0 not addresses\n$"))
                 .match(plain)
                 .hasMatch(),
             qPrintable(plain));
}

void TestCli::progressText_data()
{
    QTest::addColumn<bool>("stream");
    QTest::addColumn<QString>("text");
    const QString waits = QStringLiteral(
        " · line 2 \\(203\\.0\\.113\\.200\\) waits for its answer: [0-9]+ s\033\\[K");
    QTest::newRow("regular file: the share ended, the pace, the time left, the line waited for")
        << false
        << QStringLiteral(
               "\r3 lines · 75 % done · [0-9.,]+ lines/s · about [0-9,]+ (s|min|h) left") +
               waits;
    QTest::newRow("a pipe: the lines ended, the pace, the line waited for")
        << true << QStringLiteral("\r3 lines · [0-9.,]+ lines/s") + waits;
}

// The progress line on a terminal, the rows into a file, while the second line's
// answer is held: it counts the lines whose lookups have ended (the other three),
// a file's share their bytes, and names the line that the rows wait for.
void TestCli::progressText()
{
    QFETCH(bool, stream);
    QFETCH(QString, text);

    TestDnsServer server;
    QVERIFY(server.isRunning());
    const QByteArray held = Named(200);
    const QByteArrayList lines{Named(255), held, Named(254), Named(253)};
    const QString input = file(QStringLiteral("progress.txt"), lines.join('\n') + '\n');
    const QString rows = m_dir.filePath(QStringLiteral("progress-rows.txt"));
    const QString program = Quoted(Program());
    const QString command =
        stream ? QStringLiteral("cat %1 | %2 > %3").arg(Quoted(input), program, Quoted(rows))
               : QStringLiteral("%1 %2 > %3").arg(program, Quoted(input), Quoted(rows));
    server.hold(held);
    QProcess process;
    StartOnTerminal(process, command);
    QVERIFY(server.waitForQuery(Named(253)));
    const QRegularExpression pattern(text);
    const QByteArray shown = ReadUntilMatch(process, pattern);
    server.release(held);
    const Ended ended = Finish(process);
    QVERIFY2(pattern.match(QString::fromUtf8(shown)).hasMatch(), shown.constData());
    QCOMPARE(ended.status, 0);
    QVERIFY2(ended.out.contains("\r\033[K4 lines in "), ended.out.constData());
    QCOMPARE(ReadBytes(rows), Row(Named(255), NameOf(255)) + Row(held, NameOf(200)) +
                                  Row(Named(254), NameOf(254)) + Row(Named(253), NameOf(253)));
}

// The usage line names the program, not the path it was started by.
void TestCli::help()
{
    const Ended ended = RunCli({QStringLiteral("--help")});
    QCOMPARE(ended.status, 0);
    QVERIFY2(ended.out.startsWith("Usage: varnelo-cli [options] [FILE]...\n"),
             ended.out.constData());
}

void TestCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--colour")};
    QTest::newRow("unknown format") << QStringList{QStringLiteral("-f"), QStringLiteral("xml")};
    QTest::newRow("format without a value") << QStringList{QStringLiteral("-f")};
    QTest::newRow("-j 0") << QStringList{QStringLiteral("-j"), QStringLiteral("0")};
    QTest::newRow("-j 4097") << QStringList{QStringLiteral("-j"), QStringLiteral("4097")};
    QTest::newRow("-j not a number") << QStringList{QStringLiteral("--max-in-flight=many")};
    QTest::newRow("server no address") << QStringList{QStringLiteral("-s"), QStringLiteral("dns")};
    QTest::newRow("server port 0")
        << QStringList{QStringLiteral("-s"), QStringLiteral("127.0.0.1#0")};
    QTest::newRow("server port too large") << QStringList{QStringLiteral("--server=::1#65536")};
    QTest::newRow("empty output name") << QStringList{QStringLiteral("-o"), QString()};
    QTest::newRow("unknown resolver")
        << QStringList{QStringLiteral("--resolver"), QStringLiteral("bind")};
}

// A usage error: a message, a short usage text, exit status 2, no lookup.
void TestCli::usageErrors()
{
    QFETCH(QStringList, arguments);
    // The program is offered a line it could look up, so one that carried on after the error would
    // have something to print; the empty output below rules that out.
    const Ended ended = RunCli(arguments, "203.0.113.255\n");
    QCOMPARE(ended.status, 2);
    QCOMPARE(ended.out, QByteArray());
    QVERIFY2(ended.err.startsWith("varnelo-cli: ") &&
                 ended.err.contains("\nUsage: varnelo-cli [OPTION]... [FILE]...\n"),
             ended.err.constData());
}

void TestCli::standardInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("socket");
    QTest::newRow("no FILE") << QStringList() << false;
    QTest::newRow("-") << QStringList{QStringLiteral("-")} << false;
    // The letters stand for files that standardInput() writes, putting their paths in place of the
    // letters.
    QTest::newRow("files and - as one stream")
        << QStringList{QStringLiteral("a"), QStringLiteral("-"), QStringLiteral("b")} << false;
    QTest::newRow("a socket, as ssh gives a remote command") << QStringList() << true;
}

// Standard input is read by the window's rules (LF, CR LF, a byte-order mark).
void TestCli::standardInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, socket);
    TestDnsServer server;
    QVERIFY(server.isRunning());
    for (QString& argument : arguments)
        if (argument != QLatin1String("-"))
            argument = file(argument,
                            argument == QLatin1String("a") ? "203.0.113.251" : "203.0.113.252\n");
    // The literal is split because a hex escape takes every hex digit that follows: \xbf and the 2
    // of the address would be read as one escape.
    const QByteArray input = "\xef\xbb\xbf"
                             "203.0.113.253\r\n203.0.113.254\n";
    Ended ended;
    if (socket) {
        // One end of a socket pair as the program's standard input; the test's
        // bytes go in at the other.
        QProcess python;
        // The script closes its copy of the program's end, sends all it reads and shuts down its
        // sending side, which is the end of input for the program. The program inherits Python's
        // standard output and error, and its status is passed on by sys.exit. No arguments are
        // handed over, and this row of the table has none.
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import socket, subprocess, sys\n"
                                     "mine, theirs = socket.socketpair()\n"
                                     "cli = subprocess.Popen(sys.argv[1:], stdin=theirs)\n"
                                     "theirs.close()\n"
                                     "mine.sendall(sys.stdin.buffer.read())\n"
                                     "mine.shutdown(socket.SHUT_WR)\n"
                                     "sys.exit(cli.wait())\n"),
                      Program()});
        python.write(input);
        ended = Finish(python);
    } else {
        ended = RunCli(arguments, input);
    }
    QCOMPARE(ended.err, QByteArray());
    QCOMPARE(ended.status, 0);
    QByteArray expected = Row(Named(253), NameOf(253)) + Row(Named(254), NameOf(254));
    // Only the row with two files and `-` has more than one argument.
    if (arguments.size() > 1)
        expected = Row(Named(251), NameOf(251)) + expected + Row(Named(252), NameOf(252));
    QCOMPARE(ended.out, expected);
}

// --server: another server on another loopback address and port has a name that
// the server of resolv.conf lacks, on either engine; the hosts file still answers
// first.
void TestCli::server()
{
    DnsServer first({.ptrRecords = {{Named(250), "first.example"}}, .maxQueries = 0});
    QVERIFY(first.isRunning());
    QTemporaryDir serverDir;
    const QString log = serverDir.filePath(QStringLiteral("queries.log"));
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(TestDnsServer::program(),
                 {QStringLiteral("--address"), QStringLiteral("127.0.0.2"),
                  QStringLiteral("--port"), QStringLiteral("5353"), QStringLiteral("--log"), log});
    QVERIFY(second.waitForStarted(Guard));
    // The log is opened once the sockets are bound.
    for (int waited = 0; !QFile::exists(log) && waited < Guard; waited += 20)
        QTest::qWait(20);
    const QString hosts = qEnvironmentVariable("VARNELO_TEST_ETC") + QStringLiteral("/hosts");
    const QByteArray hostsBefore = ReadBytes(hosts);
    WriteBytes(hosts, hostsBefore + "192.0.2.250 from-hosts.example\n");

    const QString input =
        file(QStringLiteral("server.txt"), CrLfLines({Named(250), "192.0.2.250"}));
    const Ended asked = RunCli({QStringLiteral("-s"), QStringLiteral("127.0.0.2#5353"), input});
    const Ended askedBySystem = RunCli({QStringLiteral("--resolver=system"), QStringLiteral("-s"),
                                        QStringLiteral("127.0.0.2#5353"), input});
    const Ended usual = RunCli({input});
    WriteBytes(hosts, hostsBefore);
    second.terminate();
    second.waitForFinished(Guard);

    QCOMPARE(asked.status, 0);
    QCOMPARE(asked.out, Row(Named(250), NameOf(250)) + Row("192.0.2.250", "from-hosts.example"));
    QCOMPARE(askedBySystem.out, asked.out);
    QCOMPARE(usual.out,
             Row(Named(250), "first.example") + Row("192.0.2.250", "from-hosts.example"));
    QCOMPARE(first.queryCount(Named(250)), 1);
}

// GNU parallel's --pipe --keep-order with several jobs gives the bytes of one run,
// on a file with repeated and silent addresses.
void TestCli::parallelEqualsOneRun()
{
    if (QStandardPaths::findExecutable(QStringLiteral("parallel")).isEmpty())
        QSKIP("GNU parallel is not installed (scripts/install-deps.sh installs it)");
    constexpr int SilentPerMille = 20;
    // A silent address must stay silent in each run for the outputs to be equal, as the runs ask
    // independently.
    TestDnsServer server({.delayMs = 0, .silentPerMille = SilentPerMille, .maxInFlight = 0});
    QVERIFY(server.isRunning());
    QByteArray lines;
    // 3000 lines over 700 addresses: each comes four times, and the first 200 a fifth time.
    for (int i = 0; i < 3000; ++i) {
        const std::uint32_t address = TestDns::BenchmarkFirst + static_cast<std::uint32_t>(i % 700);
        lines += AddressText(address) + '\n';
    }
    const QString input = file(QStringLiteral("spread.txt"), lines);
    const Ended one = RunCli({QStringLiteral("-f"), QStringLiteral("jsonl"), input});
    QCOMPARE(one.status, 0);
    // Makes sure that the input does contain silent addresses; without them the comparison would
    // not cover what the test is about.
    QVERIFY(one.out.contains("not-answered"));

    QProcess parallel;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_dir.path()); // parallel keeps files there
    parallel.setProcessEnvironment(environment);
    parallel.setStandardInputFile(input);
    parallel.start(QStringLiteral("parallel"),
                   {QStringLiteral("--will-cite"), QStringLiteral("--pipe"),
                    QStringLiteral("--keep-order"), QStringLiteral("--block"), QStringLiteral("4k"),
                    QStringLiteral("-j"), QStringLiteral("4"), Program(), QStringLiteral("-f"),
                    QStringLiteral("jsonl")});
    const Ended spread = Finish(parallel);
    QCOMPARE(spread.status, 0);
    // Compared before the bytes, so that lost or doubled rows show as a plain number.
    QCOMPARE(spread.out.count('\n'), 3000);
    QCOMPARE(spread.out, one.out);
}

// It starts where there is no display: Qt Core is the only Qt library it needs.
void TestCli::linksNoGuiLibrary()
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), Program()});
    const Ended ended = Finish(readelf);
    QCOMPARE(ended.status, 0);
    // Finding the expected library first shows that the listing was read properly; an empty one
    // would pass the checks for absent libraries. readelf -d lists the libraries the program
    // itself names, not those they load in turn.
    QVERIFY(ended.out.contains("[libQt6Core.so.6]"));
    for (const char* library : {"libQt6Gui", "libQt6Widgets", "libQt6OpenGL", "libGL", "libX11"})
        QVERIFY2(!ended.out.contains(library), library);
}

// This main creates a QCoreApplication, so the test needs no display either. The moc file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
