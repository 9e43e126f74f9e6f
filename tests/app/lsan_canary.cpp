// Leaks on purpose, to show that the leak checker, given tests/lsan.supp,
// still reports a leak of our own code when Qt calls that code (most of a GUI
// program runs under the event loop). Each case is one argument; its test
// passes when the sanitizer reports the leak with this file in its stack:
//   timer   memory allocated in a QTimer::singleShot callback and lost;
//   paint   memory allocated in a widget's paintEvent and lost.
// Built in every AddressSanitizer build and run by `./test.sh --asan`.

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    const bool paint = argc > 1 && std::strcmp(argv[1], "paint") == 0;
    LeakingWidget widget;
    widget.resize(32, 32);
    if (paint) {
        widget.show(); // painted by the event loop, which then ends
    } else {
        QTimer::singleShot(0, &app, [&app] {
            leak_block();
            app.quit();
        });
    }
    const int result = app.exec();
    std::puts("ended");
    return result;
}
