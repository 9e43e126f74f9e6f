/*
 * Atomic fields let the frame thread record and the GUI thread poll without a lock.
 */
#include "device/StallWatchdog.h"

namespace app {

void StallWatchdog::rearm(int64_t now, bool armed)
{
    frames_.store(0);
    lastActivity_.store(now);
    armed_.store(armed);
}

void StallWatchdog::frameArrived(int64_t now)
{
    delivering_.store(true);
    lastActivity_.store(now);
}

void StallWatchdog::frameDelivered(int64_t now)
{
    lastActivity_.store(now);
    frames_.fetch_add(1);
    delivering_.store(false);
}

bool StallWatchdog::poll(int64_t now)
{
    // Exactly kStallMs of quiet is no stall: last activity 1000 and now 6000 gives false, 6001
    // gives true.
    if (!armed_.load() || delivering_.load() || now - lastActivity_.load() <= kStallMs)
        return false;
    armed_.store(false);
    return true;
}

} // namespace app
