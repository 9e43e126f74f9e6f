#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

namespace app {

// Where a file dialog starts, and the folders the program makes for that.
//
// A dialog lists the folder it starts in and looks at every entry (links
// followed); a look that waits on a folder that does not answer holds the
// dialog, and its end waits for the look. A dialog therefore starts only
// where every entry answered a look, within a limit, on threads that are not
// the caller's (FolderCalls).

// A folder a file dialog may start in.
struct DialogCandidate {
    std::filesystem::path folder;
    bool make = false;      // made when it is not there (a fresh home has no Pictures yet)
    bool orNearest = false; // when it is no folder: its nearest folder that is one
};

// Whether the folder answers whole within the deadline: the folder itself,
// its listing and a look at every entry in it with links followed. An entry
// that is a link or a mount point is looked at apart from the folder (on the
// folder calls of the link's target or of the mount point), so that what
// hangs there never holds the folder's own calls.
bool answers_whole(const std::filesystem::path& folder, std::chrono::steady_clock::time_point deadline);

// The candidates after a dialog's own: the pictures folder, the documents
// folder and the temporary folder, taken from their names alone.
std::vector<DialogCandidate> dialog_fallbacks();

// The program's own folder that holds nothing: where a dialog starts when no
// candidate answers whole. Its name alone; dialog_start_folder makes it.
std::filesystem::path own_empty_folder();

struct DialogStart {
    std::filesystem::path folder; // empty when no place answered at all
    size_t candidate = 0;         // its index; the count of candidates for a folder of the program's own
};

// Where a file dialog starts: the first candidate that answers whole
// (answers_whole), else the program's own empty folder, else a new folder of
// the program's own (never the working folder). Every candidate is looked at
// at once on threads of their own; the caller waits once, at most `limit`,
// and never on a folder itself. A candidate that has not answered by then
// counts as one that does not.
//
// The own folder is taken only when it answered, is a folder and no link to
// one, is this user's with mode 0700 and holds nothing. Where it cannot be
// had (its place does not answer or is missing, it is a link, it holds
// something), a new empty folder "quorel-<uid>-dialog-XXXXXX" (mode 0700, as
// mkdtemp makes it) is made in the first place that answers (the runtime
// folder, the temporary folder, /tmp, /dev/shm, /var/tmp), or one made before
// that still passes the own folder's checks and is the folder made is taken
// again. The process holds a lock (flock) on each folder it made for as long
// as it runs: the sign to other copies that the folder is in use. Every end
// of the program removes those that still hold nothing
// (remove_made_start_folders); those a killed run left go at the next start
// (sweep_left_start_folders).
DialogStart dialog_start_folder(std::vector<DialogCandidate> candidates, std::chrono::milliseconds limit);

// Removes the folders dialog_start_folder made that still are the ones made
// and hold nothing, each through FolderCalls within `limit` in all: a place
// that does not answer holds none of the others, nor the caller past the
// limit. Runs when the program exits (std::exit); an end that leaves by
// _exit calls it first (application::exit_immediately). Whether every
// removal was done within the limit (false: a thread is left to a place that
// has not answered).
bool remove_made_start_folders(std::chrono::milliseconds limit);

// At the program's start: on a thread of its own (the call returns at once),
// removes from the places dialog_start_folder makes its folders in every
// folder of its pattern that is this user's, holds nothing and whose lock no
// process holds: a run that has ended left it (killed, or its end did not
// reach the place). A folder another running copy made is locked and stays;
// a folder whose lock cannot be taken at all (a file system without such
// locks) stays too. Each place is looked at through FolderCalls within its
// limit. What it removes is told in the log. `done`, when set, gets the
// count removed on the sweep's thread once it has looked at every place.
void sweep_left_start_folders(std::function<void(size_t removed)> done = {});

} // namespace app
