#pragma once

#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>
#include <utility>

namespace app {

// Items handed from any thread to the GUI thread: they wait here under a
// mutex of the list's own, and the thread that adds the first one posts a
// call, by name and carrying nothing, that takes them all on the GUI thread.
// Every byte handed over thus passes through this mutex, which the thread
// checker sees, never through Qt's event queue, whose locks it does not.
template <class T>
class WaitingList {
public:
    // Keeps the newest `keep` items only, so a GUI thread that stalls does
    // not let the list grow without end.
    explicit WaitingList(size_t keep = std::numeric_limits<size_t>::max()) : keep_(keep) {}

    // True when the list was empty: the caller posts the call that takes it,
    // and while it holds any, such a call is on its way.
    bool add(T item)
    {
        std::lock_guard lock(mutex_);
        const bool first = items_.empty();
        items_.push_back(std::move(item));
        if (items_.size() > keep_)
            items_.pop_front();
        return first;
    }

    // Everything waiting, oldest first; the next add posts again.
    std::deque<T> take()
    {
        std::deque<T> taken;
        std::lock_guard lock(mutex_);
        taken.swap(items_);
        return taken;
    }

private:
    const size_t keep_;
    std::mutex mutex_;
    std::deque<T> items_;
};

} // namespace app
