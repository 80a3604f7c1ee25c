// varnelo-bench: the measuring half of the benchmark (bench/run-bench.sh runs it
// inside a private namespace against varnelo-test-dns-server). Each command
// prints one line of key=value pairs.
//
//   generate N FILE [SILENT]  N addresses of 198.18.0.0/15, one per LF-ended line
//   generate-log N FILE SILENT  N lines of an access log's first field: about 82 %
//                             repeat an earlier address, the busiest most often
//   generate-zones N FILE DEAD  N distinct addresses dealt round the range's 512
//                             /24s in turn; DEAD per mille of the /24s are dead zones
//   dead-zones DEAD           the reverse zone names of those dead /24s, one a line
//   wait-server               waits until 127.0.0.1:53 answers
//   window FILE SILENT [scroll]   the real window offscreen: Button3Click on FILE
//                             (SILENT "zones:DEAD": dead /24s instead of addresses)
//   sequential FILE PREFIX    LookUpHostName line after line, the first PREFIX lines
//   pool FILE THREADS         a bare pool of THREADS threads calling getnameinfo
//   engine FILE [CAP]         the batch engine alone (BatchLookup), read ahead and
//                             drained as the window does, without a window
//   reader FILE               the counting and the reading pass of the text reader alone
//
// --resolver auto|dns|system (anywhere on the line; default auto): the engine that
// the window (picked in File > Resolver, as a user does) and the engine command ask.
//
// VARNELO_BENCH_TRACE=1 prints each new longest event-loop stall and when it ended.

#include "Application.h"
#include "BatchLookup.h"
#include "ByteListModel.h"
#include "DNS.h"
#include "FormDriver.h"
#include "HostileCases.h"
#include "LookUpHostName.h"
#include "ResolverChoice.h"
#include "TextFile.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using TestDns::BenchmarkAnswer;
using TestDns::BenchmarkReply;

