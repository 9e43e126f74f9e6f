// The toolkit's image file decoder (PNG, JPEG, BMP: icons, cursors and the
// images overlay scripts draw). Whatever the file holds, a refusal is a
// std::runtime_error, and what the decoder gives is judged against the file,
// worked out here apart from the decoder:
// - a BMP is read by the format's rules written out below (its header sizes,
//   bit depths, compressions, palette, colour masks, and rows each padded to
//   a multiple of 4 bytes, bottom-up or, for a negative height, top-down): a
//   file that breaks them, such as one cut short of its last row's padding,
//   must be refused; one of the forms the decoder reads must be taken; and
//   the pixels of every BMP taken must be those the rules give. Each BMP is
//   also given cut one byte short of what its rows need, which must be
//   refused;
// - a PNG taken must be what the format's own library (libpng) makes of its
//   critical chunks and transparency, size and every pixel, and a PNG
//   refused must be one that library, held to the format, refuses too;
// - a JPEG taken must have the size its frame header declares (two
//   conforming JPEG decoders may round pixels differently, so they are not
//   compared);
// - every image taken has a size within the decoder's limits, written here
//   on their own so that a limit raised in the program is caught rather than
//   followed.

#include "FuzzSupport.h"
#include "kyrgx/ImageFile.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr const char* kReader = "decode_image_file";
// A side of 32767 pixels (Qt's painter reads outside a turned image past it)
// and 64 megapixels.
constexpr int64_t kLargestSide = 32767;
constexpr int64_t kMostPixels = int64_t{1} << 26;

bool within_limits(int64_t width, int64_t height)
{
    return width >= 1 && height >= 1 && width <= kLargestSide && height <= kLargestSide &&
           width * height <= kMostPixels;
}

// What a file must come to: refused, taken with these pixels, or (for a file
// the format allows in a form the decoder need not read) either.
struct Expected {
    enum Kind { Refused, Taken, Either } kind = Either;
    std::string rule; // why, for the message
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // the pixels, rows top first, when worked out
};

Expected refused(std::string rule)
{
    Expected e;
    e.kind = Expected::Refused;
    e.rule = std::move(rule);
    return e;
}

Expected either(std::string rule)
{
    Expected e;
    e.kind = Expected::Either;
    e.rule = std::move(rule);
    return e;
}

// ---- BMP, by the format's rules ----------------------------------------

uint32_t le(const std::string& f, size_t at, size_t count)
{
    uint32_t v = 0;
    for (size_t i = 0; i < count; ++i)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(f[at + i])) << (8 * i);
    return v;
}

// A colour mask of a pixel: where its bits lie and how many there are.
struct Mask {
    uint32_t bits = 0;
    int shift = 0; // of the lowest bit
    int count = 0;
    bool contiguous() const { return bits == 0 || ((bits >> shift) & ((bits >> shift) + 1)) == 0; }
    // The channel of the pixel brought to 8 bits by repeating its bits: a
    // 5-bit 10110 becomes 10110101.
    uint8_t channel(uint32_t pixel) const
    {
        const uint32_t v = (pixel & bits) >> shift;
        if (count >= 8)
            return static_cast<uint8_t>(v >> (count - 8));
        uint32_t out = 0;
        for (int filled = 0; filled < 8; filled += count)
            out |= 8 - filled >= count ? v << (8 - filled - count) : v >> (count - (8 - filled));
        return static_cast<uint8_t>(out);
    }
};

Mask mask_of(uint32_t bits)
{
    Mask m;
    m.bits = bits;
    if (bits == 0)
        return m;
    while (!((bits >> m.shift) & 1u))
        ++m.shift;
    for (uint32_t b = bits; b; b &= b - 1)
        ++m.count;
    return m;
}

