#include "PlantedFiles.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vsxsim::media::test {

namespace {

constexpr uid_t kNobody = 65534;

pid_t spawn(const char* program, const char* argument, const std::vector<std::string>& held)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fd = 3;
    for (const std::string& path : held)
        posix_spawn_file_actions_addopen(&actions, fd++, path.c_str(), O_RDONLY, 0);
    char* const argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error(std::string("cannot start ") + program);
    return pid;
}

void reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

// glibc's posix_spawn returns once the child has run its file actions and
// the program: the files are open when the constructor returns.
SleepingProcess::SleepingProcess(const std::vector<std::string>& held) : pid_(spawn("sleep", "600", held)) {}

SleepingProcess::~SleepingProcess()
{
    ::kill(pid_, SIGKILL);
    reap(pid_);
}

pid_t ended_process()
{
    const pid_t pid = spawn("true", nullptr, {});
    reap(pid);
    return pid;
}

ZombieProcess::ZombieProcess() : pid_(spawn("true", nullptr, {}))
{
    // Waits for the end without reaping.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
}

ZombieProcess::~ZombieProcess()
{
    reap(pid_);
}

void plant(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void set_changed_ago(const std::string& path, std::chrono::seconds ago)
{
    const timespec when{::time(nullptr) - static_cast<time_t>(ago.count()), 0};
    const timespec times[2] = {when, when};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("cannot set the time of " + path);
}

bool give_to_another_user(const std::string& path)
{
    return ::lchown(path.c_str(), kNobody, kNobody) == 0;
}

} // namespace vsxsim::media::test
