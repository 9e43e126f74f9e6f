#pragma once
// Small helpers several test files share: whole files as bytes, the names
// in a folder, the data folder beside the test binary, and the message of a
// call that throws.

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

namespace quorel::test {

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names of a folder's entries (not its sub-folders').
inline std::set<std::string> names_in(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The data folder the build copies beside the test binaries.
inline std::filesystem::path data_folder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "data";
}

// What a call throws, or "(no exception)".
inline std::string error_text(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no exception)";
}

} // namespace quorel::test
