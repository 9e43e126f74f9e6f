#pragma once

#include <string>

namespace app {

// A settings file the program refused when it read it (too large, unreadable,
// malformed) holds what the user had; the program's own settings replace it
// at the next save. The refused file is kept beside it first.

// Moves the file to "<path>.bad", or to the first free of "<path>.bad-2" …
// "<path>.bad-9", never replacing an earlier kept copy, and returns the new
// path. Throws std::runtime_error naming the file when every name is taken or
// the move fails.
std::wstring keep_refused_file(const std::wstring& path);

// Remembers for the rest of the run that the file at the path was refused.
void note_refused_file(const std::wstring& path);

// The file at the path was read after all: it is replaced as any other.
void forget_refused_file(const std::wstring& path);

// Called before the file at the path is written over. A file noted as refused
// is kept aside first (keep_refused_file) and the log says where it went: "The
// refused file '<path>' is kept as '<kept>'; a new one takes its place.". One
// that cannot be moved is not to be written over for the rest of the run:
// throws std::runtime_error, now and at every later call. A file that was not
// refused, or is gone meanwhile, needs nothing.
void make_way_for_write(const std::wstring& path);

} // namespace app
