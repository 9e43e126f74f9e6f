#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace app {

// Which file a name holds: the device and inode of what stands under the name
// itself (a symbolic link is not followed). Another file moved or linked onto
// the name has another identity; the same file written over in place keeps
// its own.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;

    friend bool operator==(const FileIdentity& a, const FileIdentity& b)
    {
        return a.device == b.device && a.inode == b.inode;
    }
    friend bool operator!=(const FileIdentity& a, const FileIdentity& b) { return !(a == b); }
};

// What the name (UTF-8) holds now; nothing when nothing has the name (or its
// folder cannot be read).
std::optional<FileIdentity> identify_file(const std::string& path);

// What a name held when the user agreed to write there: the file the user
// agreed to replace, or nothing when the name was free. A write checks it
// again at the moment it puts its file under the name (stillAgreed): a file
// that took the name meanwhile (another program's, another copy's) is not
// the one the user agreed to replace, and stays.
struct ReplaceAgreement {
    std::string path; // UTF-8
    std::optional<FileIdentity> agreed;

    // The name as it is now: what it holds is what the user agreed to.
    static ReplaceAgreement now(const std::string& path);

    // The name holds nothing, or still the file the user agreed to replace.
    bool stillAgreed() const;

    // Gives the file `from` (UTF-8, in the same folder) the agreed name: over
    // the file the user agreed to replace while the name still holds it,
    // else only where nothing has the name (rename_no_replace), so that a file
    // that took the name meanwhile stays whole. 0 when the file has the name;
    // EEXIST when another file has it (`from` stays as it is); the errno of
    // any other failure (ENOTSUP as rename_no_replace gives it).
    int putInPlace(const std::string& from) const;
};

} // namespace app
