#include "app/DialogStart.h"

#include "app/AppFolders.h"
#include "app/FolderCalls.h"
#include "app/MountTable.h"
#include "app/Utf8.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <mutex>
#include <thread>
#include <optional>
#include <set>
#include <spdlog/spdlog.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace app {

namespace {

std::chrono::milliseconds time_left(Clock::time_point deadline)
{
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                    std::chrono::milliseconds(0));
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

// Whether the folder is one a dialog may start in as the program's own: a
// folder itself (not a link to one), this user's, open to nobody else (mode
// 0700, so that nobody else puts anything in it) and holding nothing. Its
// status goes to `found`. Runs on the calls of the folder that holds it.
bool own_and_empty(const fs::path& folder, struct stat* found = nullptr)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid() ||
        (status.st_mode & 07777) != 0700) {
        ::close(fd);
        return false;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool empty = true;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    if (found)
        *found = status;
    return empty;
}

// Makes the program's own empty folder unless it is there; whether it is
// (own_and_empty) then.
bool make_own_folder(const fs::path& folder)
{
    if (::mkdir(folder.c_str(), 0700) == 0)
        ::chmod(folder.c_str(), 0700); // whatever the mask of the process took away
    return own_and_empty(folder);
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

// A folder the program made for a dialog to start in, where its own could
// not be had: who it is, so that nothing else of the name is taken for it.
struct MadeFolder {
    fs::path folder;
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec changed {}; // a new folder can have the number of one removed just before
    // A descriptor of the folder with the lock that marks it in use, open
    // until the folder is removed or the process ends; -1 where the file
    // system has no such locks.
    int lock = -1;
};

// The folders made so far; reused while they are the program's own and hold
// nothing, removed at the end when they still hold nothing. Never destroyed:
// the end removes them while static objects go.
struct MadeFolders {
    std::mutex mutex; // the list
    std::vector<MadeFolder> folders;
    bool removedAtExit = false;

    static MadeFolders& shared()
    {
        static MadeFolders* made = new MadeFolders;
        return *made;
    }
};

void remove_made_at_exit()
{
    remove_made_start_folders(FolderCalls::lookLimit());
}

// The start of the name of every folder dialog_start_folder makes
// ("quorel-<uid>-dialog-"; mkdtemp adds six letters or digits).
std::string made_folder_prefix()
{
    return fmt::format("quorel-{}-dialog-", ::getuid());
}

// The folder mkdtemp has just made, with its lock taken, when it is still
// there and the program's own (own_and_empty); nothing otherwise, and what
// was made is removed unless a sweep of another copy holds it (which removes
// it itself). Where the file system has no such locks the folder is taken
// without one: no sweep can take it then either.
std::optional<MadeFolder> made_and_locked(const std::string& name)
{
    int lock = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0)
        return std::nullopt; // a sweep has removed it already
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        const bool taken = errno == EWOULDBLOCK;
        ::close(lock);
        lock = -1;
        if (taken) // a sweep has it, and removes it
            return std::nullopt;
    }
    struct stat status {};
    struct stat locked {};
    const bool own = own_and_empty(name, &status);
    // The folder locked is still there, under the name: one that a sweep
    // took before the lock was held is gone.
    const bool there = lock < 0 || (::fstat(lock, &locked) == 0 && locked.st_nlink > 0);
    if (own && there && (lock < 0 || (locked.st_dev == status.st_dev && locked.st_ino == status.st_ino)))
        return MadeFolder{name, status.st_dev, status.st_ino, status.st_ctim, lock};
    if (there)
        ::rmdir(name.c_str()); // made just now, and nothing in it
    if (lock >= 0)
        ::close(lock);
    return std::nullopt;
}

// Whether the folder made before is still the one made and may be started in.
bool still_own(const MadeFolder& made)
{
    struct stat status {};
    return own_and_empty(made.folder, &status) && status.st_dev == made.device && status.st_ino == made.inode;
}

