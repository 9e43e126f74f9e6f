#pragma once

#include <optional>
#include <string>
#include <vsxcore.h>

namespace app {

// Which file a name holds: what stands under the name itself (a symbolic link
// is not followed), as it is at this moment.
//
// Device and inode alone do not tell one file from another: ext4 gives a
// freed inode number to the next file at once, so a file removed and written
// anew under the name would pass for the one before. Its change time (to the
// nanosecond), its birth time where the file system keeps one, and the file
// system's handle for it, which names the inode's generation and so differs
// for a new file under a reused number even within one tick of the kernel's
// clock, tell them apart.
//
// The change time also moves when the file is written over in place (or
// renamed, linked or given another mode), whether or not its size changes:
// such a file is no longer the one the user agreed to replace either, and the
// user is asked again.
//
// It is the camera library's vsx_file_identity, filled and compared by the
// library itself (vsx_file_identity_of, vsx_file_identity_equal): a recording
// handed the file the user agreed to replace
// (vsx_videowriter_begin_file_agreedW) names it exactly as the library that
// is loaded sees it, whichever build of the library that is.
struct FileIdentity {
    vsx_file_identity file{};

    friend bool operator==(const FileIdentity& a, const FileIdentity& b)
    {
        return vsx_file_identity_equal(&a.file, &b.file);
    }
    friend bool operator!=(const FileIdentity& a, const FileIdentity& b) { return !(a == b); }
};

// What the name (UTF-8) holds now; nothing when nothing has the name (or its
// folder cannot be read).
std::optional<FileIdentity> identify_file(const std::string& path);

// What a name held when the user agreed to write there: the file the user
// agreed to replace, or nothing when the name was free. A write checks it
// again at the moment it puts its file under the name (stillAgreed): whatever
// took the name meanwhile (another program's file, another copy's, a folder,
// a link, a file written anew under a reused inode number) is not the file
// the user agreed to replace, and stays.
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
