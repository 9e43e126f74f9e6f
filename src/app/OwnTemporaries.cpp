#include "app/OwnTemporaries.h"

#include "app/Clock.h"
#include "app/RenameNoReplace.h"
#include "app/Utf8.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <set>
#include <spdlog/spdlog.h>
#include <sstream>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace app {

namespace {

constexpr const char* kMark = ".quorel-";
constexpr const char* kEnd = ".tmp";
constexpr size_t kHexDigits = 8;

std::atomic<uint32_t> temporaries{0};

bool is_lower_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool ends_with(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Seconds since the epoch at which the machine started, from /proc/stat.
std::optional<std::time_t> boot_time()
{
    std::ifstream stat("/proc/stat");
    std::string line;
    while (std::getline(stat, line))
        if (line.rfind("btime ", 0) == 0)
            return static_cast<std::time_t>(std::stoll(line.substr(6)));
    return std::nullopt;
}

struct ProcessState {
    char state = '?';
    std::optional<std::time_t> started; // seconds since the epoch, rounded down
};

// The state (third field) and the start (22nd field, clock ticks after boot)
// of /proc/<pid>/stat; the name in the second field may hold spaces and
// parentheses, so the fields are counted from its last ')'.
std::optional<ProcessState> process_state(pid_t pid)
{
    try {
        std::ifstream file(fmt::format("/proc/{}/stat", pid));
        std::string text;
        if (!std::getline(file, text))
            return std::nullopt;
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            return std::nullopt;
        std::istringstream fields(text.substr(close + 1));
        ProcessState process;
        std::string field;
        if (!(fields >> field) || field.empty())
            return std::nullopt;
        process.state = field[0];
        for (int i = 4; i <= 22; ++i)
            if (!(fields >> field))
                return process;
        const long ticks = ::sysconf(_SC_CLK_TCK);
        const std::optional<std::time_t> boot = boot_time();
        if (ticks > 0 && boot)
            process.started =
                *boot + static_cast<std::time_t>(std::stoull(field) / static_cast<unsigned long long>(ticks));
        return process;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

using FileKey = std::pair<dev_t, ino_t>;

// The files of the program's pattern that processes hold open, by device and
// inode: the targets of the descriptors in /proc/<pid>/fd whose name carries
// the mark. Only the processes whose descriptors this user may read are
// seen. Nothing when /proc cannot be read: what cannot be told is kept.
std::optional<std::set<FileKey>> files_held_open(const std::function<bool()>& stopped,
                                                 const std::function<void(const std::string&)>& reached)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return std::nullopt;
    std::set<FileKey> held;
    for (;;) {
        if (stopped()) {
            ::closedir(proc);
            return std::nullopt;
        }
        if (reached)
            reached("/proc");
        const dirent* process = ::readdir(proc);
        if (!process)
            break;
        const std::string pid = process->d_name;
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const std::string folder = "/proc/" + pid + "/fd/";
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

// Opens the temporary at path and locks it, when it is still the file looked
// at, has one link and no process holds it locked (a writer of the program
// locks its temporary while it writes it); -1 otherwise. The lock is held
// until the caller closes the descriptor, once the name is gone.
int lock_for_removal(const std::string& path, const FileKey& looked)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || FileKey(st.st_dev, st.st_ino) != looked || st.st_nlink != 1 ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether path still names the file looked at.
bool still_names(const std::string& path, const FileKey& looked)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && FileKey(st.st_dev, st.st_ino) == looked;
}

// What was judged of a temporary's writer, for the log.
std::string judged(pid_t pid, TemporaryWriter writer)
{
    if (writer == TemporaryWriter::IdReused)
        return fmt::format("its process number, {}, now belongs to a newer process, which started after "
                           "the file last changed, so the process that wrote it has ended",
                           pid);
    return fmt::format("its writer, process {}, has ended", pid);
}

struct Entry {
    std::string name;
    pid_t pid = 0;
};

// A temporary whose writer is gone, as it was looked at.
struct Leftover {
    std::string name;
    pid_t pid = 0;
    TemporaryWriter writer = TemporaryWriter::Gone;
    FileKey file;
};

} // namespace

std::wstring temporary_name_beside(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L'/');
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    const std::wstring name = path.substr(slash == std::wstring::npos ? 0 : slash + 1).substr(0, 48);
    const uint32_t salt = temporaries.fetch_add(1) * 2654435761u ^ static_cast<uint32_t>(steady_ms());
    return folder + L"." + name + utf8_to_wide(fmt::format("{}{}-{:08x}{}", kMark, ::getpid(), salt, kEnd));
}

std::optional<pid_t> temporary_writer(const std::string& fileName)
{
    // ".<name>" kMark "<digits>-<8 hex digits>" kEnd, the name not empty.
    if (fileName.size() < 2 || fileName[0] != '.' || !ends_with(fileName, kEnd))
        return std::nullopt;
    const size_t mark = fileName.rfind(kMark);
    if (mark == std::string::npos || mark < 2)
        return std::nullopt;
    const size_t digitsAt = mark + std::char_traits<char>::length(kMark);
    const size_t endAt = fileName.size() - std::char_traits<char>::length(kEnd);
    if (endAt < digitsAt + 2 + kHexDigits)
        return std::nullopt;
    const size_t dash = endAt - kHexDigits - 1;
    if (fileName[dash] != '-' || dash == digitsAt)
        return std::nullopt;
    // temporary_name_beside writes lower-case digits; a name in upper case
    // is another program's.
    for (size_t i = dash + 1; i < endAt; ++i)
        if (!is_lower_hex(fileName[i]))
            return std::nullopt;
    if (dash - digitsAt > 9 || fileName[digitsAt] == '0')
        return std::nullopt;
    int64_t pid = 0;
    for (size_t i = digitsAt; i < dash; ++i) {
        if (fileName[i] < '0' || fileName[i] > '9')
            return std::nullopt;
        pid = pid * 10 + (fileName[i] - '0');
    }
    return static_cast<pid_t>(pid);
}

TemporaryWriter writer_in_process_table(pid_t pid, std::time_t lastChange)
{
    if (pid <= 0)
        return TemporaryWriter::Gone;
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return TemporaryWriter::Gone;
    const std::optional<ProcessState> process = process_state(pid);
    if (!process)
        return TemporaryWriter::MayBeAtWork; // it runs, but /proc cannot tell more
    if (process->state == 'Z' || process->state == 'X')
        return TemporaryWriter::Gone;
    // A process that started after the file last changed never wrote it. The
    // second of tolerance covers the start time's rounding.
    if (process->started && *process->started > lastChange + 1)
        return TemporaryWriter::IdReused;
    return TemporaryWriter::MayBeAtWork;
}

size_t remove_stale_temporaries(const std::string& folder, const StaleTemporaries& how)
{
    try {
        // A stop (the program's end) takes effect at the next entry, file or
        // process the sweep comes to: a folder on a share that answers
        // slowly keeps no end waiting for its whole listing.
        const std::function<bool()> stopped = [&how] { return how.stop && how.stop(); };
        const auto tell = [&how](spdlog::level::level_enum level, const std::string& text) {
            if (how.tell)
                how.tell(level, text);
            else
                spdlog::log(level, "{}", text);
        };
        const std::string base = folder.empty() ? std::string(".") : folder;
        std::vector<Entry> stale;
        std::vector<std::string> links; // the folder's symbolic links, and entries of unknown kind
        if (DIR* dir = ::opendir(base.c_str())) {
            while (!stopped()) {
                if (how.reached)
                    how.reached(base);
                const dirent* entry = ::readdir(dir);
                if (!entry)
                    break;
                const std::string name = entry->d_name;
                if (const std::optional<pid_t> pid = temporary_writer(name))
                    stale.push_back({name, *pid});
                else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
                    links.push_back(name);
            }
            ::closedir(dir);
        } else {
            return 0;
        }
        if (stale.empty())
            return 0;
        std::sort(stale.begin(), stale.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

        // What the names, the files and the process table tell first; the
        // open files of all processes are read once, for what is left.
        const std::time_t now = how.now ? how.now() : std::time(nullptr);
        std::vector<Leftover> leftovers;
        for (const Entry& entry : stale) {
            if (stopped())
                return 0;
            struct stat status {};
            if (::lstat((base + "/" + entry.name).c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
                status.st_uid != ::geteuid() || status.st_nlink != 1)
                continue;
            if (now - status.st_mtime < static_cast<std::time_t>(how.minAge.count()))
                continue;
            const TemporaryWriter writer = how.writer ? how.writer(entry.pid, status.st_mtime)
                                                      : writer_in_process_table(entry.pid, status.st_mtime);
            if (writer != TemporaryWriter::MayBeAtWork)
                leftovers.push_back({entry.name, entry.pid, writer, {status.st_dev, status.st_ino}});
        }
        if (leftovers.empty() || stopped())
            return 0;
        const std::optional<std::set<FileKey>> held = files_held_open(stopped, how.reached);
        if (!held)
            return 0;

        std::map<std::string, std::string> claims; // target -> link
        for (const std::string& name : links) {
            std::error_code error;
            const std::filesystem::path target = std::filesystem::read_symlink(base + "/" + name, error);
            if (!error)
                claims.emplace(target.string(), name);
        }
        size_t done = 0;
        for (const Leftover& leftover : leftovers) {
            if (stopped())
                break;
            const std::string path = base + "/" + leftover.name;
            if (how.reached)
                how.reached(path);
            if (held->count(leftover.file) != 0)
                continue;
            const int fd = lock_for_removal(path, leftover.file);
            if (fd < 0)
                continue;
            const auto claim = claims.find(leftover.name);
            if (claim != claims.end()) {
                const std::string link = base + "/" + claim->second;
                if (finish_claim(path, link) == 0) {
                    tell(spdlog::level::info,
                         fmt::format("'{}' gets its file, which a write of this program finished but did not "
                                     "give its name: {}",
                                     link, judged(leftover.pid, leftover.writer)));
                    ++done;
                    ::close(fd);
                    continue;
                }
            }
            if (still_names(path, leftover.file) && ::unlink(path.c_str()) == 0) {
                tell(spdlog::level::info,
                     fmt::format("Removed '{}', a temporary file that a write of this program left "
                                 "unfinished: {}",
                                 path, judged(leftover.pid, leftover.writer)));
                ++done;
            }
            ::close(fd);
        }
        return done;
    } catch (const std::exception& e) {
        try {
            const std::string text = fmt::format("remove_stale_temporaries() failed: {}", e.what());
            if (how.tell)
                how.tell(spdlog::level::warn, text);
            else
                spdlog::warn("{}", text);
        } catch (...) {
        }
        return 0;
    }
}

} // namespace app
