#include "app/LogFileSink.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spdlog/common.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

bool write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

LogFileSink::LogFileSink(std::string path, std::size_t maxBytes, std::size_t rotations, bool rotateFirst)
    : path_(std::move(path)), maxBytes_(maxBytes), rotations_(rotations)
{
    open();
    if (fd_ < 0)
        spdlog::throw_spdlog_ex("The log file '" + path_ + "' cannot be opened", errno);
    off_t size = 0;
    if (rotateFirst && named(size) && size > 0)
        rotate();
}

LogFileSink::~LogFileSink()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::string LogFileSink::rotatedName(const std::string& path, std::size_t index)
{
    if (index == 0)
        return path;
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    const bool extension =
        dot != std::string::npos && dot > 0 && (slash == std::string::npos || (dot > slash + 1));
    if (!extension)
        return path + "." + std::to_string(index);
    return path.substr(0, dot) + "." + std::to_string(index) + path.substr(dot);
}

void LogFileSink::open()
{
    // Never waits: a FIFO put in the file's place is refused, not waited on.
    const int fd =
        ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return;
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    device_ = st.st_dev;
    inode_ = st.st_ino;
}

bool LogFileSink::named(off_t& size) const
{
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_)
        return false;
    size = st.st_size;
    return true;
}

void LogFileSink::rotate()
{
    // A copy that rotates at the same moment holds the lock until its files
    // are moved; it then no longer finds the path naming this file.
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
    off_t size = 0;
    if (named(size)) {
        // Each move replaces the copy after it: the oldest one goes.
        for (std::size_t i = rotations_; i > 0; --i) {
            const std::string from = rotatedName(path_, i - 1);
            if (!exists(from))
                continue;
            const std::string to = rotatedName(path_, i);
            if (::rename(from.c_str(), to.c_str()) != 0) {
                const int error = errno;
                rotationFailed_ = true;
                std::fprintf(stderr, "The log file '%s' cannot be moved to '%s' (%s): it grows on.\n",
                             from.c_str(), to.c_str(), std::strerror(error));
                break;
            }
        }
    }
    ::flock(fd_, LOCK_UN);
    if (!rotationFailed_)
        open(); // the new "log.txt", this copy's or the other one's
}

void LogFileSink::formatLines(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& out)
{
    const std::string_view payload(msg.payload.data(), msg.payload.size());
    if (payload.find('\n') == std::string_view::npos) {
        formatter_->format(msg, out);
        return;
    }
    std::string continuation;
    std::size_t start = 0;
    for (bool first = true;; first = false) {
        const std::size_t end = payload.find('\n', start);
        std::string_view line = payload.substr(start, end == std::string_view::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        spdlog::details::log_msg part = msg;
        if (first) {
            part.payload = spdlog::string_view_t(line.data(), line.size());
        } else {
            continuation.assign(kContinuationIndent).append(line);
            part.payload = spdlog::string_view_t(continuation.data(), continuation.size());
        }
        formatter_->format(part, out);
        if (end == std::string_view::npos || end + 1 == payload.size())
            return; // a line end at the very end of the text starts no line
        start = end + 1;
    }
}

void LogFileSink::sink_it_(const spdlog::details::log_msg& msg)
{
    spdlog::memory_buf_t line;
    formatLines(msg, line);
    off_t size = 0;
    if (!named(size)) {
        // Another copy rotated the log, or it was removed: this copy's lines
        // go to the file that now has the name. Should that fail, they go
        // on into the file open so far.
        open();
        named(size);
    }
    if (!rotationFailed_ && size > 0 && static_cast<std::size_t>(size) + line.size() > maxBytes_)
        rotate();
    if (!write_all(fd_, line.data(), line.size()))
        spdlog::throw_spdlog_ex("Failed writing to the log file '" + path_ + "'", errno);
}

} // namespace app
