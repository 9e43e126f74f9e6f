#include "application/DisplayLoss.h"

#include "app/IApplicationContext.h"
#include "app/Logging.h"
#include "application/ImmediateExit.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <spdlog/spdlog.h>
#include <thread>

namespace application {

namespace {

// Both warnings begin so: the xcb plug-in's "The X11 connection broke (error
// 1). Did the X11 server die?" before it ends the process from its event
// processing, and "The X11 connection broke: I/O error (code 1)" from the
// Xlib I/O error handler the plug-in installs, before Xlib ends it.
constexpr char kConnectionBroke[] = "The X11 connection broke";

// The thread of the instance that watches (none: the default id). The other
// state is written and read on that thread only.
std::atomic<std::thread::id> g_thread{};
DisplayLoss* g_watch = nullptr;
std::function<void()>* g_ending = nullptr;
bool g_endingRuns = false;
// Qt's handler before ours, which every message still goes to (any thread).
std::atomic<QtMessageHandler> g_previous{nullptr};

bool on_watched_thread()
{
    const std::thread::id watched = g_thread.load();
    return watched != std::thread::id() && watched == std::this_thread::get_id();
}

[[noreturn]] void end_process(int status)
{
    app::shutdown_logging(); // the log's lines reach the file
    std::fflush(nullptr);
    // Work the end gave up on, or a call into a folder that does not answer,
    // may still hold a thread where it waits.
    if (const char* held = thread_left_held())
        exit_leaving_held_thread(status, held);
    exit_immediately(status);
}

void end_at_exit(int status, void*)
{
    if (g_endingRuns)
        spdlog::error("The program ended (exit status {}) before it had saved everything after the display "
                      "was lost.",
                      status);
    else
        spdlog::error("The program was ended (exit status {}) while it ran: it ends at once, without saving "
                      "its settings.",
                      status);
    end_process(status);
}

// exit() destroys the calling thread's thread_local objects before it runs any
// atexit handler or static destructor. On the watched thread this one then
// registers the handler that ends the process; registered last, it runs
// first, before any static object is destroyed.
struct ExitWatch {
    bool made = false;
    ~ExitWatch()
    {
        if (on_watched_thread())
            ::on_exit(end_at_exit, nullptr);
    }
};
thread_local ExitWatch t_exitWatch;

void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (const QtMessageHandler previous = g_previous.load())
        previous(type, context, text);
    if (!text.startsWith(QLatin1String(kConnectionBroke)) || !on_watched_thread() || g_endingRuns)
        return;
    g_endingRuns = true;
    set_display_lost();
    spdlog::warn("The connection to the display was lost ({}): the program ends as on a termination signal, "
                 "showing nothing.",
                 text.toStdString());
    try {
        (*g_ending)();
    } catch (const std::exception& e) {
        spdlog::error("DisplayLoss::ending() failed: {}", e.what());
    } catch (...) {
        spdlog::error("DisplayLoss::ending() failed: an exception of an unknown kind");
    }
    spdlog::info("The program ends: its display is gone.");
    end_process(DisplayLoss::kExitStatus);
}

} // namespace

DisplayLoss::DisplayLoss(std::function<void()> ending) : ending_(std::move(ending)), previous_(g_watch)
{
    static const bool installed = [] {
        g_previous = qInstallMessageHandler(on_qt_message);
        return true;
    }();
    static_cast<void>(installed);
    t_exitWatch.made = true; // made on this thread: exit() on it runs its destructor
    g_watch = this;
    g_ending = &ending_;
    g_thread = std::this_thread::get_id();
}

DisplayLoss::~DisplayLoss()
{
    g_watch = previous_;
    g_ending = previous_ ? &previous_->ending_ : nullptr;
    if (!previous_)
        g_thread = std::thread::id();
}

} // namespace application
