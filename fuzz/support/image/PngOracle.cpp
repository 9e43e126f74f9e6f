#include "image/PngOracle.h"

#include "FuzzSupport.h"
#include "image/ImageOracle.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace quorel::fuzz::image {

namespace {

struct PngRead {
    bool ok = false;
    std::string error;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

struct PngSource {
    const std::string* bytes;
    size_t at = 0;
};

void png_read_bytes(png_structp png, png_bytep out, png_size_t count)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->bytes->size() - source->at)
        png_error(png, "the file ends");
    std::copy_n(source->bytes->data() + source->at, count, out);
    source->at += count;
}

void png_fail(png_structp png, png_const_charp message)
{
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

void png_quiet(png_structp, png_const_charp) {}

// Strict: every checksum and every error the format's library calls benign
// counts (by default it passes over an ancillary chunk of a wrong checksum,
// where the decoder, reading none, takes it); else a chunk's checksum is not
// looked at (the decoder reads none).
void png_set_source(png_structp png, PngSource& source, bool strict)
{
    png_set_read_fn(png, &source, png_read_bytes);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_chunk_malloc_max(png, 0);
    if (strict) {
        png_set_benign_errors(png, 0);
        png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    } else {
        png_set_benign_errors(png, 1);
        png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
        png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    }
}

// The file as libpng reads it to 8-bit RGBA: palettes and grey expanded,
// transparency as alpha, 16-bit samples cut to their high byte, no gamma.
PngRead png_read(const std::string& bytes, bool strict)
{
    PngRead result;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &result.error, png_fail, png_quiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        result.error = "no libpng";
        return result;
    }
    PngSource source{&bytes};
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        result.ok = false;
        result.rgba.clear();
        return result;
    }
    png_set_source(png, source, strict);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!within_limits(width, height))
        png_error(png, "past the size limits");
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4)
        png_error(png, "not RGBA");
    result.width = static_cast<int>(width);
    result.height = static_cast<int>(height);
    result.rgba.resize(static_cast<size_t>(width) * height * 4);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = result.rgba.data() + static_cast<size_t>(y) * width * 4;
    png_read_image(png, rows.data());
    // Held to the format, the chunks after the data are read too: without
    // the image's information libpng passes over them unread, even a
    // critical one it does not know.
    png_read_end(png, strict ? info : nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    result.ok = true;
    return result;
}

// A palette PNG's entries and the highest index of its pixels, as libpng
// reads them (leniently); read false for another file or one libpng cannot
// read. The format forbids a pixel past the palette, and libpng reads such a
// file all the same, even held to the format.
struct PaletteReach {
    bool read = false;
    int entries = 0;
    int highest = -1;

    bool past() const { return read && highest >= entries; }
};

PaletteReach png_palette_reach(const std::string& bytes)
{
    PaletteReach reach;
    std::string error;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, png_fail, png_quiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return reach;
    }
    PngSource source{&bytes};
    std::vector<uint8_t> row;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return PaletteReach{};
    }
    png_set_source(png, source, false);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || !within_limits(width, height) ||
        png_get_PLTE(png, info, &palette, &entries) == 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return reach;
    }
    png_set_packing(png); // an index a byte, its value unscaled
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != width)
        png_error(png, "not an index a byte");
    row.resize(width);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, row.data(), nullptr);
            reach.highest =
                std::max(reach.highest, static_cast<int>(*std::max_element(row.begin(), row.end())));
        }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    reach.entries = entries;
    reach.read = true;
    return reach;
}

// The file without its ancillary chunks but transparency (tRNS): the decoder
// reads the pixels from the critical chunks and tRNS alone and passes over
// the others unread, whatever their names and contents.
std::string image_chunks(const std::string& bytes)
{
    std::string out = bytes.substr(0, 8);
    size_t at = 8;
    while (at + 8 <= bytes.size()) {
        const uint64_t length = static_cast<uint64_t>(static_cast<uint8_t>(bytes[at])) << 24 |
                                static_cast<uint64_t>(static_cast<uint8_t>(bytes[at + 1])) << 16 |
                                static_cast<uint64_t>(static_cast<uint8_t>(bytes[at + 2])) << 8 |
                                static_cast<uint64_t>(static_cast<uint8_t>(bytes[at + 3]));
        const std::string type = bytes.substr(at + 4, 4);
        if (at + 12 + length > bytes.size())
            break;
        if (!(type[0] & 0x20) || type == "tRNS")
            out += bytes.substr(at, static_cast<size_t>(12 + length));
        at += static_cast<size_t>(12 + length);
    }
    return out + bytes.substr(at);
}

} // namespace

void judge_png(const std::string& bytes)
{
    std::string refusal;
    const std::optional<kyrgx::DecodedImage> image = decode(bytes, refusal);
    // The header's size, as the first chunk gives it.
    auto be32 = [&](size_t at) {
        int64_t v = 0;
        for (size_t i = 0; i < 4; ++i)
            v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
        return v;
    };
    const bool header = bytes.size() >= 24 && bytes.compare(12, 4, "IHDR") == 0;
    judge_reader_time(bytes.size(), header ? be32(16) : 0, header ? be32(20) : 0, 1);
    const std::string chunks = image_chunks(bytes);
    const PaletteReach reach = png_palette_reach(chunks);
    if (!image) {
        const PngRead strict = png_read(bytes, true);
        FUZZ_CHECK(kReader, !strict.ok || reach.past(),
                   "a PNG that the format's library reads was refused: " + refusal);
        return;
    }
    FUZZ_CHECK(kReader, !reach.past(),
               "a PNG taken with a pixel of palette entry " + std::to_string(reach.highest) + ", past its " +
                   std::to_string(reach.entries) + " entries");
    const PngRead lenient = png_read(chunks, false);
    FUZZ_CHECK(kReader, lenient.ok, "a PNG taken that the format's library cannot read: " + lenient.error);
    FUZZ_CHECK(kReader, image->width == lenient.width && image->height == lenient.height,
               "a PNG of " + std::to_string(lenient.width) + " x " + std::to_string(lenient.height) +
                   " pixels was taken as " + std::to_string(image->width) + " x " +
                   std::to_string(image->height));
    const std::string difference = first_difference(*image, lenient.rgba);
    FUZZ_CHECK(kReader, difference.empty(), "a PNG's " + difference);
}

} // namespace quorel::fuzz::image
