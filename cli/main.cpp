// varnelo-cli: the batch lookup of the window for scripts, pipelines and servers.
// Lines come from files or standard input; rows go to standard output (or -o FILE)
// in input order as soon as each is done; messages go to standard error.

#include "AddressRanges.h"
#include "BatchRun.h"
#include "BatchTally.h"
#include "InFlightCap.h"
#include "InputFiles.h"
#include "LineEnds.h"
#include "MessageText.h"
#include "Messages.h"
#include "NameServer.h"
#include "ProgressLine.h"
#include "ResolverChoice.h"
#include "RowFormats.h"
#include "StopTickets.h"
#include "TextFileWriter.h"
#include "WrittenRows.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;
// How long one wait for the next row lasts: a stop request is seen this soon.
constexpr std::chrono::milliseconds StopCheckInterval(50);

StopTickets Stops;
volatile std::sig_atomic_t StopSignal = 0;

// The first SIGINT or SIGTERM stops the batch, and the rows done are written;
// a second one ends the program at once (a read may be waiting for a writer).
extern "C" void OnStopSignal(int signalNumber)
{
    if (StopSignal != 0) {
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        return;
    }
    StopSignal = signalNumber;
    Stops.requestStop();
}

void InstallSignalHandlers()
{
    struct sigaction action
    {
    };
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed pipe ends the program at once and quietly, even when the caller
    // left SIGPIPE ignored. A file past its size limit fails its write instead.
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGXFSZ, SIG_IGN);
}

// Ends the program from inside the command line's parsing, with this status.
struct ExitNow
{
    int status;
};

[[noreturn]] void UsageError(const QString& message)
{
    std::fprintf(stderr,
                 "varnelo-cli: %s\n"
                 "Usage: varnelo-cli [OPTION]... [FILE]...\n"
                 "Try 'varnelo-cli --help' for more information.\n",
                 message.toLocal8Bit().constData());
    throw ExitNow{ExitUsage};
}

// The help, its usage line naming the program rather than the path it was
// started by.
QString HelpText(const QCommandLineParser& parser)
{
    QString text = parser.helpText();
    const QString usage = QStringLiteral("Usage: ");
    const QString startedAs = usage + QCoreApplication::arguments().constFirst();
    if (text.startsWith(startedAs))
        text.replace(0, startedAs.size(), usage + QStringLiteral("varnelo-cli"));
    return text;
}

Resolver ResolverNamed(const QString& name)
{
    const auto resolver = ParseResolver(name.toLatin1());
    if (!resolver)
        UsageError(QStringLiteral("unknown resolver '%1': use auto, dns or system").arg(name));
    return *resolver;
}

struct Settings
{
    QStringList inputs;
    RowFormat format = RowFormat::List;
    bool crlf = false;
    QString outputFile;
    BatchLookup::Options lookups;
    bool ranges = false;
    bool progress = false;
};

