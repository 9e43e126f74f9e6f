#pragma once

// How a process that a file system's call holds in the kernel looks from
// outside. A call that a share's daemon has already read waits for its
// answer whatever comes, SIGKILL too: a process whose end has begun (its
// exit, or SIGKILL) then keeps that one thread, with SIGKILL pending, until
// the share answers. Its own work is over.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quorel::test {

inline std::string process_status(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The value of a field of /proc/<pid>/status ("Threads:", "SigPnd:"), empty
// when the process is gone.
inline std::string status_field(const std::string& status, const char* field)
{
    const size_t at = status.find(std::string("\n") + field);
    if (at == std::string::npos)
        return {};
    const size_t from = status.find_first_not_of(" \t", at + 1 + std::strlen(field));
    const size_t to = status.find('\n', from);
    return from == std::string::npos ? std::string() : status.substr(from, to - from);
}

// Whether SIGKILL has been sent to the process and not taken yet.
inline bool kill_pending(pid_t pid)
{
    const std::string status = process_status(pid);
    for (const char* field : {"ShdPnd:", "SigPnd:"}) {
        const std::string mask = status_field(status, field);
        if (!mask.empty() && (std::strtoull(mask.c_str(), nullptr, 16) & (1ull << (9 - 1))))
            return true;
    }
    return false;
}

// Whether the process's end has begun: SIGKILL pending, or its exit under
// way (a large process, a sanitizer's, takes a while to give its memory
// back), or it is gone.
inline bool ending(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat(std::istreambuf_iterator<char>(in), {});
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return true; // gone
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    std::string skip;
    unsigned long long flags = 0;
    fields >> state >> skip >> skip >> skip >> skip >> skip >> flags;
    constexpr unsigned long long kExiting = 0x4; // PF_EXITING
    return state == "Z" || state == "X" || (flags & kExiting) != 0 || kill_pending(pid);
}

// Whether the process has ended all it can: one thread left, held by a
// call, with SIGKILL pending (its exit has ended every other thread).
inline bool ended_but_for_a_held_call(pid_t pid)
{
    const std::string status = process_status(pid);
    return status_field(status, "Threads:") == "1" && status_field(status, "State:").rfind("D", 0) == 0 &&
           kill_pending(pid);
}

// The processes the parent started that still run (not ended, not a zombie)
// with `argument` among their arguments.
inline std::vector<pid_t> children_with_argument(pid_t parent, const std::string& argument)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        const std::string status = process_status(pid);
        const std::string state = status_field(status, "State:");
        if (state.empty() || state[0] == 'Z' || status_field(status, "PPid:") != std::to_string(parent))
            continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        for (std::string word; std::getline(in, word, '\0');) {
            if (word == argument) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

} // namespace quorel::test
