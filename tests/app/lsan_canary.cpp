// Leaks on purpose, to show that the leak checker, given tests/lsan.supp,
// still reports a leak of our own code when Qt calls that code (most of a GUI
// program runs under the event loop, which GLib's main context dispatches)
// or when Qt allocates the block for us. Each case is one argument; its test
// passes when the sanitizer reports the planted block:
//   timer    memory allocated in a QTimer callback and lost (GLib dispatches
//            Qt's timer source);
//   queued   memory allocated in a call queued to the event loop and lost
//            (GLib dispatches Qt's posted-event source);
//   paint    memory allocated in a widget's paintEvent and lost (GLib
//            dispatches the platform plug-in's window-system event source,
//            which delivers the expose event);
//   image    a QImage our code creates and loses without destroying it: its
//            data and pixels are allocated inside Qt's GUI library, so an
//            entry naming that library would hide this leak.
// The tests run each case with the fast unwinder (the stack ends at the first
// frame in Qt, which has no frame pointers) and with full unwinding (the
// stack reaches main through Qt, GLib and the platform plug-in): an entry
// that names a library under our code hides the leak in the second run.
// Built in every AddressSanitizer build and run by `./test.sh --asan`.

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace {

// 4242 bytes, to find the report among others; the pointer is overwritten at
// once, so nothing reaches the block at the leak check.
constexpr size_t kLeakBytes = 4242;
void* volatile g_lastBlock = nullptr;

void leak_block()
{
    g_lastBlock = std::malloc(kLeakBytes);
    std::memset(g_lastBlock, 1, kLeakBytes);
    g_lastBlock = nullptr;
}

// An image of 21 x 101 ARGB32 pixels: 8484 bytes of pixels, allocated by Qt.
// The QImage lives in a block of ours that is freed without running its
// destructor, so Qt's image data is lost with its pixels. It runs on a thread
// that has ended at the leak check, so that no copy of the data's address in
// a dead frame of the main thread's stack keeps it reachable.
void lose_image()
{
    void* storage = std::malloc(sizeof(QImage));
    auto* image = new (storage) QImage(21, 101, QImage::Format_ARGB32);
    image->fill(0xff204060u);
    std::printf("image %d x %d\n", image->width(), image->height());
    std::free(storage);
}

class LeakingWidget : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        leak_block();
        QPainter(this).fillRect(rect(), Qt::darkGray);
        QTimer::singleShot(0, qApp, &QApplication::quit);
    }
};

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const char* mode = argc > 1 ? argv[1] : "timer";
    LeakingWidget widget;
    widget.resize(32, 32);
    QTimer timer;
    if (std::strcmp(mode, "paint") == 0) {
        widget.show(); // painted by the event loop, which then ends
    } else if (std::strcmp(mode, "queued") == 0) {
        QMetaObject::invokeMethod(
            &app,
            [&app] {
                leak_block();
                app.quit();
            },
            Qt::QueuedConnection);
    } else if (std::strcmp(mode, "image") == 0) {
        std::thread(lose_image).join();
        return 0;
    } else if (std::strcmp(mode, "timer") == 0) {
        // A timer with an interval runs from Qt's timer source; a zero
        // single shot would be a queued call.
        timer.setSingleShot(true);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, &app, [&app] {
            leak_block();
            app.quit();
        });
        timer.start();
    } else {
        std::fprintf(stderr, "unknown case %s\n", mode);
        return 2;
    }
    const int result = app.exec();
    std::puts("ended");
    return result;
}
