// The image writer's sweeps of stale temporaries: what killed writes of the
// program left in a folder is cleared on a thread of the writer's own, off
// the images' way, and the end waits for that only until its deadline.

#include "model/SaveImageThread.h"

#include "app/OwnTemporaries.h"
#include "app/ProgramEnd.h"
#include "app/Utf8.h"
#include "model/SaveImageThreadState.h"

#include <chrono>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace app {

void save_image_thread::stopSweeps()
{
    if (!endAsked_)
        endAsked_ = std::chrono::steady_clock::now();
    std::lock_guard lock(shared_->sweepMutex);
    shared_->sweepEnd = true;
    shared_->sweepStopNow = true;
    shared_->sweepChanged.notify_all();
}

bool save_image_thread::endSweeps(std::chrono::steady_clock::time_point deadline,
                                  std::chrono::milliseconds limit)
{
    std::unique_lock lock(shared_->sweepMutex);
    const bool ended =
        shared_->sweepChanged.wait_until(lock, deadline, [this] { return shared_->sweeperEnded; });
    // A sweeper that is not sweeping ends as soon as it runs: no sweep starts
    // once the end was asked.
    const bool idle = !shared_->sweeping;
    const std::string folder = shared_->sweepFolder;
    lock.unlock();
    if (ended || idle) {
        sweeper_.join();
        return true;
    }
    // A folder that does not answer (a lost network share): the sweep holds
    // only the shared state, and the program's end does not wait for it. It
    // logs nothing from now on (a line it is logging is waited for): when the
    // folder answers at last, the log may be shut down.
    {
        std::lock_guard telling(shared_->tellMutex);
        shared_->letGo = true;
    }
    sweeper_.detach();
    ProgramEnd::leaveRunning();
    spdlog::warn(
        "The sweep of stale temporary files in '{}' did not end within {} ms; it is left to end on its "
        "own",
        folder.empty() ? std::string(".") : folder, limit.count());
    return false;
}

void save_image_thread::sweepFolderOf(Shared& shared, const std::wstring& path)
{
    // What the program's own killed writes left is its own to clear, at the
    // first write into a folder and again once a while has passed; the image
    // does not wait for it.
    const size_t slash = path.find_last_of(L'/');
    const std::string folder = wide_to_utf8(
        slash == std::wstring::npos ? std::wstring() : path.substr(0, std::max<size_t>(slash, 1)));
    const int64_t now = shared.clock();
    {
        std::lock_guard lock(shared.sweptMutex);
        const auto last = shared.swept.find(folder);
        if (last != shared.swept.end() && now - last->second < kSweepEveryMs)
            return;
        shared.swept[folder] = now;
    }
    std::lock_guard lock(shared.sweepMutex);
    if (shared.sweepEnd)
        return;
    shared.sweepQueue.push_back(folder);
    shared.sweepChanged.notify_all();
}

void save_image_thread::runSweeps(const std::shared_ptr<Shared>& shared)
{
    Shared& s = *shared;
    std::unique_lock lock(s.sweepMutex);
    for (;;) {
        s.sweepChanged.wait(lock, [&s] { return s.sweepEnd || !s.sweepQueue.empty(); });
        if (s.sweepEnd)
            break;
        const std::string folder = std::move(s.sweepQueue.front());
        s.sweepQueue.pop_front();
        s.sweeping = true;
        s.sweepFolder = folder;
        lock.unlock();
        // What the sweep logs goes to the log until the end gives it up.
        const auto tell = [&s](spdlog::level::level_enum level, const std::string& text) {
            std::lock_guard telling(s.tellMutex);
            if (!s.letGo)
                spdlog::log(level, "{}", text);
        };
        try {
            StaleTemporaries how = s.stale;
            how.stop = [&s] { return s.sweepStopNow.load(); };
            how.tell = tell;
            remove_stale_temporaries(folder, how); // never throws
        } catch (const std::exception& e) {
            try {
                tell(spdlog::level::warn,
                     fmt::format("The sweep of stale temporary files in '{}' failed: {}", folder, e.what()));
            } catch (...) {
            }
        }
        lock.lock();
        s.sweeping = false;
        s.sweepChanged.notify_all();
    }
    s.sweeperEnded = true;
    s.sweepChanged.notify_all();
}

void save_image_thread::waitUntilSwept()
{
    std::unique_lock lock(shared_->sweepMutex);
    shared_->sweepChanged.wait(lock, [this] {
        return (shared_->sweepQueue.empty() && !shared_->sweeping) || shared_->sweeperEnded;
    });
}

} // namespace app
