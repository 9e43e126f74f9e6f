#pragma once

#include <cstddef>
#include <string>

namespace app {

inline constexpr std::size_t kLogFileMaxBytes = 2'097'152;
inline constexpr std::size_t kLogFileRotations = 3;

// How a copy of the program starts its log in the settings folder.
enum class LogStart {
    // The copy is alone on the folder: the last run's "log.txt" becomes
    // "log.1.txt" (and so on, the oldest copy removed) before the first line.
    Rotate,
    // Another copy runs on the folder and writes "log.txt": this copy adds its
    // lines to that file, each marked with its process id, and moves nothing.
    Append,
};

// Keeps the lines logged from now until the log is set up (the start-up's
// first steps: the settings folder and its lock); setup_logging and
// setup_stderr_logging write them after the session banner.
void hold_early_lines();

// Creates the program's logger "Quorel" over a coloured console sink and the
// folder's "log.txt" (app::LogFileSink: rotated when it grows past
// kLogFileMaxBytes, followed when another copy rotates it), makes it the
// default logger and writes the session banner. A log file that cannot be used
// (a FIFO or a folder in its place, one that cannot be opened or rotated)
// stops nothing: the log goes to standard error as setup_stderr_logging does.
// Never waits on the file.
void setup_logging(const std::wstring& settings_directory, LogStart start = LogStart::Rotate);

// The logger "Quorel" over standard error only. Its first line says why:
// "The log file cannot be used, so the log goes to standard error only: <reason>";
// the session banner follows.
void setup_stderr_logging(const std::string& reason);

// Flushes and closes every logger. Lines logged afterwards (from objects
// destroyed at process exit) are dropped instead of reaching a closed logger.
void shutdown_logging();

} // namespace app