double Seconds(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// User and system time of the whole process, every thread: what a run costs the
// machine, less swayed by other load than its wall time.
double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long PeakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string AddressText(std::uint32_t address)
{
    return std::to_string(address >> 24) + '.' + std::to_string(address >> 16 & 255) + '.' +
           std::to_string(address >> 8 & 255) + '.' + std::to_string(address & 255);
}

std::vector<std::string> ReadLines(const char* path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// What the server leaves unanswered: a share of the addresses (--silent) or of
// the /24s (--dead-zones), both per mille.
struct Dead
{
    std::uint32_t silentPerMille = 0;
    std::uint32_t zonesPerMille = 0;
};

// "50": silent addresses; "zones:50": dead /24s.
Dead ParseDead(const char* text)
{
    const std::string argument = text;
    if (argument.rfind("zones:", 0) == 0)
        return {0, static_cast<std::uint32_t>(std::atoi(argument.c_str() + 6))};
    return {static_cast<std::uint32_t>(std::atoi(text)), 0};
}

// The host name that the server gives for an address line, empty for none.
std::string ExpectedName(const std::string& line, Dead dead)
{
    in_addr address{};
    if (inet_aton(line.c_str(), &address) == 0)
        return {};
    const std::uint32_t host = ntohl(address.s_addr);
    if (!TestDns::InBenchmarkRange(host) ||
        BenchmarkAnswer(host, dead.silentPerMille) != BenchmarkReply::Name ||
        TestDns::BenchmarkDeadZone(host, dead.zonesPerMille))
        return {};
    return TestDns::BenchmarkName(host);
}

bool IsExpected(const std::string& name)
{
    return name.size() > 14 && name.compare(name.size() - 14, 14, ".bench.example") == 0;
}

int GenerateLog(long long count, const char* path, std::uint32_t silentPerMille)
{
    std::FILE* file = std::fopen(path, "w");
    if (!file)
        return 1;
    // A fixed generator, so that every run and every tool reads the same file.
    std::uint64_t state = 0x5eed;
    const auto uniform = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    std::vector<std::uint32_t> seen;
    long long named = 0, silent = 0, silentLines = 0;
    for (long long i = 0; i < count; ++i) {
        std::uint32_t address;
        // 17.5 % of the lines bring a new address (1,753 of 10,000 in a public
        // access log); the others repeat one, early and busy ones the most.
        if (seen.empty() || uniform() < 0.175) {
            address = TestDns::BenchmarkFirst +
                      static_cast<std::uint32_t>(seen.size() * 7919) % TestDns::BenchmarkSize;
            seen.push_back(address);
            silent += BenchmarkAnswer(address, silentPerMille) == BenchmarkReply::Silent;
        } else {
            const double u = uniform();
            address = seen[static_cast<std::size_t>(static_cast<double>(seen.size()) * u * u * u)];
        }
        std::fprintf(file, "%s\n", AddressText(address).c_str());
        named += BenchmarkAnswer(address, silentPerMille) == BenchmarkReply::Name;
        silentLines += BenchmarkAnswer(address, silentPerMille) == BenchmarkReply::Silent;
    }
    std::fclose(file);
    std::printf("lines=%lld distinct=%zu expected=%lld silent=%lld silent_lines=%lld\n", count,
                seen.size(), named, silent, silentLines);
    return 0;
}

int Generate(long long count, const char* path, std::uint32_t silentPerMille)
{
    // Consecutive addresses; past the /15 the range starts over.
    std::FILE* file = std::fopen(path, "w");
    if (!file)
        return 1;
    long long named = 0, silent = 0;
    for (long long i = 0; i < count; ++i) {
        const std::uint32_t address =
            TestDns::BenchmarkFirst + static_cast<std::uint32_t>(i) % TestDns::BenchmarkSize;
        std::fprintf(file, "%s\n", AddressText(address).c_str());
        named += BenchmarkAnswer(address, silentPerMille) == BenchmarkReply::Name;
        silent += BenchmarkAnswer(address, silentPerMille) == BenchmarkReply::Silent;
    }
    std::fclose(file);
    const long long distinct = std::min<long long>(count, TestDns::BenchmarkSize);
    std::printf("lines=%lld distinct=%lld expected=%lld silent=%lld silent_lines=%lld\n", count,
                distinct, named, silent, silent);
    return 0;
}

int GenerateZones(long long count, const char* path, std::uint32_t deadZonesPerMille)
{
    // Address i in /24 number i mod 512, as the addresses of a real file come
    // from many networks; distinct up to the range's size, then it starts over.
    std::FILE* file = std::fopen(path, "w");
    if (!file)
        return 1;
    long long named = 0, dead = 0;
    for (long long i = 0; i < count; ++i) {
        const auto n = static_cast<std::uint32_t>(i) % TestDns::BenchmarkSize;
        const std::uint32_t address = TestDns::BenchmarkFirst +
                                      ((n % TestDns::BenchmarkZoneCount) << 8) +
                                      n / TestDns::BenchmarkZoneCount;
        std::fprintf(file, "%s\n", AddressText(address).c_str());
        if (TestDns::BenchmarkDeadZone(address, deadZonesPerMille))
            ++dead;
        else
            named += BenchmarkAnswer(address, 0) == BenchmarkReply::Name;
    }
    std::fclose(file);
    const long long distinct = std::min<long long>(count, TestDns::BenchmarkSize);
    std::printf("lines=%lld distinct=%lld expected=%lld silent=%lld silent_lines=%lld\n", count,
                distinct, named, dead, dead);
    return 0;
}

int DeadZones(std::uint32_t deadZonesPerMille)
{
    for (std::uint32_t zone = 0; zone < TestDns::BenchmarkZoneCount; ++zone) {
        const std::uint32_t address = TestDns::BenchmarkFirst + (zone << 8);
        if (TestDns::BenchmarkDeadZone(address, deadZonesPerMille))
            std::printf("%s\n", TestDns::BenchmarkZoneName(address).c_str());
    }
    return 0;
}

int WaitServer()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        timeval timeout{0, 100'000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(53);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A query for "." NS: any reply will do.
        const unsigned char query[] = {0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1};
        sendto(fd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&server), sizeof server);
        unsigned char reply[512];
        const bool answered = recv(fd, reply, sizeof reply, 0) > 0;
        close(fd);
        if (answered)
            return 0;
        usleep(50'000);
    }
    std::fprintf(stderr, "varnelo-bench: no DNS server on 127.0.0.1:53\n");
    return 1;
}

// The longest gap between firings of a 1 ms timer: how long the event loop stalled.
class StallMonitor
{
public:
    StallMonitor()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stopMs()
    {
        tick();
        m_timer.stop();
        return static_cast<double>(m_longest) / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        if (now - m_last > m_longest) {
            m_longest = now - m_last;
            if (qEnvironmentVariableIsSet("VARNELO_BENCH_TRACE"))
                std::fprintf(stderr, "stall %.1f ms ending at %.3f s\n",
                             static_cast<double>(m_longest) / 1e6, static_cast<double>(now) / 1e9);
        }
        m_last = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Checks File > Resolver's item of `resolver`, as a user picks it; false if the
// window has none.
bool PickResolver(TForm1& form, Resolver resolver)
{
    const QString names[] = {QStringLiteral("ResolverAuto1"), QStringLiteral("ResolverDns1"),
                             QStringLiteral("ResolverSystem1")};
    auto* action = form.findChild<QAction*>(names[static_cast<int>(resolver)]);
    if (!action)
        return false;
    action->trigger();
    return action->isChecked();
}

int Window(int argc, char** argv, const char* path, Dead dead, bool scroll, Resolver resolver)
{
    QApplication qtApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Application application;
    application.setTitle(QStringLiteral("Varnelo"));
    TForm1 form;
    if (!PickResolver(form, resolver)) {
        std::fprintf(stderr, "varnelo-bench: the window has no resolver %s\n",
                     ResolverName(resolver).data());
        return 1;
    }
    form.show();
    form.findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(1);
    auto* list = form.findChild<QAbstractItemView*>(QStringLiteral("ListBox1"));
    auto* items = qobject_cast<ByteListModel*>(list->model());
    QEventLoop settle;
    QTimer::singleShot(100, &settle, &QEventLoop::quit);
    settle.exec();

    // The batch starts when the dialog is answered: the clocks start then.
    StallMonitor monitor;
    QElapsedTimer wall;
    double cpuBefore = 0;
    const QString file = QString::fromLocal8Bit(path);
    WhenModalOpens([&](QWidget* dialog) {
        QApplication::setActiveWindow(dialog);
        if (auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            nameBox->setFocus();
        AnswerFileDialog(dialog, file);
        monitor.start();
        wall.start();
        cpuBefore = ThreadCpuSeconds();
    });
    form.findChild<QPushButton*>(QStringLiteral("Button3"))->click();
    const double seconds = Seconds(wall);
    const double batchStallMs = monitor.stopMs();
    const double cpu = ThreadCpuSeconds() - cpuBefore;
    const long rssAfterBatch = PeakRssKb();

    // Scrolls the whole list from top to bottom and back, as a user dragging the bar.
    double scrollStallMs = 0;
    if (scroll) {
        QScrollBar* bar = list->verticalScrollBar();
        QEventLoop loop;
        QTimer stepper;
        int step = 0;
        const int steps = 400;
        QObject::connect(&stepper, &QTimer::timeout, &loop, [&] {
            ++step;
            if (step <= steps)
                bar->setValue(
                    static_cast<int>(static_cast<long long>(bar->maximum()) * step / steps));
            else if (step <= 2 * steps)
                bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) *
                                               (2 * steps - step) / steps));
            else
                loop.quit();
        });
        monitor.start();
        stepper.start(5);
        loop.exec();
        scrollStallMs = monitor.stopMs();
    }
    const long rss = PeakRssKb();

    // Checks every row against the file: file order and the expected names.
    const std::vector<std::string> lines = ReadLines(path);
    long long found = 0, expected = 0, wrong = 0;
    const qsizetype rows = items->count();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string name = ExpectedName(lines[i], dead);
        expected += !name.empty();
        const QByteArray want = QByteArray::fromStdString(lines[i]) + QByteArray(15, ' ') +
                                QByteArray::fromStdString(name);
        if (static_cast<qsizetype>(i) >= rows || items->item(static_cast<qsizetype>(i)) != want)
            ++wrong;
        else
            found += !name.empty();
    }
    std::printf("tool=varnelo lines=%zu rows=%lld seconds=%.3f found=%lld expected=%lld wrong=%lld "
                "rss_batch_kb=%ld rss_kb=%ld stall_ms=%.1f scroll_stall_ms=%.1f "
                "ui_cpu_us_per_line=%.2f engine_call_ms=%.1f\n",
                lines.size(), static_cast<long long>(rows), seconds, found, expected, wrong,
                rssAfterBatch, rss, batchStallMs, scrollStallMs,
                lines.empty() ? 0.0 : cpu * 1e6 / static_cast<double>(lines.size()),
                static_cast<double>(BatchLookup::longestCall().count()) / 1e3);
    return 0;
}

