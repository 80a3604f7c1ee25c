#include "BatchLookup.h"

#include "LookUpHostName.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr double MinWindow = 4;
constexpr double MaxWindow = 512;
constexpr double InitialWindow = 32;
// Bounds on the lookups in flight that wait only because the others do (the
// window times the share of answer time above the quickest answer): above the
// upper one the window shrinks, below the lower one it may grow.
constexpr double FewQueued = 16;
constexpr double MostQueued = 64;
// Addresses read ahead of the one shown next; bounds memory on huge files.
constexpr std::size_t MaxAhead = 8192;
// Every temporary failure may be the resolver or server dropping load that we
// made, so the window halves and the address is asked once more. A quick one
// (SERVFAIL, REFUSED) is asked again as long as the window has come down since
// the last try; a timeout only once more, since a server that never answers
// costs a whole timeout per try.
constexpr auto QuickFailure = std::chrono::milliseconds(500);
constexpr int MaxQuickAttempts = 6;
// Workers run at a lower priority than the window's thread: when answers come
// at once, hundreds of busy workers would otherwise hold the window's thread off
// the CPU for hundreds of milliseconds.
constexpr int WorkerNice = 10;

} // namespace

struct BatchLookup::State : std::enable_shared_from_this<BatchLookup::State>
{
    struct Job
    {
        std::size_t sequence;
        InetAddress address;
        int attempts = 0;
        double sentWindow = 0;
    };
    struct Slot
    {
        QByteArray addressText;
        QByteArray hostName;
        bool done = false;
        LookupOutcome outcome = LookupOutcome::NotAnAddress;
        QByteArray askedAddress;
    };

    std::mutex mutex;
    std::condition_variable jobsReady;
    std::condition_variable resultReady;
    std::deque<Job> queue;
    // One slot per submitted address from `firstPending` on, in submission order.
    std::deque<Slot> lines;
    std::size_t firstPending = 0;
    std::size_t inFlight = 0;
    std::size_t workers = 0;
    std::size_t idleWorkers = 0;
    double window = InitialWindow;
    double threshold = MaxWindow;
    // The quickest answer seen and a running mean of answer times, in seconds.
    double fastestAnswer = 0;
    double meanAnswer = 0;
    // Counts shrinks: a failure of a lookup sent before the last shrink is no new signal.
    std::size_t epoch = 0;
    bool abandoned = false;

    bool canDispatch() const { return !queue.empty() && double(inFlight) < window; }
    void addWorkerIfNeeded();
    void work();
    void complete(std::size_t sequence, ReverseLookupResult result);
    void grow(double answerSeconds);
    void shrink(std::size_t sentInEpoch);
};

void BatchLookup::State::work()
{
    // On Linux a thread has a nice value of its own.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), WorkerNice);
    std::unique_lock lock(mutex);
    for (;;) {
        ++idleWorkers;
        jobsReady.wait(lock, [this] { return abandoned || canDispatch(); });
        --idleWorkers;
        if (abandoned)
            break;
        Job job = queue.front();
        queue.pop_front();
        ++inFlight;
        ++job.attempts;
        job.sentWindow = window;
        const std::size_t sentInEpoch = epoch;
        lock.unlock();

        const auto start = std::chrono::steady_clock::now();
        ReverseLookupResult result = LookUpAddress(job.address);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        const bool timedOut = took >= QuickFailure;

        lock.lock();
        --inFlight;
        if (result.temporaryFailure) {
            shrink(sentInEpoch);
            const bool askAgain =
                job.attempts == 1 ||
                (!timedOut && job.attempts < MaxQuickAttempts && job.sentWindow > window);
            if (askAgain) {
                queue.push_front(job);
                jobsReady.notify_one();
                continue;
            }
        } else {
            grow(took.count());
        }
        complete(job.sequence, std::move(result));
        if (canDispatch()) {
            addWorkerIfNeeded();
            jobsReady.notify_one();
        }
    }
    --workers;
}

void BatchLookup::State::complete(std::size_t sequence, ReverseLookupResult result)
{
    if (sequence < firstPending)
        return;
    Slot& slot = lines[sequence - firstPending];
    slot.hostName = std::move(result.hostName);
    slot.outcome = result.outcome;
    slot.done = true;
    if (sequence == firstPending)
        resultReady.notify_all();
}

void BatchLookup::State::grow(double answerSeconds)
{
    fastestAnswer = fastestAnswer > 0 ? std::min(fastestAnswer, answerSeconds) : answerSeconds;
    meanAnswer = meanAnswer > 0 ? meanAnswer + (answerSeconds - meanAnswer) / 8 : answerSeconds;
    // Lookups that only wait for a CPU: when answers come at once, more threads
    // add nothing but a starved window thread.
    const double queued = window * (1 - fastestAnswer / meanAnswer);
    if (queued > MostQueued)
        window = std::max(window - 1.0 / window, MinWindow);
    else if (window < threshold)
        window += 1.0; // doubles each round trip up to the threshold
    else if (queued < FewQueued)
        window += 1.0 / window; // then one more per round trip
    window = std::min(window, MaxWindow);
}

void BatchLookup::State::shrink(std::size_t sentInEpoch)
{
    if (sentInEpoch != epoch)
        return;
    ++epoch;
    threshold = std::max(window / 2, MinWindow);
    window = threshold;
}

BatchLookup::BatchLookup() : m_state(std::make_shared<State>()) {}

BatchLookup::~BatchLookup()
{
    std::lock_guard lock(m_state->mutex);
    m_state->abandoned = true;
    m_state->queue.clear();
    m_state->jobsReady.notify_all();
}

void BatchLookup::submit(const QByteArray& addressText)
{
    State& state = *m_state;
    const auto address = ParseAddress(addressText);
    std::lock_guard lock(state.mutex);
    const std::size_t sequence = state.firstPending + state.lines.size();
    // Text that is no address asks nothing.
    state.lines.push_back({addressText,
                           {},
                           !address,
                           LookupOutcome::NotAnAddress,
                           address ? PresentationForm(*address) : QByteArray()});
    if (!address)
        return;
    state.queue.push_back({sequence, *address});
    // A full window has no room: waking a worker then only contends for the lock.
    if (!state.canDispatch())
        return;
    state.addWorkerIfNeeded();
    state.jobsReady.notify_one();
}

void BatchLookup::State::addWorkerIfNeeded()
{
    if (idleWorkers > 0 || double(workers) >= window)
        return;
    ++workers;
    // Detached: a worker stuck in a slow lookup must not hold up the window or the
    // program's end; the shared state outlives the batch until the worker returns.
    std::thread([self = shared_from_this()] { self->work(); }).detach();
}

std::size_t BatchLookup::wanted() const
{
    std::lock_guard lock(m_state->mutex);
    return MaxAhead - std::min(MaxAhead, m_state->lines.size());
}

std::size_t BatchLookup::pending() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->lines.size();
}

std::optional<BatchLookup::Result> BatchLookup::next(std::chrono::milliseconds timeout)
{
    State& state = *m_state;
    std::unique_lock lock(state.mutex);
    const bool ready = state.resultReady.wait_for(
        lock, timeout, [&] { return !state.lines.empty() && state.lines.front().done; });
    if (!ready)
        return std::nullopt;
    State::Slot slot = std::move(state.lines.front());
    state.lines.pop_front();
    ++state.firstPending;
    return Result{std::move(slot.addressText), std::move(slot.hostName), slot.outcome,
                  std::move(slot.askedAddress)};
}
