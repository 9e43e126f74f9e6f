#pragma once

#include "scripting/HeldParameters.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class ScriptManager;

namespace app {
class LuaScript;
}

// The time stamp of a listed entry that is no regular file (a link to
// nothing, as while an editor saves the file, a folder, a FIFO).
inline constexpr std::filesystem::file_time_type kNoFileTime = std::filesystem::file_time_type::min();

// One Lua file of a folder listing.
struct ScriptFileEntry {
    std::wstring path;
    std::filesystem::file_time_type lastWriteTime{};
    // The size in bytes (0 for an entry that is no regular file). File times
    // can be coarser than an editor's two steps of a save in place (emptied,
    // then written): the size tells the second step from the first.
    std::uintmax_t size = 0;
    // Whether the entry is a regular file (or a link to one) now.
    bool isFile() const { return lastWriteTime != kNoFileTime; }
};

// One entry of a script list. The repository's own list has no script objects
// and nothing enabled; each ScriptManager keeps a copy with its own.
struct ScriptItem {
    // Scripts folder joined with the file name.
    std::wstring path;
    std::filesystem::file_time_type lastWriteTime{};
    std::shared_ptr<app::LuaScript> script;
    bool enabled = false;
    // The values the script object does not hold: all of them while its text
    // does not load, else those of parameters it does not declare (now).
    HeldParameters held;
    // The file's size when it was listed or last reloaded.
    std::uintmax_t size = 0;
};

// The script's name: the stem of its path (clock for .../clock.lua), as UTF-8.
std::string script_name(const std::wstring& path);

// The entries of one folder (not its sub-folders) whose extension is ".lua"
// in any letter case, sorted by file name (the order in which scripts draw).
// An entry that is no regular file now is listed too, with kNoFileTime: a
// script whose file is briefly away keeps its place, and comes back.
// Throws std::filesystem::filesystem_error when the folder cannot be listed.
std::vector<ScriptFileEntry> list_lua_files(const std::filesystem::path& folder);

// The owner of the "scripts" folder in the settings folder. When first needed
// it creates the folder, filled with the data folder's scripts, lists the
// scripts there and from then on watches the listed files on a thread of its
// own: a file saved again is reloaded by every registered ScriptManager.
// Files added later are not picked up; a file that is gone or no regular file
// for a while is not reloaded (what runs of it goes on) until it is back.
// A "scripts" that is no folder is left alone: there are no scripts then.
class ScriptRepository {
public:
    static constexpr std::chrono::milliseconds kWatchInterval{1000};

    // The process-wide repository, created on the first call (by the first
    // ScriptManager). Errors while creating it (folders, copying, listing, the
    // thread) propagate; the next call tries again. Managers share it, so it
    // ends (and its watcher is joined) at exit or with the last manager alive
    // then, whichever comes later.
    static std::shared_ptr<ScriptRepository> instance();

    // Uses the current settings and data folders. Public for tests, which use
    // repositories of their own with a shorter watch interval, or none (no
    // watcher: the test reloads scripts itself).
    explicit ScriptRepository(std::chrono::milliseconds watchInterval = kWatchInterval);
    // Stops the watcher and waits for it.
    ~ScriptRepository();
    ScriptRepository(const ScriptRepository&) = delete;
    ScriptRepository& operator=(const ScriptRepository&) = delete;

    // Registers a manager and returns a copy of the script list.
    std::vector<ScriptItem> addManager(ScriptManager* manager);
    void removeManager(ScriptManager* manager);

    const std::filesystem::path& scriptsFolder() const { return scriptsFolder_; }

    // One pass of the watcher: a listed script whose time stamp or size changed is
    // reloaded by every manager. Tests without a watcher call it themselves.
    void scan();
    // Logs that the script file is missing or no regular file, once until it
    // is back (the watcher sees it back). Any thread; takes no other lock.
    void noteMissing(const std::wstring& path);

private:
    void seed(const std::filesystem::path& dataFolder);
    void watch();

    std::filesystem::path scriptsFolder_;
    std::chrono::milliseconds watchInterval_;
    std::mutex mutex_; // items and managers
    std::vector<ScriptItem> items_;
    std::vector<ScriptManager*> managers_;
    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    bool running_ = false;
    bool scanFailed_ = false;
    std::mutex missingMutex_; // after every other lock
    std::set<std::wstring> missing_;
    std::thread watcher_;
};