int Sequential(const char* path, std::size_t prefix)
{
    std::vector<std::string> lines = ReadLines(path);
    lines.resize(std::min(prefix, lines.size()));
    long long found = 0, expected = 0;
    for (const std::string& line : lines)
        expected += !ExpectedName(line, {}).empty();
    QElapsedTimer wall;
    wall.start();
    for (const std::string& line : lines)
        found += IsExpected(LookUpHostName(QByteArray::fromStdString(line)).toStdString());
    std::printf("tool=sequential lines=%zu seconds=%.3f found=%lld expected=%lld\n", lines.size(),
                Seconds(wall), found, expected);
    return 0;
}

int Pool(const char* path, int threads)
{
    const std::vector<std::string> lines = ReadLines(path);
    std::atomic<std::size_t> next{0};
    std::atomic<long long> found{0};
    QElapsedTimer wall;
    wall.start();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (std::size_t i; (i = next++) < lines.size();) {
                sockaddr_in address{};
                address.sin_family = AF_INET;
                if (inet_aton(lines[i].c_str(), &address.sin_addr) == 0)
                    continue;
                char host[NI_MAXHOST];
                if (getnameinfo(reinterpret_cast<sockaddr*>(&address), sizeof address, host,
                                sizeof host, nullptr, 0, NI_NAMEREQD) == 0 &&
                    IsExpected(host))
                    ++found;
            }
        });
    for (std::thread& thread : pool)
        thread.join();
    std::printf("tool=pool lines=%zu seconds=%.3f found=%lld process_cpu_s=%.3f\n", lines.size(),
                Seconds(wall), found.load(), ProcessCpuSeconds());
    return 0;
}

