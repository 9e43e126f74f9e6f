/*
 * Test helpers that set up file system states: content rewritten in place, file handles, processes
 * that hold files open or that have ended or not been reaped, and file times and owners.
 * PlantedTemporaries plants one entry per sweep_table row, each named by the caller's form, and
 * ties each to a writer pid that is ended, not reaped, or still running. It opens the files that
 * must be held open or locked only after every entry exists.
 */
#include "PlantedFiles.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vsxsim::media::test {

namespace {

constexpr uid_t kNobody = 65534;

// In the child, each held path is opened read-only at descriptors 3, 4 and up. A null argument
// ends argv early. Throws if the program cannot be started.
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
    // Retries only when the wait is interrupted by a signal.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

bool rewrite_in_place(const std::string& path, const std::string& text)
{
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0)
        return false;
    const auto moved = [&before](const struct stat& now) {
        return now.st_ctim.tv_sec != before.st_ctim.tv_sec || now.st_ctim.tv_nsec != before.st_ctim.tv_nsec;
    };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    struct stat now = before;
    // Writes over the file without truncating, and repeats until its change time differs from
    // before. A write within the same clock tick would otherwise leave the stat data unchanged.
    // Gives up after one minute.
    while (!moved(now) && std::chrono::steady_clock::now() < giveUp) {
        std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << text;
        if (::stat(path.c_str(), &now) != 0)
            return false;
    }
    // True only if the change shows and the file is still the same inode on the same device, so
    // the content changed in place.
    return moved(now) && now.st_ino == before.st_ino && now.st_dev == before.st_dev;
}

unsigned handle_length(const std::string& path)
{
    // The union aligns the byte buffer for file_handle and leaves 128 bytes for the handle itself.
    union {
        unsigned char bytes[sizeof(struct file_handle) + 128];
        unsigned int align;
    } storage;
    auto* handle = reinterpret_cast<struct file_handle*>(storage.bytes);
    handle->handle_bytes = 128;
    int mount = 0;
    // Returns the handle's length in bytes, or 0 when the file system gives no handle for the
    // path.
    return ::name_to_handle_at(AT_FDCWD, path.c_str(), handle, &mount, 0) == 0 ? handle->handle_bytes : 0;
}

// glibc's posix_spawn returns once the child has run its file actions and
// the program: the files are open when the constructor returns.
SleepingProcess::SleepingProcess(const std::vector<std::string>& held) : pid_(spawn("sleep", "600", held)) {}

// Kills the sleeper and reaps it, which closes the files it held.
SleepingProcess::~SleepingProcess()
{
    ::kill(pid_, SIGKILL);
    reap(pid_);
}

pid_t ended_process()
{
    // The returned pid belongs to no running process, though a later process may be given it.
    const pid_t pid = spawn("true", nullptr, {});
    reap(pid);
    return pid;
}

ZombieProcess::ZombieProcess() : pid_(spawn("true", nullptr, {}))
{
    // Waits for the end without reaping.
    siginfo_t info{};
    // WNOWAIT waits for the exit but leaves the child unreaped, so its pid stays a zombie until
    // the destructor reaps it.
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
    // Sets both access and modification time to now minus ago, in whole seconds. For example, 180s
    // puts the file three minutes back. With AT_SYMLINK_NOFOLLOW, a link's own times change, not
    // its target's.
    const timespec when{::time(nullptr) - static_cast<time_t>(ago.count()), 0};
    const timespec times[2] = {when, when};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("cannot set the time of " + path);
}

bool give_to_another_user(const std::string& path)
{
    // Hands the entry, or a link itself, to uid and gid 65534. This fails unless the process may
    // change owners.
    return ::lchown(path.c_str(), kNobody, kNobody) == 0;
}

const std::vector<PlantedRow>& sweep_table()
{
    // The third field is true only for the first three rows, the ones whose writer no longer runs.
    static const std::vector<PlantedRow> rows = {
        {"its writer ended", Standing::WriterEnded, true},
        {"its writer ended, not reaped yet", Standing::WriterZombie, true},
        {"its writer's id went to a process started later", Standing::IdReused, true},
        {"its writer runs", Standing::WriterRuns, false},
        {"held open by a running process", Standing::HeldOpen, false},
        {"held locked by a process", Standing::HeldLocked, false},
        {"another link names the file", Standing::TwoLinks, false},
        {"a symbolic link", Standing::SymbolicLink, false},
        {"a folder", Standing::Folder, false},
        {"another user's", Standing::OtherUser, false},
    };
    return rows;
}

PlantedTemporaries::PlantedTemporaries(const std::string& folder, const Form& form) : ended_(ended_process())
{
    namespace fs = std::filesystem;
    using namespace std::chrono_literals;
    const fs::path dir(folder);
    // notes.txt is the user's own file and the target of the SymbolicLink row.
    plant((dir / "notes.txt").string(), "the user's notes");
    const bool asRoot = ::geteuid() == 0;
    std::vector<std::string> held;
    std::string locked;
    for (size_t i = 0; i < sweep_table().size(); ++i) {
        const PlantedRow& row = sweep_table()[i];
        if (row.standing == Standing::OtherUser && !asRoot)
            continue; // only root may give a file away
        const std::string target = "Image_" + std::to_string(i) + ".bmp";
        // WriterZombie names the unreaped child, and WriterRuns and IdReused name the running
        // sleeper. Every other row names the pid that has ended.
        const pid_t writer = row.standing == Standing::WriterZombie ? zombie_.pid()
                             : row.standing == Standing::IdReused || row.standing == Standing::WriterRuns
                                 ? sleeping_.pid()
                                 : ended_;
        const std::string name = form(target, writer);
        const std::string path = (dir / name).string();
        switch (row.standing) {
        case Standing::SymbolicLink:
            fs::create_symlink("notes.txt", path);
            break;
        case Standing::Folder:
            fs::create_directory(path);
            break;
        default:
            plant(path);
        }
        // A hard link under the target name gives the planted file a second link.
        if (row.standing == Standing::TwoLinks)
            fs::create_hard_link(path, dir / target);
        if (row.standing == Standing::HeldOpen)
            held.push_back(path);
        if (row.standing == Standing::HeldLocked)
            locked = path;
        if (row.standing == Standing::OtherUser && !give_to_another_user(path))
            throw std::runtime_error("cannot give " + path + " to another user");
        // WriterRuns is dated now. IdReused is dated an hour back, older than a file its running
        // writer could have made, and the rest three minutes back.
        set_changed_ago(path, row.standing == Standing::WriterRuns ? 0s
                              : row.standing == Standing::IdReused ? 3600s
                                                                   : 180s);
        planted_.push_back({name, row, writer});
    }
    // The holder is started after the loop, so every held path already exists when the child opens
    // it.
    holder_ = std::make_unique<SleepingProcess>(held);
    // The lock is taken on this process's own descriptor and lasts until the destructor closes it.
    // Failing to open or lock throws.
    locked_ = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    if (locked_ < 0 || ::flock(locked_, LOCK_EX) != 0)
        throw std::runtime_error("cannot lock " + locked);
}

PlantedTemporaries::~PlantedTemporaries()
{
    // Closing the descriptor releases the exclusive lock.
    if (locked_ >= 0)
        ::close(locked_);
}

} // namespace vsxsim::media::test
