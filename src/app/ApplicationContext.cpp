/*
 * Keeps one process-wide application context, built lazily from an installed factory under a
 * mutex, and a separate atomic flag marking the display as lost. A set_context_factory call must
 * come before the first get_context, unless set_context has already supplied a context.
 */
#include "app/IApplicationContext.h"

#include "app/ProductInfo.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace application {

namespace {

std::mutex g_mutex;
std::shared_ptr<IApplicationContext> g_context;
std::function<std::shared_ptr<IApplicationContext>()> g_factory;
std::atomic<bool> g_display_lost{false};

} // namespace

std::shared_ptr<IApplicationContext> get_context()
{
    std::lock_guard lock(g_mutex);
    if (!g_context) {
        if (!g_factory)
            throw std::logic_error("get_context: no application context installed");
        g_context = g_factory();
        // Only a context made by the factory gets the title here; one given to set_context is
        // returned as it is.
        g_context->setTitle(app::get_title());
    }
    return g_context;
}

void set_context_factory(std::function<std::shared_ptr<IApplicationContext>()> factory)
{
    std::lock_guard lock(g_mutex);
    g_factory = std::move(factory);
}

void set_context(std::shared_ptr<IApplicationContext> context)
{
    std::lock_guard lock(g_mutex);
    g_context = std::move(context);
}

bool display_lost()
{
    return g_display_lost.load();
}

void set_display_lost()
{
    g_display_lost = true;
}

} // namespace application