// A folder of the program's own that holds nothing, in the place: one made
// before there that still is, else a new one (as mkdtemp makes it, mode
// 0700). Runs on the calls of the place.
std::optional<MadeFolder> fresh_folder_in(const fs::path& place)
{
    MadeFolders& made = MadeFolders::shared();
    std::vector<MadeFolder> before;
    {
        std::lock_guard lock(made.mutex);
        for (const MadeFolder& folder : made.folders)
            if (folder.folder.parent_path() == place)
                before.push_back(folder);
    }
    for (const MadeFolder& folder : before)
        if (still_own(folder))
            return folder;
    // A sweep of another copy may take a folder just made, before its lock
    // is held (made_and_locked): another name then.
    std::optional<MadeFolder> fresh;
    for (int attempt = 0; attempt < 3 && !fresh; ++attempt) {
        std::string name = (place / fmt::format("{}XXXXXX", made_folder_prefix())).string();
        if (!::mkdtemp(name.data()))
            return std::nullopt;
        fresh = made_and_locked(name);
    }
    if (!fresh)
        return std::nullopt;
    std::lock_guard lock(made.mutex);
    made.folders.push_back(*fresh);
    if (!made.removedAtExit)
        made.removedAtExit = std::atexit(remove_made_at_exit) == 0;
    return fresh;
}

// The places a folder is made in where the program's own cannot be had.
std::vector<fs::path> fresh_places()
{
    std::vector<fs::path> places;
    const auto add = [&places](const char* place) {
        if (place && *place == '/') {
            const fs::path normal = fs::path(place).lexically_normal();
            if (std::find(places.begin(), places.end(), normal) == places.end())
                places.push_back(normal);
        }
    };
    add(std::getenv("XDG_RUNTIME_DIR"));
    add(std::getenv("TMPDIR"));
    for (const char* place : {"/tmp", "/dev/shm", "/var/tmp"})
        add(place);
    return places;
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
    const std::vector<fs::path> places = fresh_places();
    // The starts in the order they are preferred: the candidates, the
    // program's own folder, then a folder made in any place that answers.
    const size_t fresh = count + 1;
    const size_t all = fresh + places.size();
    struct Choice {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::optional<fs::path>> found;
        std::vector<bool> done;
        bool freshTaken = false; // a folder was made (or one made before taken)
    };
    auto choice = std::make_shared<Choice>();
    choice->found.resize(all);
    choice->done.resize(all, false);
    const Clock::time_point deadline = Clock::now() + limit;
    const Clock::time_point halfway = Clock::now() + limit / 2;
    const auto settle = [choice](size_t index, std::optional<fs::path> folder) {
        std::lock_guard lock(choice->mutex);
        choice->found[index] = std::move(folder);
        choice->done[index] = true;
        choice->changed.notify_all();
    };
    // Each on a thread of its own: one that hangs holds none of the others,
    // and the caller waits for all of them only once.
    const auto start = [&settle](size_t index, std::function<std::optional<fs::path>()> look) {
        try {
            run_detached([look = std::move(look), settle, index] {
                std::optional<fs::path> folder;
                try {
                    folder = look();
                } catch (const std::exception&) { // not a start then
                }
                settle(index, std::move(folder));
            });
        } catch (const std::exception&) {
            settle(index, std::nullopt);
        }
    };
    for (size_t i = 0; i < count; ++i)
        start(i, [candidate = candidates[i], deadline]() -> std::optional<fs::path> {
            if (candidate.folder.empty())
                return std::nullopt;
            return start_in(candidate, deadline);
        });
    // The program's own folder: never handed on unless it passed its checks.
    start(count, [own, deadline]() -> std::optional<fs::path> {
        const std::optional<bool> passed = FolderCalls::run<bool>(
            own.parent_path(), [own] { return make_own_folder(own); }, time_left(deadline));
        if (passed && *passed)
            return own;
        return std::nullopt;
    });
    // A new folder only where nothing before will do: once all before have
    // failed, or half the time has passed without one that answered. The
    // places are tried one after the other, the next once the one before
    // failed or has taken its share of the time; the first folder made is
    // taken (one made past it stays for the next dialog, or the end).
    const auto share = (deadline - halfway) / static_cast<int>(places.size() + 1);
    for (size_t i = fresh; i < all; ++i)
        start(i,
              [choice, place = places[i - fresh], i, fresh, halfway, share,
               deadline]() -> std::optional<fs::path> {
                  const auto foundBefore = [&] {
                      return std::any_of(choice->found.begin(), choice->found.begin() + fresh,
                                         [](const auto& found) { return found.has_value(); });
                  };
                  const auto doneUpTo = [&](size_t end) {
                      return std::all_of(choice->done.begin(), choice->done.begin() + end,
                                         [](bool done) { return done; });
                  };
                  std::unique_lock lock(choice->mutex);
                  choice->changed.wait_until(lock, halfway, [&] { return foundBefore() || doneUpTo(fresh); });
                  choice->changed.wait_until(lock, halfway + share * static_cast<int>(i - fresh), [&] {
                      return foundBefore() || choice->freshTaken || doneUpTo(i);
                  });
                  if (foundBefore() || choice->freshTaken)
                      return std::nullopt;
                  lock.unlock();
                  const std::optional<std::optional<MadeFolder>> made =
                      FolderCalls::run<std::optional<MadeFolder>>(
                          place, [place] { return fresh_folder_in(place); }, time_left(deadline));
                  if (!made || !*made)
                      return std::nullopt;
                  lock.lock();
                  if (choice->freshTaken)
                      return std::nullopt;
                  choice->freshTaken = true;
                  return (*made)->folder;
              });
    std::unique_lock lock(choice->mutex);
    const auto decided = [&] {
        for (size_t i = 0; i < fresh; ++i) {
            if (!choice->done[i])
                return false;
            if (choice->found[i])
                return true;
        }
        return std::any_of(choice->found.begin() + fresh, choice->found.end(),
                           [](const auto& found) { return found.has_value(); }) ||
               std::all_of(choice->done.begin(), choice->done.end(), [](bool done) { return done; });
    };
    choice->changed.wait_until(lock, deadline, decided);
    for (size_t i = 0; i < all; ++i)
        if (choice->found[i])
            return {*choice->found[i], std::min(i, count)};
    return {fs::path(), count};
}

