#include "app/FolderCalls.h"

#include "app/AppFolders.h"
#include "app/MountTable.h"
#include "app/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <dirent.h>
#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <set>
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

} // namespace app
