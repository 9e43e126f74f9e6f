#pragma once

// Folders that stop answering, for the tests of what waits on them.
//
// HungFolder holds every call that the program makes through app::FolderCalls
// on its folders (or below them) until it is released: what a share that
// stopped answering does to those calls. Each folder counts as a mount point
// to what lists the folder that holds it. It cannot hold a call made around
// FolderCalls; StoppedMount can: a FUSE mount (bindfs) whose process is
// stopped holds every call on its way, whoever makes it.

#include "app/FolderCalls.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace quorel::test {

class HungFolder {
public:
    // Limits short enough for a test and far beyond what a folder that
    // answers takes, also on a busy machine.
    static constexpr std::chrono::milliseconds kCommandLimit{2000};
    static constexpr std::chrono::milliseconds kLookLimit{1000};

    explicit HungFolder(std::filesystem::path folder) : HungFolder(std::vector{std::move(folder)}) {}
    // Several folders that stop answering at once (the shares of one server).
    explicit HungFolder(std::vector<std::filesystem::path> folders) : state_(std::make_shared<State>())
    {
        for (auto& folder : folders)
            state_->folders.push_back(std::move(folder).lexically_normal());
        app::FolderCalls::setLimits(kCommandLimit, kLookLimit);
        // The gate holds the state, not this object: a folder's thread may
        // have taken the gate just before this object ends.
        app::FolderCalls::setGate([state = state_](const std::filesystem::path& folder,
                                                   std::thread::id caller) { state->hold(folder, caller); });
        // Each folder is a share: what lists the folder that holds it looks
        // at it apart, as at a mount point.
        app::FolderCalls::setMountPoints([state = state_](const std::filesystem::path& entry) {
            return std::find(state->folders.begin(), state->folders.end(), entry) != state->folders.end();
        });
    }
    ~HungFolder()
    {
        app::FolderCalls::setGate({});
        app::FolderCalls::setMountPoints({});
        release();
        state_->waitUntilNoneHeld();
        app::FolderCalls::setLimits(app::FolderCalls::kLimit, app::FolderCalls::kLookLimit);
    }
    HungFolder(const HungFolder&) = delete;
    HungFolder& operator=(const HungFolder&) = delete;

    // The folder answers again: the calls held go on.
    void release()
    {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }
    // release, and waits until the calls held have gone on and the folder's
    // calls are answered again.
    void releaseAndWait()
    {
        release();
        state_->waitUntilNoneHeld();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (const auto& folder : state_->folders)
            while (!app::FolderCalls::run<bool>(folder, [] { return true; }) &&
                   std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Calls of the folder held so far.
    int held() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->held;
    }
    // Whether a call of the folder was made on the thread (through the
    // folder's thread, never on the caller's).
    bool heldOn(std::thread::id thread) const
    {
        std::lock_guard lock(state_->mutex);
        return state_->threads.count(thread) != 0;
    }
    // Whether the thread waited for a call of the folder that was held: the
    // GUI thread must never, whatever it asks of the folder.
    bool waitedOnBy(std::thread::id thread) const
    {
        std::lock_guard lock(state_->mutex);
        return state_->callers.count(thread) != 0;
    }

private:
    struct State {
        std::vector<std::filesystem::path> folders; // set before the gate
        mutable std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        int held = 0;
        int inside = 0; // calls held right now
        std::set<std::thread::id> threads;
        std::set<std::thread::id> callers;

        void hold(const std::filesystem::path& asked, std::thread::id caller)
        {
            const std::string path = asked.lexically_normal().string();
            const auto within = [&path](const std::filesystem::path& folder) {
                const std::string own = folder.string();
                return path.compare(0, own.size(), own) == 0 &&
                       (path.size() == own.size() || path[own.size()] == '/');
            };
            if (std::none_of(folders.begin(), folders.end(), within))
                return;
            std::unique_lock lock(mutex);
            ++held;
            ++inside;
            threads.insert(std::this_thread::get_id());
            callers.insert(caller);
            changed.wait(lock, [this] { return released; });
            --inside;
            changed.notify_all();
        }
        void waitUntilNoneHeld()
        {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(60), [this] { return inside == 0; });
        }
    };
    std::shared_ptr<State> state_;
};

// A FUSE mount of a folder of the test (bindfs) whose process can be stopped
// and let go on: while it is stopped, every call on the mount's way waits in
// the kernel. Needs root, /dev/fuse and bindfs (scripts/install-deps.sh
// installs it); mounted() says whether the machine has them. The mount and
// its process end with the test however the test ends, also when it is
// killed.
class StoppedMount {
public:
    static constexpr const char* kWhyNotMounted =
        "no FUSE mount on this machine (needs root, /dev/fuse and bindfs)";