int Engine(const char* path, std::size_t cap, Resolver resolver)
{
    TextFile file(QString::fromLocal8Bit(path));
    long long lines = 0, found = 0;
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = ThreadCpuSeconds();
    {
        BatchLookup::Options options;
        options.maxInFlight = cap;
        options.resolver = resolver;
        BatchLookup lookups(options);
        for (;;) {
            while (!file.atEnd() && lookups.wanted() > 0)
                lookups.submit(file.readLine());
            if (lookups.pending() == 0)
                break;
            if (const auto result = lookups.next(std::chrono::milliseconds(10))) {
                ++lines;
                found += IsExpected(result->hostName.toStdString());
            }
        }
    }
    const double cpu = ThreadCpuSeconds() - cpuBefore;
    std::printf("tool=engine lines=%lld seconds=%.3f found=%lld cpu_us_per_line=%.2f rss_kb=%ld "
                "process_cpu_s=%.3f\n",
                lines, Seconds(wall), found, lines ? cpu * 1e6 / static_cast<double>(lines) : 0.0,
                PeakRssKb(), ProcessCpuSeconds());
    return 0;
}

int Reader(const char* path)
{
    TextFile file(QString::fromLocal8Bit(path));
    QElapsedTimer wall;
    wall.start();
    long long counted = 0;
    while (!file.atEnd()) {
        file.readLine();
        ++counted;
    }
    const double countSeconds = Seconds(wall);
    file.rewind();
    wall.restart();
    long long read = 0, bytes = 0;
    while (!file.atEnd()) {
        bytes += file.readLine().size();
        ++read;
    }
    const double readSeconds = Seconds(wall);
    std::printf("tool=reader lines=%lld read=%lld bytes=%lld count_seconds=%.4f "
                "read_seconds=%.4f rss_kb=%ld\n",
                counted, read, bytes, countSeconds, readSeconds, PeakRssKb());
    return 0;
}

