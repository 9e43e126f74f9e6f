#include "media/TemporaryFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vsxsim::media {

namespace {

constexpr const char* kMark = ".vsxcore-";
constexpr const char* kEnd = ".tmp";
constexpr size_t kHexDigits = 8;
constexpr size_t kMostPidDigits = 9;
constexpr size_t kLongestName = 200;

std::atomic<unsigned> g_temporaries_named{0};
std::atomic<SweepLog> g_sweep_log{nullptr};

bool is_lower_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The whole of a small file under /proc; empty when it cannot be read.
std::string read_small_file(const std::string& path)
{
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rbe")) {
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < (1u << 20))
            text.append(buffer, got);
        std::fclose(file);
    }
    return text;
}

// Seconds since the epoch at which the machine started.
std::optional<std::time_t> boot_time()
{
    const std::string text = read_small_file("/proc/stat");
    const size_t at = text.find("\nbtime ");
    if (at == std::string::npos)
        return std::nullopt;
    return static_cast<std::time_t>(std::strtoll(text.c_str() + at + 7, nullptr, 10));
}

struct ProcessState {
    char state = '?';
    std::optional<std::time_t> started; // seconds since the epoch, rounded down
};

// The state (third field) and the start (22nd field, clock ticks after boot)
// of /proc/<pid>/stat; the command name in the second field may hold spaces
// and parentheses, so the fields are counted from its last ')'.
std::optional<ProcessState> process_state(pid_t pid)
{
    const std::string text = read_small_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::vector<std::string> fields;
    size_t at = close + 1;
    while (at < text.size() && fields.size() < 20) {
        while (at < text.size() && text[at] == ' ')
            ++at;
        const size_t end = std::min(text.find(' ', at), text.size());
        if (end > at)
            fields.push_back(text.substr(at, end - at));
        at = end;
    }
    ProcessState process;
    if (fields.empty() || fields[0].empty())
        return std::nullopt;
    process.state = fields[0][0];
    const long ticks = ::sysconf(_SC_CLK_TCK);
    const std::optional<std::time_t> boot = boot_time();
    if (fields.size() >= 20 && ticks > 0 && boot)
        process.started = *boot + static_cast<std::time_t>(std::strtoull(fields[19].c_str(), nullptr, 10) /
                                                           static_cast<unsigned long long>(ticks));
    return process;
}

using FileKey = std::pair<dev_t, ino_t>;

// The files of the library's form that processes hold open, by device and
// inode: the targets of the descriptors below processes whose name carries
// the mark. Only the processes whose descriptor table this user may read are
// seen. Nothing when the table cannot be read at all, or stop said so before
// each process: what cannot be told is kept.
std::optional<std::set<FileKey>> files_held_open(const std::string& processes,
                                                 const std::function<bool()>& stop)
{
    DIR* proc = ::opendir(processes.c_str());
    if (!proc)
        return std::nullopt;
    std::set<FileKey> held;
    while (const dirent* process = ::readdir(proc)) {
        if (stop && stop()) {
            ::closedir(proc);
            return std::nullopt;
        }
        const std::string pid = process->d_name;
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const std::string folder = processes + "/" + pid + "/fd/";
        DIR* descriptors = ::opendir(folder.c_str());
        if (!descriptors)
            continue; // ended meanwhile, or another user's
        while (const dirent* descriptor = ::readdir(descriptors)) {
            if (descriptor->d_name[0] == '.')
                continue;
            const std::string link = folder + descriptor->d_name;
            char target[PATH_MAX];
            const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
            if (length <= 0 ||
                std::string_view(target, static_cast<size_t>(length)).find(kMark) == std::string_view::npos)
                continue;
            struct stat opened {};
            if (::stat(link.c_str(), &opened) == 0)
                held.emplace(opened.st_dev, opened.st_ino);
        }
        ::closedir(descriptors);
    }
    ::closedir(proc);
    return held;
}

// A temporary that may be a leftover, as it was looked at.
struct Leftover {
    std::string name;
    pid_t pid = 0;
    WriterState writer = WriterState::Ended;
    FileKey file;
};

// Removes the file at path when it is still the leftover looked at, with one
// link, and no writer of the library holds it locked (in another process,
// even one whose ids this process does not see). The lock is held until the
// name is gone.
bool remove_leftover(const std::string& path, const Leftover& leftover)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat opened {};
    struct stat still {};
    const bool removed = ::fstat(fd, &opened) == 0 &&
                         FileKey(opened.st_dev, opened.st_ino) == leftover.file && opened.st_nlink == 1 &&
                         ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &still) == 0 &&
                         FileKey(still.st_dev, still.st_ino) == leftover.file && ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

// The line that tells of a removal and why the file's writer is known to be gone.
std::string removal_line(const std::string& path, const Leftover& leftover)
{
    const std::string pid = std::to_string(leftover.pid);
    const std::string removed =
        "Removed '" + path + "', a temporary file that a write of the camera library left unfinished: ";
    if (leftover.writer == WriterState::IdReused)
        return removed + "its process number, " + pid +
               ", now belongs to a newer process, which started after the file last changed, so the "
               "process that wrote it has ended";
    return removed + "its writer, process " + pid + ", has ended";
}

