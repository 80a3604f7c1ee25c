#include "BatchLookup.h"

#include "AllNames.h"
#include "ControlEscapes.h"
#include "DnsEngine.h"
#include "ForwardLookup.h"
#include "LookUpHostName.h"
#include "LookupWindow.h"

#include <QHashFunctions>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Addresses read ahead of the one shown next; bounds memory on huge files. Far
// enough that lines behind a silent one keep being asked during its timeout.
constexpr std::size_t MaxAhead = 12288;
// Answers of distinct addresses kept for later lines of the batch; beyond it the
// oldest are forgotten (and asked again should they come back).
constexpr std::size_t MaxRemembered = 65536;
// Workers run at a lower priority than the caller's thread: when answers come
// at once, hundreds of busy workers would otherwise hold the caller's thread off
// the CPU for hundreds of milliseconds.
constexpr int WorkerNice = 10;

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

// A forward lookup's name (in lower case: DNS names ignore letter case) and family.
struct NameKey
{
    QByteArray name;
    bool ipv6 = false;

    bool operator==(const NameKey&) const = default;
};

struct NameKeyHash
{
    std::size_t operator()(const NameKey& key) const { return qHash(key.name) ^ key.ipv6; }
};

bool Holds(const std::vector<InetAddress>& addresses, const InetAddress& address)
{
    return std::find(addresses.begin(), addresses.end(), address) != addresses.end();
}

} // namespace

// Shared by the caller's thread and the workers.
struct BatchLookup::State : std::enable_shared_from_this<BatchLookup::State>
{
    explicit State(Options options)
        : workerStarted(WorkerStart(options)), confirmNames(options.confirmNames),
          allNames(options.allNames), engine(ChooseResolver(options.resolver)),
          lookupWindow(options.maxInFlight, ShortestResolverTimeout())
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

    struct Job
    {
        // The address looked up; for a forward lookup, the family asked.
        InetAddress address;
        // The line that started this lookup: the caller's thread waits for it.
        std::size_t firstLine = 0;
        bool asked = false;
        // Back in the queue to be asked again when its turn comes, if still worth it.
        bool later = false;
        // A forward lookup of this name (as the resolver gave it) instead.
        bool forward = false;
        QByteArray name;
        LookupWindow::Send send;
        // Asked by the DNS engine rather than a worker.
        bool dns = false;
    };
    struct Finished
    {
        InetAddress address;
        std::size_t firstLine;
        QByteArray hostName;
        LookupOutcome outcome;
        QList<QByteArray> names;
    };
    // An address whose names wait for their forward lookups.
    struct Confirming
    {
        Job job;
        ReverseLookupResult result;
        // What a forward answer must hold: the address as DNS is asked about it.
        InetAddress target;
        std::vector<bool> confirmed;
        std::size_t unanswered = 0;
    };
    // A name's forward lookup, once per batch: the addresses waiting for it
    // (Confirming's number and the name's place among its names), then its answer.
    struct ForwardName
    {
        bool done = false;
        std::vector<InetAddress> addresses;
        std::vector<std::pair<std::uint64_t, std::size_t>> waiting;
    };

    // ---- Jobs and the lookup window ----
    // Held for a few hundred instructions at a time, never across a lookup: the
    // caller's thread takes it once per next() to hand over its new jobs, a
    // worker once per lookup, to report the last one and take the next.
    std::mutex mutex;
    std::condition_variable jobReady;
    std::deque<Job> queue;
    // How many lookups may be in flight; its rules live in LookupWindow.
    LookupWindow lookupWindow;
    std::size_t workers = 0;
    // Workers waiting on jobReady: nobody is woken when none waits.
    std::size_t sleeping = 0;
    bool abandoned = false;
    // Names being confirmed, and the forward lookups of names asked (those
    // answered forgotten beyond MaxRemembered, oldest first).
    std::unordered_map<std::uint64_t, Confirming> confirming;
    std::uint64_t nextConfirming = 0;
    std::unordered_map<NameKey, ForwardName, NameKeyHash> forwardNames;
    std::deque<NameKey> forwardOrder;

    // ---- The DNS engine: its queue and the jobs it has, by ticket ----
    std::unique_ptr<DnsEngine> dns;
    std::atomic<bool> dnsStarted{false};
    std::deque<Job> dnsQueue;
    std::unordered_map<std::uint64_t, Job> dnsAsked;
    std::uint64_t nextTicket = 0;
    struct DnsClient;

    // ---- Finished lookups, from the workers to the caller's thread ----
    // Held only for a push or a swap; a worker wakes the caller's thread only
    // when it finishes the lookup of the line shown next.
    std::mutex finishedMutex;
    std::condition_variable frontFinished;
    std::vector<Finished> finished;
    std::size_t awaitedLine = SIZE_MAX;
    bool awaitedDone = false;