bool remove_made_start_folders(std::chrono::milliseconds limit)
{
    MadeFolders& made = MadeFolders::shared();
    std::vector<MadeFolder> folders;
    {
        std::lock_guard lock(made.mutex);
        folders.swap(made.folders);
    }
    struct Left {
        std::mutex mutex;
        std::condition_variable changed;
        size_t count = 0;
        bool answered = true; // every place answered its call
    };
    auto left = std::make_shared<Left>();
    left->count = folders.size();
    const Clock::time_point deadline = Clock::now() + limit;
    // Each on a thread of its own: a place that does not answer holds none
    // of the others.
    for (const MadeFolder& folder : folders) {
        const auto removeIt = [folder, deadline, left] {
            // Only what is provably the folder made: this user's, the same
            // folder (not one that took its name), holding nothing (rmdir
            // removes no other).
            const std::optional<bool> answer = FolderCalls::run<bool>(
                folder.folder.parent_path(),
                [folder] {
                    struct stat status {};
                    const bool same = ::lstat(folder.folder.c_str(), &status) == 0 &&
                                      S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
                                      status.st_dev == folder.device && status.st_ino == folder.inode &&
                                      status.st_ctim.tv_sec == folder.changed.tv_sec &&
                                      status.st_ctim.tv_nsec == folder.changed.tv_nsec;
                    const bool removed = same && ::rmdir(folder.folder.c_str()) == 0;
                    // Not in use any more: a folder left holding something
                    // goes at a later start once it holds nothing.
                    if (folder.lock >= 0)
                        ::close(folder.lock);
                    return removed;
                },
                time_left(deadline));
            std::lock_guard lock(left->mutex);
            --left->count;
            left->answered = left->answered && answer.has_value();
            left->changed.notify_all();
        };
        try {
            run_detached(removeIt);
        } catch (const std::exception&) {
            removeIt();
        }
    }
    std::unique_lock lock(left->mutex);
    return left->changed.wait_until(lock, deadline, [&] { return left->count == 0; }) && left->answered;
}

namespace {

// The sweep's lines reach the log until the program begins to exit: a
// sweep held up by a place that answered late may still run then, and the
// logger goes with the static objects.
struct SweepLog {
    std::mutex mutex; // held while a line is logged
    std::atomic<bool> closed{false};