Settings ParseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Looks up the host name of every line's address (a reverse DNS lookup through the\n"
        "system's resolver) and writes one row per line, in input order, as soon as it is\n"
        "done. With no FILE, or when FILE is -, reads standard input; several files are\n"
        "read one after another as one stream."));
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Input files of addresses."),
                                 QStringLiteral("[FILE]..."));
    const QCommandLineOption format(
        {QStringLiteral("f"), QStringLiteral("format")},
        QStringLiteral("Rows as list (the window's list, the default), tsv, csv, jsonl or log "
                       "(each line with its address replaced by the name found)."),
        QStringLiteral("FORMAT"), QStringLiteral("list"));
    const QCommandLineOption confirm(
        {QStringLiteral("c"), QStringLiteral("confirm")},
        QStringLiteral("Count a name only when a forward lookup of it gives back the address."));
    const QCommandLineOption allNames(
        {QStringLiteral("a"), QStringLiteral("all-names")},
        QStringLiteral("Find every name of an address: the hosts file's, then every PTR record."));
    const QCommandLineOption ranges(
        {QStringLiteral("r"), QStringLiteral("ranges")},
        QStringLiteral("Look up every address of a line that is a block (192.0.2.0/24) or a range "
                       "(192.0.2.10-192.0.2.20), at most %1 a line (a /8, an IPv6 /104).")
            .arg(BatchTexts::number(MaxRangeAddresses)));
    const QCommandLineOption crlf(QStringLiteral("crlf"),
                                  QStringLiteral("End rows with CR LF, as the window saves them."));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("Write the rows to FILE, which is replaced only "
                                                   "once every row is written."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption maxInFlight(
        {QStringLiteral("j"), QStringLiteral("max-in-flight")},
        QStringLiteral("At most N lookups at once, 1 to %1 (default: as many as the resolver "
                       "answers well).")
            .arg(MaxInFlight),
        QStringLiteral("N"));
    const QCommandLineOption server(
        {QStringLiteral("s"), QStringLiteral("server")},
        QStringLiteral("Ask this DNS server instead of those in resolv.conf; the hosts file "
                       "still applies."),
        QStringLiteral("ADDRESS[#PORT]"));
    const QCommandLineOption resolver(
        QStringLiteral("resolver"),
        QStringLiteral("Which engine asks: auto (the default: dns where nsswitch.conf gives "
                       "names from the hosts file and DNS alone, else system), dns (the hosts "
                       "file, then DNS itself, thousands of queries at once) or system "
                       "(getnameinfo, every name service of nsswitch.conf)."),
        QStringLiteral("ENGINE"), QStringLiteral("auto"));
    const QCommandLineOption thorough(
        QStringLiteral("thorough"),
        QStringLiteral("Ask an address whose server failed at once again once the resolver's "
                       "failure cache has expired, and wait for it before the end."));
    const QCommandLineOption progress(
        QStringLiteral("progress"),
        QStringLiteral("Show progress and the summary even when standard error is no terminal."));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("Never show progress or the summary."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    parser.addOptions({format, confirm, allNames, ranges, crlf, output, maxInFlight, server,
                       resolver, thorough, progress, quiet, help, version});

    if (!parser.parse(arguments))
        UsageError(parser.errorText());
    if (parser.isSet(help)) {
        std::fputs(HelpText(parser).toLocal8Bit().constData(), stdout);
        throw ExitNow{0};
    }
    if (parser.isSet(version)) {
        std::printf("varnelo-cli %s\n", VARNELO_VERSION);
        throw ExitNow{0};
    }

    Settings settings;
    settings.inputs = parser.positionalArguments();
    const QString formatName = parser.value(format);
    const auto rowFormat = ParseRowFormat(formatName.toLatin1());
    if (!rowFormat)
        UsageError(QStringLiteral("unknown format '%1': use list, tsv, csv, jsonl or log")
                       .arg(formatName));
    settings.format = *rowFormat;
    settings.lookups.confirmNames = parser.isSet(confirm);
    settings.lookups.allNames = parser.isSet(allNames);
    settings.ranges = parser.isSet(ranges);
    settings.crlf = parser.isSet(crlf);
    if (parser.isSet(output)) {
        settings.outputFile = parser.value(output);
        if (settings.outputFile.isEmpty())
            UsageError(QStringLiteral("the output file name is empty"));
    }
    if (parser.isSet(maxInFlight)) {
        bool ok = false;
        const uint cap = parser.value(maxInFlight).toUInt(&ok);
        if (!ok || cap < 1 || cap > MaxInFlight)
            UsageError(
                QStringLiteral("--max-in-flight takes a number from 1 to %1").arg(MaxInFlight));
        settings.lookups.maxInFlight = cap;
    }
    if (parser.isSet(server)) {
        const auto nameServer = ParseNameServer(QFile::encodeName(parser.value(server)));
        if (!nameServer)
            UsageError(NameServerRefusal(parser.value(server)));
        settings.lookups.nameServer = *nameServer;
    }
    settings.lookups.resolver = ResolverNamed(parser.value(resolver));
    settings.lookups.thorough = parser.isSet(thorough);
    settings.progress =
        !parser.isSet(quiet) && (parser.isSet(progress) || ::isatty(STDERR_FILENO) == 1);
    return settings;
}

// The exit status of a run stopped by `signalNumber`, as a shell reports it.
int StoppedStatus(int signalNumber)
{
    return 128 + signalNumber;
}

// Where the rows go: the output file (replaced at commit) or standard output.
// Nothing when it cannot be opened, after saying why.
std::unique_ptr<TextFileWriter> OpenOutput(const Settings& settings, const QString& outputName)
{
    const auto lineEnd = RowLineEnd(settings.format, settings.crlf);
    try {
        if (settings.outputFile.isEmpty())
            return std::make_unique<TextFileWriter>(STDOUT_FILENO, lineEnd);
        return std::make_unique<TextFileWriter>(settings.outputFile, lineEnd);
    } catch (const Error& error) {
        Message(outputName, WithFullStop(error.message()));
        return nullptr;
    }
}

bool IsPipe(int fd)
{
    struct stat status
    {
    };
    return ::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode);
}

