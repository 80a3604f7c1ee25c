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
// Workers run at a lower priority than the window's thread: when answers come
// at once, hundreds of busy workers would otherwise hold the window's thread off
// the CPU for hundreds of milliseconds.
constexpr int WorkerNice = 10;

std::atomic<std::int64_t> LongestCallUs{0};

// Keeps the longest call of the window's thread into the engine.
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

// Shared by the window's thread and the workers.
struct BatchLookup::State : std::enable_shared_from_this<BatchLookup::State>
{
    explicit State(Options options)
        : workerStarted(std::move(options.workerStarted)), window(options.maxInFlight),
          windowNow(window.window())
    {}

    // Run first on every worker; set once.
    const std::function<void()> workerStarted;

    struct Job
    {
        InetAddress address;
        // The line that started this lookup: the window's thread waits for it.
        std::size_t firstLine = 0;
        int attempts = 0;
        LookupWindow::Send send;
    };
    struct Finished
    {
        InetAddress address;
        std::size_t firstLine;
        ReverseLookupResult result;
    };

    // ---- New jobs, from the window's thread to the workers ----
    // Held only for a push, a count or a swap.
    std::mutex incomingMutex;
    std::condition_variable jobsPosted;
    std::vector<Job> incoming;
    // Jobs not yet claimed by a worker (in `incoming` or in `queue`).
    std::size_t unclaimed = 0;

    // ---- The workers' own state ----
    std::mutex mutex;
    std::condition_variable roomReady;
    std::deque<Job> queue;
    // How many lookups may be in flight; its rules live in LookupWindow.
    LookupWindow window;

    // Read by the window's thread to decide on a new worker.
    std::atomic<std::size_t> workers{0};
    std::atomic<std::size_t> idleWorkers{0};
    std::atomic<double> windowNow;
    std::atomic<bool> abandoned{false};

    // ---- Finished lookups, from the workers to the window's thread ----
    // Held only for a push or a swap; a worker wakes the window's thread only
    // when it finishes the lookup of the line shown next.
    std::mutex finishedMutex;
    std::condition_variable frontFinished;
    std::vector<Finished> finished;
    std::size_t awaitedLine = SIZE_MAX;
    bool awaitedDone = false;

    void post(std::vector<Job>& jobs);
    void repost();
    bool claimJob();
    void work();
    bool takeJob(Job& job);
    void finish(Job job, ReverseLookupResult result);
    void startWorker();
};

// The lines between submission and next(): the window's thread only.
struct BatchLookup::Lines
{
    struct Line
    {
        QByteArray addressText;
        QByteArray askedAddress;
        QByteArray hostName;
        LookupOutcome outcome = LookupOutcome::NotAnAddress;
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
    const std::size_t count = jobs.size();
    {
        std::lock_guard lock(incomingMutex);
        incoming.insert(incoming.end(), jobs.begin(), jobs.end());
        unclaimed += count;
    }
    jobs.clear();
    if (count == 1)
        jobsPosted.notify_one();
    else
        jobsPosted.notify_all();
    // The first worker; the workers start the others.
    if (workers == 0)
        startWorker();
}

// A job put back into `queue` to be asked again.
void BatchLookup::State::repost()
{
    {
        std::lock_guard lock(incomingMutex);
        ++unclaimed;
    }
    jobsPosted.notify_one();
}

// Waits until a job is there for this worker; false when the batch is abandoned.
bool BatchLookup::State::claimJob()
{
    std::unique_lock lock(incomingMutex);
    jobsPosted.wait(lock, [this] { return abandoned || unclaimed > 0; });
    if (abandoned)
        return false;
    --unclaimed;
    return true;
}

bool BatchLookup::State::takeJob(Job& job)
{
    if (!claimJob())
        return false;
    std::unique_lock lock(mutex);
    roomReady.wait(lock, [this] { return abandoned || window.hasRoom(); });
    if (abandoned)
        return false;
    if (queue.empty()) {
        std::lock_guard incomingLock(incomingMutex);
        queue.insert(queue.end(), incoming.begin(), incoming.end());
        incoming.clear();
    }
    // Every claim stands for a job in the queue or in `incoming`.
    job = queue.front();
    queue.pop_front();
    job.send = window.sent(std::chrono::steady_clock::now(), ++job.attempts);
    return true;
}

void BatchLookup::State::startWorker()
{
    ++workers;
    // Detached: a worker stuck in a slow lookup must not hold up the window or the
    // program's end; the shared state outlives the batch until the worker returns.
    std::thread([self = shared_from_this()] { self->work(); }).detach();
}

void BatchLookup::State::work()
{
    // On Linux a thread has a nice value of its own.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), WorkerNice);
    if (workerStarted)
        workerStarted();
    for (;;) {
        ++idleWorkers;
        Job job;
        const bool got = takeJob(job);
        --idleWorkers;
        if (!got)
            break;
        // More jobs than idle workers, and room for more: one more worker, started
        // here rather than by the window's thread, outside every lock.
        if (idleWorkers == 0 && double(workers.load()) < windowNow.load() && !abandoned)
            startWorker();

        finish(job, LookUpAddress(job.address));
        if (abandoned)
            break;
    }
    --workers;
}

void BatchLookup::State::finish(Job job, ReverseLookupResult result)
{
    {
        std::lock_guard lock(mutex);
        // Taken under the lock, so that the window sees its events in order.
        const auto now = std::chrono::steady_clock::now();
        bool askAgain = false;
        if (result.temporaryFailure)
            askAgain = window.failed(job.send, now);
        else
            window.answered(job.send, now);
        windowNow = window.window();
        roomReady.notify_one();
        if (askAgain) {
            queue.push_front(job);
            repost();
            return;
        }
    }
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
        waiting.hostName = entry.hostName;
        waiting.outcome = entry.outcome;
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
    state.abandoned = true;
    {
        std::lock_guard lock(state.mutex);
        state.roomReady.notify_all();
    }
    std::lock_guard lock(state.incomingMutex);
    state.jobsPosted.notify_all();
}

void BatchLookup::submit(const QByteArray& addressText)
{
    const CallTimer timer;
    Lines& lines = *m_lines;
    const std::size_t sequence = lines.firstPending + lines.lines.size();
    const auto address = ParseAddress(addressText);
    // Text that is no address asks nothing.
    if (!address) {
        lines.lines.push_back({addressText, {}, {}, LookupOutcome::NotAnAddress, true, sequence});
        return;
    }
    Lines::Line line{addressText, PresentationForm(*address), {}, LookupOutcome::NotAnswered, false,
                     sequence};
    const auto [found, added] = lines.entries.try_emplace(*address);
    Lines::Entry& entry = found->second;
    if (!added) {
        // The same address earlier in this batch: its answer, now or when it comes.
        if (entry.done) {
            line.hostName = entry.hostName;
            line.outcome = entry.outcome;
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

std::optional<BatchLookup::Result> BatchLookup::next(std::chrono::milliseconds timeout)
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
    return Result{std::move(line.addressText), std::move(line.hostName), line.outcome,
                  std::move(line.askedAddress)};
}

std::chrono::microseconds BatchLookup::longestCall()
{
    return std::chrono::microseconds(LongestCallUs.load(std::memory_order_relaxed));
}