    static std::function<void()> WorkerStart(const Options& options);
    void post(std::vector<Job>& jobs);
    void queueFront(Job job);
    void startDns();
    bool canTake() const { return !queue.empty() && lookupWindow.hasRoom(); }
    void send(Job& job, std::chrono::steady_clock::time_point now);
    bool wakeOrStart();
    void work();
    bool lookUp(Job& job, std::unique_lock<std::mutex>& lock);
    void unanswered(Job& job);
    bool ended(Job& job, bool temporaryFailure);
    void reverseEnded(Job& job, ReverseLookupResult& result);
    void confirm(Job& job, ReverseLookupResult& result);
    void forwardEnded(const Job& job, std::vector<InetAddress> addresses);
    void decide(Confirming& confirming);
    void deliver(const Job& job, ReverseLookupResult& result);
    void startWorker();
};

// The lines between submission and next(): the caller's thread only.
struct BatchLookup::Lines
{
    struct Line
    {
        LookupRow row;
        bool done = false;
        // The line whose lookup this one gets its answer from.
        std::size_t lookupLine = 0;
    };
    struct Entry
    {
        bool done = false;
        QByteArray hostName;
        LookupOutcome outcome = LookupOutcome::NotAnswered;
        QList<QByteArray> names;
        // Lines still waiting for the lookup.
        std::vector<std::size_t> waiting;
    };

    std::deque<Line> lines;
    std::size_t firstPending = 0;
    std::unordered_map<InetAddress, Entry, InetAddressHash> entries;
    // Finished entries, oldest first, to forget beyond MaxRemembered.
    std::deque<InetAddress> finishedOrder;
    std::vector<State::Finished> taken;
    // Jobs of submitted lines, handed to the workers at once by next(): one lock
    // and one wake-up for many lines.
    std::vector<State::Job> toPost;

    Line& line(std::size_t sequence) { return lines[sequence - firstPending]; }
    void complete(const State::Finished& finished);
};

