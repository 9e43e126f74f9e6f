/*
 * Holds process-wide state for ending the program: a count of end requests, a flag for leaving the
 * program running and a steady-clock deadline that cuts the end's wait, all atomics, plus an event
 * step guarded by a mutex. handleEvents runs that step, or else Qt's event processing without user
 * input, and does nothing once the display is lost. reset clears the count, flag and deadline but
 * leaves the step.
 */
#include "app/ProgramEnd.h"

#include "app/IApplicationContext.h"

#include <QCoreApplication>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace app {

namespace {

std::atomic<int> g_requests{0};
// request must stay lock-free, as the count is raised in a signal handler.
static_assert(std::atomic<int>::is_always_lock_free, "counted in a signal handler");
std::atomic<bool> g_leftRunning{false};
// The steady clock's time (ns) after which the end's wait is cut; 0: none.
std::atomic<int64_t> g_waitLimit{0};
std::mutex g_stepMutex;
std::function<void()> g_step;

} // namespace

void ProgramEnd::request()
{
    ++g_requests;
}

int ProgramEnd::requests()
{
    return g_requests.load();
}

void ProgramEnd::limitWait(std::chrono::milliseconds limit)
{
    const int64_t until = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              (std::chrono::steady_clock::now() + limit).time_since_epoch())
                              .count();
    int64_t set = g_waitLimit.load();
    // Keeps the earliest deadline: a later limit never pushes an earlier one back, and the loop
    // retries while another thread changes the value in between.
    while ((set == 0 || until < set) && !g_waitLimit.compare_exchange_weak(set, until)) {
    }
}

bool ProgramEnd::waitLimitPassed()
{
    const int64_t until = g_waitLimit.load();
    return until != 0 &&
           std::chrono::steady_clock::now().time_since_epoch() >= std::chrono::nanoseconds(until);
}

void ProgramEnd::handleEvents()
{
    std::function<void()> step;
    {
        std::lock_guard lock(g_stepMutex);
        // Copied under the lock and run after it is released, so a step may call setEventStep
        // without deadlock.
        step = g_step;
    }
    // Without the display the toolkit would end the process at its next look.
    if (application::display_lost())
        return;
    if (step)
        step();
    else if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ProgramEnd::setEventStep(std::function<void()> step)
{
    std::lock_guard lock(g_stepMutex);
    g_step = std::move(step);
}

void ProgramEnd::leaveRunning()
{
    g_leftRunning = true;
}

bool ProgramEnd::leftRunning()
{
    return g_leftRunning.load();
}

void ProgramEnd::reset()
{
    g_requests = 0;
    g_leftRunning = false;
    g_waitLimit = 0;
}

} // namespace app
