// Data races on purpose, to show that the race checker, given the project's
// suppressions, still sees our code where Qt runs it or touches its memory.
// Each case is one argument; its test passes when the sanitizer reports it:
//   timer   a plain thread and a QTimer callback on the GUI thread both write
//           one counter without any synchronisation;
//   upload  the QPainter driver's image takes a frame buffer that a camera
//           thread is still filling (QtImage::uploadData reads it);
//   copy    the same buffer wrapped in a QImage and copied by Qt;
//   bytes   the same buffer copied by Qt's core library into a QByteArray
//           (QByteArray(ptr, n)), as code that keeps a frame's bytes might;
//   buffer  the same buffer written into a QBuffer (QIODevice::write), as
//           code that streams a frame's bytes into memory might; the core
//           library's entry in tests/tsan.supp hides both copies, so their
//           tests run without that one entry (see the entry's comment);
//   free    a QImage is destroyed on the GUI thread while a frame thread still
//           reads its pixels (Qt frees the memory our thread reads);
//   posted  a thread posts a call to the GUI thread through Qt's event queue
//           (QMetaObject::invokeMethod, as a waker of the window's tick does)
//           and goes on writing the value that call reads.
// Built in every ThreadSanitizer build and run by `./test.sh --tsan`.

#include "kyrgx/qt/QtImage.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QMetaObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Not an atomic and not guarded: this is the race.
long long racy_counter = 0;

void bump_from_thread(std::atomic<bool>& stop)
{
    while (!stop.load(std::memory_order_relaxed)) {
        ++racy_counter;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void bump_from_timer()
{
    ++racy_counter;
}

int timer_case(QCoreApplication& app)
{
    std::atomic<bool> stop{false};
    std::thread worker(bump_from_thread, std::ref(stop));

    int ticks = 0;
    QTimer timer;
    timer.setInterval(2);
    QObject::connect(&timer, &QTimer::timeout, &app, [&] {
        bump_from_timer();
        if (++ticks == 50)
            app.quit();
    });
    timer.start();
    const int result = app.exec();

    stop.store(true, std::memory_order_relaxed);
    worker.join();
    std::printf("counter %lld after %d timer ticks\n", racy_counter, ticks);
    return result;
}

enum class Take { Upload, ImageCopy, Bytes, Buffer };

// A frame buffer that a "camera" thread fills while the GUI thread takes it,
// through the QPainter driver's image, by a QImage copy, into a QByteArray or
// through a QBuffer.
int upload_case(Take take)
{
    constexpr int kWidth = 64;
    constexpr int kHeight = 48;
    std::vector<uint8_t> frame(kWidth * kHeight * 4);
    std::atomic<bool> stop{false};
    std::atomic<int> filled{0};
    std::thread camera([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            std::memset(frame.data(), filled.load(std::memory_order_relaxed) & 0xFF, frame.size());
            filled.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    while (filled.load(std::memory_order_relaxed) == 0)
        std::this_thread::yield();
    app::QtView::QtImage image(kWidth, kHeight, kyrgx::PixelFormat::RGB32);
    QImage copy;
    QByteArray bytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::WriteOnly);
    for (int i = 0; i < 20; ++i) {
        if (take == Take::ImageCopy)
            copy = QImage(frame.data(), kWidth, kHeight, kWidth * 4, QImage::Format_RGB32).copy();
        else if (take == Take::Bytes)
            bytes = QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()));
        else if (take == Take::Buffer)
            stream.write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
        else
            image.uploadData(frame.data(), kWidth, kHeight, kWidth * 4, kyrgx::PixelFormat::RGB32, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop.store(true, std::memory_order_relaxed);
    camera.join();
    std::printf("first pixels %08x %08x %02x\n", static_cast<unsigned>(image.image().pixel(0, 0)),
                copy.isNull() ? 0u : static_cast<unsigned>(copy.pixel(0, 0)),
                bytes.isEmpty() ? 0u : static_cast<unsigned>(static_cast<uint8_t>(bytes.at(0))));
    return 0;
}

// The reader reads the pixels once and says so through a relaxed flag, which
// orders nothing: the free that follows races with the read.
int free_case()
{
    auto image = std::make_unique<QImage>(64, 48, QImage::Format_RGB32);
    image->fill(0x123456);
    const uchar* pixels = image->constBits();
    const size_t bytes = static_cast<size_t>(image->sizeInBytes());
    std::atomic<bool> read{false};
    unsigned sum = 0;
    std::thread frameThread([&] {
        for (size_t i = 0; i < bytes; ++i)
            sum += pixels[i];
        read.store(true, std::memory_order_relaxed);
    });
    while (!read.load(std::memory_order_relaxed))
        std::this_thread::yield();
    image.reset();
    frameThread.join();
    std::printf("sum %u\n", sum);
    return 0;
}

// Written by the posting thread after each post, read by the posted calls:
// neither an atomic nor guarded.
long long posted_value = 0;
int posted_reads = 0; // the GUI thread's only

void read_posted_value()
{
    if (posted_value >= 0 && ++posted_reads == 50)
        QCoreApplication::quit();
}

int posted_case(QCoreApplication& app)
{
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            // The call carries nothing: the race is the value alone.
            QMetaObject::invokeMethod(
                &app, [] { read_posted_value(); }, Qt::QueuedConnection);
            ++posted_value;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const int result = app.exec();
    stop.store(true, std::memory_order_relaxed);
    poster.join();
    std::printf("value %lld after %d posted calls\n", posted_value, posted_reads);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* mode = argc > 1 ? argv[1] : "timer";
    if (std::strcmp(mode, "upload") == 0)
        return upload_case(Take::Upload);
    if (std::strcmp(mode, "copy") == 0)
        return upload_case(Take::ImageCopy);
    if (std::strcmp(mode, "bytes") == 0)
        return upload_case(Take::Bytes);
    if (std::strcmp(mode, "buffer") == 0)
        return upload_case(Take::Buffer);
    if (std::strcmp(mode, "free") == 0)
        return free_case();
    if (std::strcmp(mode, "posted") == 0)
        return posted_case(app);
    return timer_case(app);
}
