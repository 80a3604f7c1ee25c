#pragma once

#include "LookUpHostName.h"
#include "LookupWindow.h"

#include <QByteArray>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

// One lookup of a batch: an address's reverse lookup, or a name's forward one.
// The same job goes back in the queue when it is reasked.
struct LookupJob
{
    // The address looked up; for a forward lookup, the family asked.
    InetAddress address;
    // The line that started this lookup: the caller's thread waits for it.
    std::size_t firstLine = 0;
    bool asked = false;
    // Back in the queue to be reasked when its turn comes, if still worth it.
    bool reaskLater = false;
    // A forward lookup of this name (as the resolver gave it) instead.
    bool forward = false;
    QByteArray name;
    LookupWindow::Send send;
    // Asked by the DNS engine rather than a worker.
    bool dns = false;
};

// The system engine of a batch: getnameinfo (or every PTR name, or a forward
// lookup) on a pool of detached worker threads, which take jobs from one queue
// as far as the congestion window (LookupWindow) lets them out. A lookup that
// failed goes back in the queue at once or behind the others, as the window
// says. Workers start as jobs come and the window grows, each at a lower
// priority than the caller's thread, and never hold the batch's lock across a
// lookup: a worker takes it once a lookup, to report the last one and take
// the next.
class LookupWorkers
{
public:
    // What the pool needs of its batch.
    class Batch
    {
    public:
        // Starts a thread that calls work(), keeping the batch alive until it
        // returns; outside the lock.
        virtual void startWorker() = 0;
        // Runs on each worker before its first lookup.
        virtual void workerStarting() = 0;
        // Under the lock: whether the batch has been given up.
        virtual bool batchAbandoned() const = 0;
        // Under the lock: a lookup's last word.
        virtual void reverseEnded(const LookupJob& job, ReverseLookupResult& result) = 0;
        virtual void forwardEnded(const LookupJob& job, std::vector<InetAddress> addresses) = 0;

    protected:
        ~Batch() = default;
    };

    // `mutex` is the batch's lock; every call but work() is made under it.
    LookupWorkers(std::mutex& mutex, Batch& batch, bool allNames, std::size_t cap,
                  LookupWindow::Clock::duration shortestTimeout);

    void push(LookupJob job) { m_queue.push_back(std::move(job)); }
    // A job that its line waits for goes first.
    void pushFront(LookupJob job) { m_queue.push_front(std::move(job)); }
    // With a job that the window lets out: wakes a waiting worker for it, or
    // else tells the caller to start one (Batch::startWorker, outside the lock).
    [[nodiscard]] bool wakeOrStart();
    // Wakes every waiting worker, to see that the batch was abandoned.
    void wakeAll() { m_jobReady.notify_all(); }

    // A worker's life: takes jobs and looks them up until the batch is abandoned.
    void work();

private:
    bool canTake() const { return !m_queue.empty() && m_window.hasRoom(); }
    void send(LookupJob& job, LookupWindow::Clock::time_point now);
    bool lookUp(LookupJob& job, std::unique_lock<std::mutex>& lock);
    void endedUnanswered(LookupJob& job);
    bool ended(LookupJob& job, bool temporaryFailure);
    void reverseEnded(const LookupJob& job, ReverseLookupResult& result);

    std::mutex& m_mutex;
    Batch& m_batch;
    const bool m_allNames;
    std::condition_variable m_jobReady;
    std::deque<LookupJob> m_queue;
    // How many lookups may be in flight; its rules live in LookupWindow.
    LookupWindow m_window;
    std::size_t m_workers = 0;
    // Workers waiting on m_jobReady: nobody is woken when none waits.
    std::size_t m_sleeping = 0;
};