// Hands the jobs of the lines submitted since the last time to the workers.
void BatchLookup::State::post(std::vector<Job>& jobs)
{
    if (jobs.empty())
        return;
    bool start = false;
    bool toDns = false;
    {
        std::lock_guard lock(mutex);
        for (Job& job : jobs) {
            toDns = toDns || job.dns;
            (job.dns ? dnsQueue : queue).push_back(std::move(job));
        }
        // One wake-up: the worker woken wakes the next while jobs and room remain.
        start = wakeOrStart();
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
void BatchLookup::State::queueFront(Job job)
{
    if (!job.dns) {
        queue.push_front(std::move(job));
        return;
    }
    dnsQueue.push_front(std::move(job));
    startDns();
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
            Job job = std::move(state.dnsQueue.front());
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
            Job& job = asked.mapped();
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

// Under the lock, with a job that the lookup window lets out: wakes a waiting worker
// for it, or else tells the caller to start one (outside the lock).
bool BatchLookup::State::wakeOrStart()
{
    if (!canTake())
        return false;
    if (sleeping > 0) {
        jobReady.notify_one();
        return false;
    }
    // Every worker is busy: a new one for this job, the lookup window allowing.
    if (double(workers) < lookupWindow.window()) {
        ++workers;
        return true;
    }
    return false;
}

// Under the lock: the job goes out.
void BatchLookup::State::send(Job& job, std::chrono::steady_clock::time_point now)
{
    job.send = job.asked ? lookupWindow.sentAgain(now, job.send) : lookupWindow.sent(now);
    job.asked = true;
}

void BatchLookup::State::startWorker()
{
    // Detached: a worker stuck in a slow lookup must not hold up the caller or the
    // program's end; the shared state outlives the batch until the worker returns.
    std::thread([self = shared_from_this()] { self->work(); }).detach();
}

void BatchLookup::State::work()
{
    // On Linux a thread has a nice value of its own.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), WorkerNice);
    if (workerStarted)
        workerStarted();
    if (allNames)
        readHosts();
    std::unique_lock lock(mutex);
    for (;;) {
        while (!abandoned && !canTake()) {
            ++sleeping;
            jobReady.wait(lock);
            --sleeping;
        }
        if (abandoned)
            break;
        Job job = queue.front();
        queue.pop_front();
        if (job.later && !lookupWindow.askAgain(job.send)) {
            // Silent after all: not answered.
            unanswered(job);
            continue;
        }
        send(job, std::chrono::steady_clock::now());
        // More jobs and room for them: the next worker, woken or started here.
        const bool start = wakeOrStart();
        lock.unlock();
        if (start)
            startWorker();
        if (!lookUp(job, lock))
            break;
    }
    --workers;
}

// Looks the job up outside the lock and reports it under the lock, taken again.
// False when the batch was abandoned meanwhile.
bool BatchLookup::State::lookUp(Job& job, std::unique_lock<std::mutex>& lock)
{
    if (job.forward) {
        ForwardLookupResult answer = LookUpForward(job.name, job.address.ipv6);
        lock.lock();
        if (abandoned)
            return false;
        // The lookup window's event, then at once this worker's next job: one lock a lookup.
        if (ended(job, answer.temporaryFailure))
            forwardEnded(job, std::move(answer.addresses));
        return true;
    }
    ReverseLookupResult result =
        allNames ? LookUpPtrNames(job.address) : LookUpAddress(job.address);
    lock.lock();
    if (abandoned)
        return false;
    if (ended(job, result.temporaryFailure))
        reverseEnded(job, result);
    return true;
}

// Under the lock: a lookup that ends unanswered.
void BatchLookup::State::unanswered(Job& job)
{
    if (job.forward) {
        forwardEnded(job, {});
        return;
    }
    ReverseLookupResult silent{{}, true, LookupOutcome::NotAnswered, {}};
    reverseEnded(job, silent);
}

// Under the lock: tells the lookup window how the lookup ended. False when it is
// to be asked again (it is back in the queue).
bool BatchLookup::State::ended(Job& job, bool temporaryFailure)
{
    // Taken under the lock, so that the lookup window sees its events in order.
    const auto now = std::chrono::steady_clock::now();
    if (!temporaryFailure) {
        lookupWindow.answered(job.send, now);
        return true;
    }
    switch (lookupWindow.failed(job.send, now)) {
    case LookupWindow::Retry::Now:
        job.later = false;
        queue.push_front(job);
        return false;
    case LookupWindow::Retry::Later:
        // Behind the addresses queued now: the resolver has had time to recover.
        job.later = true;
        queue.push_back(job);
        return false;
    case LookupWindow::Retry::No:
        break;
    }
    return true;
}

// Under the lock: the reverse lookup's last word, with the hosts file's names
// when every name is asked for, then confirmed when names are to be.
void BatchLookup::State::reverseEnded(Job& job, ReverseLookupResult& result)
{
    if (result.temporaryFailure && job.send.serverFailure())
        result.outcome = LookupOutcome::ServerFailure;
    if (allNames)
        AddHostsNames(hosts, job.address, result);
    if (confirmNames && result.outcome == LookupOutcome::NameFound)
        confirm(job, result);
    else
        deliver(job, result);
}

// Under the lock: each name of the result is looked up forward, unless it was
// in this batch already; its answer, now or when it comes, decides.
void BatchLookup::State::confirm(Job& job, ReverseLookupResult& result)
{
    Confirming waiting{job, std::move(result), DnsAddress(job.address), {}, 0};
    waiting.confirmed.assign(std::size_t(waiting.result.rawNames.size()), false);
    const std::uint64_t number = nextConfirming++;
    for (std::size_t i = 0; i < waiting.confirmed.size(); ++i) {
        const QByteArray& name = waiting.result.rawNames[qsizetype(i)];
        const auto [found, added] =
            forwardNames.try_emplace(NameKey{name.toLower(), waiting.target.ipv6});
        ForwardName& forward = found->second;
        if (forward.done) {
            waiting.confirmed[i] = Holds(forward.addresses, waiting.target);
            continue;
        }
        forward.waiting.emplace_back(number, i);
        ++waiting.unanswered;
        if (!added)
            continue;
        // At the front: its line waits for it.
        Job lookup;
        lookup.address = waiting.target;
        lookup.firstLine = job.firstLine;
        lookup.forward = true;
        lookup.name = name;
        lookup.dns = engine == Resolver::Dns;
        queueFront(std::move(lookup));
    }
    if (waiting.unanswered == 0)
        decide(waiting);
    else
        confirming.emplace(number, std::move(waiting));
}

// Under the lock: a name's forward answer decides the addresses waiting for it.
void BatchLookup::State::forwardEnded(const Job& job, std::vector<InetAddress> addresses)
{
    NameKey key{job.name.toLower(), job.address.ipv6};
    ForwardName& forward = forwardNames[key];
    forward.done = true;
    forward.addresses = std::move(addresses);
    for (const auto& [number, index] : std::exchange(forward.waiting, {})) {
        const auto found = confirming.find(number);
        Confirming& waiting = found->second;
        waiting.confirmed[index] = Holds(forward.addresses, waiting.target);
        if (--waiting.unanswered > 0)
            continue;
        decide(waiting);
        confirming.erase(found);
    }
    forwardOrder.push_back(std::move(key));
    while (forwardOrder.size() > MaxRemembered) {
        forwardNames.erase(forwardOrder.front());
        forwardOrder.pop_front();
    }
}

// Under the lock: a name counts when its forward answer holds the address. Of
// every name, those that do stay; with none, the row keeps them all, unconfirmed.
void BatchLookup::State::decide(Confirming& waiting)
{
    ReverseLookupResult& result = waiting.result;
    QList<QByteArray> kept;
    for (std::size_t i = 0; i < waiting.confirmed.size(); ++i)
        if (waiting.confirmed[i])
            kept.push_back(result.rawNames[qsizetype(i)]);
    if (kept.isEmpty())
        result.outcome = LookupOutcome::NameUnconfirmed;
    else if (allNames)
        result.rawNames = std::move(kept);
    deliver(waiting.job, result);
}

// Under the lock (the caller's thread never takes it while holding finishedMutex).
void BatchLookup::State::deliver(const Job& job, ReverseLookupResult& result)
{
    Finished done{job.address, job.firstLine, std::move(result.hostName), result.outcome, {}};
    if (allNames) {
        for (const QByteArray& name : std::as_const(result.rawNames)) {
            done.names.push_back({});
            AppendControlEscaped(done.names.back(), name);
        }
        done.hostName = done.names.value(0);
    }
    std::lock_guard lock(finishedMutex);
    finished.push_back(std::move(done));
    if (job.firstLine == awaitedLine) {
        awaitedDone = true;
        frontFinished.notify_one();
    }
}

void BatchLookup::Lines::complete(const State::Finished& finished)
{
    const auto found = entries.find(finished.address);
    if (found == entries.end())
        return;
    Entry& entry = found->second;
    entry.done = true;
    entry.hostName = finished.hostName;
    entry.outcome = finished.outcome;
    entry.names = finished.names;
    for (const std::size_t sequence : entry.waiting) {
        Line& waiting = line(sequence);
        waiting.row.hostName = entry.hostName;
        waiting.row.outcome = entry.outcome;
        waiting.row.names = entry.names;
        waiting.done = true;
    }
    entry.waiting = {};
    finishedOrder.push_back(finished.address);
    while (finishedOrder.size() > MaxRemembered) {
        entries.erase(finishedOrder.front());
        finishedOrder.pop_front();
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
    state.jobReady.notify_all();
    if (state.dns)
        state.dns->wake();
}

void BatchLookup::submit(const QByteArray& lineText)
{
    const CallTimer timer;
    Lines& lines = *m_lines;
    const std::size_t sequence = lines.firstPending + lines.lines.size();
    const auto address = ParseAddress(lineText);
    // Text that is no address asks nothing.
    if (!address) {
        lines.lines.push_back(
            {{lineText, {}, LookupOutcome::NotAnAddress, {}, {}}, true, sequence});
        return;
    }
    Lines::Line line{{lineText, {}, LookupOutcome::NotAnswered, PresentationForm(*address), {}},
                     false,
                     sequence};
    const auto [found, added] = lines.entries.try_emplace(*address);
    Lines::Entry& entry = found->second;
    if (!added) {
        // The same address earlier in this batch: its answer, now or when it comes.
        if (entry.done) {
            line.row.hostName = entry.hostName;
            line.row.outcome = entry.outcome;
            line.row.names = entry.names;
            line.done = true;
        } else {
            entry.waiting.push_back(sequence);
            line.lookupLine = entry.waiting.front();
        }
        lines.lines.push_back(std::move(line));
        return;
    }
    entry.waiting.push_back(sequence);
    lines.lines.push_back(std::move(line));

    State::Job job;
    job.address = *address;
    job.firstLine = sequence;
    job.dns = m_state->engine == Resolver::Dns && !AnsweredBySystemOnly(*address);
    lines.toPost.push_back(job);
}

std::size_t BatchLookup::wanted() const
{
    return MaxAhead - std::min(MaxAhead, m_lines->lines.size());
}

std::size_t BatchLookup::pending() const
{
    return m_lines->lines.size();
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
                if (lines.lines.empty() || lines.lines.front().done)
                    break;
                state.awaitedLine = lines.lines.front().lookupLine;
                state.awaitedDone = false;
                if (!state.frontFinished.wait_until(lock, deadline,
                                                    [&] { return state.awaitedDone; }))
                    break;
            }
            lines.taken.swap(state.finished);
        }
        for (const State::Finished& finished : lines.taken)
            lines.complete(finished);
        lines.taken.clear();
        // Answers keep coming: return as soon as the next line has its own.
        if (lines.lines.empty() || lines.lines.front().done ||
            std::chrono::steady_clock::now() >= deadline)
            break;
    }
    if (lines.lines.empty() || !lines.lines.front().done)
        return std::nullopt;
    Lines::Line line = std::move(lines.lines.front());
    lines.lines.pop_front();
    ++lines.firstPending;
    return std::move(line.row);
}

std::chrono::microseconds BatchLookup::longestCall()
{
    return std::chrono::microseconds(LongestCallUs.load(std::memory_order_relaxed));
}
