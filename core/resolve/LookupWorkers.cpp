#include "LookupWorkers.h"

#include "AllNames.h"
#include "ForwardLookup.h"

#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace {

// Workers run at a lower priority than the caller's thread: when answers come
// at once, hundreds of busy workers would otherwise hold the caller's thread off
// the CPU for hundreds of milliseconds.
constexpr int WorkerNice = 10;

} // namespace

LookupWorkers::LookupWorkers(std::mutex& mutex, Batch& batch, bool allNames, std::size_t cap,
                             LookupWindow::Clock::duration shortestTimeout)
    : m_mutex(mutex), m_batch(batch), m_allNames(allNames), m_window(cap, shortestTimeout)
{}

bool LookupWorkers::wakeOrStart()
{
    if (!canTake())
        return false;
    if (m_sleeping > 0) {
        m_jobReady.notify_one();
        return false;
    }
    // Every worker is busy: a new one for this job, the lookup window allowing.
    if (double(m_workers) < m_window.window()) {
        ++m_workers;
        return true;
    }
    return false;
}

// Under the lock: the job goes out.
void LookupWorkers::send(LookupJob& job, LookupWindow::Clock::time_point now)
{
    job.send = job.asked ? m_window.reaskSent(now, job.send) : m_window.sent(now);
    job.asked = true;
}

void LookupWorkers::work()
{
    // On Linux a thread has a nice value of its own.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), WorkerNice);
    m_batch.workerStarting();
    std::unique_lock lock(m_mutex);
    for (;;) {
        while (!m_batch.batchAbandoned() && !canTake()) {
            ++m_sleeping;
            m_jobReady.wait(lock);
            --m_sleeping;
        }
        if (m_batch.batchAbandoned())
            break;
        LookupJob job = m_queue.front();
        m_queue.pop_front();
        if (job.reaskLater && !m_window.worthReasking(job.send)) {
            // Silent after all: not answered.
            endedUnanswered(job);
            continue;
        }
        send(job, LookupWindow::Clock::now());
        // More jobs and room for them: the next worker, woken or started here.
        const bool start = wakeOrStart();
        lock.unlock();
        if (start)
            m_batch.startWorker();
        if (!lookUp(job, lock))
            break;
    }
    --m_workers;
}

// Looks the job up outside the lock and reports it under the lock, taken again.
// False when the batch was abandoned meanwhile.
bool LookupWorkers::lookUp(LookupJob& job, std::unique_lock<std::mutex>& lock)
{
    if (job.forward) {
        ForwardLookupResult answer = LookUpForward(job.name, job.address.ipv6);
        lock.lock();
        if (m_batch.batchAbandoned())
            return false;
        // The lookup window's event, then at once this worker's next job: one lock a lookup.
        if (ended(job, answer.temporaryFailure))
            m_batch.forwardEnded(job, std::move(answer.addresses));
        return true;
    }
    ReverseLookupResult result =
        m_allNames ? LookUpPtrNames(job.address) : LookUpAddress(job.address);
    lock.lock();
    if (m_batch.batchAbandoned())
        return false;
    if (ended(job, result.temporaryFailure))
        reverseEnded(job, result);
    return true;
}

// Under the lock: a lookup that ends unanswered.
void LookupWorkers::endedUnanswered(LookupJob& job)
{
    if (job.forward) {
        m_batch.forwardEnded(job, {});
        return;
    }
    ReverseLookupResult silent{{}, true, LookupOutcome::NotAnswered, {}};
    reverseEnded(job, silent);
}

// Under the lock: tells the lookup window how the lookup ended. False when it is
// to be reasked (it is back in the queue).
bool LookupWorkers::ended(LookupJob& job, bool temporaryFailure)
{
    // Taken under the lock, so that the lookup window sees its events in order.
    const auto now = LookupWindow::Clock::now();
    if (!temporaryFailure) {
        m_window.answered(job.send, now);
        return true;
    }
    switch (m_window.failed(job.send, now)) {
    case LookupWindow::Reask::Now:
        job.reaskLater = false;
        m_queue.push_front(job);
        return false;
    case LookupWindow::Reask::Later:
        // Behind the addresses queued now: the resolver has had time to recover.
        job.reaskLater = true;
        m_queue.push_back(job);
        return false;
    case LookupWindow::Reask::No:
        break;
    }
    return true;
}

// Under the lock: failing at once when reasked, the row is a server failure.
void LookupWorkers::reverseEnded(const LookupJob& job, ReverseLookupResult& result)
{
    if (result.temporaryFailure && job.send.serverFailure())
        result.outcome = LookupOutcome::ServerFailure;
    m_batch.reverseEnded(job, result);
}
