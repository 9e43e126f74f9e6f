#include "app/FolderCalls.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace app {

namespace {

// A folder's thread ends once it has waited this long for a call.
constexpr std::chrono::seconds kIdleEnd{30};

struct Job {
    std::function<void()> call;
    std::thread::id caller; // the thread that waits for it
    std::mutex mutex;       // down to error
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false; // the caller stopped waiting
    // What the call threw, as text: the exception itself stays on the
    // folder's thread (its count of references is not one both threads see).
    std::optional<std::string> error;
};

struct Lane {
    std::mutex mutex; // everything below
    std::condition_variable work;
    std::deque<std::shared_ptr<Job>> queue;
    bool served = false; // a thread serves the lane
    bool busy = false;   // a call runs
    Clock::time_point busySince;
    const Job* running = nullptr; // the call that runs
    bool leftHanging = false;     // its caller stopped waiting for it
};

// The folders' lanes. Made once and never destroyed: a thread left to a call
// that hangs may still use it while the program ends.
struct Lanes {
    std::mutex mutex; // the map; taken before a lane's mutex
    std::map<std::string, std::shared_ptr<Lane>> lanes;
    std::mutex gateMutex;
    std::shared_ptr<const FolderCalls::Gate> gate;

    static Lanes& shared()
    {
        static Lanes* lanes = new Lanes;
        return *lanes;
    }
};

std::string key_of(const fs::path& folder)
{
    return folder.lexically_normal().string();
}

void serve(const std::string key, const fs::path folder, const std::shared_ptr<Lane> lane)
{
    Lanes& all = Lanes::shared();
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(lane->mutex);
            if (!lane->work.wait_for(lock, kIdleEnd, [&] { return !lane->queue.empty(); })) {
                lock.unlock();
                std::lock_guard map(all.mutex);
                std::lock_guard again(lane->mutex);
                if (!lane->queue.empty())
                    continue;
                lane->served = false;
                const auto it = all.lanes.find(key);
                if (it != all.lanes.end() && it->second == lane)
                    all.lanes.erase(it);
                return;
            }
            job = std::move(lane->queue.front());
            lane->queue.pop_front();
            {
                std::lock_guard state(job->mutex);
                if (job->abandoned)
                    continue;
            }
            lane->busy = true;
            lane->busySince = Clock::now();
            lane->running = job.get();
        }
        std::optional<std::string> error;
        try {
            std::shared_ptr<const FolderCalls::Gate> gate;
            {
                std::lock_guard lock(all.gateMutex);
                gate = all.gate;
            }
            if (gate && *gate)
                (*gate)(folder, job->caller);
            job->call();
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "an unknown error";
        }
        {
            std::lock_guard lock(lane->mutex);
            lane->busy = false;
            lane->running = nullptr;
            lane->leftHanging = false;
        }
        std::lock_guard state(job->mutex);
        job->error = std::move(error);
        job->done = true;
        job->finished.notify_all();
    }
}

} // namespace

bool FolderCalls::runOnLane(const fs::path& folder, std::function<void()> call,
                            std::chrono::milliseconds limit)
{
    auto job = std::make_shared<Job>();
    job->call = std::move(call);
    job->caller = std::this_thread::get_id();
    Lanes& all = Lanes::shared();
    const std::string key = key_of(folder);
    std::shared_ptr<Lane> lane;
    {
        std::lock_guard map(all.mutex);
        std::shared_ptr<Lane>& entry = all.lanes[key];
        if (!entry)
            entry = std::make_shared<Lane>();
        lane = entry;
        std::lock_guard lock(lane->mutex);
        // A call that hangs holds every call of the folder behind it: one
        // whose caller gave it up, or one that has run longer than this
        // caller would wait.
        if (lane->busy && (lane->leftHanging || Clock::now() - lane->busySince >= limit))
            return false;
        if (!lane->served) {
            std::thread(serve, key, folder, lane).detach();
            lane->served = true;
        }
        lane->queue.push_back(job);
        lane->work.notify_one();
    }
    std::unique_lock state(job->mutex);
    if (!job->finished.wait_for(state, limit, [&] { return job->done; })) {
        job->abandoned = true;
        state.unlock();
        // The lane's mutex comes before a job's.
        std::lock_guard lock(lane->mutex);
        if (lane->running == job.get())
            lane->leftHanging = true;
        return false;
    }
    if (job->error)
        throw std::runtime_error(*job->error);
    return true;
}