    static SweepLog& shared()
    {
        static SweepLog* log = new SweepLog;
        return *log;
    }
};

void close_sweep_log()
{
    SweepLog& log = SweepLog::shared();
    // A line that a log file which does not answer holds up keeps the exit
    // a second at most. (Tried in steps: a timed lock's wait is a call the
    // thread sanitizer does not see, and it then takes the unlock for one
    // of a mutex never locked.)
    bool locked = log.mutex.try_lock();
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
         !locked && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        locked = log.mutex.try_lock();
    }
    log.closed = true;
    if (locked)
        log.mutex.unlock();
}

void tell(spdlog::level::level_enum level, const std::string& text)
{
    SweepLog& log = SweepLog::shared();
    std::lock_guard lock(log.mutex);
    if (log.closed)
        return;
    if (const std::shared_ptr<spdlog::logger> logger = spdlog::default_logger())
        logger->log(level, text);
}

// Whether the name is one dialog_start_folder gives its folders: the prefix
// and the six letters or digits of mkdtemp.
bool made_folder_name(const std::string& name)
{
    const std::string prefix = made_folder_prefix();
    return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
           });
}

// Removes the folder when it is one a run that has ended left: a folder (no
// link), this user's, holding nothing, whose lock it takes (no process holds
// it); tells what it removed, or why it could not. Whether it removed it.
// Runs on the calls of the place.
bool sweep_folder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false; // a link, a file, or gone
    bool removed = false;
    struct stat status {};
    struct stat named {};
    // In use (a running copy holds the lock), or no such locks here: what
    // cannot be proven left stays.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) &&
        status.st_uid == ::getuid() && status.st_nlink > 0) {
        bool empty = false;
        if (const int listed = ::dup(fd); listed >= 0) {
            if (DIR* dir = ::fdopendir(listed)) {
                empty = true;
                while (const dirent* entry = ::readdir(dir))
                    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                        empty = false;
                ::closedir(dir);
            } else {
                ::close(listed);
            }
        }
        // The name still gives the folder judged.
        if (empty && ::lstat(folder.c_str(), &named) == 0 && named.st_dev == status.st_dev &&
            named.st_ino == status.st_ino) {
            removed = ::rmdir(folder.c_str()) == 0;
            if (removed)
                tell(spdlog::level::info,
                     fmt::format("Removed the empty folder '{}' that an ended run of the "
                                 "program made for its file dialogs.",
                                 folder.string()));
            else
                tell(spdlog::level::warn,
                     fmt::format("The empty folder '{}' that an ended run of the program "
                                 "made for its file dialogs cannot be removed: {}",
                                 folder.string(), std::strerror(errno)));
        }
    }
    ::close(fd);
    return removed;
}

// Sweeps one place on its calls, within the limit; the count removed, or
// nothing when the place did not answer in time (a call that goes on later
// removes nothing more).
std::optional<size_t> sweep_place(const fs::path& place, std::chrono::milliseconds limit)
{
    auto givenUp = std::make_shared<std::atomic<bool>>(false);
    std::optional<size_t> removed = FolderCalls::run<size_t>(
        place,
        [place, givenUp] {
            std::vector<std::string> names;
            if (DIR* dir = ::opendir(place.c_str())) {
                while (const dirent* entry = ::readdir(dir))
                    if (made_folder_name(entry->d_name))
                        names.emplace_back(entry->d_name);
                ::closedir(dir);
            }
            std::sort(names.begin(), names.end());
            size_t count = 0;
            for (const std::string& name : names)
                if (!*givenUp && sweep_folder(place / name))
                    ++count;
            return count;
        },
        limit);
    if (!removed)
        *givenUp = true;
    return removed;
}

} // namespace

void sweep_left_start_folders(std::function<void(size_t removed)> done)
{
    static std::once_flag closing;
    std::call_once(closing, [] { std::atexit(close_sweep_log); });
    const std::vector<fs::path> places = fresh_places();
    try {
        run_detached([places, done = std::move(done)] {
            size_t removed = 0;
            for (const fs::path& place : places) {
                if (const std::optional<size_t> swept = sweep_place(place, FolderCalls::limit()))
                    removed += *swept;
                else
                    tell(spdlog::level::warn,
                         fmt::format(
                             "The folder '{}' does not answer: the folders for file dialogs that ended "
                             "runs of the program left there stay.",
                             place.string()));
            }
            if (done)
                done(removed);
        });
    } catch (const std::exception& e) {
        spdlog::warn("The folders for file dialogs that ended runs of the program left stay: {}", e.what());
    }
}

} // namespace app
