#pragma once

#include <chrono>
#include <cstddef>
#include <ctime>
#include <functional>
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
// named process is gone (ended, or a zombie, or its id now belongs to a
// process that started after the file last changed), that no writer of the
// library holds locked and that no process this user can see holds open.
// Every other file stays, the forms older versions of the library wrote
// (".<name>.writing.tmp", ".<name>.<pid>-<hex>.tmp") among them; age alone
// removes nothing.
//
// A write never waits for a sweep: the first write of the process into a
// folder asks for one on the library's sweeping thread and goes on at once.
// The writer's own temporaries are safe from it, as every live write is: its
// process runs and started before the file changed, and it holds the file
// locked.

// A new temporary name beside target (a path; the folder part is kept).
std::string temporary_name(const std::string& target);

// The writing process a file name carries (the name alone, no folder); nothing
// for every name that is not exactly of the library's form.
std::optional<pid_t> temporary_writer(const std::string& file_name);

// What the process table says of the writer a temporary's name carries.
enum class WriterState {
    MayBeAtWork, // it runs and started before the file last changed (or /proc cannot tell)
    Ended,       // no process has the id, or the process has ended and is not reaped yet
    IdReused,    // the process that has the id now started after the file last changed
};

// The state of process pid as the writer of a file last changed at
// last_change (seconds since the epoch). A second of tolerance covers the
// rounding of the process's start time.
WriterState writer_state(pid_t pid, std::time_t last_change);

// Where the sweep tells what it removed, and a stop that gave up on a sweep;
// the library routes it into its log. Nothing is told until a function is set.
using SweepLog = void (*)(const std::string& text);
void set_sweep_log(SweepLog log);

// Called on the sweeping thread before each entry of a folder (as the sweep
// names it) is read; while it runs, the sweep waits there, as it would in a
// folder on a share that has stopped answering (the library's fault rules
// hold a sweep so). Null: none.
using SweepHook = void (*)(const std::string& folder);
void set_sweep_hook(SweepHook hook);

// Removes the temporaries that cut-off writes of the library left in folder
// ("" for the working folder, else ending in '/'), by the rules above, each
// with one line that says what was judged, through told (empty: the sweep
// log); returns how many went. The open files of every process are read once
// per sweep, and only when a file is left to judge, below processes (the
// process table of another pid namespace when it is not /proc). stop is asked
// before each entry of the folder, each file judged, each process whose open
// files are read and each removal; true ends the sweep there, removing nothing
// more.
size_t sweep_temporaries(const std::string& folder, const std::string& processes = "/proc",
                         const std::function<bool()>& stop = {},
                         const std::function<void(const std::string&)>& told = {});

// Asks for sweep_temporaries() of the folder (as above) on the library's
// sweeping thread, once per folder (as the writes name it) per process, and
// returns at once. A folder that is not there is not swept (a later write
// asks again).
void sweep_in_background(const std::string& folder);

// Waits until every sweep asked for so far has ended, at most until deadline;
// true when they have.
bool wait_for_sweeps(std::chrono::steady_clock::time_point deadline);

// How long a stop of the sweeps waits for the sweep under way: as long as the
// program waits at its end for its own image writer and sweep.
inline constexpr std::chrono::milliseconds kSweepStopLimit{5000};

// Ends the sweeping thread: a sweep stops at the next entry, file or process
// it comes to, and the folders still waiting are forgotten (a later write
// asks for them again). A sweep held up longer than limit (a call into a
// folder or /proc that does not return) is given up on: the stop returns
// false and tells so through the sweep log, and the thread is left to end on
// its own, telling nothing more. The next request starts a thread anew,
// unless for_good.
bool stop_sweeps(bool for_good = false, std::chrono::milliseconds limit = kSweepStopLimit);

} // namespace vsxsim::media
