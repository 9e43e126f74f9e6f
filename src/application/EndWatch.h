#pragma once

#include <chrono>
#include <thread>

namespace application {

// Ends the process when the window's thread does not answer a request to end.
//
// A termination signal asks the window's thread to end the program in order
// (TerminationSignals). That thread may be held in a system call that does
// not return: a look at or a write into a folder on a share that stopped
// answering, a wait for a thread that is held there. It then never takes the
// request, or never gets on with the end; a signal the kernel gave it waits
// there with its handler. The watcher thread takes such a signal itself
// (a signalfd, without blocking the signals anywhere) and does what the
// handler does. From the first termination signal
// on, it looks at the window's thread: once that has not run at
// all for the limit, the log (and standard error) says so, naming where it
// waits as the kernel tells it, and the process leaves at once
// (exit_leaving_held_thread, status 128 + the signal; the empty folders made
// for file dialogs are removed first): the settings written so far stay, the
// rest of the end is not done, and no static destructor runs. The watcher
// touches no window: the window's thread alone does. A
// thread that runs, however slowly (an end that finishes videos, a sanitizer
// build), is never cut; neither is a wait of the end itself, each of which is
// limited to five seconds.
class EndWatch {
public:
    // Twice the longest wait of the end (the writer's and the sweeps', five
    // seconds in all).
    static constexpr std::chrono::milliseconds kLimit{10000};

    // Watches the calling thread (the window's) from the first termination
    // signal on; until then the watcher only waits. One at a time.
    explicit EndWatch(std::chrono::milliseconds limit = kLimit);
    // The end is over: nothing is watched from now on. When the watcher has
    // begun to leave, the process ends while this waits for it.
    ~EndWatch();
    EndWatch(const EndWatch&) = delete;
    EndWatch& operator=(const EndWatch&) = delete;

    // A termination signal came: the watch begins (at the first). Only
    // async-signal-safe calls: TerminationSignals' handler calls it.
    static void signalled(int signal) noexcept;

private:
    int signals_ = -1; // the signalfd of the termination signals
    std::thread watcher_;
};

} // namespace application
