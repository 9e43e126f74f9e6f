#pragma once

#include <chrono>
#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <spdlog/common.h>
#include <string>
#include <sys/types.h>

namespace app {

// The hidden name under which the program writes a file (an image, a
// settings file, a user's objects file) before it gives the file its own
// name: ".<name>.quorel-<process id>-<8 lower-case hex digits>.tmp" beside it, the name
// cut to 48 characters. Only the program makes names of this pattern; the
// camera library's temporaries and the common "<name>.tmp-XXXXXX" of other
// programs differ.
std::wstring temporary_name_beside(const std::wstring& path);

// The id of the process that made a temporary of that file name; nothing for
// every other name.
std::optional<pid_t> temporary_writer(const std::string& fileName);

// Whether the process that made a temporary can still be writing it.
enum class TemporaryWriter {
    Gone,        // no process has the id, or the process has ended and is not reaped yet
    IdReused,    // the process that has the id now started after the file last changed
    MayBeAtWork, // it runs and started before the file last changed (or cannot be looked at)
};

// The process table's answer for a temporary last changed at that time: gone
// when no process has the id or the process has ended; its id reused when the
// process that has it now started after the file last changed (the id was
// given again; the program's own id too). A process that cannot be looked at
// may be at work. A second of tolerance covers the rounding of start times.
TemporaryWriter writer_in_process_table(pid_t pid, std::time_t lastChange);

// How a temporary that a killed write left is told from one that a write is
// still making.
struct StaleTemporaries {
    // Untouched for at least this long: a copy of the program on another
    // machine writing into a shared folder has ids that mean nothing here,
    // and its temporary changes while it is written and goes right after.
    // Age alone never makes a temporary stale; its writer must be gone too.
    std::chrono::seconds minAge{60};
    // Wall-clock seconds, as file times are (empty: the system clock).
    std::function<std::time_t()> now;
    // Empty: writer_in_process_table.
    std::function<TemporaryWriter(pid_t pid, std::time_t lastChange)> writer;
    // Asked before each entry of the folder is read, each temporary is
    // judged or removed and each process whose open files are read; true
    // ends the sweep there, removing nothing more. May be empty.
    std::function<bool()> stop;
    // Each line the sweep has to log (what it removed or named, a failure)
    // goes here instead of to the log, so that its owner can drop the lines
    // of a sweep it gave up on: the log may be shut down by then. Empty: the
    // lines are logged.
    std::function<void(spdlog::level::level_enum level, const std::string& text)> tell;
    // Told where the sweep has come to, before it goes on there: the folder
    // before each of its entries is read, "/proc" before each of its entries
    // is read (the processes whose open files are looked at), and the path of
    // a stale temporary before it is removed or named. Tests hold or stop the
    // sweep there, as a folder that stops answering holds it. May be empty.
    std::function<void(const std::string& path)> reached;
};

// Removes the program's temporaries that writes of ended processes left in
// the folder: regular files of the pattern above, owned by this user, with no
// other link, untouched for minAge, whose writer is gone (see TemporaryWriter)
// and which no process holds locked or open. A temporary that a symbolic link
// of the folder claims a name for (a move the process did not finish, see
// rename_no_replace) is given that name instead. Nothing else is touched: not
// another name (the program's older ".<name>.tmp-<pid>-XXXXXX" temporaries
// included, which it cannot tell from another program's), not a link or a
// folder of the pattern, not another user's file. The camera library's sweep
// of its own temporaries judges by the same rules.
//
// The open files of all processes (those this user may look at) are read
// once per call, and only when a temporary is left to judge by them. Logs
// what it does and what it judged (through how.tell when it is set); never
// throws. The number of temporaries removed or named.
size_t remove_stale_temporaries(const std::string& folder, const StaleTemporaries& how = {});

} // namespace app
