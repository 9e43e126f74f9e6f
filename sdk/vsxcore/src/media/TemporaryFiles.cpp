#include "media/TemporaryFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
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

// Whether a process holds the file (device, inode) open, other than through
// this process's descriptor skip. Only the processes whose descriptor table
// this user may read are seen; and only descriptors whose target still
// carries the name are looked at more closely. True when /proc cannot be read
// at all: what cannot be told is kept.
bool held_open(const std::string& processes, const std::string& name, const struct stat& file, int skip)
{
    DIR* proc = ::opendir(processes.c_str());
    if (!proc)
        return true;
    const std::string self = std::to_string(::getpid());
    const std::string skipped = std::to_string(skip);
    bool held = false;
    while (!held) {
        const dirent* process = ::readdir(proc);
        if (!process)
            break;
        const std::string pid = process->d_name;
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const std::string folder = processes + "/" + pid + "/fd/";
        DIR* descriptors = ::opendir(folder.c_str());
        if (!descriptors)
            continue; // ended meanwhile, or another user's
        while (const dirent* descriptor = ::readdir(descriptors)) {
            const std::string number = descriptor->d_name;
            if (number[0] == '.' || (pid == self && number == skipped))
                continue;
            char target[PATH_MAX];
            const ssize_t length = ::readlink((folder + number).c_str(), target, sizeof target - 1);
            if (length <= 0 ||
                std::string(target, static_cast<size_t>(length)).find(name) == std::string::npos)
                continue;
            struct stat opened {};
            if (::stat((folder + number).c_str(), &opened) == 0 && opened.st_dev == file.st_dev &&
                opened.st_ino == file.st_ino) {
                held = true;
                break;
            }
        }
        ::closedir(descriptors);
    }
    ::closedir(proc);
    return held;
}

void tell(const std::string& text)
{
    if (const SweepLog log = g_sweep_log.load())
        log(text);
}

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

bool writer_may_be_at_work(pid_t pid, std::time_t last_change)
{
    if (pid <= 0)
        return false;
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    const std::optional<ProcessState> process = process_state(pid);
    if (!process)
        return true; // it runs, but /proc cannot tell more
    if (process->state == 'Z' || process->state == 'X')
        return false;
    // A process that started after the file last changed never wrote it. The
    // second of tolerance covers the start time's rounding.
    return !(process->started && *process->started > last_change + 1);
}

void set_sweep_log(SweepLog log)
{
    g_sweep_log.store(log);
}

size_t sweep_temporaries(const std::string& folder, const std::string& processes)
{
    const int saved_errno = errno;
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (temporary_writer(entry->d_name))
                names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    size_t removed = 0;
    for (const std::string& name : names) {
        const pid_t pid = *temporary_writer(name);
        const std::string path = folder + name;
        struct stat named {};
        if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_uid != ::geteuid() ||
            named.st_nlink != 1 || writer_may_be_at_work(pid, named.st_mtime))
            continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat opened {};
        struct stat still {};
        // The lock is held until the name is gone: a writer of the library
        // that holds the file (in another process, even one whose ids this
        // process does not see) keeps it.
        if (::fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && !held_open(processes, name, opened, fd) &&
            ::lstat(path.c_str(), &still) == 0 && still.st_dev == opened.st_dev &&
            still.st_ino == opened.st_ino && ::unlink(path.c_str()) == 0) {
            ++removed;
            tell("Removed '" + path + "', a temporary file that process " + std::to_string(pid) +
                 " left unfinished when it ended");
        }
        ::close(fd);
    }
    errno = saved_errno;
    return removed;
}

void sweep_temporaries_once(const std::string& folder)
{
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        std::lock_guard lock(mutex);
        if (!swept.insert(folder).second)
            return;
    }
    sweep_temporaries(folder);
}

} // namespace vsxsim::media