    StoppedMount(const std::filesystem::path& backing, const std::filesystem::path& mountPoint)
        : mountPoint_(mountPoint)
    {
        if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0)
            return;
        std::filesystem::create_directories(backing);
        std::filesystem::create_directories(mountPoint);
        const std::string from = backing.string();
        const std::string to = mountPoint.string();
        // In the foreground, so that its process is this one's child; the
        // kernel keeps nothing of what it answered, so that every call asks it.
        const char* argv[] = {"bindfs",
                              "-f",
                              "--no-allow-other",
                              "-o",
                              "attr_timeout=0,entry_timeout=0,negative_timeout=0",
                              from.c_str(),
                              to.c_str(),
                              nullptr};
        // It gets none of this process's descriptors past the standard ones:
        // stopped, it would hold the pipe that tells a waiting parent (the
        // test run, a death test) that this process has ended.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        // Its input open (a run with it closed would have bindfs take
        // descriptor 0 for the folder it binds, which it refuses).
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        const int spawned =
            ::posix_spawnp(&pid_, "bindfs", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            pid_ = 0;
            return;
        }
        watch();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!isMounted() && std::chrono::steady_clock::now() < limit) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = 0;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        mounted_ = isMounted();
        // The mount is in the table before bindfs has answered the kernel's
        // first request; a call made until then waits in another way, which
        // a signal's handler interrupts (the call is made again after it). A
        // look at the mount's root returns once bindfs has answered.
        struct stat root {};
        mounted_ = mounted_ && ::stat(to.c_str(), &root) == 0;
    }
    ~StoppedMount()
    {
        if (pid_ == 0)
            return;
        goOn();
        // bindfs unmounts at its end. Under load one was seen to lose its
        // SIGTERM for good (a second one ended it at once): past the limit it
        // is killed, and the mount it leaves behind is taken off.
        ::kill(pid_, SIGTERM);
        if (!reaped(pid_, kEndLimit)) {
            ::kill(pid_, SIGKILL);
            reaped(pid_, kEndLimit);
        }
        if (isMounted()) {
            const std::string to = mountPoint_.string();
            const char* argv[] = {"umount", "-l", to.c_str(), nullptr};
            pid_t umount = 0;
            if (::posix_spawnp(&umount, "umount", nullptr, nullptr, const_cast<char* const*>(argv),
                               environ) == 0 &&
                !reaped(umount, kEndLimit)) {
                ::kill(umount, SIGKILL);
                reaped(umount, kEndLimit);
            }
        }
        if (watchdog_ >= 0) {
            // Not a signal when the watchdog has gone: the test would die of it.
            [[maybe_unused]] const ssize_t told = ::send(watchdog_, "done\n", 5, MSG_NOSIGNAL);
            ::close(watchdog_);
        }
    }
    StoppedMount(const StoppedMount&) = delete;
    StoppedMount& operator=(const StoppedMount&) = delete;

    // Whether the machine can mount: root, /dev/fuse and bindfs.
    static bool possible()
    {
        return ::geteuid() == 0 && ::access("/dev/fuse", R_OK | W_OK) == 0 &&
               (::access("/usr/bin/bindfs", X_OK) == 0 || ::access("/usr/local/bin/bindfs", X_OK) == 0);
    }

    // How long the end waits for bindfs to end on its SIGTERM, and for the
    // mount to be taken off: far beyond the moment either takes, also on a
    // busy machine.
    static constexpr std::chrono::seconds kEndLimit{20};

    bool mounted() const { return mounted_; }
    // Every call on the mount's way waits from now on. Returns once every
    // thread of bindfs has stopped: a request one of them read after the
    // stop was asked for would hold its caller in the kernel beyond the reach
    // even of SIGKILL, until the mount goes on.
    void stop()
    {
        if (pid_ == 0)
            return;
        ::kill(pid_, SIGSTOP);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!allStopped() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The calls waiting go on.
    void goOn()
    {
        if (pid_ != 0)
            ::kill(pid_, SIGCONT);
    }

private:
    // A test killed on the way (the test run's time-out sends SIGKILL) runs
    // no destructor: bindfs would stay stopped with its mount, and whatever
    // walks /tmp then would hang on it. A watchdog outside this process's
    // tree waits for the end of a socket that only this process holds; the
    // socket ends without "done" when the process dies, and the watchdog lets
    // bindfs go on, ends it and takes the mount off.
    void watch()
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        const std::string pid = std::to_string(pid_);
        const std::string to = mountPoint_.string();
        // The subshell is left to init at once (the shell that started it
        // ends), so that killing this process's tree spares it. Its input is
        // the socket on descriptor 3: that of a job in the background is
        // /dev/null.
        const char* script = "( if read -r done <&3; then exit 0; fi\n"
                             "  mine() { [ \"$(cat /proc/$1/comm 2>/dev/null)\" = bindfs ] &&\n"
                             "    ! grep -q '^State:.*Z' /proc/$1/status 2>/dev/null; }\n"
                             "  mine $1 && kill -CONT $1 && kill -TERM $1\n"
                             "  i=0\n"
                             "  while mine $1 && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done\n"
                             "  mine $1 && kill -KILL $1\n"
                             "  umount -l \"$2\"\n"
                             ") >/dev/null 2>&1 &";
        const char* argv[] = {"sh", "-c", script, "sh", pid.c_str(), to.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[0], 3);
        posix_spawn_file_actions_addclosefrom_np(&actions, 4);
        pid_t shell = 0;
        const bool started =
            ::posix_spawnp(&shell, "sh", &actions, nullptr, const_cast<char* const*>(argv), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[0]);
        if (!started) {
            ::close(ends[1]);
            return;
        }
        ::waitpid(shell, nullptr, 0);
        watchdog_ = ends[1];
    }

    // Waits at most `limit` for the child to end, and reaps it; whether it
    // has ended.
    static bool reaped(pid_t pid, std::chrono::seconds limit)
    {
        for (const auto until = std::chrono::steady_clock::now() + limit;;) {
            const pid_t got = ::waitpid(pid, nullptr, WNOHANG);
            if (got == pid || (got < 0 && errno != EINTR))
                return true;
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Whether every thread of bindfs is stopped (or gone).
    bool allStopped() const
    {
        std::error_code error;
        const std::filesystem::path tasks = "/proc/" + std::to_string(pid_) + "/task";
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            std::ifstream stat(task.path() / "stat");
            std::string line;
            std::getline(stat, line);
            // "<tid> (<comm>) <state> ...": the state follows the last ')'.
            const size_t close = line.rfind(')');
            if (close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'T' &&
                line[close + 2] != 't')
                return false;
        }
        return true;
    }

    bool isMounted() const
    {
        std::ifstream mounts("/proc/self/mounts");
        std::string device, point, rest;
        while (mounts >> device >> point && std::getline(mounts, rest))
            if (plain(point) == mountPoint_.string())
                return true;
        return false;
    }
    // The mount table writes a space, a tab, a line break and a backslash of
    // a mount point as octal escapes.
    static std::string plain(std::string point)
    {
        static const std::pair<const char*, char> kEscapes[] = {
            {"\\040", ' '}, {"\\011", '\t'}, {"\\012", '\n'}, {"\\134", '\\'}};
        std::string text;
        for (size_t i = 0; i < point.size(); ++i) {
            const auto escape = std::find_if(std::begin(kEscapes), std::end(kEscapes), [&](const auto& e) {
                return point.compare(i, 4, e.first) == 0;
            });
            if (escape != std::end(kEscapes)) {
                text += escape->second;
                i += 3;
            } else {
                text += point[i];
            }
        }
        return text;
    }

    std::filesystem::path mountPoint_;
    pid_t pid_ = 0;
    bool mounted_ = false;
    int watchdog_ = -1; // the socket's end that tells the watchdog this process is there
};

