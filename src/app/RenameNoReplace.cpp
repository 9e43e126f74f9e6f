#include "app/RenameNoReplace.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace app {

namespace {

// The file system does not offer the way (as opposed to refusing the move).
bool way_not_offered(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP || error == EPERM;
}

} // namespace

int rename_no_replace(const std::string& from, const std::string& to, NoReplaceWay way)
{
    switch (way) {
    case NoReplaceWay::Rename:
        return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    case NoReplaceWay::Link:
        if (::link(from.c_str(), to.c_str()) != 0)
            return errno;
        if (::unlink(from.c_str()) != 0) {
            const int error = errno;
            ::unlink(to.c_str());
            return error;
        }
        return 0;
    case NoReplaceWay::Reserve: {
        // The placeholder is ours alone: the rename then replaces nobody's file.
        const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno;
        ::close(fd);
        if (::rename(from.c_str(), to.c_str()) != 0) {
            const int error = errno;
            ::unlink(to.c_str());
            return error;
        }
        return 0;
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
    return rename_no_replace(from, to, NoReplaceWay::Reserve);
}

} // namespace app
