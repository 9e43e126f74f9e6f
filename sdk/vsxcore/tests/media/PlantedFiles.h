#pragma once

// What the tests of the temporary-file sweeps plant beside the files they
// write: processes that run, hold files open or have ended, files of another
// user or changed long ago, and the one table of planted temporaries that
// both sweeps (the camera library's and the program's) are judged by; and
// what the tests of a file's identity (the program's and the library's) do
// to the file agreed to be replaced.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vsxsim::media::test {

// A `sleep 600` that holds each file of `held` open for reading, as
// "sleep 600 3<file &" does; killed and reaped with the object.
class SleepingProcess {
public:
    explicit SleepingProcess(const std::vector<std::string>& held = {});
    ~SleepingProcess();
    SleepingProcess(const SleepingProcess&) = delete;
    SleepingProcess& operator=(const SleepingProcess&) = delete;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// A process that has ended and been reaped: no process has its id.
pid_t ended_process();

// A child that has ended and is not reaped yet; reaped with the object.
class ZombieProcess {
public:
    ZombieProcess();
    ~ZombieProcess();
    ZombieProcess(const ZombieProcess&) = delete;
    ZombieProcess& operator=(const ZombieProcess&) = delete;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Writes text into path (created or emptied).
void plant(const std::string& path, const std::string& text = "half an image");

// Sets the time path (not a link it names) last changed, that long ago.
void set_changed_ago(const std::string& path, std::chrono::seconds ago);

// Hands path (not a link it names) to user and group "nobody"; false when this
// process may not (only root may).
bool give_to_another_user(const std::string& path);

// Writes text over the file at path in place, from its start, as often as it
// takes for the change time to move as this process reads it (a clock that
// ticks coarsely gives a write within one tick the time before), for a minute
// at most; true when it moved and the file kept its inode. Text as long as
// the file leaves its size as it was.
bool rewrite_in_place(const std::string& path, const std::string& text);

// The length of the file system's handle for what path itself holds, as this
// process reads it (name_to_handle_at); 0 where the file system gives none.
unsigned handle_length(const std::string& path);

// How a planted temporary stands, one row of the table below.
enum class Standing {
    WriterEnded,  // its writer has ended and is reaped
    WriterZombie, // its writer has ended and is not reaped yet
    IdReused,     // its writer's id now belongs to a process started after the file last changed
    WriterRuns,   // its writer runs, started before the file last changed
    HeldOpen,     // its writer has ended; a running process holds the file open
    HeldLocked,   // its writer has ended; a process holds the file locked (flock)
    TwoLinks,     // its writer has ended; a second name links the file
    SymbolicLink, // a symbolic link of the temporary's form, to the user's file
    Folder,       // a folder of the temporary's form
    OtherUser,    // its writer has ended; another user owns it (planted only as root)
};

struct PlantedRow {
    const char* what;
    Standing standing;
    bool goes; // a sweep removes it
};

// The table: a sweep removes a temporary of its own form only when it is a
// regular file of this user with one link, whose writer is gone (ended, a
// zombie, or its id given to a newer process), that nobody holds open or
// locked.
const std::vector<PlantedRow>& sweep_table();

// The table planted in a folder, each row a temporary of the sweep's own
// form for the target "Image_<row>.bmp", last changed three minutes ago (a
// writer at work: just now), with the processes and holds it needs, which
// the object keeps until it dies. The folder also gets the user's own
// "notes.txt", and the second name of TwoLinks, "Image_<row>.bmp".
class PlantedTemporaries {
public:
    // The file name of a temporary of target written by process writer.
    using Form = std::function<std::string(const std::string& target, pid_t writer)>;

    PlantedTemporaries(const std::string& folder, const Form& form);
    ~PlantedTemporaries();
    PlantedTemporaries(const PlantedTemporaries&) = delete;
    PlantedTemporaries& operator=(const PlantedTemporaries&) = delete;

    struct Planted {
        std::string name;
        PlantedRow row;
        pid_t writer;
    };
    // The rows planted, in table order.
    const std::vector<Planted>& planted() const { return planted_; }
    // A process that ended (reaped): a writer for more rows of the caller's own.
    pid_t ended() const { return ended_; }

private:
    std::vector<Planted> planted_;
    pid_t ended_ = -1;
    SleepingProcess sleeping_;
    ZombieProcess zombie_;
    std::unique_ptr<SleepingProcess> holder_;
    int locked_ = -1;
};

} // namespace vsxsim::media::test
