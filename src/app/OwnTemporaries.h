#pragma once

#include <chrono>
#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace app {

// The hidden name under which the program writes a file (an image, a
// settings file, a user's objects file) before it gives the file its own
// name: ".<name>.quorel-<process id>-<8 hex digits>.tmp" beside it, the name
// cut to 48 characters. Only the program makes names of this pattern; the
// camera library's temporaries and the common "<name>.tmp-XXXXXX" of other
// programs differ.
std::wstring temporary_name_beside(const std::wstring& path);

// The id of the process that made a temporary of that file name; nothing for
// every other name.
std::optional<pid_t> temporary_writer(const std::string& fileName);

// Whether the process that made a temporary can still be writing it.
enum class TemporaryWriter { Gone, MayBeAtWork };

// The process table's answer for a temporary last changed at that time: gone
// when no process has the id, or when the process that has it now started
// after the file last changed (the id was given again; the program's own id
// too). A process that cannot be looked at may be at work.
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
};

// Removes the program's temporaries that writes of ended processes left in
// the folder: regular files of the pattern above, owned by this user,
// untouched for minAge, whose writer is gone and which no process holds
// locked. A temporary that a symbolic link of the folder claims a name for (a
// move the process did not finish, see rename_no_replace) is given that name
// instead. Nothing else is touched: not another name (the program's older
// ".<name>.tmp-<pid>-XXXXXX" temporaries included, which it cannot tell from
// another program's), not a link or a folder of the pattern, not another
// user's file. Logs what it does; never throws. The number of temporaries
// removed or named.
size_t remove_stale_temporaries(const std::string& folder, const StaleTemporaries& how = {});

} // namespace app
