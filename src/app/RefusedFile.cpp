#include "app/RefusedFile.h"

#include "app/Utf8.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <spdlog/spdlog.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

enum class Refusal { Pending, Stuck };

std::mutex g_refused_mutex;
std::map<std::string, Refusal> g_refused; // by the file's UTF-8 path

// Renames without replacing: a kept copy is never lost to a later one.
// 0, or the errno of the failure (EEXIST when the new name is taken).
int rename_no_replace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: link and unlink do the same for a file.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

} // namespace

std::wstring keep_refused_file(const std::wstring& path)
{
    const std::string from = wide_to_utf8(path);
    for (int n = 1; n <= 9; ++n) {
        const std::string to = from + (n == 1 ? std::string(".bad") : ".bad-" + std::to_string(n));
        const int error = rename_no_replace(from, to);
        if (error == 0)
            return utf8_to_wide(to);
        if (error != EEXIST)
            throw std::runtime_error("The refused file '" + from +
                                     "' cannot be moved aside: " + std::strerror(error));
    }
    throw std::runtime_error("The refused file '" + from + "' cannot be moved aside: '" + from +
                             ".bad' and '.bad-2' to '.bad-9' are all taken");
}

void note_refused_file(const std::wstring& path)
{
    std::lock_guard lock(g_refused_mutex);
    g_refused.emplace(wide_to_utf8(path), Refusal::Pending);
}

void forget_refused_file(const std::wstring& path)
{
    std::lock_guard lock(g_refused_mutex);
    g_refused.erase(wide_to_utf8(path));
}

void make_way_for_write(const std::wstring& path)
{
    const std::string file = wide_to_utf8(path);
    std::lock_guard lock(g_refused_mutex);
    const auto it = g_refused.find(file);
    if (it == g_refused.end())
        return;
    if (it->second == Refusal::Stuck)
        throw std::runtime_error("The refused file '" + file +
                                 "' could not be kept, so it is not written over.");
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 && errno == ENOENT) {
        g_refused.erase(it); // gone meanwhile: nothing to keep
        return;
    }
    try {
        const std::wstring kept = keep_refused_file(path);
        spdlog::warn("The refused file '{}' is kept as '{}'; a new one takes its place.", file,
                     wide_to_utf8(kept));
        g_refused.erase(it);
    } catch (const std::exception& e) {
        it->second = Refusal::Stuck;
        spdlog::error("{}; it is not written over.", e.what());
        throw std::runtime_error("The refused file '" + file +
                                 "' could not be kept, so it is not written over.");
    }
}

} // namespace app