void tell(const std::string& text)
{
    if (const SweepLog log = g_sweep_log.load())
        log(text);
}

std::atomic<SweepHook> g_sweep_hook{nullptr};

} // namespace

std::string temporary_name(const std::string& target)
{
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.size() > kLongestName)
        name.resize(kLongestName);
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    const unsigned salt = static_cast<unsigned>(ticks) ^ (g_temporaries_named.fetch_add(1) * 2654435761u);
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "%s%d-%08x%s", kMark, static_cast<int>(::getpid()), salt, kEnd);
    return folder + "." + name + suffix;
}

std::optional<pid_t> temporary_writer(const std::string& file_name)
{
    // Read from the end: ".tmp", the hex digits, '-', the process id, the mark,
    // and at least one byte of name after the leading dot.
    const size_t end = std::strlen(kEnd);
    const size_t mark = std::strlen(kMark);
    const std::string& n = file_name;
    if (n.size() < 2 + mark + 2 + kHexDigits + end || n[0] != '.' ||
        n.compare(n.size() - end, end, kEnd) != 0)
        return std::nullopt;
    const size_t hexAt = n.size() - end - kHexDigits;
    for (size_t i = hexAt; i < hexAt + kHexDigits; ++i)
        if (!is_lower_hex(n[i]))
            return std::nullopt;
    if (n[hexAt - 1] != '-')
        return std::nullopt;
    size_t digitsAt = hexAt - 1;
    while (digitsAt > 0 && n[digitsAt - 1] >= '0' && n[digitsAt - 1] <= '9')
        --digitsAt;
    const size_t digits = hexAt - 1 - digitsAt;
    if (digits == 0 || digits > kMostPidDigits || n[digitsAt] == '0')
        return std::nullopt;
    if (digitsAt < 2 + mark || n.compare(digitsAt - mark, mark, kMark) != 0)
        return std::nullopt;
    long pid = 0;
    for (size_t i = digitsAt; i < digitsAt + digits; ++i)
        pid = pid * 10 + (n[i] - '0');
    return static_cast<pid_t>(pid);
}

WriterState writer_state(pid_t pid, std::time_t last_change)
{
    if (pid <= 0)
        return WriterState::Ended;
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return WriterState::Ended;
    const std::optional<ProcessState> process = process_state(pid);
    if (!process)
        return WriterState::MayBeAtWork; // it runs, but /proc cannot tell more
    if (process->state == 'Z' || process->state == 'X')
        return WriterState::Ended;
    // A process that started after the file last changed never wrote it. The
    // second of tolerance covers the start time's rounding.
    if (process->started && *process->started > last_change + 1)
        return WriterState::IdReused;
    return WriterState::MayBeAtWork;
}

void set_sweep_log(SweepLog log)
{
    g_sweep_log.store(log);
}

void set_sweep_hook(SweepHook hook)
{
    g_sweep_hook.store(hook);
}

