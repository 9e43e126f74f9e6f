#include "app/FolderCalls.h"

#include "app/AppFolders.h"
#include "app/Utf8.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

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

namespace {

std::chrono::milliseconds time_left(Clock::time_point deadline)
{
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                    std::chrono::milliseconds(0));
}

// The mount points of the system, as /proc/self/mountinfo names them (its
// octal escapes undone).
std::set<std::string> mount_points()
{
    std::set<std::string> points;
    std::ifstream info("/proc/self/mountinfo");
    std::string line;
    while (std::getline(info, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (!(fields >> id >> parent >> device >> root >> point))
            continue;
        std::string plain;
        for (size_t i = 0; i < point.size(); ++i) {
            if (point[i] == '\\' && i + 3 < point.size() &&
                std::isdigit(static_cast<unsigned char>(point[i + 1]))) {
                plain += static_cast<char>(std::stoi(point.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                plain += point[i];
            }
        }
        points.insert(plain);
    }
    return points;
}

std::mutex g_mountSeamMutex;
std::shared_ptr<const FolderCalls::MountPoints> g_mountSeam;

bool counts_as_mount_point(const std::set<std::string>& points, const fs::path& entry, const fs::path& real)
{
    if (points.count(real.string()) != 0)
        return true;
    std::shared_ptr<const FolderCalls::MountPoints> seam;
    {
        std::lock_guard lock(g_mountSeamMutex);
        seam = g_mountSeam;
    }
    return seam && *seam && (*seam)(entry.lexically_normal());
}

// A folder's listing: whether it is a folder that can be listed, and the
// entries that are looked at apart from it, each with the folder whose calls
// make the look.
struct Listing {
    bool listed = false;
    std::vector<std::pair<fs::path, fs::path>> apart;
};

// Lists the folder and looks at each entry that lives on the folder's own
// file system; the links and mount points in it are left to be looked at
// apart. Runs on the folder's thread.
Listing list_folder(const fs::path& folder)
{
    Listing listing;
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return listing;
    fs::path real = fs::canonical(folder, error);
    if (error)
        real = folder;
    const std::set<std::string> points = mount_points();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return listing;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const fs::path path = folder / name;
        if (counts_as_mount_point(points, path, real / name)) {
            listing.apart.emplace_back(path, path);
            continue;
        }
        struct stat status {};
        bool link = entry->d_type == DT_LNK;
        if (entry->d_type == DT_UNKNOWN && ::lstat(path.c_str(), &status) == 0)
            link = S_ISLNK(status.st_mode);
        if (link) {
            const fs::path target = fs::read_symlink(path, error);
            listing.apart.emplace_back(path, error ? path : (folder / target).lexically_normal());
            continue;
        }
        ::stat(path.c_str(), &status); // what it answers does not matter, only that it does
    }
    ::closedir(dir);
    std::sort(listing.apart.begin(), listing.apart.end());
    listing.listed = true;
    return listing;
}

} // namespace

void FolderCalls::setMountPoints(MountPoints points)
{
    auto shared = points ? std::make_shared<const MountPoints>(std::move(points)) : nullptr;
    std::lock_guard lock(g_mountSeamMutex);
    g_mountSeam = std::move(shared);
}

bool answers_whole(const fs::path& folder, Clock::time_point deadline)
{
    const std::optional<Listing> listing = FolderCalls::run<Listing>(
        folder, [folder] { return list_folder(folder); }, time_left(deadline));
    if (!listing || !listing->listed)
        return false;
    for (const auto& [entry, way] : listing->apart) {
        const std::optional<bool> answer = FolderCalls::run<bool>(
            way,
            [entry = entry] {
                struct stat status {};
                ::stat(entry.c_str(), &status); // links followed, as the dialog looks
                return true;
            },
            time_left(deadline));
        if (!answer)
            return false;
    }
    return true;
}

namespace {

fs::path temporary_folder()
{
    const char* temp = std::getenv("TMPDIR");
    if (temp && *temp == '/')
        return fs::path(temp).lexically_normal();
    return "/tmp";
}

// Makes the program's own empty folder unless it is there, and checks that it
// is this user's folder and nobody else's to change (not a link).
void make_own_folder(const fs::path& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error(fmt::format("The folder '{}' cannot be made: {}", folder.string(),
                                             std::generic_category().message(errno)));
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid() ||
        (status.st_mode & 022) != 0)
        throw std::runtime_error(fmt::format("The folder '{}' is not the program's own", folder.string()));
}

// The folder a candidate gives when it answers whole by the deadline.
std::optional<fs::path> start_in(const DialogCandidate& candidate, Clock::time_point deadline)
{
    fs::path folder = candidate.folder;
    std::optional<bool> there = is_folder_within(folder, time_left(deadline));
    if (!there)
        return std::nullopt;
    if (!*there && candidate.make) {
        try {
            make_folder(folder, time_left(deadline));
        } catch (const std::exception&) { // cannot be made: its nearest folder then
        }
        there = is_folder_within(folder, time_left(deadline));
        if (!there)
            return std::nullopt;
    }
    if (!*there) {
        if (!candidate.orNearest)
            return std::nullopt;
        for (;;) {
            if (folder == folder.parent_path() || folder.parent_path().empty())
                return std::nullopt;
            folder = folder.parent_path();
            there = is_folder_within(folder, time_left(deadline));
            if (!there)
                return std::nullopt;
            if (*there)
                break;
        }
    }
    if (!answers_whole(folder, deadline))
        return std::nullopt;
    return folder;
}

} // namespace

