#pragma once

#include "app/FileIdentity.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace app {

// The most a file of each kind may hold. Settings, state and parameter files
// and the texts of the data folder are a few KiB; objects files and scripts
// may be larger. Nothing a user writes comes near these.
constexpr size_t kSettingsFileLimit = size_t{4} << 20;
constexpr size_t kDocumentFileLimit = size_t{16} << 20;

// The bytes of a regular file (a link to one counts), read up to the size it
// has when it is opened; std::nullopt when there is no such file. Anything
// else is refused at once, without waiting on it, by std::runtime_error:
// "'<path>' is a folder", "'<path>' is not a regular file" (a FIFO, a device,
// a socket), "'<path>' is larger than <limit>", "'<path>' cannot be read: <why>".
std::optional<std::string> read_file_bytes(const std::string& path, size_t limit);

// The text with every CR LF turned into LF.
std::string lf_line_ends(std::string text);

// The whole file with CR LF turned into LF, read as read_file_bytes reads it.
// A missing file logs "Failed to load file '<path>'" and gives the empty
// string; a file that is refused throws read_file_bytes' std::runtime_error.
std::string read_text_file(const std::wstring& path, size_t limit = kSettingsFileLimit);

// A settings file read as read_text_file reads it. One that is there but
// refused (a folder, not a regular file, too large, unreadable) is noted as
// refused (app::note_refused_file) before the error is thrown, so that what
// it holds is kept aside before the first write over it.
std::string read_settings_file(const std::wstring& path, size_t limit = kSettingsFileLimit);

// Why a text file could not be written: the file and the system's reason in
// words ("No space left on device", say), or that another file took the name
// of a file the user agreed to replace. what() is the text for the log:
// "Failed to open for write : <path>: <reason>" or "Failed to write to :
// <path>: <reason>".
class WriteError : public std::runtime_error {
public:
    enum class Step { Open, Write };
    WriteError(Step step, std::string path, std::string reason, bool nameTaken = false);

    const std::string& path() const { return path_; }     // UTF-8
    const std::string& reason() const { return reason_; } // the system's words
    // Another file has the name, not the one the user agreed to replace.
    bool nameTaken() const { return nameTaken_; }

private:
    std::string path_;
    std::string reason_;
    bool nameTaken_ = false;
};

// Replaces the file with the text (LF line ends as given). The text goes to a
// temporary file in the same folder first and is renamed over the target, so a
// failed write leaves the previous file untouched. The temporary has the
// program's own hidden name (temporary_name_beside); those that writes of
// ended processes left in the folder are removed first
// (remove_stale_temporaries), and nothing else. A file refused at reading is
// kept aside first (app::make_way_for_write). Throws WriteError, and tells
// the write notice either way.
void write_text_file(const std::wstring& path, const std::string& text);

// Writes a file the user named: as write_text_file, but the text is given the
// agreement's name (UTF-8) only while the name holds nothing or the file the
// user agreed to replace (ReplaceAgreement::putInPlace, at the moment of the
// rename). A file that took the name meanwhile stays whole, and WriteError
// with nameTaken() is thrown.
void write_text_file(const ReplaceAgreement& agreement, const std::string& text);

// Told after each write_text_file, on the thread that wrote: the path, and
// why the write failed (the empty string when the file was written), so that
// the program can tell the user which files it could not save. None by
// default; an empty function removes it.
using WriteNotice = std::function<void(const std::wstring& path, const std::string& failure)>;
void set_write_notice(WriteNotice notice);

// Removes a file; true when one was removed. Throws std::filesystem_error.
bool remove_file(const std::wstring& path);

} // namespace app
