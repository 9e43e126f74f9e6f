#pragma once

#include <cstddef>
#include <string>

namespace app {

inline constexpr std::size_t kLogFileMaxBytes = 2'097'152;
inline constexpr std::size_t kLogFileRotations = 3;

// Creates the program's logger "Quorel" over a coloured console sink and a
// rotating "log.txt" in the given folder (rotated at every start), makes it the
// default logger and writes the session banner. A log file that cannot be used
// (a FIFO or a folder in its place, one that cannot be opened or rotated)
// stops nothing: the log goes to standard error as setup_stderr_logging does.
// Never waits on the file.
void setup_logging(const std::wstring& settings_directory);

// The logger "Quorel" over standard error only. Its first line says why:
// "The log file cannot be used, so the log goes to standard error only: <reason>";
// the session banner follows.
void setup_stderr_logging(const std::string& reason);

// Flushes and closes every logger. Lines logged afterwards (from objects
// destroyed at process exit) are dropped instead of reaching a closed logger.
void shutdown_logging();

} // namespace app
