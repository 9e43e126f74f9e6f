// A video file held by its writer: locked before it is changed, checked to be
// the file its name leads to, written through its descriptor.

#include "media/HeldFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

namespace vsxsim::media {

namespace {

// The size of the buffer between libavformat and the file (as FFmpeg's own
// file output uses).
constexpr int kIoBufferBytes = 32768;

Status errno_failure(const char* what, const std::string& path, int error)
{
    const bool full = error == ENOSPC || error == EDQUOT;
    return {full ? kNoSpace : kFileIO, std::string(what) + " '" + path + "': " + std::strerror(error)};
}

// The whole file, as the lock covers it.
struct flock whole_file(int type)
{
    struct flock lock {};
    lock.l_type = static_cast<short>(type);
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    lock.l_pid = 0; // required for open-file-description locks
    return lock;
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

#if LIBAVFORMAT_VERSION_MAJOR >= 61
int write_packet(void* opaque, const uint8_t* data, int size)
#else
int write_packet(void* opaque, uint8_t* data, int size)
#endif
{
    auto& output = *static_cast<HeldFile::Output*>(opaque);
    if (output.before_write)
        output.before_write();
    int left = size;
    while (left > 0) {
        const ssize_t written = ::write(output.fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        data += written;
        left -= static_cast<int>(written);
        output.at += written;
    }
    output.written_end = std::max(output.written_end, output.at);
    return size;
}

int64_t seek(void* opaque, int64_t offset, int whence)
{
    auto& output = *static_cast<HeldFile::Output*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(output.fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(output.fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    if (at < 0)
        return AVERROR(errno);
    output.at = at;
    return at;
}

Status in_use(const std::string& path)
{
    return {kFileInUse, "'" + path + "' is being written by another writer"};
}

// The name holds another file than agreed: one another writer holds says so.
Status not_agreed(const std::string& path)
{
    if (file_in_use(path))
        return in_use(path);
    return {kFileChanged, "'" + path + "' no longer holds the file agreed to be replaced"};
}

} // namespace

bool identify_file(const std::string& path, FileIdentity& identity)
{
    identity = {};
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW,
                STATX_INO | STATX_SIZE | STATX_CTIME | STATX_BTIME, &status) == 0) {
        identity.device = makedev(status.stx_dev_major, status.stx_dev_minor); // as st_dev
        identity.inode = status.stx_ino;
        identity.size = status.stx_size;
        identity.change_sec = status.stx_ctime.tv_sec;
        identity.change_nsec = status.stx_ctime.tv_nsec;
        if (status.stx_mask & STATX_BTIME) {
            identity.birth_sec = status.stx_btime.tv_sec;
            identity.birth_nsec = status.stx_btime.tv_nsec;
        }
    } else {
        // A kernel (or a sandbox) without statx: the change time still tells.
        if (errno != ENOSYS && errno != EPERM)
            return false;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return false;
        identity.device = static_cast<uint64_t>(st.st_dev);
        identity.inode = static_cast<uint64_t>(st.st_ino);
        identity.size = static_cast<uint64_t>(st.st_size);
        identity.change_sec = st.st_ctim.tv_sec;
        identity.change_nsec = static_cast<uint32_t>(st.st_ctim.tv_nsec);
    }
    // The file system's handle names the inode's generation; none where it
    // gives no handles.
    alignas(struct file_handle) unsigned char buffer[sizeof(struct file_handle) + VSX_FILE_HANDLE_BYTES];
    auto* handle = reinterpret_cast<struct file_handle*>(buffer);
    handle->handle_bytes = VSX_FILE_HANDLE_BYTES;
    int mount = 0;
    if (::name_to_handle_at(AT_FDCWD, path.c_str(), handle, &mount, 0) == 0 &&
        handle->handle_bytes <= VSX_FILE_HANDLE_BYTES) {
        identity.handle_type = handle->handle_type;
        identity.handle_bytes = handle->handle_bytes;
        std::memcpy(identity.handle, handle->f_handle, handle->handle_bytes);
    }
    return true;
}

bool same_identity(const FileIdentity& a, const FileIdentity& b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.change_sec == b.change_sec &&
           a.change_nsec == b.change_nsec && a.birth_sec == b.birth_sec && a.birth_nsec == b.birth_nsec &&
           a.handle_type == b.handle_type && a.handle_bytes == b.handle_bytes &&
           a.handle_bytes <= VSX_FILE_HANDLE_BYTES && std::memcmp(a.handle, b.handle, a.handle_bytes) == 0;
}

HeldFile::~HeldFile()
{
    release();
}

Status HeldFile::open(const std::string& path, const FileAgreement& agreement)
{
    release();
    path_ = path;
    const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // A name that was free, or whose agreed file is gone, takes a new file
    // only: a file that appeared under it meanwhile is someone else's.
    bool created = false;
    int fd = -1;
    if (agreement.any) {
        fd = ::open(path.c_str(), flags | O_CREAT, 0666);
    } else {
        if (agreement.existed)
            fd = ::open(path.c_str(), flags);
        if (fd < 0 && (!agreement.existed || errno == ENOENT)) {
            fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
            created = fd >= 0;
            if (fd < 0 && errno == EEXIST)
                return not_agreed(path);
        }
    }
    // Whatever took the name of the agreed file (a folder, a link to one, a
    // pipe) is refused as another file that took it, not as a fault.
    const auto taken = [&] {
        FileIdentity now;
        return !agreement.any && identify_file(path, now) &&
               (!agreement.existed || !same_identity(now, agreement.file));
    };
    if (fd < 0) {
        const int error = errno;
        if (taken())
            return not_agreed(path);
        return errno_failure("Cannot open", path, error);
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        return errno_failure("Cannot open", path, error);
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        if (taken())
            return not_agreed(path);
        return {kFileIO, "Cannot open '" + path + "': not a regular file"};
    }
    struct flock lock = whole_file(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int error = errno;
        if (error == EAGAIN || error == EACCES) {
            ::close(fd);
            return in_use(path);
        }
        // A file system without such locks (some network shares) cannot keep
        // two writers apart; the file is written all the same.
    }
    // The name must still lead to the file now held, and hold what the
    // caller agreed to replace (a file moved onto it meanwhile, or removed
    // and written anew, stays as it is).
    struct stat named {};
    FileIdentity itself;
    bool agreed = ::stat(path.c_str(), &named) == 0 && same_file(named, opened);
    if (agreed && !agreement.any && !created)
        agreed = agreement.existed && identify_file(path, itself) && same_identity(itself, agreement.file);
    if (!agreed) {
        ::close(fd);
        return not_agreed(path);
    }
    // Held and checked: now it may be emptied.
    const int status = ::fcntl(fd, F_GETFL);
    if (::ftruncate(fd, 0) != 0 || status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        return errno_failure("Cannot open", path, error);
    }
    output_.fd = fd;
    output_.at = 0;
    output_.written_end = 0;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    io_ = buffer ? avio_alloc_context(buffer, kIoBufferBytes, 1, &output_, nullptr, write_packet, seek)
                 : nullptr;
    if (!io_) {
        av_free(buffer);
        release();
        return {kInternal, "Out of memory"};
    }
    return {};
}

Status HeldFile::close()
{
    Status result;
    if (io_) {
        avio_flush(io_);
        if (io_->error < 0)
            result = errno_failure("Cannot write", path_, AVUNERROR(io_->error));
    }
    if (output_.fd >= 0 && ::close(output_.fd) != 0 && result.ok())
        result = errno_failure("Cannot write", path_, errno);
    output_.fd = -1;
    release();
    return result;
}

Status HeldFile::shorten(int64_t bytes)
{
    if (output_.fd >= 0 && ::ftruncate(output_.fd, static_cast<off_t>(bytes)) != 0)
        return errno_failure("Cannot shorten", path_, errno);
    return {};
}

int HeldFile::keep() const
{
    return output_.fd >= 0 ? ::fcntl(output_.fd, F_DUPFD_CLOEXEC, 0) : -1;
}

void HeldFile::remove()
{
    struct stat named {};
    struct stat opened {};
    if (output_.fd >= 0 && ::fstat(output_.fd, &opened) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
        same_file(named, opened))
        ::unlink(path_.c_str());
    release();
}

void HeldFile::release()
{
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (output_.fd >= 0)
        ::close(output_.fd);
    output_.fd = -1;
}

bool file_in_use(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct flock lock = whole_file(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

} // namespace vsxsim::media
