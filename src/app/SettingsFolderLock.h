#pragma once

#include <string>

namespace app {

// Tells whether another running copy of the program uses the same settings
// folder, and marks this copy as one that does for as long as it lives.
//
// Every copy holds a shared lock on the file "instance.lock" in the folder; a
// starting copy first asks for the lock alone, which it gets only while no
// other copy holds one, and then keeps the shared lock in either case. The
// locks belong to the open file, not to a process or a name: the kernel gives
// them back when a copy ends in any way (a crash and a kill included), so a
// lock file left behind means nothing, and two of these objects in one
// process see each other as two copies. A program started by this one does
// not inherit the lock.
//
// Where the file cannot be used (another kind of file in its place, a file
// system without these locks) the check is left out: the log says why, and
// the copy counts as alone. Never waits on the file; never throws.
class SettingsFolderLock {
public:
    explicit SettingsFolderLock(const std::wstring& settings_directory);
    ~SettingsFolderLock();
    SettingsFolderLock(const SettingsFolderLock&) = delete;
    SettingsFolderLock& operator=(const SettingsFolderLock&) = delete;

    // True when another copy held the folder when this one was made.
    bool othersRunning() const { return othersRunning_; }

    // Gives the lock back before this object goes (before the program starts
    // a new copy of itself, say). Safe to call again.
    void release();

    static constexpr const char* kFileName = "instance.lock";

private:
    int fd_ = -1;
    bool othersRunning_ = false;
};

} // namespace app
