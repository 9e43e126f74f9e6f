#include "model/SnapshotPreparer.h"

#include <spdlog/spdlog.h>

namespace app {

namespace {

void call_abandon(const SnapshotPreparer::Abandon& abandon)
{
    if (!abandon)
        return;
    try {
        abandon();
    } catch (const std::exception& e) {
        try {
            spdlog::error("SnapshotPreparer::finish() failed: {}", e.what());
        } catch (...) {
        }
    }
}

} // namespace

struct SnapshotPreparer::Shared {
    mutable std::mutex mutex; // everything down to result; taken before handOverMutex
    std::condition_variable wake;
    std::condition_variable idle; // also when the worker has ended
    std::deque<Entry> queue;
    bool busy = false; // a job is running
    bool stopping = false;
    bool ended = false;   // the worker has left its loop
    uint64_t started = 0; // jobs started so far
    uint64_t hanging = 0; // the number of the running job a bounded wait gave up on (0: none)
    bool finished = false;
    bool result = true;

    // Held while a job hands over and while the preparer leaves the job behind.
    std::mutex handOverMutex;
    bool leftBehind = false; // the running job's hand-over is refused
    bool handedOver = false; // the running job has handed over
    Abandon runningAbandon;  // the running job's abandon, while it runs
};

SnapshotPreparer::SnapshotPreparer() : shared_(std::make_shared<Shared>())
{
    worker_ = std::thread([shared = shared_] { run(shared); });
}

SnapshotPreparer::~SnapshotPreparer()
{
    try {
        finish(kFinishLimit);
    } catch (...) {
        // Only the log can fail here; the worker is joined or left behind.
    }
}

void SnapshotPreparer::post(Job job, Abandon abandon)
{
    std::unique_lock lock(shared_->mutex);
    if (shared_->stopping) {
        lock.unlock();
        call_abandon(abandon);
        return;
    }
    shared_->queue.push_back(Entry{std::move(job), std::move(abandon)});
    lock.unlock();
    shared_->wake.notify_one();
}

size_t SnapshotPreparer::pending() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->queue.size() + (shared_->busy ? 1 : 0);
}

void SnapshotPreparer::waitUntilIdle()
{
    std::unique_lock lock(shared_->mutex);
    shared_->idle.wait(lock, [this] { return shared_->queue.empty() && !shared_->busy; });
}

bool SnapshotPreparer::waitUntilIdle(std::chrono::milliseconds limit)
{
    std::unique_lock lock(shared_->mutex);
    if (shared_->idle.wait_for(lock, limit, [this] { return shared_->queue.empty() && !shared_->busy; }))
        return true;
    if (shared_->busy)
        shared_->hanging = shared_->started;
    const size_t left = shared_->queue.size() + (shared_->busy ? 1 : 0);
    lock.unlock();
    spdlog::error("A snapshot was not prepared within {} ms: {} snapshot{} still being prepared or waiting",
                  limit.count(), left, left == 1 ? " is" : "s are");
    return false;
}

void SnapshotPreparer::run(const std::shared_ptr<Shared>& shared)
{
    Shared& s = *shared;
    const HandOver handOver = [&s](const std::function<void()>& deliver) {
        std::lock_guard lock(s.handOverMutex);
        if (s.leftBehind)
            return false;
        s.handedOver = true;
        deliver();
        return true;
    };
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.wake.wait(lock, [&s] { return !s.queue.empty() || s.stopping; });
        if (s.queue.empty())
            break; // stopping, and everything handed over has run
        Entry entry = std::move(s.queue.front());
        s.queue.pop_front();
        s.busy = true;
        ++s.started;
        {
            // Before the queue's lock is let go: a finish that gives up from
            // here on finds the job's abandon.
            std::lock_guard gate(s.handOverMutex);
            s.handedOver = false;
            s.runningAbandon = entry.abandon;
        }
        lock.unlock();
        try {
            if (entry.job)
                entry.job(handOver);
        } catch (const std::exception& e) {
            try {
                spdlog::error("SnapshotPreparer::run() failed: {}", e.what());
            } catch (...) {
            }
        }
        entry = Entry{};
        {
            std::lock_guard gate(s.handOverMutex);
            s.runningAbandon = nullptr;
            if (s.leftBehind)
                return; // nobody waits for this worker any more
        }
        lock.lock();
        s.busy = false;
        if (s.queue.empty())
            s.idle.notify_all();
    }
    s.ended = true;
    s.idle.notify_all();
}

bool SnapshotPreparer::finish(std::chrono::milliseconds limit)
{
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    if (s.finished)
        return s.result;
    s.stopping = true;
    s.wake.notify_all();
    // A job a bounded wait already gave up on is not waited for again.
    const bool ended = s.idle.wait_for(lock, limit, [&s] {
        return s.ended || (s.busy && s.hanging == s.started);
    }) && s.ended;
    std::deque<Entry> left;
    left.swap(s.queue);
    s.finished = true;
    s.result = ended;
    lock.unlock();
    s.wake.notify_all();
    if (ended) {
        worker_.join();
        return true;
    }

    // The worker is inside a job: leave it behind. Its hand-over is refused
    // from now on; when it had not handed over yet, it is reported here.
    Abandon running;
    {
        std::lock_guard gate(s.handOverMutex);
        s.leftBehind = true;
        if (!s.handedOver)
            running = std::move(s.runningAbandon);
    }
    worker_.detach();
    try {
        spdlog::error(
            "The snapshot preparer did not finish within {} ms: {} waiting snapshot{} not prepared, "
            "and the snapshot being prepared is left behind",
            limit.count(), left.size(), left.size() == 1 ? " is" : "s are");
    } catch (...) {
    }
    call_abandon(running);
    for (const Entry& entry : left)
        call_abandon(entry.abandon);
    return false;
}

} // namespace app
