/*
 * Tells which file a name holds through the camera library's identity, and moves a finished file
 * under a name only while it is free or still holds the agreed file.
 */
#include "app/FileIdentity.h"

#include "app/RenameNoReplace.h"

#include <cerrno>
#include <cstdio>

namespace app {

std::optional<FileIdentity> identify_file(const std::string& path)
{
    FileIdentity identity;
    if (!vsx_file_identity_of(path.c_str(), &identity.file))
        return std::nullopt;
    return identity;
}

ReplaceAgreement ReplaceAgreement::now(const std::string& path)
{
    return {path, identify_file(path)};
}

bool ReplaceAgreement::stillAgreed() const
{
    const std::optional<FileIdentity> held = identify_file(path);
    return !held || held == agreed;
}

int ReplaceAgreement::putInPlace(const std::string& from) const
{
    const std::optional<FileIdentity> held = identify_file(path);
    if (held && held == agreed)
        return std::rename(from.c_str(), path.c_str()) == 0 ? 0 : errno;
    // Something other than the agreed file has the name now, so `from` stays and nothing is
    // renamed.
    if (held)
        return EEXIST;
    return rename_no_replace(from, path);
}

} // namespace app
