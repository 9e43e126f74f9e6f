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
    Shared& s = *shared_;
    std::unique_lock lock(s.sweepMutex);
    // No sweep starts once the end was asked: the one under way, if any, is
    // the one to wait for. Its folder is looked up outside the sweep's lock.
    const bool sweeping = s.sweeping;
    const std::string folder = s.sweepFolder;
    const int64_t since = s.sweepSince;
    lock.unlock();
    // A folder known not to answer is not waited for at all.
    const bool hangs = sweeping && sweepHangs(s, folder, since);
    lock.lock();
    const bool ended = s.sweepChanged.wait_until(lock, hangs ? std::chrono::steady_clock::now() : deadline,
                                                 [&s] { return s.sweeperEnded || !s.sweeping; });
    lock.unlock();
    if (ended) {
        // A sweeper that is not sweeping ends as soon as it runs.
        sweeper_.join();
        return true;
    }
    // A folder that does not answer (a lost network share): the sweep holds
    // only the shared state, and the program's end does not wait for it. It
    // logs nothing from now on (a line it is logging is waited for): when the
    // folder answers at last, the log may be shut down.
    {
        std::lock_guard telling(s.tellMutex);
        s.letGo = true;
    }
    sweeper_.detach();
    ProgramEnd::leaveRunning();
    const std::string shown = folder.empty() ? std::string(".") : folder;
    if (hangs)
        spdlog::warn("The sweep of stale temporary files in '{}' is not waited for: the folder does not "
                     "answer; it is left to end on its own",
                     shown);
    else
        spdlog::warn("The sweep of stale temporary files in '{}' did not end within {} ms; it is left to end "
                     "on its own",
                     shown, limit.count());
    return false;
}

bool save_image_thread::sweepHangs(Shared& s, const std::string& folder, int64_t since)
{
    std::lock_guard lock(s.mutex);
    return s.notAnswering(save_image_detail::normal_folder(folder)) || s.clock() - since >= kNoAnswerMs;
}

void save_image_thread::sweepFolderOf(Shared& shared, const std::wstring& path)
{
    // What the program's own killed writes left is its own to clear, at the
    // first write into a folder and again once a while has passed; the image
    // does not wait for it.
    const size_t slash = path.find_last_of(L'/');
    const std::string folder = save_image_detail::normal_folder(wide_to_utf8(
        slash == std::wstring::npos ? std::wstring() : path.substr(0, std::max<size_t>(slash, 1))));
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
        s.sweepSince = s.clock();
        lock.unlock();
        if (sweepHangs(s, folder, s.clock())) {
            // A folder known not to answer is not looked at: the sweep would
            // hang there, holding the sweeps of the folders after it. It is
            // swept at its next write once it answers again.
            {
                std::lock_guard swept(s.sweptMutex);
                s.swept.erase(folder);
            }
            lock.lock();
            s.sweeping = false;
            s.sweepChanged.notify_all();
            continue;
        }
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
