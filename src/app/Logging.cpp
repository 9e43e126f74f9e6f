#include "app/Logging.h"

#include "app/LogFileSink.h"
#include "app/ProductInfo.h"
#include "app/Utf8.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace app {

namespace {

// Why the log file cannot be used; empty when it can. It is opened without
// waiting and checked before the file sink opens it: the sink's own open would
// wait on a FIFO until something reads it, with no window and no message.
std::string log_file_problem(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return "'" + path + "' is not a regular file";
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0)
        return "'" + path + "' cannot be opened: " + std::strerror(errno);
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular)
        return "'" + path + "' is not a regular file";
    return {};
}

// The lines logged before the log was set up, while hold_early_lines holds them.
constexpr std::size_t kEarlyLines = 256;
std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> g_early;

// The held lines go to the logger's sinks with their own times, after its banner.
void write_early_lines(spdlog::logger& logger)
{
    if (!g_early)
        return;
    const auto early = std::exchange(g_early, nullptr);
    for (const spdlog::details::log_msg_buffer& line : early->last_raw())
        for (const spdlog::sink_ptr& sink : logger.sinks())
            if (sink->should_log(line.level))
                sink->log(line);
    logger.flush();
}

void install(std::shared_ptr<spdlog::logger> logger)
{
    logger->flush_on(spdlog::level::info); // the log survives a crash or a kill
    spdlog::drop(kProductName);            // a second set-up in one process replaces the first
    spdlog::register_logger(logger);
    spdlog::set_default_logger(std::move(logger));
}

void banner()
{
    spdlog::info("################## new session ####################");
    spdlog::info("Version: {}", get_title());
    spdlog::info("###################################################");
}

} // namespace

void hold_early_lines()
{
    g_early = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(kEarlyLines);
    install(std::make_shared<spdlog::logger>(kProductName, g_early));
}

void setup_logging(const std::wstring& settings_directory, LogStart start)
{
    std::string problem;
    std::shared_ptr<spdlog::sinks::sink> file;
    try {
        const std::string log_path = (path_from_wide(settings_directory) / "log.txt").string();
        problem = log_file_problem(log_path);
        if (problem.empty())
            file = std::make_shared<LogFileSink>(log_path, kLogFileMaxBytes, kLogFileRotations,
                                                 start == LogStart::Rotate);
    } catch (const std::exception& e) {
        problem = e.what();
    }
    if (!file) {
        setup_stderr_logging(problem);
        return;
    }
    auto console = std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>(spdlog::color_mode::automatic);
    auto logger = std::make_shared<spdlog::logger>(kProductName, spdlog::sinks_init_list{console, file});
    // The other copy's lines are in the same file: this copy's carry its process id.
    if (start == LogStart::Append)
        logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%n %P] [%^%l%$] %v");
    install(logger);
    banner();
    if (start == LogStart::Append)
        spdlog::info("Another copy of the program writes to this log too: the lines of this copy carry its "
                     "process id, {}.",
                     ::getpid());
    write_early_lines(*logger);
}

void setup_stderr_logging(const std::string& reason)
{
    auto console = std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>(spdlog::color_mode::automatic);
    auto logger = std::make_shared<spdlog::logger>(kProductName, console);
    install(logger);
    spdlog::warn("The log file cannot be used, so the log goes to standard error only: {}", reason);
    banner();
    write_early_lines(*logger);
}

void shutdown_logging()
{
    // The log was never set up (the program ended before it could be: a
    // folder of its own that cannot be used): what went wrong is said on
    // standard error, the only place left.
    if (const auto early = std::exchange(g_early, nullptr)) {
        auto console =
            std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>(spdlog::color_mode::automatic);
        console->set_level(spdlog::level::warn);
        for (const spdlog::details::log_msg_buffer& line : early->last_raw())
            if (console->should_log(line.level))
                console->log(line);
        console->flush();
    }
    spdlog::shutdown();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>(kProductName));
}

} // namespace app
