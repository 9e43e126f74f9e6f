#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <sys/types.h>

namespace vsxsim::media {

// The library's temporary files, written beside their target and renamed over
// it when complete: ".<name>.vsxcore-<pid>-<8 lower-case hex digits>.tmp",
// <name> the target's file name (cut to 200 bytes), <pid> the writing process
// (decimal, no leading zero). The writer holds an exclusive flock on the file
// while it writes.
//
// A folder is shared with other programs and users, so the sweep removes only
// what it can prove is a write of the library that was cut short: a name of
// exactly that form, a regular file of this user with no other link, whose
// named process is gone (or started after the file last changed, so the id
// was given again), that no writer of the library holds locked and that no
// process this user can see holds open. Every other file stays, the forms
// older versions of the library wrote (".<name>.writing.tmp",
// ".<name>.<pid>-<hex>.tmp") among them; age alone removes nothing.

// A new temporary name beside target (a path; the folder part is kept).
std::string temporary_name(const std::string& target);

// The writing process a file name carries (the name alone, no folder); nothing
// for every name that is not exactly of the library's form.
std::optional<pid_t> temporary_writer(const std::string& file_name);

// Whether process pid can still be writing a file last changed at last_change
// (seconds since the epoch): not when no process has that id, when it is a
// zombie, or when it started after last_change (beyond a second of rounding).
bool writer_may_be_at_work(pid_t pid, std::time_t last_change);

// Where the sweep tells what it removed; the library routes it into its log.
// Nothing is told until a function is set.
using SweepLog = void (*)(const std::string& text);
void set_sweep_log(SweepLog log);

// Removes the temporaries that cut-off writes of the library left in folder
// ("" for the working folder, else ending in '/'), by the rules above, each
// with one line through the sweep log; returns how many went. The open files
// of processes are looked up below processes (the process table of another
// pid namespace when it is not /proc).
size_t sweep_temporaries(const std::string& folder, const std::string& processes = "/proc");

// sweep_temporaries() at the first call of this process for a folder; later
// calls for the same folder do nothing.
void sweep_temporaries_once(const std::string& folder);

} // namespace vsxsim::media