size_t sweep_temporaries(const std::string& folder, const std::string& processes,
                         const std::function<bool()>& stop,
                         const std::function<void(const std::string&)>& told)
{
    const int saved_errno = errno;
    const auto stopped = [&stop] { return stop && stop(); };
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
        for (;;) {
            if (stopped())
                break;
            if (const SweepHook hook = g_sweep_hook.load())
                hook(folder);
            const dirent* entry = ::readdir(dir);
            if (!entry)
                break;
            if (temporary_writer(entry->d_name))
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    // What the names and the process table tell first; the open files of all
    // processes are read once, for what is left.
    std::vector<Leftover> leftovers;
    for (const std::string& name : names) {
        if (stopped())
            break;
        const pid_t pid = *temporary_writer(name);
        struct stat named {};
        if (::lstat((folder + name).c_str(), &named) != 0 || !S_ISREG(named.st_mode) ||
            named.st_uid != ::geteuid() || named.st_nlink != 1)
            continue;
        const WriterState writer = writer_state(pid, named.st_mtime);
        if (writer != WriterState::MayBeAtWork)
            leftovers.push_back({name, pid, writer, {named.st_dev, named.st_ino}});
    }
    size_t removed = 0;
    const std::optional<std::set<FileKey>> held =
        leftovers.empty() || stopped() ? std::nullopt : files_held_open(processes, stop);
    for (const Leftover& leftover : held ? leftovers : std::vector<Leftover>()) {
        if (stopped())
            break;
        const std::string path = folder + leftover.name;
        if (held->count(leftover.file) == 0 && remove_leftover(path, leftover)) {
            ++removed;
            if (told)
                told(removal_line(path, leftover));
            else
                tell(removal_line(path, leftover));
        }
    }
    errno = saved_errno;
    return removed;
}

namespace {

// What one sweeping thread shares with the sweeper. The thread holds it on
// its own: a thread given up on (a folder that does not answer) keeps it, and
// a newer thread has its own.
struct SweepRun {
    std::atomic<bool> stop{false};
    // Held while the thread tells of a removal; let_go is set under it, so
    // that a thread given up on tells nothing afterwards (the library's log,
    // and the program's it hands lines to, may be gone by then).
    std::mutex tell_mutex;
    bool let_go = false; // Sweeper::mutex_ and tell_mutex (either to read)
    bool ended = false;  // Sweeper::mutex_
};

// The library's sweeping thread and the folders asked for. Made once and
// never destroyed: a write may ask for a sweep while static objects are
// destroyed, and a thread given up on at the library's end may still use it.
class Sweeper {
public:
    void ask(const std::string& folder)
    {
        struct stat info {};
        if (::stat(folder.empty() ? "." : folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return;
        std::lock_guard lock(mutex_);
        if (ended_for_good_ || !asked_.insert(folder).second)
            return;
        waiting_.push_back(folder);
        if (!stopping_ && !thread_.joinable())
            start_thread();
        changed_.notify_all();
    }

    bool wait(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, deadline, [this] { return waiting_.empty() && !busy_; });
    }

    bool stop(bool for_good, std::chrono::milliseconds limit)
    {
        std::lock_guard stopping(stop_mutex_);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::thread ending;
        std::shared_ptr<SweepRun> run;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            ended_for_good_ = ended_for_good_ || for_good;
            for (const std::string& folder : waiting_)
                asked_.erase(folder);
            waiting_.clear();
            ending = std::move(thread_);
            run = std::move(run_);
            if (run)
                run->stop = true;
            changed_.notify_all();
        }
        bool ended = true;
        bool busy = false;
        std::string left; // the folder it sweeps
        if (ending.joinable()) {
            std::unique_lock lock(mutex_);
            ended = changed_.wait_until(lock, deadline, [&run] { return run->ended; });
            if (!ended) {
                // Given up on: the thread tells nothing more (a line it is
                // telling is waited for) and leaves the sweeper's state to
                // the threads after it. The folder it is at is asked for anew
                // by a later write.
                std::lock_guard telling(run->tell_mutex);
                run->let_go = true;
                busy = busy_;
                left = current_;
                if (busy_)
                    asked_.erase(current_);
                busy_ = false;
                current_.clear();
            }
        }
        if (ended) {
            if (ending.joinable())
                ending.join();
        } else {
            ending.detach();
            tell((busy ? "The sweep of temporary files in '" + (left.empty() ? std::string(".") : left) + "'"
                       : std::string("The sweeping thread")) +
                 " did not end within " + std::to_string(limit.count()) +
                 " ms; the library stops without it, and it is left to end on its own");
        }
        std::lock_guard lock(mutex_);
        stopping_ = false;
        // What was asked for meanwhile is swept by a new thread.
        if (!waiting_.empty() && !ended_for_good_)
            start_thread();
        changed_.notify_all();
        return ended;
    }

private:
    // mutex_ held.
    void start_thread()
    {
        try {
            auto run = std::make_shared<SweepRun>();
            thread_ = std::thread([this, run] { this->run(run); });
            run_ = std::move(run);
        } catch (const std::exception&) {
            // No thread, no sweep: the leftovers stay until a later run.
            for (const std::string& folder : waiting_)
                asked_.erase(folder);
            waiting_.clear();
        }
    }

    void run(const std::shared_ptr<SweepRun>& run)
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return run->stop || !waiting_.empty(); });
            if (run->stop)
                break;
            const std::string folder = waiting_.front();
            waiting_.pop_front();
            busy_ = true;
            current_ = folder;
            lock.unlock();
            try {
                sweep_temporaries(
                    folder, "/proc", [&run] { return run->stop.load(); },
                    [&run](const std::string& text) {
                        std::lock_guard telling(run->tell_mutex);
                        if (!run->let_go)
                            tell(text);
                    });
            } catch (const std::exception&) {
                // Only memory can run out here; the folder is left as it is.
            }
            lock.lock();
            if (run->let_go)
                break; // given up on: what follows is a newer thread's
            busy_ = false;
            current_.clear();
            if (run->stop)
                asked_.erase(folder); // perhaps cut short: a later write asks again
            changed_.notify_all();
        }
        run->ended = true;
        changed_.notify_all();
    }

    std::mutex stop_mutex_; // one stop at a time
    std::mutex mutex_;      // everything below
    std::condition_variable changed_;
    std::deque<std::string> waiting_;
    std::set<std::string> asked_; // the folders as the writes name them
    bool busy_ = false;           // the thread of run_ sweeps current_
    std::string current_;         // as the writes name it
    bool stopping_ = false;
    bool ended_for_good_ = false;
    std::thread thread_;
    std::shared_ptr<SweepRun> run_; // thread_'s
};

Sweeper& sweeper()
{
    static Sweeper* const instance = new Sweeper();
    return *instance;
}

} // namespace

void sweep_in_background(const std::string& folder)
{
    sweeper().ask(folder);
}

bool wait_for_sweeps(std::chrono::steady_clock::time_point deadline)
{
    return sweeper().wait(deadline);
}

bool stop_sweeps(bool for_good, std::chrono::milliseconds limit)
{
    return sweeper().stop(for_good, limit);
}

} // namespace vsxsim::media
