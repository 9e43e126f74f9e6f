#include "app/FileIdentity.h"

#include "app/RenameNoReplace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace app {

namespace {

// The file system's handle for what the name itself holds; nothing where it
// gives none (a file system that cannot name its files so).
void read_handle(const std::string& path, FileIdentity& identity)
{
    alignas(struct file_handle) unsigned char buffer[sizeof(struct file_handle) + FileIdentity::kHandleBytes];
    auto* handle = reinterpret_cast<struct file_handle*>(buffer);
    handle->handle_bytes = FileIdentity::kHandleBytes;
    int mount = 0;
    if (::name_to_handle_at(AT_FDCWD, path.c_str(), handle, &mount, 0) != 0 ||
        handle->handle_bytes > FileIdentity::kHandleBytes)
        return;
    identity.handleType = handle->handle_type;
    identity.handleBytes = handle->handle_bytes;
    std::memcpy(identity.handle.data(), handle->f_handle, handle->handle_bytes);
}

} // namespace

std::optional<FileIdentity> identify_file(const std::string& path)
{
    FileIdentity identity;
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW,
                STATX_INO | STATX_SIZE | STATX_CTIME | STATX_BTIME, &status) == 0) {
        identity.device = makedev(status.stx_dev_major, status.stx_dev_minor); // as st_dev
        identity.inode = status.stx_ino;
        identity.size = status.stx_size;
        identity.changeSeconds = status.stx_ctime.tv_sec;
        identity.changeNanoseconds = status.stx_ctime.tv_nsec;
        if (status.stx_mask & STATX_BTIME) {
            identity.birthSeconds = status.stx_btime.tv_sec;
            identity.birthNanoseconds = status.stx_btime.tv_nsec;
        }
    } else {
        // A kernel (or a sandbox) without statx: the change time still tells.
        if (errno != ENOSYS && errno != EPERM)
            return std::nullopt;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return std::nullopt;
        identity.device = static_cast<uint64_t>(st.st_dev);
        identity.inode = static_cast<uint64_t>(st.st_ino);
        identity.size = static_cast<uint64_t>(st.st_size);
        identity.changeSeconds = st.st_ctim.tv_sec;
        identity.changeNanoseconds = static_cast<uint32_t>(st.st_ctim.tv_nsec);
    }
    read_handle(path, identity);
    return identity;
}

ReplaceAgreement ReplaceAgreement::now(const std::string& path)
{
    return {path, identify_file(path)};
}

bool ReplaceAgreement::stillAgreed() const
{
    const std::optional<FileIdentity> held = identify_file(path);
    return !held || held == agreed;
}

int ReplaceAgreement::putInPlace(const std::string& from) const
{
    const std::optional<FileIdentity> held = identify_file(path);
    if (held && held == agreed)
        return std::rename(from.c_str(), path.c_str()) == 0 ? 0 : errno;
    if (held)
        return EEXIST;
    return rename_no_replace(from, path);
}

} // namespace app
