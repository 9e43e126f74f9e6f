#include "app/OwnTemporaries.h"

#include "app/Clock.h"
#include "app/RenameNoReplace.h"
#include "app/Utf8.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <spdlog/spdlog.h>
#include <sstream>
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

// Seconds since the epoch at which the process started (rounded down), from
// the 22nd field of /proc/<pid>/stat; the name in the second field may hold
// spaces and parentheses, so the fields are counted from its last ')'.
std::optional<std::time_t> process_start(pid_t pid)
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
        std::string field;
        for (int i = 3; i <= 22; ++i)
            if (!(fields >> field))
                return std::nullopt;
        const long ticks = ::sysconf(_SC_CLK_TCK);
        const std::optional<std::time_t> boot = boot_time();
        if (ticks <= 0 || !boot)
            return std::nullopt;
        return *boot + static_cast<std::time_t>(std::stoull(field) / static_cast<unsigned long long>(ticks));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Whether a process holds the file locked (a writer of the program locks its
// temporary while it writes it). The file is opened without following a link
// and without waiting, and must still be the one looked at.
bool held_by_a_process(const std::string& path, const struct stat& looked)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return true;
    struct stat st {};
    bool held = ::fstat(fd, &st) != 0 || st.st_dev != looked.st_dev || st.st_ino != looked.st_ino ||
                ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

struct Entry {
    std::string name;
    pid_t pid = 0;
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
    for (size_t i = dash + 1; i < endAt; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(fileName[i])))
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
    // A process that started after the file last changed never wrote it. The
    // second of tolerance covers the start time's rounding.
    const std::optional<std::time_t> started = process_start(pid);
    return started && *started > lastChange + 1 ? TemporaryWriter::Gone : TemporaryWriter::MayBeAtWork;
}

size_t remove_stale_temporaries(const std::string& folder, const StaleTemporaries& how)
{
    try {
        const std::string base = folder.empty() ? std::string(".") : folder;
        std::vector<Entry> stale;
        std::vector<std::string> links; // the folder's symbolic links, and entries of unknown kind
        if (DIR* dir = ::opendir(base.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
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
        std::map<std::string, std::string> claims; // target -> link
        for (const std::string& name : links) {
            std::error_code error;
            const std::filesystem::path target = std::filesystem::read_symlink(base + "/" + name, error);
            if (!error)
                claims.emplace(target.string(), name);
        }
        std::sort(stale.begin(), stale.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

        const std::time_t now = how.now ? how.now() : std::time(nullptr);
        size_t done = 0;
        for (const Entry& entry : stale) {
            const std::string path = base + "/" + entry.name;
            struct stat status {};
            if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
                status.st_uid != ::geteuid())
                continue;
            if (now - status.st_mtime < static_cast<std::time_t>(how.minAge.count()))
                continue;
            const TemporaryWriter writer = how.writer ? how.writer(entry.pid, status.st_mtime)
                                                      : writer_in_process_table(entry.pid, status.st_mtime);
            if (writer != TemporaryWriter::Gone || held_by_a_process(path, status))
                continue;
            const auto claim = claims.find(entry.name);
            if (claim != claims.end()) {
                const std::string link = base + "/" + claim->second;
                const int error = finish_claim(path, link);
                if (error == 0) {
                    spdlog::info("'{}' gets its file, which process {} finished writing but did not name "
                                 "before it ended",
                                 link, entry.pid);
                    ++done;
                    continue;
                }
            }
            if (::unlink(path.c_str()) == 0) {
                spdlog::info("Removed '{}', a temporary file of this program that process {} did not finish "
                             "before it ended",
                             path, entry.pid);
                ++done;
            }
        }
        return done;
    } catch (const std::exception& e) {
        try {
            spdlog::warn("remove_stale_temporaries() failed: {}", e.what());
        } catch (...) {
        }
        return 0;
    }
}

} // namespace app
