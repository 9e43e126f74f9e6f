#pragma once

#include "app/FolderCalls.h"

#include <filesystem>
#include <set>
#include <string>

namespace app {

// The mount points of the system, as /proc/self/mountinfo names them (its
// octal escapes undone).
std::set<std::string> mount_points();

// Whether the entry is a mount point: its real path is one of the points, or
// the test's seam (FolderCalls::setMountPoints) says so of the entry.
bool counts_as_mount_point(const std::set<std::string>& points, const std::filesystem::path& entry,
                           const std::filesystem::path& real);

} // namespace app
