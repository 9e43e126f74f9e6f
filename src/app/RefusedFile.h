#pragma once

#include <functional>
#include <string>

namespace app {

// A settings file the program refused when it read it (too large, unreadable,
// malformed, values of the wrong type) holds what the user had; the program's
// own settings replace it at the next save. The refused file is kept beside it
// first.

// Moves the file to the first name after the kept copies among "<path>.bad",
// "<path>.bad-2" … "<path>.bad-9", and returns the new path. The names go from
// the oldest copy (".bad") to the newest. Copies the user removed leave gaps:
// the copies move down to the lowest free names first, in their order (a lone
// ".bad-9" becomes ".bad"). Only when all nine names hold copies is the oldest
// dropped, the others moving down one name, so the nine newest refusals are
// kept. A kept copy is never replaced by a move. Throws std::runtime_error
// naming the file when the oldest copy cannot be dropped or a move fails.
std::wstring keep_refused_file(const std::wstring& path);

// For a file that is moved out of the way as soon as it is refused: keeps it
// aside now (keep_refused_file), says where in the log ("The refused file
// '<path>' is kept as '<kept>'.") and tells the notice below, as
// make_way_for_write does. Returns the kept path; throws as keep_refused_file
// does, telling nothing.
std::wstring set_refused_file_aside(const std::wstring& path);

// Remembers for the rest of the run that the file now at the path was refused:
// that very file (its device, inode, size and modification time), not whatever
// takes its name later. A new mode, owner, hard link or extended attribute
// leaves it that file.
void note_refused_file(const std::wstring& path);

// The file at the path was read after all: it is replaced as any other.
void forget_refused_file(const std::wstring& path);

// Called before the file at the path is written over. The very file noted as
// refused is kept aside first (keep_refused_file) and the log says where it
// went: "The refused file '<path>' is kept as '<kept>'; a new one takes its
// place.". One that cannot be moved is not to be written over for the rest of
// the run: throws std::runtime_error, now and at every later call. A file that
// was not refused, is gone meanwhile or was replaced since it was refused (a
// second instance or the user wrote a good one) needs nothing.
void make_way_for_write(const std::wstring& path);

// Told (path, kept path) after each refused file was kept aside, on the thread
// that writes or refuses it, so that the program can tell the user. None by default; an
// empty function removes it.
using RefusedFileNotice = std::function<void(const std::wstring& path, const std::wstring& kept)>;
void set_refused_file_notice(RefusedFileNotice notice);

} // namespace app