std::vector<DialogCandidate> dialog_fallbacks()
{
    std::vector<DialogCandidate> candidates;
    for (const int code : {kFolderPictures, kFolderDocuments}) {
        try {
            candidates.push_back({path_from_wide(get_known_folder(code))});
        } catch (const std::exception&) { // not offered then
        }
    }
    candidates.push_back({temporary_folder()});
    return candidates;
}

fs::path own_empty_folder()
{
    fs::path base = temporary_folder();
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        base = fs::path(runtime).lexically_normal();
    return base / fmt::format("quorel-{}-dialog-start", ::getuid());
}

DialogStart dialog_start_folder(std::vector<DialogCandidate> candidates, std::chrono::milliseconds limit)
{
    const fs::path own = own_empty_folder();
    const size_t count = candidates.size();
    for (DialogCandidate& candidate : candidates) {
        std::error_code error;
        if (!candidate.folder.empty() && candidate.folder.is_relative())
            candidate.folder = fs::absolute(candidate.folder, error);
        candidate.folder = candidate.folder.lexically_normal();
    }
    struct Choice {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::optional<fs::path>> found;
        std::vector<bool> done;
    };
    auto choice = std::make_shared<Choice>();
    choice->found.resize(count + 1);
    choice->done.resize(count + 1, false);
    const Clock::time_point deadline = Clock::now() + limit;
    const auto settle = [choice](size_t index, std::optional<fs::path> folder) {
        std::lock_guard lock(choice->mutex);
        choice->found[index] = std::move(folder);
        choice->done[index] = true;
        choice->changed.notify_all();
    };
    // Each candidate on a thread of its own: one that hangs holds none of the
    // others, and the caller waits for all of them only once.
    for (size_t i = 0; i <= count; ++i) {
        const bool ownFolder = i == count;
        DialogCandidate candidate = ownFolder ? DialogCandidate{own} : candidates[i];
        try {
            run_detached([candidate, ownFolder, deadline, settle, i] {
                std::optional<fs::path> folder;
                try {
                    const fs::path& wanted = candidate.folder;
                    if (ownFolder)
                        FolderCalls::run<bool>(
                            wanted.parent_path(),
                            [wanted] {
                                make_own_folder(wanted);
                                return true;
                            },
                            time_left(deadline));
                    if (!wanted.empty())
                        folder = start_in(candidate, deadline);
                } catch (const std::exception&) { // not a start then
                }
                settle(i, std::move(folder));
            });
        } catch (const std::exception&) {
            settle(i, std::nullopt);
        }
    }
    std::unique_lock lock(choice->mutex);
    const auto decided = [&] {
        for (size_t i = 0; i <= count; ++i) {
            if (!choice->done[i])
                return false;
            if (choice->found[i])
                return true;
        }
        return true;
    };
    choice->changed.wait_until(lock, deadline, decided);
    for (size_t i = 0; i <= count; ++i)
        if (choice->found[i])
            return {*choice->found[i], i};
    return {own, count};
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
