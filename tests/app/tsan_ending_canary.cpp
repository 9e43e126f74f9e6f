// A data race on purpose in the display-loss ending (application::DisplayLoss)
// when Xlib's I/O error handler runs it, to show that the race checker, given
// tests/tsan.supp, still reports a race of ours there. The handler is the xcb
// plug-in's, which warns through Qt's message handler, which runs the ending;
// tests/tsan.supp names the plug-in, so its entry must not hide what the
// ending does. The canary opens a display of its own, breaks its connection
// and syncs: the ending reads a value that a thread of ours goes on writing.
// Its test passes when the race is reported with the ending on its stack.
// Built in every ThreadSanitizer build and run by `./test.sh --tsan`, on the
// display that the OpenGL tests get.

#include "application/DisplayLoss.h"

#include <QApplication>

#include <X11/Xlib.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <thread>

namespace {

// Neither an atomic nor guarded: this is the race.
long long racy_value = 0;
std::atomic<bool> written{false};

void racing_ending()
{
    std::fprintf(stderr, "the ending read %lld\n", racy_value);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv); // installs the plug-in's Xlib I/O error handler
    application::DisplayLoss loss(racing_ending);
    // Relaxed flags order nothing for the checker: the ending's read has no
    // happens-before edge to the writes.
    std::thread writer([] {
        for (;;) {
            ++racy_value;
            written.store(true, std::memory_order_relaxed);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    writer.detach(); // still writing when the ending ends the process
    while (!written.load(std::memory_order_relaxed))
        std::this_thread::yield();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("no X display\n", stderr);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    ::shutdown(ConnectionNumber(display), SHUT_RDWR);
    XSync(display, False); // finds the connection broken: the I/O error handler
    std::fputs("Xlib went on after the connection broke\n", stderr);
    return 3;
}
