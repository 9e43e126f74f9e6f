#include "app/SettingsFolderLock.h"

#include "app/Utf8.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace app {

namespace {

// Open-file-description locks on the whole file: unlike process-owned record
// locks they are not dropped when another descriptor of the same file closes,
// and a write lock turns into a read lock in one step, so no second copy can
// slip in between the two.
int lock_whole_file(int fd, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // to the end, however large
    return ::fcntl(fd, F_OFD_SETLK, &lock);
}

bool held_by_another(int error)
{
    return error == EAGAIN || error == EACCES;
}

} // namespace

SettingsFolderLock::SettingsFolderLock(const std::wstring& settings_directory)
{
    std::string path;
    try {
        path = (path_from_wide(settings_directory) / kFileName).string();
    } catch (const std::exception& e) {
        spdlog::warn("Whether another copy of the program uses the settings folder is not checked: {}",
                     e.what());
        return;
    }
    const auto unchecked = [&path](const std::string& why) {
        spdlog::warn("Whether another copy of the program uses the settings folder is not checked: '{}' {}",
                     path, why);
    };
    // Opened without waiting (a FIFO in its place) and without following a link.
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) {
        unchecked(std::string("cannot be opened: ") + std::strerror(errno));
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        unchecked("is not a regular file");
        return;
    }
    if (lock_whole_file(fd, F_WRLCK) != 0) {
        const int error = errno;
        if (!held_by_another(error)) {
            ::close(fd);
            unchecked(std::string("cannot be locked: ") + std::strerror(error));
            return;
        }
        othersRunning_ = true;
    }
    // Alone: the write lock becomes the shared one at once. Otherwise a copy
    // starting at the same moment may hold the write lock for an instant.
    for (int attempt = 0; lock_whole_file(fd, F_RDLCK) != 0; ++attempt) {
        const int error = errno;
        if (!held_by_another(error) || attempt == 100) {
            ::close(fd);
            spdlog::warn("'{}' cannot be locked: {}; a copy started later does not see this one.", path,
                         std::strerror(error));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fd_ = fd;
    if (othersRunning_)
        spdlog::warn("Another copy of the program uses the settings folder '{}'.",
                     std::filesystem::path(path).parent_path().string());
}

SettingsFolderLock::~SettingsFolderLock()
{
    release();
}

void SettingsFolderLock::release()
{
    if (fd_ >= 0)
        ::close(fd_); // gives the lock back
    fd_ = -1;
}

} // namespace app
