#pragma once

#include <chrono>
#include <functional>

namespace app {

// The requests to end the program and what its end leaves behind.
//
// Every request counts: the main window closed by the user, a termination
// signal, the display going away. The first ends the program in order
// (settings written, cameras closed, files finished). Work the end waits for
// (videos being finished) shows its progress and watches for a further
// request, which cuts it short.
//
// Threads: requests and the queries may come from any thread; the event step
// runs on the GUI thread.
class ProgramEnd {
public:
    // One more request to end the program (async-signal-safe: a signal
    // handler counts its signal).
    static void request();
    // The requests so far.
    static int requests();

    // Work the end waits for is cut short, as by a further request, once
    // `limit` has passed from now: for an end that no one can ask for again
    // (the display is gone). An earlier limit set before stays.
    static void limitWait(std::chrono::milliseconds limit);
    // Whether a limit was set and has passed.
    static bool waitLimitPassed();

    // Lets the program handle its events once while its end waits for work:
    // the window repaints, and a further request (a signal, a second close)
    // comes in. The application sets how (setEventStep); without a step,
    // events other than the user's input are handled, when a Qt application
    // runs. Once the display is lost, none is.
    static void handleEvents();
    // The step handleEvents runs; empty: the default.
    static void setEventStep(std::function<void()> step);

    // Work the end could not wait for still runs on a thread of its own (a
    // write to a disk that does not answer, an encoder still busy with a
    // frame it will throw away): the program then leaves without destroying
    // its static objects, which that thread may still use.
    static void leaveRunning();
    static bool leftRunning();

    // Back to no request and nothing left running (tests).
    static void reset();
};

} // namespace app
