#pragma once

#include <string>

namespace vsxsim {

// The library's own log ("vsxsim"): VSXSIM_LOG names "stderr" or a file,
// VSXSIM_LOG_LEVEL 0 errors, 1 warnings, 2 info, 3 debug. Without VSXSIM_LOG
// only errors go to stderr, and the lines written with always(); a program's
// log callback takes those in place of stderr (a target that was named keeps
// getting every line).
class Log {
public:
    enum Level { Error = 0, Warn = 1, Info = 2, Debug = 3 };
    static void configure(const std::string& target, int level);
    static void write(Level level, const std::string& text);
    static bool enabled(Level level);
    static void error(const std::string& text) { write(Error, text); }
    static void warn(const std::string& text) { write(Warn, text); }
    static void info(const std::string& text) { write(Info, text); }
    static void debug(const std::string& text) { write(Debug, text); }
    // Written at every level: what the library did to files that were not
    // its to keep, which the user must be able to find.
    static void always(Level level, const std::string& text);

    // The program's own log, which gets the lines (their text without the
    // line end) on the thread that logs, one call at a time. Null gives them
    // back to stderr; returns once no call of the callback before runs. A line
    // logged while the callback runs on the same thread goes to stderr.
    using Callback = void (*)(int level, const char* text, void* context);
    static void set_callback(Callback callback, void* context);
};

} // namespace vsxsim
