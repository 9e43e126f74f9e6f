#include "app/RefusedFile.h"

#include "app/RenameNoReplace.h"
#include "app/Utf8.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <spdlog/spdlog.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace app {

namespace {

enum class Refusal { Pending, Stuck };

// Which file a path named when it was refused: a file written in its place
// later (renamed over it, or rewritten in place) differs in one of these.
// Only what changes with the contents counts: a change of mode or owner, a new
// hard link (a backup tool) or an extended attribute leaves the contents as
// they were refused, so the file is still kept aside. The change time, which
// all of those move, is therefore no part of it.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};

    bool operator==(const Identity& o) const
    {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

struct Refused {
    Refusal state = Refusal::Pending;
    Identity identity;
};

// Writes from any thread reach it, also from destructors that run once static
// objects are being destroyed: made on first use and never destroyed.
struct RefusedFiles {
    std::mutex mutex;
    std::map<std::string, Refused> refused; // by the file's UTF-8 path
    RefusedFileNotice notice;               // guarded by mutex
};

RefusedFiles& refused_files()
{
    static RefusedFiles* const files = new RefusedFiles();
    return *files;
}

// The identity of what is at the path (a link itself, not its target), or
// false when nothing is there or it cannot be seen.
bool identity_of(const std::string& path, Identity& out)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    out.device = st.st_dev;
    out.inode = st.st_ino;
    out.size = st.st_size;
    out.modified = st.st_mtim;
    return true;
}

bool exists_at(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

constexpr int kKeptCopies = 9;

// The name of the n-th kept copy (1: ".bad", then ".bad-2" … ".bad-9").
std::string kept_name(const std::string& file, int n)
{
    return file + (n == 1 ? std::string(".bad") : ".bad-" + std::to_string(n));
}

std::runtime_error cannot_keep(const std::string& file, const std::string& why)
{
    return std::runtime_error("The refused file '" + file + "' cannot be moved aside: " + why);
}

// Moves the kept copies (the names in use, ascending) down to the lowest
// names, in their order: ".bad" stays the oldest. Returns the number moved, or
// -1 when a name changed meanwhile (another instance keeping or the user
// removing a copy): look again.
int close_gaps(const std::string& file, const std::vector<int>& taken)
{
    int moved = 0;
    for (size_t i = 0; i < taken.size(); ++i) {
        const int to = static_cast<int>(i) + 1;
        if (taken[i] == to)
            continue;
        const int error = rename_no_replace(kept_name(file, taken[i]), kept_name(file, to));
        if (error == EEXIST || error == ENOENT)
            return -1;
        if (error != 0)
            throw cannot_keep(file, "its kept copy '" + kept_name(file, taken[i]) +
                                        "' cannot be renamed: " + std::strerror(error));
        ++moved;
    }
    return moved;
}

// Tells the notice, if any, that the file at the path is kept as the copy;
// called without the registry's lock, so the notice may take its time.
void tell_kept(const std::wstring& path, const std::wstring& kept)
{
    RefusedFiles& files = refused_files();
    RefusedFileNotice notice;
    {
        std::lock_guard lock(files.mutex);
        notice = files.notice;
    }
    if (!notice)
        return;
    try {
        notice(path, kept);
    } catch (const std::exception& e) {
        spdlog::error("Telling of the kept file '{}' failed: {}", wide_to_utf8(kept), e.what());
    }
}

} // namespace

std::wstring keep_refused_file(const std::wstring& path)
{
    const std::string from = wide_to_utf8(path);
    // Another instance keeping a copy at the same moment takes a name first:
    // look again, a few times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<int> taken;
        for (int n = 1; n <= kKeptCopies; ++n)
            if (exists_at(kept_name(from, n)))
                taken.push_back(n);
        const bool full = taken.size() == static_cast<size_t>(kKeptCopies);
        if (full) {
            const std::string oldest = kept_name(from, taken.front());
            std::error_code ec;
            std::filesystem::remove(oldest, ec);
            if (ec)
                throw cannot_keep(from,
                                  "its oldest kept copy '" + oldest + "' cannot be removed: " + ec.message());
            spdlog::warn("Removed the oldest kept copy '{}' to make room for a newer refused file.", oldest);
            taken.erase(taken.begin());
        }
        const int moved = close_gaps(from, taken);
        if (moved < 0)
            continue;
        if (moved > 0 && !full)
            spdlog::info("The kept copies of '{}' moved down to the lowest free names, in their order.",
                         from);
        const std::string to = kept_name(from, static_cast<int>(taken.size()) + 1);
        const int error = rename_no_replace(from, to);
        if (error == 0)
            return utf8_to_wide(to);
        if (error != EEXIST)
            throw cannot_keep(from, std::strerror(error));
    }
    throw cannot_keep(from, "the names '" + from + ".bad' to '.bad-9' keep being taken");
}

void note_refused_file(const std::wstring& path)
{
    const std::string file = wide_to_utf8(path);
    Refused refused;
    if (!identity_of(file, refused.identity))
        return; // nothing there to keep
    RefusedFiles& files = refused_files();
    std::lock_guard lock(files.mutex);
    const auto it = files.refused.find(file);
    if (it != files.refused.end() && it->second.state == Refusal::Stuck)
        return; // still not to be written over
    files.refused[file] = refused;
}

void forget_refused_file(const std::wstring& path)
{
    RefusedFiles& files = refused_files();
    std::lock_guard lock(files.mutex);
    files.refused.erase(wide_to_utf8(path));
}

void make_way_for_write(const std::wstring& path)
{
    const std::string file = wide_to_utf8(path);
    std::wstring kept;
    {
        RefusedFiles& files = refused_files();
        std::lock_guard lock(files.mutex);
        const auto it = files.refused.find(file);
        if (it == files.refused.end())
            return;
        if (it->second.state == Refusal::Stuck)
            throw std::runtime_error("The refused file '" + file +
                                     "' could not be kept, so it is not written over.");
        Identity now;
        if (!identity_of(file, now)) {
            files.refused.erase(it); // gone meanwhile: nothing to keep
            return;
        }
        if (!(now == it->second.identity)) {
            spdlog::info("'{}' was written again since it was refused; it is replaced as usual.", file);
            files.refused.erase(it);
            return;
        }
        try {
            kept = keep_refused_file(path);
            spdlog::warn("The refused file '{}' is kept as '{}'; a new one takes its place.", file,
                         wide_to_utf8(kept));
            files.refused.erase(it);
        } catch (const std::exception& e) {
            it->second.state = Refusal::Stuck;
            spdlog::error("{}; it is not written over.", e.what());
            throw std::runtime_error("The refused file '" + file +
                                     "' could not be kept, so it is not written over.");
        }
    }
    tell_kept(path, kept);
}

std::wstring set_refused_file_aside(const std::wstring& path)
{
    const std::wstring kept = keep_refused_file(path);
    spdlog::warn("The refused file '{}' is kept as '{}'.", wide_to_utf8(path), wide_to_utf8(kept));
    tell_kept(path, kept);
    return kept;
}

void set_refused_file_notice(RefusedFileNotice notice)
{
    RefusedFiles& files = refused_files();
    std::lock_guard lock(files.mutex);
    files.notice = std::move(notice);
}

} // namespace app