// Standard output and standard error are the same terminal.
bool RowsShareTerminal()
{
    struct stat out
    {
    };
    struct stat err
    {
    };
    return ::isatty(STDOUT_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1 &&
           ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
           out.st_rdev == err.st_rdev;
}

// Writes what is held on standard output, where the rows before an input error
// stay; a failure there is not the error to report.
void FlushQuietly(TextFileWriter& output)
{
    try {
        output.flush();
    } catch (const Error&) {
    }
}

int Run(Settings settings)
{
    const bool toFile = !settings.outputFile.isEmpty();
    const QString outputName = toFile ? settings.outputFile : QStringLiteral("standard output");
    // Without commit() a file's temporary copy goes and the target stays.
    const std::unique_ptr<TextFileWriter> output = OpenOutput(settings, outputName);
    if (!output)
        return ExitFailure;

    const RowWriter writer(
        {settings.format, !toFile && ::isatty(STDOUT_FILENO) == 1, settings.lookups.allNames});
    InputFiles inputs(settings.inputs);
    // The log is written back as read, line ends and every byte included.
    inputs.setRawLines(settings.format == RowFormat::Log);
    std::optional<ProgressLine> progress;
    if (settings.progress)
        progress.emplace(inputs.totalBytes(), !toFile && RowsShareTerminal());
    const BatchPace clock;
    // A block or range too large ends the input as a read error does, at its line.
    AddressRanges ranges(inputs,
                         [&inputs](const QString& reason) { throw inputs.lineError(reason); });
    ranges.setRawLines(settings.format == RowFormat::Log);
    LineEnds lines(settings.ranges ? static_cast<LineSource&>(ranges) : inputs, inputs);
    BatchRun run(lines, std::move(settings.lookups));
    WrittenRows rows(writer, *output, lines, progress, Stops, run);
    if (!toFile && IsPipe(STDOUT_FILENO))
        rows.watchPipe(STDOUT_FILENO);
    // An input that cannot be opened is reported after the rows before it; the run goes on.
    inputs.onUnopened([&rows](const InputError& error) { rows.noteUnopened(error); });
    BatchDriver batch(run, rows, StopCheckInterval);

    int status = 0;
    try {
        if (const auto header = writer.header())
            output->writeLine(*header);
        batch.run();
        if (!batch.end().stopped)
            output->commit();
        else if (!toFile)
            output->flush();
    } catch (const InputError& error) {
        if (!toFile)
            FlushQuietly(*output);
        if (progress)
            progress->clear();
        Message(error.name(), error.message());
        status = ExitFailure;
    } catch (const Error& error) {
        if (progress)
            progress->clear();
        Message(outputName, WithFullStop(error.message()));
        status = ExitFailure;
    }

    const BatchEnd& end = batch.end();
    if (end.stopped) {
        if (progress)
            progress->clear();
        if (toFile)
            Message(outputName, QStringLiteral("Stopped: the file is left as it was."));
        status = StoppedStatus(StopSignal);
    }
    if (progress)
        progress->finish(BatchTexts::end(BatchUnit::Lines, end.rows, -1, end.stopped || status != 0,
                                         clock.seconds(), end.tally));
    // The other inputs were read; the status still tells of the one missed.
    if (status == 0 && inputs.anyUnopened())
        status = ExitFailure;
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    InstallSignalHandlers();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnelo-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNELO_VERSION));
    // The help shows the program's name, not the path it was started by.
    QStringList arguments = QCoreApplication::arguments();
    arguments[0] = QStringLiteral("varnelo-cli");
    try {
        return Run(ParseCommandLine(arguments));
    } catch (const ExitNow& exit) {
        return exit.status;
    }
}
