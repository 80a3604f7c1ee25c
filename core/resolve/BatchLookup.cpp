#include "BatchLookup.h"

#include "LookUpHostName.h"
#include "LookupWindow.h"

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

struct AddressHash
{
    std::size_t operator()(const InetAddress& address) const
    {
        std::uint64_t halves[2];
        std::memcpy(halves, address.bytes.data(), sizeof halves);
        std::uint64_t x = halves[0] * 0x9e3779b97f4a7c15ULL ^ halves[1] ^ address.ipv6;
        x ^= x >> 31;
        x *= 0xbf58476d1ce4e5b9ULL;
        x ^= x >> 29;
        return static_cast<std::size_t>(x);
    }
};

} // namespace

// Shared by the caller's thread and the workers.
struct BatchLookup::State : std::enable_shared_from_this<BatchLookup::State>
{
    explicit State(Options options)
        : workerStarted(std::move(options.workerStarted)),
          lookupWindow(options.maxInFlight, ShortestResolverTimeout())
    {}

    // Run first on every worker; set once.
    const std::function<void()> workerStarted;

    struct Job
    {
        InetAddress address;
        // The line that started this lookup: the caller's thread waits for it.
        std::size_t firstLine = 0;
        bool asked = false;
        // Back in the queue to be asked again when its turn comes, if still worth it.
        bool later = false;
        LookupWindow::Send send;
    };
    struct Finished
    {
        InetAddress address;
        std::size_t firstLine;
        ReverseLookupResult result;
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

    // ---- Finished lookups, from the workers to the caller's thread ----
    // Held only for a push or a swap; a worker wakes the caller's thread only
    // when it finishes the lookup of the line shown next.
    std::mutex finishedMutex;
    std::condition_variable frontFinished;
    std::vector<Finished> finished;
    std::size_t awaitedLine = SIZE_MAX;
    bool awaitedDone = false;

    void post(std::vector<Job>& jobs);
    bool canTake() const { return !queue.empty() && lookupWindow.hasRoom(); }
    void send(Job& job, std::chrono::steady_clock::time_point now);
    bool wakeOrStart();
    void work();
    bool ended(Job& job, ReverseLookupResult& result);
    void deliver(Job& job, ReverseLookupResult& result);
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
        // Lines still waiting for the lookup.
        std::vector<std::size_t> waiting;
    };

    std::deque<Line> lines;
    std::size_t firstPending = 0;
    std::unordered_map<InetAddress, Entry, AddressHash> entries;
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
    {
        std::lock_guard lock(mutex);
        queue.insert(queue.end(), jobs.begin(), jobs.end());
        // One wake-up: the worker woken wakes the next while jobs and room remain.
        start = wakeOrStart();
    }
    jobs.clear();
    if (start)
        startWorker();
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
            // Silent after all: its row goes as not answered.
            ReverseLookupResult silent{{}, true, LookupOutcome::NotAnswered};
            deliver(job, silent);
            continue;
        }
        send(job, std::chrono::steady_clock::now());
        // More jobs and room for them: the next worker, woken or started here.
        const bool start = wakeOrStart();
        lock.unlock();
        if (start)
            startWorker();

        ReverseLookupResult result = LookUpAddress(job.address);
        lock.lock();
        if (abandoned)
            break;
        // The lookup window's event, then at once this worker's next job: one lock a lookup.
        if (ended(job, result))
            deliver(job, result);
    }
    --workers;
}

// Under the lock: tells the lookup window how the lookup ended. False when the address
// is to be asked again (it is back at the queue's front).
bool BatchLookup::State::ended(Job& job, ReverseLookupResult& result)
{
    // Taken under the lock, so that the lookup window sees its events in order.
    const auto now = std::chrono::steady_clock::now();
    if (!result.temporaryFailure) {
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
    if (job.send.serverFailure())
        result.outcome = LookupOutcome::ServerFailure;
    return true;
}

// Under the lock (the caller's thread never takes it while holding finishedMutex).
void BatchLookup::State::deliver(Job& job, ReverseLookupResult& result)
{
    std::lock_guard lock(finishedMutex);
    finished.push_back({job.address, job.firstLine, std::move(result)});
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
    entry.hostName = finished.result.hostName;
    entry.outcome = finished.result.outcome;
    for (const std::size_t sequence : entry.waiting) {
        Line& waiting = line(sequence);
        waiting.row.hostName = entry.hostName;
        waiting.row.outcome = entry.outcome;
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
