/*
 * Runs the decoder on a fuzz input and times it in the calling thread's processor time, so the
 * format oracles can judge both its answer and its cost. decode writes the bytes to one file under
 * home() and runs kyrgx::decode_image_file through timed, which leaves the time in readerSeconds;
 * judge_reader_time then weighs that time against an allowance from the declared size and the
 * file's length. check_reader_clock checks once that this clock counts a busy loop as the kernel's
 * resource count does.
 */
#include "image/ImageOracle.h"

#include "FuzzSupport.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <sys/resource.h>

namespace quorel::fuzz::image {

namespace {

double thread_seconds()
{
    timespec now{};
    // Counts only the calling thread, so the decode must run in the thread that times it.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The same processor time as the kernel counts it in the thread's use of
// resources: read apart from thread_seconds, to check that.
double thread_use_seconds()
{
    rusage use{};
    getrusage(RUSAGE_THREAD, &use);
    // Microseconds of user and system time are summed before dividing, so a sum past 1e6 still
    // comes out right.
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// Overwritten by each timed call, so judge_reader_time must follow the decode it judges.
double readerSeconds = 0; // of the last decode

// Runs read, keeping its processor time in readerSeconds, whether it
// returns or throws.
template <class Read> auto timed(Read read)
{
    const double start = thread_seconds();
    try {
        auto result = read();
        readerSeconds = thread_seconds() - start;
        return result;
    } catch (...) {
        // A refusal's time is kept too, so a slow refusal is judged like a slow image.
        readerSeconds = thread_seconds() - start;
        throw;
    }
}

} // namespace

void check_reader_clock()
{
    const double start = thread_use_seconds();
    // volatile keeps each store, so the loop cannot be dropped.
    volatile uint64_t turns = 0;
    const double used = timed([&] {
        while (thread_use_seconds() - start < kClockCheckSeconds)
            turns = turns + 1;
        return thread_use_seconds() - start;
    });
    // Passes when the timer's count lies between 1.1 s and 0.1 s above the kernel's count: 1.2003
    // against 1.2001 passes.
    FUZZ_CHECK(kReader, readerSeconds > kClockCheckSeconds - 0.1 && readerSeconds < used + 0.1,
               "the reader's clock is off: work of " + std::to_string(used) +
                   " s of processor time was timed at " + std::to_string(readerSeconds) + " s");
}

bool within_limits(int64_t width, int64_t height)
{
    // Each side is checked before the product, so it cannot overflow: 8192 x 8192 = 2^26 passes,
    // 8193 x 8192 fails.
    return width >= 1 && height >= 1 && width <= kLargestSide && height <= kLargestSide &&
           width * height <= kMostPixels;
}

std::optional<kyrgx::DecodedImage> decode(const std::string& bytes, std::string& refusal)
{
    // One path for every call; each decode overwrites the same file.
    static const std::filesystem::path path = home() / "image";
    write_file(path, bytes);
    try {
        return timed([&] { return std::optional<kyrgx::DecodedImage>(kyrgx::decode_image_file(path)); });
    } catch (const std::runtime_error& e) {
        refusal = e.what();
        return std::nullopt;
    } catch (const std::exception& e) {
        fail(kReader, std::string("threw something else than a refusal: ") + e.what());
    }
}

void judge_reader_time(size_t bytes, int64_t width, int64_t height, int64_t walks)
{
    // Past the limits megapixels count 0: the header alone must refuse such a file. A 4000 x 3000
    // file of 2 MB walked once may take 3 + 0.5 x 12 + 2 = 11 s.
    const double megapixels =
        within_limits(width, height) ? static_cast<double>(width) * static_cast<double>(height) / 1e6 : 0;
    const double allowed =
        kReaderSeconds +
        kReaderSecondsPerMegapixel * megapixels * static_cast<double>(std::max<int64_t>(walks, 1)) +
        kReaderSecondsPerMegabyte * static_cast<double>(bytes) / 1e6;
    FUZZ_CHECK(kReader, readerSeconds <= allowed,
               "the reader took " + std::to_string(readerSeconds) + " s of processor time for a file of " +
                   std::to_string(bytes) + " bytes declaring " + std::to_string(width) + " x " +
                   std::to_string(height) + " pixels, more than the " + std::to_string(allowed) +
                   " s it may");
}

std::string rgba_text(const uint8_t* p)
{
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]);
}

std::string first_difference(const kyrgx::DecodedImage& image, const std::vector<uint8_t>& rgba)
{
    const size_t size = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
    // Compared first, so the walk below never reads past either buffer.
    if (rgba.size() != size)
        return "another number of pixels";
    const uint8_t* got = image.rgba.get();
    for (size_t i = 0; i < size; i += 4)
        if (!std::equal(got + i, got + i + 4, rgba.data() + i)) {
            const size_t pixel = i / 4;
            // The pixel's index split into column and row: at width 640, pixel 1300 is (20, 2).
            return "pixel (" + std::to_string(pixel % static_cast<size_t>(image.width)) + ", " +
                   std::to_string(pixel / static_cast<size_t>(image.width)) + ") is " + rgba_text(got + i) +
                   ", the file gives " + rgba_text(rgba.data() + i);
        }
    return {};
}

} // namespace quorel::fuzz::image
