#include "Log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace vsxsim {

namespace {
std::mutex g_log_mutex;
FILE* g_file = nullptr;
bool g_to_stderr = true;
bool g_stderr_named = false; // VSXSIM_LOG (or the log path) said "stderr"
std::atomic<int> g_level{Log::Error};

// Held while the callback runs and while it is changed.
std::mutex g_callback_mutex;
Log::Callback g_callback = nullptr;
void* g_callback_context = nullptr;
thread_local bool t_in_callback = false;

const char* level_name(int level)
{
    static const char* names[] = {"error", "warn", "info", "debug"};
    return names[level < 0 ? 0 : (level > 3 ? 3 : level)];
}

// Hands the line to the program's callback; false when none is set (or the
// line comes from inside it).
bool hand_to_callback(Log::Level level, const std::string& text)
{
    if (t_in_callback)
        return false;
    std::lock_guard<std::mutex> lock(g_callback_mutex);
    if (!g_callback)
        return false;
    t_in_callback = true;
    try {
        g_callback(level, text.c_str(), g_callback_context);
    } catch (...) {
        // The program's log failed; the line is lost, the library goes on.
    }
    t_in_callback = false;
    return true;
}
} // namespace

void Log::configure(const std::string& target, int level)
{
    std::lock_guard<std::mutex> lock(g_log_mutex);
    if (g_file) {
        std::fclose(g_file);
        g_file = nullptr;
    }
    g_to_stderr = true;
    g_stderr_named = target == "stderr";
    if (!target.empty() && target != "stderr") {
        g_file = std::fopen(target.c_str(), "a");
        g_to_stderr = g_file == nullptr;
    }
    g_level.store(level < 0 ? 0 : (level > 3 ? 3 : level));
}

bool Log::enabled(Level level)
{
    return level <= g_level.load(std::memory_order_relaxed);
}

void Log::write(Level level, const std::string& text)
{
    if (enabled(level))
        always(level, text);
}

void Log::always(Level level, const std::string& text)
{
    const bool handed = hand_to_callback(level, text);
    std::lock_guard<std::mutex> lock(g_log_mutex);
    FILE* out = g_file ? g_file : (g_to_stderr && (!handed || g_stderr_named) ? stderr : nullptr);
    if (!out)
        return;
    std::fprintf(out, "[vsxsim] [%s] %s\n", level_name(level), text.c_str());
    std::fflush(out);
}

void Log::set_callback(Callback callback, void* context)
{
    std::lock_guard<std::mutex> lock(g_callback_mutex);
    g_callback = callback;
    g_callback_context = context;
}

} // namespace vsxsim
