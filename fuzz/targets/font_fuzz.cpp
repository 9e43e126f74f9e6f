// The toolkit's font loader (the fonts of labels, scale bars and overlay
// scripts). Whatever the file holds: a refusal is a std::runtime_error, and a
// font that loads gives glyphs, pages and measures for any text without
// throwing anything but its own page error, each glyph inside its atlas.

#include "FuzzSupport.h"
#include "RecordingDriver.h"
#include "kyrgx/ImageFont.h"

#include <exception>
#include <stdexcept>
#include <vector>

namespace {

constexpr const char* kReader = "ImageFont::load";

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto path = quorel::fuzz::home() / "font.ttf";
    quorel::fuzz::write_file(path, data, size);
    // The size is the file's first byte: every size the program asks for
    // (labels 12 to 30, scripts up to 128), and some past the largest.
    const int pixelSize = size > 0 ? 1 + data[0] % 300 : 12;
    std::shared_ptr<kyrgx::ImageFont> font;
    try {
        font = kyrgx::ImageFont::load(kyrgx::freetype_library(), path.string(), pixelSize, 0);
    } catch (const std::runtime_error&) {
        return 0;
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw something else than a refusal: ") + e.what());
    }
    FUZZ_CHECK(kReader, font != nullptr, "no font and no refusal");
    FUZZ_CHECK(kReader, font->pixelSize() <= kyrgx::ImageFont::MAX_PIXEL_SIZE, "a size past the largest");

    auto driver = std::make_shared<quorel::test::RecordingDriver>();
    for (char32_t code : {U' ', U'A', U'g', U'\u00e9', U'\u20ac', U'\u4e00', U'\U0001F600'}) {
        try {
            const kyrgx::Glyph* glyph = font->glyph(driver.get(), code);
            if (!glyph)
                continue;
            FUZZ_CHECK(kReader, glyph->width >= 0 && glyph->height >= 0, "a glyph of negative size");
            kyrgx::Image* atlas = font->pageImage(*glyph);
            if (atlas && glyph->width > 0) {
                const auto side = atlas->size();
                FUZZ_CHECK(kReader,
                           glyph->atlasX >= 0 && glyph->atlasY >= 0 &&
                               glyph->atlasX + glyph->width <= side.x &&
                               glyph->atlasY + glyph->height <= side.y,
                           "a glyph outside its atlas");
            }
        } catch (const std::runtime_error& e) {
            FUZZ_CHECK(kReader, std::string(e.what()) == "Error creating glyph page.",
                       std::string("a glyph threw: ") + e.what());
        }
    }
    try {
        font->measure(driver.get(), L"Quorel \u00c4 \u20ac 1.5 mm");
        std::vector<std::wstring> lines;
        font->measureWrapped(driver.get(), L"A scale bar of 100 \u00b5m wraps", 40, 2, lines);
    } catch (const std::runtime_error& e) {
        FUZZ_CHECK(kReader, std::string(e.what()) == "Error creating glyph page.",
                   std::string("measuring threw: ") + e.what());
    }
    return 0;
}
