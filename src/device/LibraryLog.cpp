/*
 * Sends the camera library's log lines to spdlog while a LibraryLogRoute lives, mapping each
 * library level to an spdlog level.
 */
#include "device/LibraryLog.h"

#include <spdlog/spdlog.h>
#include <vsxcore.h>

namespace vsx {

namespace {

spdlog::level::level_enum level_of(int level)
{
    switch (level) {
    case VSX_LOG_ERROR:
        return spdlog::level::err;
    case VSX_LOG_WARNING:
        return spdlog::level::warn;
    case VSX_LOG_INFO:
        return spdlog::level::info;
    // Every other level, unknown ones included, is logged as debug.
    default:
        return spdlog::level::debug;
    }
}

void to_program_log(int level, const char* text, void*)
{
    try {
        // A null text is logged as an empty line.
        spdlog::log(level_of(level), "Camera library: {}", text ? text : "");
    } catch (...) {
        // The log itself failed; nowhere is left to tell it.
    }
}

} // namespace

LibraryLogRoute::LibraryLogRoute()
{
    vsx_set_log_callback(to_program_log, nullptr);
}

LibraryLogRoute::~LibraryLogRoute()
{
    vsx_set_log_callback(nullptr, nullptr);
}

} // namespace vsx
