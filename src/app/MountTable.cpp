/*
 * Reads the system's mount points from /proc/self/mountinfo, undoing its octal escapes, and tells
 * whether an entry counts as one: by its real path in that set, or else by the function that
 * FolderCalls::setMountPoints installs, kept as a shared pointer behind a mutex.
 */
#include "app/MountTable.h"

#include <cctype>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace fs = std::filesystem;

namespace app {

// The mount points of the system, as /proc/self/mountinfo names them (its
// octal escapes undone).
std::set<std::string> mount_points()
{
    std::set<std::string> points;
    std::ifstream info("/proc/self/mountinfo");
    std::string line;
    while (std::getline(info, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        // The fifth field is the mount point; a line with fewer fields is skipped.
        if (!(fields >> id >> parent >> device >> root >> point))
            continue;
        std::string plain;
        for (size_t i = 0; i < point.size(); ++i) {
            // A backslash and digit start a three-digit octal escape: "\101" gives byte 65; i += 3
            // skips the digits.
            if (point[i] == '\\' && i + 3 < point.size() &&
                std::isdigit(static_cast<unsigned char>(point[i + 1]))) {
                plain += static_cast<char>(std::stoi(point.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                plain += point[i];
            }
        }
        points.insert(plain);
    }
    return points;
}

namespace {

std::mutex g_mountSeamMutex;
std::shared_ptr<const FolderCalls::MountPoints> g_mountSeam;

} // namespace

bool counts_as_mount_point(const std::set<std::string>& points, const fs::path& entry, const fs::path& real)
{
    if (points.count(real.string()) != 0)
        return true;
    std::shared_ptr<const FolderCalls::MountPoints> seam;
    {
        std::lock_guard lock(g_mountSeamMutex);
        // Copied under the lock and called outside it, so another thread may replace the function
        // meanwhile.
        seam = g_mountSeam;
    }
    return seam && *seam && (*seam)(entry.lexically_normal());
}

void FolderCalls::setMountPoints(MountPoints points)
{
    // An empty function clears the seam instead of storing it.
    auto shared = points ? std::make_shared<const MountPoints>(std::move(points)) : nullptr;
    std::lock_guard lock(g_mountSeamMutex);
    g_mountSeam = std::move(shared);
}

} // namespace app
