#include "app/ProgramEnd.h"

#include <QCoreApplication>
#include <atomic>
#include <mutex>

namespace app {

namespace {

std::atomic<int> g_requests{0};
std::atomic<bool> g_leftRunning{false};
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

void ProgramEnd::handleEvents()
{
    std::function<void()> step;
    {
        std::lock_guard lock(g_stepMutex);
        step = g_step;
    }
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
}

} // namespace app
