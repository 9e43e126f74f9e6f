// The toolkit's image decoder on crafted JPEG files (fixtures/make_images.py)
// whose quantisation tables are defined anew between scans: the decoder
// dequantises a progressive frame's blocks once, at the end of the image,
// by the tables it holds then, so a file that gives a table other values
// after the first scan of a component using it is refused with its reason;
// the redefinitions that change no block's values are decoded to the
// format's pixels.

#include "kyrgx/ImageFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

TEST(KyrgxJpegFile, AQuantisationTableChangedUnderAProgressiveComponentIsRefused)
{
    struct Row {
        const char* file;
        std::string reason; // empty: taken, every pixel grey 136
    };
    const Row rows[] = {
        {"quantisation-changed.jpg",
         "quantisation table 0 changes after the first scan of its component 1, which uses it"},
        {"quantisation-repeated.jpg", ""},
        {"quantisation-after-sequential-scan.jpg", ""},
        {"quantisation-before-its-first-scan.jpg", ""},
    };
    std::vector<uint8_t> grey;
    for (int i = 0; i < 8 * 8; ++i)
        grey.insert(grey.end(), {136, 136, 136, 255});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const fs::path file = fs::path(QUOREL_KYRGX_FIXTURES) / row.file;
        std::string refusal;
        std::vector<uint8_t> pixels;
        try {
            const kyrgx::DecodedImage image = kyrgx::decode_image_file(file);
            ASSERT_EQ(image.width, 8);
            ASSERT_EQ(image.height, 8);
            pixels.assign(image.rgba.get(), image.rgba.get() + grey.size());
        } catch (const std::runtime_error& e) {
            refusal = e.what();
        }
        if (row.reason.empty()) {
            EXPECT_EQ(refusal, "");
            EXPECT_EQ(pixels, grey);
        } else {
            EXPECT_EQ(refusal, "Failed to decode image: " + file.string() + " (" + row.reason + ")");
        }
    }
}
