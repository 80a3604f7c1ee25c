#include "BatchLookup.h"

#include "AllNames.h"
#include "BatchRows.h"
#include "ControlEscapes.h"
#include "DnsEngine.h"
#include "LookUpHostName.h"
#include "LookupWorkers.h"
#include "NameConfirmation.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

// The batch's parts: the rows in submission order (BatchRows, the caller's
// thread), the system engine's workers (LookupWorkers), the DNS engine's thread
// (DnsEngine through State::DnsClient), and the confirmation of names
// (NameConfirmation). Here they meet: jobs go to an engine, answers come back
// to the rows.

namespace {

std::atomic<std::int64_t> LongestCallUs{0};

// Keeps the longest call of the caller's thread into the engine.
class CallTimer
{
public:
    ~CallTimer()
    {
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - m_start)
                              .count();
        if (took > LongestCallUs.load(std::memory_order_relaxed))
            LongestCallUs.store(took, std::memory_order_relaxed);
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

LookupWindow::Clock::duration ShortestTimeout(const BatchLookup::Options& options)
{
    if (options.shortestTimeout.count() > 0)
        return options.shortestTimeout;
    return ShortestResolverTimeout();
}

} // namespace

// Shared by the caller's thread, the workers and the DNS engine's thread.
struct BatchLookup::State final : std::enable_shared_from_this<BatchLookup::State>,
                                  LookupWorkers::Batch
{
    explicit State(Options options)
        : workerStarted(WorkerStart(options)), confirmNames(options.confirmNames),
          allNames(options.allNames), engine(ChooseResolver(options.resolver)),
          workers(mutex, *this, allNames, options.maxInFlight, ShortestTimeout(options)),
          confirmation(
              allNames,
              [this](const QByteArray& name, const InetAddress& target, std::size_t firstLine) {
                  askForward(name, target, firstLine);
              },
              [this](const InetAddress& address, std::size_t firstLine,
                     ReverseLookupResult& result) { deliver(address, firstLine, result); })
    {
        if (engine == Resolver::Dns)
            dns = std::make_unique<DnsEngine>(DnsEngine::Settings{
                options.nameServer, options.maxInFlight, options.thorough, allNames, &hosts});
    }

    // Run first on every worker; set once.
    const std::function<void()> workerStarted;
    const bool confirmNames;
    const bool allNames;
    // Which engine asks: the DNS engine's thread, or getnameinfo on the workers
    // (which the DNS engine still leaves the addresses that only the system knows).
    const Resolver engine;
    // The hosts file's names, read once when every name is asked for or the DNS
    // engine asks.
    std::once_flag hostsRead;
    HostsFileNames hosts;
    void readHosts()
    {
        std::call_once(hostsRead, [this] { hosts = HostsFileNames::read(); });
    }

    // ---- Jobs, on either engine, and the confirmation of names ----
    // Held for a few hundred instructions at a time, never across a lookup: the
    // caller's thread takes it once per next() to hand over its new jobs, a
    // worker once per lookup, the DNS engine's thread once per handful.
    std::mutex mutex;
    bool abandoned = false;
    LookupWorkers workers;
    NameConfirmation confirmation;

    // ---- The DNS engine: its queue and the jobs it has, by ticket ----
    std::unique_ptr<DnsEngine> dns;
    std::atomic<bool> dnsStarted{false};
    std::deque<LookupJob> dnsQueue;
    std::unordered_map<std::uint64_t, LookupJob> dnsAsked;
    std::uint64_t nextTicket = 0;
    struct DnsClient;

    // ---- Answers, from the engines to the caller's thread ----
    // Held only for a push or a swap; an engine wakes the caller's thread only
    // when it finishes the lookup of the line shown next.
    struct Finished
    {
        InetAddress address;
        LookupAnswer answer;
    };
    std::mutex finishedMutex;
    std::condition_variable frontFinished;
    std::vector<Finished> finished;
    std::size_t awaitedLine = SIZE_MAX;
    bool awaitedDone = false;

    static std::function<void()> WorkerStart(const Options& options);
    void post(std::vector<LookupJob>& jobs);
    void queueFront(LookupJob job);
    void askForward(const QByteArray& name, const InetAddress& target, std::size_t firstLine);
    void startDns();
    void deliver(const InetAddress& address, std::size_t firstLine, ReverseLookupResult& result);

    // LookupWorkers::Batch
    void startWorker() override;
    void workerStarting() override;
    bool batchAbandoned() const override { return abandoned; }
    void reverseEnded(const LookupJob& job, ReverseLookupResult& result) override;
    void forwardEnded(const LookupJob& job, std::vector<InetAddress> addresses) override;
};

// The caller's thread's side: the rows, and what they hand over next.
struct BatchLookup::Lines
{
    BatchRows rows;
    std::vector<State::Finished> taken;
    // Jobs of submitted lines, handed to the engines at once by next(): one lock
    // and one wake-up for many lines.
    std::vector<LookupJob> toPost;
};

// Hands the jobs of the lines submitted since the last time to the engines.
void BatchLookup::State::post(std::vector<LookupJob>& jobs)
{
    if (jobs.empty())
        return;
    bool start = false;
    bool toDns = false;
    {
        std::lock_guard lock(mutex);
        for (LookupJob& job : jobs) {
            toDns = toDns || job.dns;
            if (job.dns)
                dnsQueue.push_back(std::move(job));
            else
                workers.push(std::move(job));
        }
        // One wake-up: the worker woken wakes the next while jobs and room remain.
        start = workers.wakeOrStart();
    }
    jobs.clear();
    if (start)
        startWorker();
    if (toDns)
        startDns();
}

std::function<void()> BatchLookup::State::WorkerStart(const Options& options)
{
    if (!options.nameServer)
        return options.workerStarted;
    return [server = *options.nameServer, then = options.workerStarted] {
        UseNameServer(server);
        if (then)
            then();
    };
}

// Under the lock: a job that its line waits for goes first.
void BatchLookup::State::queueFront(LookupJob job)
{
    if (!job.dns) {
        workers.pushFront(std::move(job));
        return;
    }
    dnsQueue.push_front(std::move(job));
    startDns();
}

// Under the lock: a name to confirm, looked up by the batch's engine.
void BatchLookup::State::askForward(const QByteArray& name, const InetAddress& target,
                                    std::size_t firstLine)
{
    LookupJob lookup;
    lookup.address = target;
    lookup.firstLine = firstLine;
    lookup.forward = true;
    lookup.name = name;
    lookup.dns = engine == Resolver::Dns;
    queueFront(std::move(lookup));
}

// The DNS engine's side of the batch, on its own thread.
struct BatchLookup::State::DnsClient : DnsEngine::Client
{
    State& state;
    explicit DnsClient(State& s) : state(s) {}