// The test limits of HungFolder for the life of the object.
class ShortFolderLimits {
public:
    ShortFolderLimits() { app::FolderCalls::setLimits(HungFolder::kCommandLimit, HungFolder::kLookLimit); }
    ~ShortFolderLimits()
    {
        app::FolderCalls::setLimits(app::FolderCalls::kLimit, app::FolderCalls::kLookLimit);
    }
    ShortFolderLimits(const ShortFolderLimits&) = delete;
    ShortFolderLimits& operator=(const ShortFolderLimits&) = delete;
};

// Lets a stopped mount go on when the test's thread has not left the
// watchdog's scope within the limit: a test whose thread waits on the mount
// then fails (fired) instead of hanging until the test run's time-out.
class MountWatchdog {
public:
    MountWatchdog(StoppedMount& mount, std::chrono::seconds limit)
        : thread_([this, &mount, limit] {
              std::unique_lock lock(mutex_);
              if (!changed_.wait_for(lock, limit, [this] { return done_; })) {
                  fired_ = true;
                  mount.goOn();
              }
          })
    {
    }
    ~MountWatchdog()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    MountWatchdog(const MountWatchdog&) = delete;
    MountWatchdog& operator=(const MountWatchdog&) = delete;
    bool fired() const
    {
        std::lock_guard lock(mutex_);
        return fired_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;
};

} // namespace quorel::test
