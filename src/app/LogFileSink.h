#pragma once

#include <cstddef>
#include <mutex>
#include <spdlog/sinks/base_sink.h>
#include <string>
#include <sys/types.h>

namespace app {

// The log file of a settings folder ("log.txt"), with its rotated copies
// "log.1.txt" … "log.<rotations>.txt", shared by every copy of the program
// that runs on the folder.
//
// Each message is appended with one write, so the lines of two copies never
// mix within a line. Every line of a message of several lines (a message box's
// text, an exception's) carries the prefix of the pattern (time, level and,
// beside another copy, the process id); the lines after the first are
// indented by kContinuationIndent after it, and a line end at the very end of
// the text adds no line. Before each line the sink looks whether the path still names
// the file it writes: when another copy has moved the file on (rotated it),
// this copy goes on in the new "log.txt", so no copy is left writing into a
// rotated copy that a later rotation removes. A line that would take the file
// past the size limit rotates it first: "log.txt" becomes "log.1.txt" and so
// on, the oldest copy is removed. Copies that rotate at the same moment take
// turns (a lock on the file), and only the first one moves the files.
//
// Throws spdlog::spdlog_ex when the file cannot be opened, and for a line that
// cannot be written (a full disk); a rotation that fails leaves the file
// growing, said once on standard error.
class LogFileSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    // rotateFirst: the file's lines (the last run's) move to "log.1.txt" before
    // the first line, as at a size rotation; for a copy alone on the folder.
    LogFileSink(std::string path, std::size_t maxBytes, std::size_t rotations, bool rotateFirst);
    ~LogFileSink() override;
    LogFileSink(const LogFileSink&) = delete;
    LogFileSink& operator=(const LogFileSink&) = delete;

    // "<folder>/log.<index>.txt" for the path "<folder>/log.txt"; the path
    // itself for 0.
    static std::string rotatedName(const std::string& path, std::size_t index);

    // Put after the prefix of the second and later lines of a message.
    static constexpr const char* kContinuationIndent = "  ";

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {} // every line is written at once

private:
    // The message formatted line by line, each with the prefix.
    void formatLines(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& out);
    // Opens the path for appending (creating it) in place of the file open now.
    void open();
    // Whether the path names the open file; its size when it does.
    bool named(off_t& size) const;
    // Moves the files one name on and opens a new, empty "log.txt" (unless
    // another copy did so meanwhile, whose file is then opened).
    void rotate();

    std::string path_;
    std::size_t maxBytes_;
    std::size_t rotations_;
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool rotationFailed_ = false;
};

} // namespace app