namespace {

std::atomic<int64_t> g_limitMs{FolderCalls::kLimit.count()};
std::atomic<int64_t> g_lookLimitMs{FolderCalls::kLookLimit.count()};

} // namespace

std::chrono::milliseconds FolderCalls::limit()
{
    return std::chrono::milliseconds(g_limitMs.load());
}

std::chrono::milliseconds FolderCalls::lookLimit()
{
    return std::chrono::milliseconds(g_lookLimitMs.load());
}

void FolderCalls::setLimits(std::chrono::milliseconds command, std::chrono::milliseconds look)
{
    g_limitMs = command.count();
    g_lookLimitMs = look.count();
}

bool FolderCalls::anyHanging()
{
    Lanes& all = Lanes::shared();
    std::lock_guard map(all.mutex);
    return std::any_of(all.lanes.begin(), all.lanes.end(), [](const auto& entry) {
        std::lock_guard lock(entry.second->mutex);
        return entry.second->busy;
    });
}

void FolderCalls::setGate(Gate gate)
{
    Lanes& all = Lanes::shared();
    auto shared = gate ? std::make_shared<const Gate>(std::move(gate)) : nullptr;
    std::lock_guard lock(all.gateMutex);
    all.gate = std::move(shared);
}

FolderNotAnswering::FolderNotAnswering(const fs::path& folder)
    : ShownError("Messages/FolderNotAnswering", "The folder '{0}' does not answer.", {folder.string()}),
      folder_(folder)
{
}

namespace {

template <typename T>
T answer_of(const fs::path& folder, std::function<T()> call, std::chrono::milliseconds limit)
{
    std::optional<T> answer = FolderCalls::run<T>(folder, std::move(call), limit);
    if (!answer)
        throw FolderNotAnswering(folder);
    return std::move(*answer);
}

} // namespace

fs::file_type entry_type_of(const fs::path& path, std::chrono::milliseconds limit)
{
    return answer_of<fs::file_type>(
        path.parent_path(),
        [path] {
            std::error_code error;
            const fs::file_status status = fs::symlink_status(path, error);
            if (status.type() == fs::file_type::not_found)
                return fs::file_type::not_found;
            return error ? fs::file_type::unknown : status.type();
        },
        limit);
}

void make_folder(const fs::path& folder, std::chrono::milliseconds limit)
{
    // The reason comes back as text and is thrown here: what a call throws
    // reaches its caller as plain text, and the user reads this one in their
    // language.
    const std::string failure = answer_of<std::string>(
        folder,
        [folder] {
            std::error_code error;
            fs::create_directories(folder, error);
            return error ? error.message() : std::string();
        },
        limit);
    if (!failure.empty())
        throw ShownError("Messages/FolderNotCreated", "The folder '{0}' cannot be created: {1}",
                         {folder.string(), failure});
}

std::vector<std::string> folder_names(const fs::path& folder, std::chrono::milliseconds limit)
{
    using Listing = std::pair<std::vector<std::string>, std::string>; // the names, or why not
    Listing listing = answer_of<Listing>(
        folder,
        [folder] {
            std::error_code error;
            Listing found;
            fs::directory_iterator it(folder, error);
            for (; !error && it != fs::directory_iterator(); it.increment(error))
                found.first.push_back(it->path().filename().string());
            if (error)
                return Listing{{}, error.message()};
            std::sort(found.first.begin(), found.first.end());
            return found;
        },
        limit);
    if (!listing.second.empty())
        throw ShownError("Messages/FolderNotListed", "The folder '{0}' cannot be listed: {1}",
                         {folder.string(), listing.second});
    return std::move(listing.first);
}

std::optional<FileIdentity> identify_file_within(const std::string& path, std::chrono::milliseconds limit)
{
    return answer_of<std::optional<FileIdentity>>(
        fs::path(path).parent_path(), [path] { return identify_file(path); }, limit);
}

ReplaceAgreement replace_agreement_within(const std::string& path, std::chrono::milliseconds limit)
{
    return {path, identify_file_within(path, limit)};
}

std::optional<bool> is_folder_within(const fs::path& path, std::chrono::milliseconds limit)
{
    return FolderCalls::run<bool>(
        path,
        [path] {
            std::error_code error;
            return fs::is_directory(path, error);
        },
        limit);
}

void run_detached(std::function<void()> work)
{
    std::thread([work = std::move(work)] {
        try {
            work();
        } catch (...) {
            // The work reports its own failures; nothing may leave the thread.
        }
    }).detach();
}

} // namespace app
