// The toolkit's image file decoder (PNG, JPEG, BMP: icons, cursors and the
// images overlay scripts draw). Whatever the file holds: a refusal is a
// std::runtime_error, and a decoded image has a sane size within the limits
// with every one of its width x height x 4 bytes there to be read.

#include "FuzzSupport.h"
#include "kyrgx/ImageFile.h"

#include <exception>
#include <stdexcept>

namespace {

constexpr const char* kReader = "decode_image_file";
// The decoder's limits, written here on their own so that a limit raised in
// the program is caught rather than followed: a side of 32767 pixels (Qt's
// painter reads outside a turned image past it) and 64 megapixels.
constexpr int kLargestSide = 32767;
constexpr uint64_t kMostPixels = uint64_t{1} << 26;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto path = quorel::fuzz::home() / "image";
    quorel::fuzz::write_file(path, data, size);
    kyrgx::DecodedImage image;
    try {
        image = kyrgx::decode_image_file(path);
    } catch (const std::runtime_error&) {
        return 0;
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw something else than a refusal: ") + e.what());
    }
    FUZZ_CHECK(kReader, image.width > 0 && image.height > 0, "an image without pixels");
    FUZZ_CHECK(kReader, image.width <= kLargestSide && image.height <= kLargestSide, "a side past the limit");
    const uint64_t pixels = static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height);
    FUZZ_CHECK(kReader, pixels <= kMostPixels, "more pixels than the limit");
    FUZZ_CHECK(kReader, image.rgba != nullptr, "no pixel buffer");
    // Every byte is read, so that a buffer shorter than its size is caught.
    const uint8_t* bytes = image.rgba.get();
    unsigned sum = 0;
    for (uint64_t i = 0; i < pixels * 4; ++i)
        sum += bytes[i];
    volatile unsigned sink = sum;
    (void)sink;
    return 0;
}
