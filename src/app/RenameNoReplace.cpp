#include "app/RenameNoReplace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace app {

namespace {

// The file system does not offer the way (as opposed to refusing the move).
bool way_not_offered(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP || error == EPERM;
}

std::string folder_of(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Whether the name is a symbolic link that points at the target.
bool is_claim(const std::string& link, const std::string& target)
{
    struct stat status {};
    if (::lstat(link.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return false;
    std::vector<char> text(target.size() + 2);
    const ssize_t length = ::readlink(link.c_str(), text.data(), text.size());
    return length >= 0 && static_cast<size_t>(length) == target.size() &&
           std::string(text.data(), static_cast<size_t>(length)) == target;
}

} // namespace

std::string claim_link_target(const std::string& from, const std::string& to)
{
    if (folder_of(from) == folder_of(to))
        return from.substr(from.find_last_of('/') + 1);
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(from, error);
    return error ? from : absolute.string();
}

int finish_claim(const std::string& from, const std::string& link)
{
    // Someone may replace the link between the look and the rename; no call
    // of a file system without the other ways closes that gap.
    if (!is_claim(link, claim_link_target(from, link)))
        return EEXIST;
    return ::rename(from.c_str(), link.c_str()) == 0 ? 0 : errno;
}

int rename_no_replace(const std::string& from, const std::string& to, NoReplaceWay way,
                      const std::function<void()>& between)
{
    switch (way) {
    case NoReplaceWay::Rename:
        return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    case NoReplaceWay::Link:
        if (::link(from.c_str(), to.c_str()) != 0)
            return errno;
        if (between)
            between();
        if (::unlink(from.c_str()) != 0) {
            const int error = errno;
            ::unlink(to.c_str());
            return error;
        }
        return 0;
    case NoReplaceWay::SymbolicLink: {
        // The link is made only where nothing has the name, and leads to the
        // whole file for as long as it stands.
        if (::symlink(claim_link_target(from, to).c_str(), to.c_str()) != 0)
            return errno;
        if (between)
            between();
        const int error = finish_claim(from, to);
        // A link that is still the claim goes; whatever took its place stays.
        if (error != 0 && error != EEXIST && is_claim(to, claim_link_target(from, to)))
            ::unlink(to.c_str());
        return error;
    }
    }
    return EINVAL;
}

int rename_no_replace(const std::string& from, const std::string& to)
{
    // EPERM from the rename is a refusal (a sticky folder), not a missing way.
    int error = rename_no_replace(from, to, NoReplaceWay::Rename);
    if (error == 0 || error == EEXIST || error == EPERM || !way_not_offered(error))
        return error;
    error = rename_no_replace(from, to, NoReplaceWay::Link);
    if (error == 0 || error == EEXIST || !way_not_offered(error))
        return error;
    error = rename_no_replace(from, to, NoReplaceWay::SymbolicLink);
    return way_not_offered(error) ? ENOTSUP : error;
}

} // namespace app
