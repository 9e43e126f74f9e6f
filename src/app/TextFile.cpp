#include "app/TextFile.h"

#include "app/OwnTemporaries.h"
#include "app/RefusedFile.h"
#include "app/Utf8.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <spdlog/spdlog.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace app {

namespace {

std::string size_text(size_t bytes)
{
    if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0)
        return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

[[noreturn]] void refuse(const std::string& path, const std::string& why)
{
    throw std::runtime_error("'" + path + "' " + why);
}

[[noreturn]] void refuse_errno(const std::string& path, int error)
{
    refuse(path, std::string("cannot be read: ") + std::strerror(error));
}

// Refuses what is not a regular file of at most `limit` bytes.
void check_kind(const std::string& path, const struct stat& st, size_t limit)
{
    if (S_ISDIR(st.st_mode))
        refuse(path, "is a folder");
    if (!S_ISREG(st.st_mode))
        refuse(path, "is not a regular file");
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > limit)
        refuse(path, "is larger than " + size_text(limit));
}

} // namespace

std::optional<std::string> read_file_bytes(const std::string& path, size_t limit)
{
    // The kind is known before the file is opened: opening a device can have
    // effects of its own, and opening a FIFO waits for a writer.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        refuse_errno(path, errno);
    }
    check_kind(path, st, limit);

    // O_NONBLOCK: should the name have been replaced by a FIFO meanwhile, the
    // open does not wait and the second check refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        refuse_errno(path, errno);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &st) != 0)
        refuse_errno(path, errno);
    check_kind(path, st, limit);

    // Up to the size the file has now: a file that grows meanwhile is not
    // followed, one that shrinks gives what is left.
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            refuse_errno(path, errno);
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

std::string lf_line_ends(std::string text)
{
    size_t out = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        text[out++] = text[i];
    }
    text.resize(out);
    return text;
}

std::string read_text_file(const std::wstring& path, size_t limit)
{
    const std::string narrow = wide_to_utf8(path);
    std::optional<std::string> bytes = read_file_bytes(narrow, limit);
    if (!bytes) {
        spdlog::info("Failed to load file '{}'", narrow);
        return {};
    }
    return lf_line_ends(std::move(*bytes));
}

namespace {

bool write_all(int fd, const std::string& text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return ::fsync(fd) == 0;
}

} // namespace

std::string read_settings_file(const std::wstring& path, size_t limit)
{
    try {
        return read_text_file(path, limit);
    } catch (const std::exception&) {
        note_refused_file(path);
        throw;
    }
}

namespace {

std::string log_text(WriteError::Step step, const std::string& path, const std::string& reason)
{
    return (step == WriteError::Step::Open ? "Failed to open for write : " : "Failed to write to : ") + path +
           ": " + reason;
}

} // namespace

WriteError::WriteError(Step step, std::string path, std::string reason, bool nameTaken)
    : std::runtime_error(log_text(step, path, reason)), path_(std::move(path)), reason_(std::move(reason)),
      nameTaken_(nameTaken)
{
}

namespace {

// Writes from any thread tell it, also from destructors that run once static
// objects are being destroyed: made on first use and never destroyed.
struct WriteNoticeHolder {
    std::mutex mutex;
    WriteNotice notice; // guarded by mutex
};

WriteNoticeHolder& write_notice()
{
    static WriteNoticeHolder* const holder = new WriteNoticeHolder();
    return *holder;
}

void tell(const std::wstring& path, const std::string& failure)
{
    WriteNoticeHolder& holder = write_notice();
    WriteNotice notice;
    {
        std::lock_guard lock(holder.mutex);
        notice = holder.notice;
    }
    if (!notice)
        return;
    try {
        notice(path, failure);
    } catch (const std::exception& e) {
        spdlog::error("Telling of the write of '{}' failed: {}", wide_to_utf8(path), e.what());
    }
}

std::string system_reason(int error)
{
    return std::strerror(error);
}

// A temporary of the program's own name beside the target, created new and
// locked (flock) while it is written, so that no sweep takes it meanwhile.
int create_temporary(const std::wstring& path, std::string& temporary, const std::string& narrow)
{
    for (int tried = 0;; ++tried) {
        temporary = wide_to_utf8(temporary_name_beside(path));
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX);
            return fd;
        }
        if (errno != EEXIST || tried >= 10)
            throw WriteError(WriteError::Step::Open, narrow, system_reason(errno));
    }
}

WriteError name_taken(const std::string& path)
{
    return WriteError(WriteError::Step::Write, path,
                      "another file has taken its name, not the one agreed to be replaced", true);
}

// Writes the text beside the path and gives it the path's name: over
// whatever has the name, or, with an agreement, as the agreement allows.
void replace_file(const std::wstring& path, const std::string& text, const ReplaceAgreement* agreement)
{
    const std::string narrow = wide_to_utf8(path);
    // A refused settings file is kept aside, never lost to the new one. A
    // file the user agreed to replace is the user's to give up.
    if (!agreement)
        make_way_for_write(path);
    const fs::path target(narrow);
    fs::path dir = target.parent_path();
    if (dir.empty())
        dir = ".";
    remove_stale_temporaries(dir.string());
    // Whatever took the name of the file the user agreed to replace (a file,
    // a folder, a link) is the user's to decide about, as one that takes it
    // while the text is written.
    if (agreement && !agreement->stillAgreed())
        throw name_taken(narrow);
    if (fs::is_directory(target))
        throw WriteError(WriteError::Step::Open, narrow, "it is a folder");
    std::string tmp;
    const int fd = create_temporary(path, tmp, narrow);
    // The temporary is created 0600: keep the target's permissions, or give a new file the usual ones.
    struct stat st {};
    ::fchmod(fd, ::stat(narrow.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);

    int error = 0;
    if (!write_all(fd, text))
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0) {
        if (agreement)
            error = agreement->putInPlace(tmp);
        else if (std::rename(tmp.c_str(), narrow.c_str()) != 0)
            error = errno;
    }
    if (error != 0) {
        ::unlink(tmp.c_str());
        if (agreement && error == EEXIST)
            throw name_taken(narrow);
        throw WriteError(WriteError::Step::Write, narrow, system_reason(error));
    }
}

void write_and_tell(const std::wstring& path, const std::string& text, const ReplaceAgreement* agreement)
{
    try {
        replace_file(path, text, agreement);
    } catch (const WriteError& e) {
        tell(path, e.reason());
        throw;
    } catch (const std::exception& e) {
        tell(path, e.what());
        throw;
    }
    tell(path, {});
}

} // namespace

void write_text_file(const std::wstring& path, const std::string& text)
{
    write_and_tell(path, text, nullptr);
}

void write_text_file(const ReplaceAgreement& agreement, const std::string& text)
{
    write_and_tell(utf8_to_wide(agreement.path), text, &agreement);
}

void set_write_notice(WriteNotice notice)
{
    WriteNoticeHolder& holder = write_notice();
    std::lock_guard lock(holder.mutex);
    holder.notice = std::move(notice);
}

bool remove_file(const std::wstring& path)
{
    return fs::remove(path_from_wide(path));
}

} // namespace app
