/*
 * Runs an executor's queue on one worker thread that the first post starts. post_at inserts tasks
 * under the state's mutex; run takes the earliest due task, runs it with the mutex released and
 * logs anything it throws; wait_idle and stop synchronize through the same mutex and the idle
 * condition variable, which run signals whenever it is about to sleep and when it ends. Both the
 * executor and the thread hold the shared State, so either may go first.
 */
#include "EventExecutor.h"

#include "Log.h"

namespace vsxsim {

namespace {

std::atomic<int64_t> g_live_threads{0};

} // namespace

struct EventExecutor::State {
    explicit State(std::string n) : name(std::move(n)) {}

    const std::string name;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    // Keyed by due time, then by post sequence, so tasks with equal due times run in posting
    // order.
    std::multimap<std::pair<Clock::time_point, uint64_t>, Task> tasks;
    uint64_t sequence = 0;
    uint64_t executed = 0;
    uint64_t posted = 0;
    bool running_task = false;
    bool stopping = false;
    bool started = false;
    bool ended = false; // the worker has left its loop
    std::thread thread;
    std::atomic<std::thread::id> worker_id{};
};

EventExecutor::EventExecutor(std::string name) : state_(std::make_shared<State>(std::move(name))) {}

EventExecutor::~EventExecutor()
{
    stop();
}

bool EventExecutor::on_worker_thread() const
{
    return std::this_thread::get_id() == state_->worker_id.load();
}

void EventExecutor::post_at(Clock::time_point due, Task task)
{
    State& s = *state_;
    std::lock_guard<std::mutex> lock(s.mutex);
    // Once stopping, new tasks are dropped without a word.
    if (s.stopping)
        return;
    if (!s.started) {
        s.started = true;
        // The thread holds its own reference to the state.
        s.thread = std::thread([state = state_] { run(state); });
        // Stored before the lock is released, and run must take that lock first, so
        // on_worker_thread is already right for the first task.
        s.worker_id.store(s.thread.get_id());
        // Counted while this lock keeps the worker from leaving its loop.
        g_live_threads.fetch_add(1);
    }
    s.tasks.emplace(std::make_pair(due, s.sequence++), std::move(task));
    ++s.posted;
    s.wake.notify_all();
}

void EventExecutor::run(const std::shared_ptr<State>& state)
{
    State& s = *state;
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!s.stopping) {
        if (s.tasks.empty()) {
            // Signals idle waiters each time the loop goes to sleep, so wait_idle rechecks.
            s.idle.notify_all();
            s.wake.wait(lock);
            continue;
        }
        auto first = s.tasks.begin();
        // A copy: stop() may drop the queued task while this thread waits.
        const Clock::time_point due = first->first.first;
        if (due > Clock::now()) {
            s.idle.notify_all();
            s.wake.wait_until(lock, due);
            continue;
        }
        Task task = std::move(first->second);
        s.tasks.erase(first);
        s.running_task = true;
        // The task runs unlocked so it can post, wait or stop this executor.
        lock.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            Log::error(s.name + ": a task failed: " + e.what());
        } catch (...) {
            Log::error(s.name + ": a task failed");
        }
        // The task and what it captured are destroyed before the lock is retaken, because a
        // destructor that posts would block on this mutex.
        task = nullptr;
        lock.lock();
        s.running_task = false;
        ++s.executed;
    }
    s.ended = true;
    g_live_threads.fetch_sub(1);
    s.idle.notify_all();
}

bool EventExecutor::wait_idle(Clock::time_point deadline)
{
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    auto busy = [&] {
        if (s.stopping || !s.started)
            return false;
        if (s.running_task)
            return true;
        return !s.tasks.empty() && s.tasks.begin()->first.first <= Clock::now();
    };
    while (busy()) {
        // A task waiting for its own executor could never see it idle.
        if (on_worker_thread())
            return false;
        // Wakes at least every 5 ms to recheck busy(), since a delayed task becoming due raises no
        // idle signal.
        if (s.idle.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(5))) ==
                std::cv_status::timeout &&
            Clock::now() >= deadline)
            return !busy();
    }
    return true;
}

void EventExecutor::stop()
{
    State& s = *state_;
    std::thread worker;
    decltype(s.tasks) dropped;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
        dropped.swap(s.tasks);
        worker = std::move(s.thread);
    }
    s.wake.notify_all();
    // Dropped tasks may own objects whose destructors post again: the queue
    // refuses them now that it is stopping.
    dropped.clear();
    // The worker cannot join itself, so it is detached; it leaves its loop when the current task
    // returns, kept alive by its own State reference.
    if (on_worker_thread()) {
        if (worker.joinable())
            worker.detach();
        return;
    }
    if (worker.joinable()) {
        worker.join();
        return;
    }
    // Another thread is joining the worker: wait until it has ended.
    std::unique_lock<std::mutex> lock(s.mutex);
    // !s.started covers an executor whose thread never started.
    s.idle.wait(lock, [&] { return s.ended || !s.started; });
}

uint64_t EventExecutor::queued() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Every task accepted since creation, not the ones still waiting.
    return state_->posted;
}

int64_t EventExecutor::live_threads()
{
    return g_live_threads.load();
}

uint64_t EventExecutor::executed() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->executed;
}

} // namespace vsxsim
