#pragma once

// The threads that Mesa's software renderer starts of its own in a process:
// its rasteriser pool ("llvmpipe-<n>") and its shader cache writers
// ("<process>:disk$<n>"). The OpenGL tests and the program they start run
// without them: on a machine busy with other builds a pool per test adds a
// thread per processor, and the cache writers run at the lowest priority
// while the process's end waits for them.

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quorel::test {

// Names of the renderer's own threads in the process (this one by default).
inline std::vector<std::string> renderer_threads(pid_t pid = 0)
{
    const std::filesystem::path tasks =
        std::filesystem::path("/proc") / (pid ? std::to_string(pid) : std::string("self")) / "task";
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name.rfind("llvmpipe-", 0) == 0 || name.find("disk$") != std::string::npos)
            names.push_back(name);
    }
    return names;
}

} // namespace quorel::test