    void take(std::size_t most, std::vector<DnsEngine::Query>& queries) override
    {
        std::lock_guard lock(state.mutex);
        for (; most > 0 && !state.dnsQueue.empty(); --most) {
            LookupJob job = std::move(state.dnsQueue.front());
            state.dnsQueue.pop_front();
            const std::uint64_t ticket = state.nextTicket++;
            queries.push_back({ticket, job.address, job.forward, job.name});
            state.dnsAsked.emplace(ticket, std::move(job));
        }
    }
    void give(std::vector<DnsEngine::Reply>& replies) override
    {
        std::lock_guard lock(state.mutex);
        for (DnsEngine::Reply& reply : replies) {
            auto asked = state.dnsAsked.extract(reply.ticket);
            const LookupJob& job = asked.mapped();
            if (job.forward)
                state.forwardEnded(job, std::move(reply.forward.addresses));
            else
                state.reverseEnded(job, reply.reverse);
        }
    }
    bool abandoned() override
    {
        std::lock_guard lock(state.mutex);
        return state.abandoned;
    }
};

// The DNS engine's thread, started with the batch's first job for it; from any thread.
void BatchLookup::State::startDns()
{
    if (dnsStarted.exchange(true)) {
        dns->wake();
        return;
    }
    // Detached as the workers are: the shared state outlives the batch until it returns.
    std::thread([self = shared_from_this()] {
        self->readHosts();
        DnsClient client(*self);
        self->dns->run(client);
    }).detach();
}

void BatchLookup::State::startWorker()
{
    // Detached: a worker stuck in a slow lookup must not hold up the caller or the
    // program's end; the shared state outlives the batch until the worker returns.
    std::thread([self = shared_from_this()] { self->workers.work(); }).detach();
}

void BatchLookup::State::workerStarting()
{
    if (workerStarted)
        workerStarted();
    if (allNames)
        readHosts();
}

// Under the lock: the reverse lookup's last word, with the hosts file's names
// when every name is asked for, then confirmed when names are to be.
void BatchLookup::State::reverseEnded(const LookupJob& job, ReverseLookupResult& result)
{
    if (allNames)
        AddHostsNames(hosts, job.address, result);
    if (confirmNames && result.outcome == LookupOutcome::NameFound)
        confirmation.confirm(job.address, job.firstLine, std::move(result));
    else
        deliver(job.address, job.firstLine, result);
}

// Under the lock: a name's forward answer, for the addresses waiting for it.
void BatchLookup::State::forwardEnded(const LookupJob& job, std::vector<InetAddress> addresses)
{
    confirmation.forwardEnded(job.name, job.address.ipv6, std::move(addresses));
}

// Under the lock (the caller's thread never takes it while holding finishedMutex).
void BatchLookup::State::deliver(const InetAddress& address, std::size_t firstLine,
                                 ReverseLookupResult& result)
{
    Finished done{address, {std::move(result.hostName), result.outcome, {}}};
    if (allNames) {
        for (const QByteArray& name : std::as_const(result.rawNames)) {
            done.answer.names.push_back({});
            AppendControlEscaped(done.answer.names.back(), name);
        }
        done.answer.hostName = done.answer.names.value(0);
    }
    std::lock_guard lock(finishedMutex);
    finished.push_back(std::move(done));
    if (firstLine == awaitedLine) {
        awaitedDone = true;
        frontFinished.notify_one();
    }
}

BatchLookup::BatchLookup() : BatchLookup(Options()) {}

BatchLookup::BatchLookup(Options options)
    : m_state(std::make_shared<State>(std::move(options))), m_lines(std::make_unique<Lines>())
{}

BatchLookup::~BatchLookup()
{
    State& state = *m_state;
    std::lock_guard lock(state.mutex);
    state.abandoned = true;
    state.workers.wakeAll();
    if (state.dns)
        state.dns->wake();
}

void BatchLookup::submit(const QByteArray& lineText)
{
    const CallTimer timer;
    const std::optional<BatchRows::Lookup> lookup = m_lines->rows.add(lineText);
    if (!lookup)
        return;
    LookupJob job;
    job.address = lookup->address;
    job.firstLine = lookup->firstLine;
    job.dns = m_state->engine == Resolver::Dns && !AnsweredBySystemOnly(lookup->address);
    m_lines->toPost.push_back(std::move(job));
}

std::size_t BatchLookup::wanted() const
{
    return m_lines->rows.wanted();
}

std::size_t BatchLookup::pending() const
{
    return m_lines->rows.pending();
}

std::optional<LookupRow> BatchLookup::next(std::chrono::milliseconds timeout)
{
    const CallTimer timer;
    State& state = *m_state;
    Lines& lines = *m_lines;
    state.post(lines.toPost);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::unique_lock lock(state.finishedMutex);
            if (state.finished.empty()) {
                if (!lines.rows.frontWaits())
                    break;
                state.awaitedLine = lines.rows.frontLookupLine();
                state.awaitedDone = false;
                if (!state.frontFinished.wait_until(lock, deadline,
                                                    [&] { return state.awaitedDone; }))
                    break;
            }
            lines.taken.swap(state.finished);
        }
        for (State::Finished& finished : lines.taken)
            lines.rows.complete(finished.address, std::move(finished.answer));
        lines.taken.clear();
        // Answers keep coming: return as soon as the next line has its own.
        if (!lines.rows.frontWaits() || std::chrono::steady_clock::now() >= deadline)
            break;
    }
    return lines.rows.takeFront();
}

void BatchLookup::takeFinished()
{
    {
        std::lock_guard lock(m_state->finishedMutex);
        m_lines->taken.swap(m_state->finished);
    }
    for (State::Finished& finished : m_lines->taken)
        m_lines->rows.complete(finished.address, std::move(finished.answer));
    m_lines->taken.clear();
}

std::optional<LookupRow> BatchLookup::nextKnown()
{
    const CallTimer timer;
    takeFinished();
    return m_lines->rows.takeKnown();
}

std::size_t BatchLookup::endedPending() const
{
    return m_lines->rows.donePending();
}

std::optional<BatchRows::Waiting> BatchLookup::waiting() const
{
    return m_lines->rows.frontWaiting();
}

std::chrono::microseconds BatchLookup::longestCall()
{
    return std::chrono::microseconds(LongestCallUs.load(std::memory_order_relaxed));
}
