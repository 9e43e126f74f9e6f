#include "model/WindowSettings.h"

#include "app/AppFolders.h"
#include "app/JsonText.h"
#include "app/RefusedFile.h"
#include "app/TextFile.h"
#include "app/Utf8.h"

#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <spdlog/spdlog.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace app {

std::wstring window_settings_path()
{
    return path_to_wide(path_from_wide(get_settings_directory()) / "window_settings.json");
}

namespace {

// Positions and sizes beyond a million pixels are no window of any screen; the
// bound also keeps position + size far inside the int range.
constexpr double kMaxCoordinate = 1'000'000.0;

// A number of "position-size" as an int: any JSON number within [low, high],
// truncated toward zero. Wrong types throw the JSON library's type error;
// numbers outside the range throw std::out_of_range naming the key.
int read_coordinate(const nlohmann::json& group, const char* groupName, const char* axis, double low,
                    double high)
{
    const double value = group.at(axis).get<double>();
    if (!(value >= low && value <= high))
        throw std::out_of_range(fmt::format("\"position-size\"/\"{}\"/\"{}\" is out of range: {}", groupName,
                                            axis, group.at(axis).dump()));
    return static_cast<int>(value);
}

// What the last read found at the path: the file, held open so that no other
// file can take its inode while this is remembered; what was read there (the
// bytes, or why they could not be read); and the settings that gave. The
// program reads the file twice at start (the language before the window
// exists, the window's rectangle when the main controller starts): the same
// file with the same bytes gives what it gave, and a refusal is logged once.
struct LastRead {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    std::string found; // "bytes:" and the bytes, or "error:" and the reason
    WindowSettings settings;
    bool refused = false;
};

std::mutex g_lastReadMutex;
LastRead g_lastRead; // guarded by g_lastReadMutex

void forget_last_read()
{
    if (g_lastRead.fd >= 0)
        ::close(g_lastRead.fd);
    g_lastRead = LastRead();
}

// The settings the last read gave when it found the same file with the same
// bytes; otherwise nothing, and the file is held for the next call.
std::optional<LastRead> same_as_last_read(const std::string& path, std::string found)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    const bool seen = fd >= 0 && ::fstat(fd, &st) == 0;
    std::lock_guard lock(g_lastReadMutex);
    if (seen && g_lastRead.fd >= 0 && st.st_dev == g_lastRead.device && st.st_ino == g_lastRead.inode &&
        found == g_lastRead.found) {
        ::close(fd);
        return g_lastRead;
    }
    forget_last_read();
    if (seen) {
        g_lastRead.fd = fd;
        g_lastRead.device = st.st_dev;
        g_lastRead.inode = st.st_ino;
        g_lastRead.found = std::move(found);
    } else if (fd >= 0) {
        ::close(fd);
    }
    return std::nullopt;
}

void remember_last_read(const WindowSettings& settings, bool refused)
{
    std::lock_guard lock(g_lastReadMutex);
    g_lastRead.settings = settings;
    g_lastRead.refused = refused;
}

} // namespace

WindowSettings load_window_settings()
{
    WindowSettings settings;
    std::wstring refused; // set once the file is known to be there
    try {
        const std::wstring path = window_settings_path();
        if (!fs::exists(path_from_wide(path))) {
            std::lock_guard lock(g_lastReadMutex);
            forget_last_read();
            return settings;
        }
        refused = path;
        std::string text;
        std::string unreadable;
        try {
            text = read_text_file(path);
        } catch (const std::exception& e) {
            unreadable = e.what();
        }
        if (const auto last = same_as_last_read(
                wide_to_utf8(path), unreadable.empty() ? "bytes:" + text : "error:" + unreadable)) {
            if (last->refused)
                note_refused_file(path); // still kept aside before the close writes a new one
            else
                forget_refused_file(path);
            return last->settings;
        }
        if (!unreadable.empty())
            throw std::runtime_error(unreadable);
        const nlohmann::json json = parse_json(text);
        settings.language = utf8_to_wide(json.at("language").get<std::string>());

        const nlohmann::json& ps = json.at("position-size");
        const nlohmann::json& size = ps.at("size");
        const nlohmann::json& position = ps.at("position");
        const int w = read_coordinate(size, "size", "x", 0.0, kMaxCoordinate);
        const int h = read_coordinate(size, "size", "y", 0.0, kMaxCoordinate);
        const int x = read_coordinate(position, "position", "x", -kMaxCoordinate, kMaxCoordinate);
        const int y = read_coordinate(position, "position", "y", -kMaxCoordinate, kMaxCoordinate);
        settings.topLeft = {x, y};
        settings.bottomRight =
            (w == 0 || h == 0) ? kyrgx::Vec2<int>(x + 1024, y + 768) : kyrgx::Vec2<int>(x + w, y + h);
        forget_refused_file(path);
        remember_last_read(settings, false);
    } catch (const std::exception& e) {
        if (refused.empty()) {
            spdlog::error("Failed to load file. what(): {}", e.what());
        } else {
            spdlog::error("Failed to load file. what(): {} (file '{}')", e.what(), wide_to_utf8(refused));
            note_refused_file(refused); // kept aside before the close writes a new one
            remember_last_read(settings, true);
        }
    }
    return settings;
}

void write_window_settings(const std::wstring& language, kyrgx::Vec2<int> position, kyrgx::Vec2<int> size)
{
    nlohmann::json json;
    json["language"] = wide_to_utf8(language);
    json["position-size"]["position"]["x"] = position.x;
    json["position-size"]["position"]["y"] = position.y;
    json["position-size"]["size"]["x"] = size.x;
    json["position-size"]["size"]["y"] = size.y;
    write_text_file(window_settings_path(), json.dump(4));
    std::lock_guard lock(g_lastReadMutex);
    forget_last_read(); // the file read is replaced
}

} // namespace app