// What the BMP must come to; needed is what its rows need (from the pixel
// data offset, rows of ceil(width x bits / 32) x 4 bytes), 0 when the header
// already breaks the rules.
Expected bmp_expected(const std::string& f, uint64_t& needed)
{
    needed = 0;
    // The file header (14 bytes) and the size of the information header.
    if (f.size() < 18)
        return refused("a BMP cut short in its header");
    const uint64_t offset = le(f, 10, 4);
    const uint32_t header = le(f, 14, 4);
    if (header != 12 && header != 40 && header != 56 && header != 108 && header != 124)
        return refused("a BMP information header of " + std::to_string(header) + " bytes");
    if (f.size() < 14 + static_cast<uint64_t>(header))
        return refused("a BMP cut short in its header");

    int64_t width = 0;
    int64_t height = 0;
    bool topDown = false;
    uint32_t planes = 0;
    uint32_t bits = 0;
    uint32_t compression = 0;
    if (header == 12) {
        width = le(f, 18, 2);
        height = le(f, 20, 2);
        planes = le(f, 22, 2);
        bits = le(f, 24, 2);
    } else {
        width = static_cast<int32_t>(le(f, 18, 4));
        height = static_cast<int32_t>(le(f, 22, 4));
        planes = le(f, 26, 2);
        bits = le(f, 28, 2);
        compression = le(f, 30, 4);
        topDown = height < 0;
        height = height < 0 ? -height : height;
    }
    if (planes != 1)
        return refused("a BMP of " + std::to_string(planes) + " planes");
    const std::vector<uint32_t> depths =
        header == 12 ? std::vector<uint32_t>{1, 4, 8, 24} : std::vector<uint32_t>{1, 4, 8, 16, 24, 32};
    if (std::find(depths.begin(), depths.end(), bits) == depths.end() &&
        !(bits == 0 && (compression == 4 || compression == 5)))
        return refused("a BMP of " + std::to_string(bits) + " bits a pixel");
    if (compression > 6)
        return refused("a BMP of compression " + std::to_string(compression));
    if ((compression == 1 && bits != 8) || (compression == 2 && bits != 4) ||
        ((compression == 3 || compression == 6) && bits != 16 && bits != 32) ||
        ((compression == 4 || compression == 5) && bits != 0))
        return refused("a BMP of compression " + std::to_string(compression) + " at " + std::to_string(bits) +
                       " bits");
    if (width <= 0 || height <= 0)
        return refused("a BMP of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    if (!within_limits(width, height))
        return refused("a BMP past the size limits");
    if (compression != 0 && compression != 3)
        return either("a BMP of compression " + std::to_string(compression));

    // The colour masks: in the header from 56 bytes on, after a 40-byte
    // header for bit fields; for plain rows the format's own.
    const uint64_t headerEnd =
        14 + static_cast<uint64_t>(header) + (header == 40 && compression == 3 ? 12 : 0);
    if (f.size() < headerEnd)
        return refused("a BMP cut short in its colour masks");
    Mask red, green, blue, alpha;
    bool alphaAllZeroIsOpaque = false;
    if (compression == 3) {
        red = mask_of(le(f, 54, 4));
        green = mask_of(le(f, 58, 4));
        blue = mask_of(le(f, 62, 4));
        if (header >= 56)
            alpha = mask_of(le(f, 66, 4));
        for (const Mask* m : {&red, &green, &blue, &alpha})
            if (!m->contiguous())
                return refused("a BMP colour mask of bits apart");
        if (red.bits == 0 || green.bits == 0 || blue.bits == 0)
            return either("a BMP colour mask without bits");
        for (const Mask* m : {&red, &green, &blue, &alpha})
            if (m->count > 8)
                return either("a BMP colour mask of more than 8 bits");
        if ((red.bits & green.bits) || (red.bits & blue.bits) || (green.bits & blue.bits) ||
            (alpha.bits & (red.bits | green.bits | blue.bits)))
            return either("BMP colour masks that overlap");
        if (header == 56)
            return either("bit fields in a 56-byte BMP header");
    } else if (bits == 16) {
        red = mask_of(0x7C00);
        green = mask_of(0x03E0);
        blue = mask_of(0x001F);
    } else if (bits == 32) {
        red = mask_of(0x00FF0000);
        green = mask_of(0x0000FF00);
        blue = mask_of(0x000000FF);
        alpha = mask_of(0xFF000000);
        alphaAllZeroIsOpaque = true; // a fourth byte left 0 throughout is no alpha
    }

    if (offset < headerEnd)
        return refused("BMP pixels that start inside the header");
    const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    needed = offset + stride * static_cast<uint64_t>(height);
    if (needed > f.size())
        return refused("a BMP of " + std::to_string(f.size()) + " bytes, its rows need " +
                       std::to_string(needed));

    // The palette of an indexed BMP: the entries between the header and the
    // pixels (4 bytes each, 3 after a 12-byte header).
    const uint64_t entrySize = header == 12 ? 3 : 4;
    const uint64_t entries = bits <= 8 ? (offset - headerEnd) / entrySize : 0;
    if (bits <= 8 && entries == 0)
        return refused("an indexed BMP without a palette");

    Expected e;
    e.kind = Expected::Taken;
    e.width = static_cast<int>(width);
    e.height = static_cast<int>(height);
    if (header == 12 && bits <= 8) {
        e.kind = Expected::Either;
        e.rule = "an indexed BMP with a 12-byte header";
    } else if (bits <= 8 && entries > 256) {
        e.kind = Expected::Either;
        e.rule = "a BMP palette of more than 256 entries";
    } else if (bits > 8 && offset != headerEnd) {
        e.kind = Expected::Either;
        e.rule = "BMP pixels that start after a gap";
    } else if (header >= 108 && compression == 0 && bits == 16 && le(f, 66, 4) != 0) {
        e.kind = Expected::Either;
        e.rule = "an alpha mask in the header of a BMP of plain 16-bit rows";
    }
    e.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    bool anyAlpha = false;
    for (int64_t row = 0; row < height; ++row) {
        const uint64_t start = offset + stride * static_cast<uint64_t>(row);
        const int64_t y = topDown ? row : height - 1 - row;
        for (int64_t x = 0; x < width; ++x) {
            uint8_t* out = e.rgba.data() +
                           (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
            if (bits <= 8) {
                const uint64_t bit = static_cast<uint64_t>(x) * bits;
                const auto byte = static_cast<uint8_t>(f[start + bit / 8]);
                const uint32_t index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (index >= entries)
                    return refused("a BMP pixel of palette entry " + std::to_string(index) + " of " +
                                   std::to_string(entries));
                const size_t at = static_cast<size_t>(headerEnd + index * entrySize);
                out[0] = static_cast<uint8_t>(f[at + 2]);
                out[1] = static_cast<uint8_t>(f[at + 1]);
                out[2] = static_cast<uint8_t>(f[at]);
                out[3] = 255;
            } else if (bits == 24) {
                const size_t at = static_cast<size_t>(start + static_cast<uint64_t>(x) * 3);
                out[0] = static_cast<uint8_t>(f[at + 2]);
                out[1] = static_cast<uint8_t>(f[at + 1]);
                out[2] = static_cast<uint8_t>(f[at]);
                out[3] = 255;
            } else {
                const uint32_t pixel =
                    le(f, static_cast<size_t>(start + static_cast<uint64_t>(x) * (bits / 8)), bits / 8);
                out[0] = red.channel(pixel);
                out[1] = green.channel(pixel);
                out[2] = blue.channel(pixel);
                out[3] = alpha.bits ? alpha.channel(pixel) : 255;
                anyAlpha = anyAlpha || out[3] != 0;
            }
        }
    }
    if (alphaAllZeroIsOpaque && !anyAlpha)
        for (size_t i = 3; i < e.rgba.size(); i += 4)
            e.rgba[i] = 255;
    return e;
}

// ---- PNG, by libpng ---------------------------------------------------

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

// The file as libpng reads it to 8-bit RGBA: palettes and grey expanded,
// transparency as alpha, 16-bit samples cut to their high byte, no gamma.
// Strict: every checksum and every error the format's library calls benign
// counts; else a chunk's checksum is not looked at (the decoder reads none).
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
    png_set_read_fn(png, &source, png_read_bytes);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_chunk_malloc_max(png, 0);
    if (strict) {
        png_set_benign_errors(png, 0);
    } else {
        png_set_benign_errors(png, 1);
        png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
        png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    }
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
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    result.ok = true;
    return result;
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

// ---- JPEG, by the format's frame header -------------------------------

// The size the first frame header (SOF0, SOF1 or SOF2, the frames the
// decoder reads) of a JPEG declares, read segment by segment from its start
// marker: fill bytes 0xFF before a marker skipped, bytes between segments
// that start no marker passed over, as decoders do. None when a scan, the end
// of the image or the end of the file comes first.
std::optional<std::pair<int, int>> jpeg_frame_size(const std::string& bytes)
{
    const auto byte = [&](size_t at) { return at < bytes.size() ? static_cast<uint8_t>(bytes[at]) : 0; };
    size_t at = bytes.find_first_not_of('\xFF');
    if (at == std::string::npos || at == 0 || byte(at) != 0xD8)
        return std::nullopt;
    ++at;
    while (at < bytes.size()) {
        if (byte(at) != 0xFF) {
            ++at;
            continue;
        }
        while (byte(at) == 0xFF && at < bytes.size())
            ++at;
        const int marker = byte(at++);
        if (marker == 0xDA || marker == 0xD9)
            return std::nullopt;
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        const size_t length = static_cast<size_t>(byte(at)) << 8 | byte(at + 1);
        if (marker >= 0xC0 && marker <= 0xC2)
            return std::pair<int, int>{byte(at + 5) << 8 | byte(at + 6), byte(at + 3) << 8 | byte(at + 4)};
        if (length < 2)
            return std::nullopt;
        at += length;
    }
    return std::nullopt;
}

// ---- The decoder against them -----------------------------------------

const std::filesystem::path& image_path()
{
    static const std::filesystem::path path = quorel::fuzz::home() / "image";
    return path;
}

std::optional<kyrgx::DecodedImage> decode(const std::string& bytes, std::string& refusal)
{
    quorel::fuzz::write_file(image_path(), bytes);
    try {
        return kyrgx::decode_image_file(image_path());
    } catch (const std::runtime_error& e) {
        refusal = e.what();
        return std::nullopt;
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw something else than a refusal: ") + e.what());
    }
}

// The first pixel that differs, or empty.
std::string first_difference(const kyrgx::DecodedImage& image, const std::vector<uint8_t>& rgba)
{
    const size_t size = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
    if (rgba.size() != size)
        return "another number of pixels";
    const uint8_t* got = image.rgba.get();
    for (size_t i = 0; i < size; i += 4)
        if (!std::equal(got + i, got + i + 4, rgba.data() + i)) {
            const size_t pixel = i / 4;
            const auto bytes = [](const uint8_t* p) {
                return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
                       std::to_string(p[3]);
            };
            return "pixel (" + std::to_string(pixel % static_cast<size_t>(image.width)) + ", " +
                   std::to_string(pixel / static_cast<size_t>(image.width)) + ") is " + bytes(got + i) +
                   ", the file gives " + bytes(rgba.data() + i);
        }
    return {};
}

void check_bmp(const std::string& bytes, const char* what)
{
    uint64_t needed = 0;
    const Expected expected = bmp_expected(bytes, needed);
    std::string refusal;
    const std::optional<kyrgx::DecodedImage> image = decode(bytes, refusal);
    if (!image) {
        FUZZ_CHECK(kReader, expected.kind != Expected::Taken,
                   std::string(what) + ": a BMP of the forms the decoder reads was refused: " + refusal);
        return;
    }
    FUZZ_CHECK(kReader, expected.kind != Expected::Refused,
               std::string(what) + ": a BMP against the format was taken: " + expected.rule);
    if (expected.rgba.empty())
        return;
    FUZZ_CHECK(kReader, image->width == expected.width && image->height == expected.height,
               std::string(what) + ": a BMP of " + std::to_string(expected.width) + " x " +
                   std::to_string(expected.height) + " pixels was taken as " + std::to_string(image->width) +
                   " x " + std::to_string(image->height));
    const std::string difference = first_difference(*image, expected.rgba);
    FUZZ_CHECK(kReader, difference.empty(), std::string(what) + ": " + difference);
}

void check_png(const std::string& bytes)
{
    std::string refusal;
    const std::optional<kyrgx::DecodedImage> image = decode(bytes, refusal);
    if (!image) {
        const PngRead strict = png_read(bytes, true);
        FUZZ_CHECK(kReader, !strict.ok, "a PNG that the format's library reads was refused: " + refusal);
        return;
    }
    const PngRead lenient = png_read(image_chunks(bytes), false);
    FUZZ_CHECK(kReader, lenient.ok, "a PNG taken that the format's library cannot read: " + lenient.error);
    FUZZ_CHECK(kReader, image->width == lenient.width && image->height == lenient.height,
               "a PNG of " + std::to_string(lenient.width) + " x " + std::to_string(lenient.height) +
                   " pixels was taken as " + std::to_string(image->width) + " x " +
                   std::to_string(image->height));
    const std::string difference = first_difference(*image, lenient.rgba);
    FUZZ_CHECK(kReader, difference.empty(), "a PNG's " + difference);
}

void check_other(const std::string& bytes)
{
    std::string refusal;
    const std::optional<kyrgx::DecodedImage> image = decode(bytes, refusal);
    if (!image)
        return;
    FUZZ_CHECK(kReader, within_limits(image->width, image->height),
               "an image past the size limits was taken");
    FUZZ_CHECK(kReader, image->rgba != nullptr, "no pixel buffer");
    // A JPEG starts with its marker SOI, which (as any marker) fill bytes
    // 0xFF may lead.
    const size_t soi = bytes.find_first_not_of('\xFF');
    const bool jpeg = soi != std::string::npos && soi > 0 && static_cast<uint8_t>(bytes[soi]) == 0xD8;
    FUZZ_CHECK(kReader, jpeg, "a file of no format the decoder reads was taken");
    const auto size = jpeg_frame_size(bytes);
    FUZZ_CHECK(kReader, size && size->first == image->width && size->second == image->height,
               "a JPEG taken at " + std::to_string(image->width) + " x " + std::to_string(image->height) +
                   (size ? ", its frame header says " + std::to_string(size->first) + " x " +
                               std::to_string(size->second)
                         : ", without a frame header before its first scan"));
    // Every byte is read, so that a buffer shorter than its size is caught.
    const uint8_t* rgba = image->rgba.get();
    unsigned sum = 0;
    for (size_t i = 0; i < static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 4; ++i)
        sum += rgba[i];
    volatile unsigned sink = sum;
    (void)sink;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.compare(0, 2, "BM") == 0) {
        check_bmp(bytes, "the file");
        // The same file cut one byte short of what its rows need.
        uint64_t needed = 0;
        bmp_expected(bytes, needed);
        if (needed > 0 && needed <= bytes.size())
            check_bmp(bytes.substr(0, static_cast<size_t>(needed - 1)), "the file cut one byte short");
    } else if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0) {
        check_png(bytes);
    } else {
        check_other(bytes);
    }
    return 0;
}