[[noreturn]] void Usage()
{
    std::fprintf(stderr,
                 "usage: varnelo-bench generate N FILE [SILENT] | generate-log N FILE "
                 "SILENT | generate-zones N FILE DEAD | dead-zones DEAD | wait-server | "
                 "window FILE SILENT|zones:DEAD "
                 "[scroll] | sequential FILE PREFIX | pool FILE THREADS | engine FILE [CAP] | "
                 "reader FILE; window and engine take --resolver auto|dns|system\n");
    std::exit(2);
}

// Takes "--resolver NAME" out of the arguments: the engine it names, auto without it.
Resolver TakeResolver(int& argc, char** argv)
{
    Resolver resolver = Resolver::Auto;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--resolver") != 0)
            continue;
        const auto parsed = i + 1 < argc ? ParseResolver(argv[i + 1]) : std::nullopt;
        if (!parsed)
            Usage();
        resolver = *parsed;
        std::copy(argv + i + 2, argv + argc + 1, argv + i);
        argc -= 2;
        break;
    }
    return resolver;
}

} // namespace

int main(int argc, char** argv)
{
    const Resolver resolver = TakeResolver(argc, argv);
    if (argc < 2)
        Usage();
    const std::string command = argv[1];
    if (command == "generate" && (argc == 4 || argc == 5))
        return Generate(std::atoll(argv[2]), argv[3],
                        argc == 5 ? static_cast<std::uint32_t>(std::atoi(argv[4])) : 0);
    if (command == "generate-log" && argc == 5)
        return GenerateLog(std::atoll(argv[2]), argv[3],
                           static_cast<std::uint32_t>(std::atoi(argv[4])));
    if (command == "generate-zones" && argc == 5)
        return GenerateZones(std::atoll(argv[2]), argv[3],
                             static_cast<std::uint32_t>(std::atoi(argv[4])));
    if (command == "dead-zones" && argc == 3)
        return DeadZones(static_cast<std::uint32_t>(std::atoi(argv[2])));
    if (command == "wait-server")
        return WaitServer();
    if (command == "window" && argc >= 4)
        return Window(argc, argv, argv[2], ParseDead(argv[3]),
                      argc > 4 && std::strcmp(argv[4], "scroll") == 0, resolver);
    if (command == "sequential" && argc == 4)
        return Sequential(argv[2], static_cast<std::size_t>(std::atoll(argv[3])));
    if (command == "pool" && argc == 4)
        return Pool(argv[2], std::atoi(argv[3]));
    if (command == "engine" && (argc == 3 || argc == 4))
        return Engine(argv[2], argc == 4 ? static_cast<std::size_t>(std::atol(argv[3])) : 0,
                      resolver);
    if (command == "reader" && argc == 3)
        return Reader(argv[2]);
    Usage();
}
