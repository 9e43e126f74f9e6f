#pragma once

#include "media/MediaTypes.h"

#include <vsxcore.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct AVIOContext;

namespace vsxsim::media {

// Which file a name holds: the identity vsxcore.h describes (device, inode,
// size, change and birth time, the file system's handle). The library's
// vsx_file_identity_of fills it with identify_file, and the program fills
// the identities it hands in through that function too. A file removed and
// written anew under a reused inode number, or written over in place, is not
// the file as it was agreed to be replaced.
using FileIdentity = vsx_file_identity;

// What the name holds now; false when nothing has it or it cannot be looked
// at (errno says why), the identity then all zero.
bool identify_file(const std::string& path, FileIdentity& identity);

// Whether both are of one file as it was: every field alike, the handle up
// to its length (one longer than the field holds is like no other).
bool same_identity(const FileIdentity& a, const FileIdentity& b);

// What the name of a file to be written may hold when the writer takes it.
// By default whatever it holds is replaced; a caller that asked the user
// first names the file the user agreed to replace, or that the name was free.
struct FileAgreement {
    bool any = true;      // replace whatever the name holds
    bool existed = false; // (not any) the name held the file below
    FileIdentity file{};

    static FileAgreement free_name() { return {false, false, {}}; }
    static FileAgreement of(const FileIdentity& file) { return {false, true, file}; }
};

// A file that one writer holds from its opening until it is closed: an
// open-file-description write lock on the whole file (fcntl F_OFD_SETLK),
// which every writer, of this process or another, takes before it changes a
// byte. A file another writer holds is never opened for writing, and the
// holder's file is never emptied or mixed into.
//
// Opening never empties a file by name: the file is opened without
// truncation, locked, checked to be what the name still leads to and what
// the caller agreed to replace, and only then emptied. libavformat writes
// through io(), a context over the opened descriptor, so that no second open
// by name can reach another file.
class HeldFile {
public:
    HeldFile() = default;
    ~HeldFile(); // closes without reporting
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Takes the file at the path for writing, empty. Failures:
    // kFileInUse "'<path>' is being written by another writer" (also when
    // such a file took the name);
    // kFileChanged "'<path>' no longer holds the file agreed to be replaced"
    // (another file took the name, or a file took a name that was free);
    // kFileIO or kNoSpace "Cannot open '<path>': <reason>". Nothing is
    // changed in a file that is refused.
    Status open(const std::string& path, const FileAgreement& agreement);

    // What io() writes to: the held descriptor, and the hook before each write;
    // where the descriptor is and how far the writes that succeeded reach.
    struct Output {
        int fd = -1;
        std::function<void()> before_write;
        int64_t at = 0;
        int64_t written_end = 0;
    };

    // libavformat's output over the held file (valid after open until close).
    AVIOContext* io() const { return io_; }
    bool is_open() const { return output_.fd >= 0; }
    // Another descriptor of the held file (close-on-exec; -1 when none is
    // held). The lock belongs to the opened file, not to one descriptor: it
    // lasts until close() and this descriptor are both closed.
    int keep() const;

    // The end of the furthest write to the file that succeeded: while no
    // write has failed, the file's size.
    int64_t written_end() const { return output_.written_end; }
    // Shortens the file to its first `bytes`: a write that failed may have
    // left a part of what it wrote behind them. kFileIO "Cannot shorten
    // '<path>': <reason>".
    Status shorten(int64_t bytes);

    // Writes what io() buffers, releases the file and its lock. The first
    // write or close failure: kFileIO or kNoSpace "Cannot write '<path>': <reason>".
    Status close();
    // Removes the file (a recording that got no frame) while it is still
    // held, if the name still leads to it, then closes it.
    void remove();

    const std::string& path() const { return path_; }

    // Called on the writing thread before each write to the file; while it
    // runs, the write waits (tests: a disk that does not answer).
    void set_before_write(std::function<void()> hook) { output_.before_write = std::move(hook); }

private:
    void release();

    std::string path_;
    Output output_;
    AVIOContext* io_ = nullptr;
};

// Whether a writer holds the file at the path now (see HeldFile). A name
// that holds nothing, or that cannot be opened for reading, is not in use.
bool file_in_use(const std::string& path);

} // namespace vsxsim::media
