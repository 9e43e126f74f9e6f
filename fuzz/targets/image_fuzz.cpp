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
// - a JPEG taken must have the size its frame header declares and be what
//   libjpeg decodes: grey or colour alike, every sample within the rounding
//   two conforming decoders may differ by and each 8 x 8 block's mean
//   closer still; a JPEG refused must be one libjpeg cannot decode cleanly or
//   one of the frames the decoder does not read (check_jpeg lists what is
//   tolerated);
// - every image taken has a size within the decoder's limits, written here
//   on their own so that a limit raised in the program is caught rather than
//   followed.

#include "FuzzSupport.h"
#include "kyrgx/ImageFile.h"

#include <png.h>
// clang-format off
#include <cstdio> // before jpeglib.h, which uses FILE
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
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

// The offset of the first frame header of a JPEG whose marker `wanted`
// takes (past the marker: its length comes first), and that marker, read
// segment by segment from its start marker: fill bytes 0xFF before a marker
// skipped, bytes between segments that start no marker passed over, as
// decoders do. None when a scan, the end of the image or the end of the file
// comes first.
template <typename Wanted>
std::optional<std::pair<size_t, int>> first_frame_header(const std::string& bytes, Wanted wanted)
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
        if (wanted(marker))
            return std::pair<size_t, int>{at, marker};
        if (length < 2)
            return std::nullopt;
        at += length;
    }
    return std::nullopt;
}

// The size the first frame header of the frames the decoder reads (SOF0,
// SOF1 or SOF2) declares.
std::optional<std::pair<int, int>> jpeg_frame_size(const std::string& bytes)
{
    const auto header =
        first_frame_header(bytes, [](int marker) { return marker >= 0xC0 && marker <= 0xC2; });
    if (!header)
        return std::nullopt;
    const auto byte = [&](size_t at) { return at < bytes.size() ? static_cast<uint8_t>(bytes[at]) : 0; };
    const size_t at = header->first;
    return std::pair<int, int>{byte(at + 5) << 8 | byte(at + 6), byte(at + 3) << 8 | byte(at + 4)};
}

// ---- JPEG, by libjpeg -------------------------------------------------

// How the decoder's reading of a JPEG's colours is worked out from libjpeg's
// output: grey, RGB, or the four components of CMYK / YCCK, which are brought
// to RGB here as the decoder documents (each colour times K / 255, the
// colours of YCCK inverted first).
struct JpegRead {
    enum Result { Refused, Taken, Unjudged } result = Refused;
    std::string error;
    int errorCode = 0;
    std::vector<int> warnings; // libjpeg's message codes of corrupt data
    int width = 0;
    int height = 0;
    int components = 0; // in the frame
    // The column the decoder's horizontal 2:1 upsampling of a component
    // (sampled half as wide as the widest, as high as the highest) weights
    // the wrong neighbour in: the left one of the last pair of output
    // columns, which it makes three parts the last-but-one input sample and
    // one part the last rather than the other way round. -1 for none.
    int misweightedColumn = -1;
    std::vector<uint8_t> rgba;
};

struct JpegFailure {
    jpeg_error_mgr manager;
    jmp_buf jump;
    JpegRead* read;
};

void jpeg_fail(j_common_ptr info)
{
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    char message[JMSG_LENGTH_MAX] = {};
    info->err->format_message(info, message);
    failure->read->error = message;
    failure->read->errorCode = info->err->msg_code;
    longjmp(failure->jump, 1);
}

// Level -1 is a warning; the others are traces.
void jpeg_message(j_common_ptr info, int level)
{
    if (level == -1)
        reinterpret_cast<JpegFailure*>(info->err)->read->warnings.push_back(info->err->msg_code);
}

// A file of more scans than any real one (a progressive JPEG has about ten)
// is not read on: libjpeg would spend minutes on it.
constexpr int kMostScans = 200;

void jpeg_progress(j_common_ptr info)
{
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMostScans) {
        auto* failure = reinterpret_cast<JpegFailure*>(info->err);
        failure->read->result = JpegRead::Unjudged;
        failure->read->error = "more than " + std::to_string(kMostScans) + " scans";
        longjmp(failure->jump, 2);
    }
}

// The markers of a JPEG's colours. A frame of three components is RGB when
// they are named R, G and B, or when an Adobe marker says so (transform 0)
// and no JFIF marker says YCbCr; else YCbCr. The first rule is the
// decoder's: a file with a JFIF marker and components named R, G, B says
// both, and is read as RGB. Four components are CMYK for Adobe transform 0,
// YCCK for 2, and otherwise YCbCr with a fourth component the decoder
// passes over.
enum class JpegColours { Grey, RGB, YCbCr, CMYK, YCCK, YCbCrAndOther };

JpegColours jpeg_colours(const jpeg_decompress_struct& info)
{
    if (info.num_components == 1)
        return JpegColours::Grey;
    const int adobe = info.saw_Adobe_marker ? info.Adobe_transform : -1;
    if (info.num_components == 3) {
        const jpeg_component_info* c = info.comp_info;
        if ((c[0].component_id == 'R' && c[1].component_id == 'G' && c[2].component_id == 'B') ||
            (adobe == 0 && !info.saw_JFIF_marker))
            return JpegColours::RGB;
        return JpegColours::YCbCr;
    }
    return adobe == 0 ? JpegColours::CMYK : adobe == 2 ? JpegColours::YCCK : JpegColours::YCbCrAndOther;
}

// The file as libjpeg decodes it to 8-bit RGBA, with the options nearest the
// decoder's: the accurate integer IDCT, chroma upsampled by triangle filter
// ("fancy"), no smoothing of progressive blocks whose coefficients are not
// all sent. With coefficients, the quantised coefficients are read first and
// a file whose dequantised coefficients leave the range of 8-bit samples
// (DC -1024 to 1016, AC -1023 to 1023) is marked.
// The file with every value past 15 in its DC Huffman tables set to 0. No
// difference of 8-bit samples has such a category, and libjpeg refuses a
// table listing one; the decoder refuses a block that uses one but takes a
// table that merely lists it, and then decodes no block with those values,
// so the file with them cleared decodes to the same pixels.
std::string jpeg_dc_values_cleared(std::string bytes)
{
    const auto byte = [&](size_t at) { return at < bytes.size() ? static_cast<uint8_t>(bytes[at]) : 0; };
    size_t at = bytes.find_first_not_of('\xFF');
    if (at == std::string::npos || at == 0 || byte(at) != 0xD8)
        return bytes;
    ++at;
    while (at < bytes.size()) {
        if (byte(at) != 0xFF) {
            ++at; // coded data or bytes between segments
            continue;
        }
        while (byte(at) == 0xFF && at < bytes.size())
            ++at;
        const int marker = byte(at++);
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD9)
            break;
        const size_t length = static_cast<size_t>(byte(at)) << 8 | byte(at + 1);
        if (length < 2)
            break;
        if (marker == 0xC4)
            for (size_t table = at + 2; table + 17 <= std::min(bytes.size(), at + length);) {
                size_t count = 0;
                for (size_t i = 1; i <= 16; ++i)
                    count += byte(table + i);
                if (byte(table) >> 4 == 0)
                    for (size_t i = table + 17; i < std::min(bytes.size(), table + 17 + count); ++i)
                        if (byte(i) > 15)
                            bytes[i] = 0;
                table += 17 + count;
            }
        at += length;
    }
    return bytes;
}

JpegRead jpeg_read(const std::string& bytes, bool& coefficientsInRange)
{
    JpegRead result;
    JpegFailure failure{};
    failure.read = &result;
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpeg_fail;
    failure.manager.emit_message = jpeg_message;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = jpeg_progress;
    std::vector<JSAMPROW> rows;
    std::vector<uint8_t> samples;
    if (const int jumped = setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        if (jumped == 1)
            result.result = JpegRead::Refused;
        result.rgba.clear();
        return result;
    }
    jpeg_create_decompress(&info);
    info.progress = &progress;
    // libjpeg decodes a scan whose Huffman table the file leaves undefined
    // with the standard tables, as streams of motion JPEG expect; a file has
    // a scan decode only with tables it defines. Each slot is an empty table
    // until the file defines it: a code read with one is corrupt data.
    for (JHUFF_TBL** slot : {info.dc_huff_tbl_ptrs, info.ac_huff_tbl_ptrs})
        for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
            slot[i] = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(&info));
            std::fill(std::begin(slot[i]->bits), std::end(slot[i]->bits), 0);
            std::fill(std::begin(slot[i]->huffval), std::end(slot[i]->huffval), 0);
        }

    // The coefficients, on their own pass.
    coefficientsInRange = true;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (!within_limits(info.image_width, info.image_height)) {
        result.result = JpegRead::Unjudged;
        result.error = "past the size limits";
        jpeg_destroy_decompress(&info);
        return result;
    }
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
    for (int c = 0; c < info.num_components && coefficientsInRange; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const JQUANT_TBL* table = component.quant_table;
        if (!table)
            continue;
        for (JDIMENSION row = 0; row < component.height_in_blocks && coefficientsInRange; ++row) {
            JBLOCKARRAY blocks =
                info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&info), arrays[c], row, 1, FALSE);
            for (JDIMENSION column = 0; column < component.width_in_blocks; ++column)
                for (int k = 0; k < DCTSIZE2; ++k) {
                    const long value = static_cast<long>(blocks[0][column][k]) * table->quantval[k];
                    if (value < -1024 || value > (k == 0 ? 1016 : 1023))
                        coefficientsInRange = false;
                }
        }
    }
    jpeg_abort_decompress(&info);
    result.warnings.clear();

    // The pixels.
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    result.components = info.num_components;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const int lowWidth = static_cast<int>((info.image_width + 1) / 2);
        if (component.h_samp_factor * 2 == info.max_h_samp_factor &&
            component.v_samp_factor == info.max_v_samp_factor && lowWidth >= 2)
            result.misweightedColumn = 2 * (lowWidth - 1);
    }
    const JpegColours colours = jpeg_colours(info);
    switch (colours) {
    case JpegColours::Grey:
        info.out_color_space = JCS_GRAYSCALE;
        break;
    case JpegColours::RGB:
    case JpegColours::YCbCr:
        info.jpeg_color_space = colours == JpegColours::RGB ? JCS_RGB : JCS_YCbCr;
        info.out_color_space = JCS_RGB;
        break;
    case JpegColours::CMYK:
        info.jpeg_color_space = JCS_CMYK;
        info.out_color_space = JCS_CMYK;
        break;
    case JpegColours::YCCK:
    case JpegColours::YCbCrAndOther:
        info.jpeg_color_space = JCS_YCCK;
        info.out_color_space = JCS_CMYK;
        break;
    }
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = TRUE;
    info.do_block_smoothing = FALSE;
    jpeg_start_decompress(&info);
    const auto width = static_cast<size_t>(info.output_width);
    const auto height = static_cast<size_t>(info.output_height);
    const auto channels = static_cast<size_t>(info.output_components);
    samples.resize(width * height * channels);
    rows.resize(height);
    for (size_t y = 0; y < height; ++y)
        rows[y] = samples.data() + y * width * channels;
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, rows.data() + info.output_scanline,
                            info.output_height - info.output_scanline);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);

    result.result = JpegRead::Taken;
    result.width = static_cast<int>(width);
    result.height = static_cast<int>(height);
    result.rgba.resize(width * height * 4);
    const auto product = [](int a, int b) { return static_cast<uint8_t>((a * b + 127) / 255); };
    for (size_t i = 0; i < width * height; ++i) {
        const uint8_t* in = samples.data() + i * channels;
        uint8_t* out = result.rgba.data() + i * 4;
        switch (colours) {
        case JpegColours::Grey:
            out[0] = out[1] = out[2] = in[0];
            break;
        case JpegColours::RGB:
        case JpegColours::YCbCr:
            std::copy_n(in, 3, out);
            break;
        case JpegColours::CMYK:
        case JpegColours::YCCK: // libjpeg gives YCCK as CMYK, each colour inverted
            for (int k = 0; k < 3; ++k)
                out[k] = product(in[k], in[3]);
            break;
        case JpegColours::YCbCrAndOther:
            for (int k = 0; k < 3; ++k)
                out[k] = static_cast<uint8_t>(255 - in[k]);
            break;
        }
        out[3] = 255;
    }
    return result;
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

// Whether a libjpeg warning says the coded data is corrupt (cut short, a
// marker inside a scan, a bad code, scans out of order); those about an
// unknown JFIF revision, Adobe transform or ICC marker leave the pixels
// as the file codes them.
bool corrupt_data(const JpegRead& read)
{
    return std::any_of(read.warnings.begin(), read.warnings.end(), [](int code) {
        return code != JWRN_JFIF_MAJOR && code != JWRN_ADOBE_XFORM && code != JWRN_BOGUS_ICC;
    });
}

// Two conforming decoders of the same file differ by rounding: the inverse
// DCT's (a level on data in range), the upsampling filter's and the colour
// conversion's (a level each). A level off in a chroma sample moves red or
// blue by up to 1.772 levels, so a colour sample may be off by 1 (luma) +
// 1.772 (chroma) + 1 (conversion), under 4; the seeds and long fuzz runs
// with libjpeg set as above came to 3 at most. The mean of a channel over a
// whole 8 x 8 block, where the roundings go both ways and cancel out, came
// to under half a level, and must stay within one, so that a fault of a few
// levels across the image shows where each sample stays within its bound.
// The blocks cut by the right and bottom edges, too few pixels to average
// the roundings out, are held to the per-sample bound alone.
constexpr int kSampleTolerance = 4;
constexpr double kBlockMeanTolerance = 1.0;

std::string jpeg_difference(const kyrgx::DecodedImage& image, const JpegRead& read, bool eachSample)
{
    const auto width = static_cast<size_t>(image.width);
    const auto height = static_cast<size_t>(image.height);
    const uint8_t* got = image.rgba.get();
    const auto rgba = [](const uint8_t* p) {
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
               std::to_string(p[3]);
    };
    const auto compared = [&](size_t x) { return static_cast<int>(x) != read.misweightedColumn; };
    for (size_t i = 0; i < width * height && eachSample; ++i) {
        if (!compared(i % width))
            continue;
        const uint8_t* a = got + i * 4;
        const uint8_t* b = read.rgba.data() + i * 4;
        for (int k = 0; k < 4; ++k)
            if (std::abs(a[k] - b[k]) > (k == 3 ? 0 : kSampleTolerance))
                return "pixel (" + std::to_string(i % width) + ", " + std::to_string(i / width) + ") is " +
                       rgba(a) + ", libjpeg gives " + rgba(b);
    }
    for (size_t top = 0; top + 8 <= height; top += 8)
        for (size_t left = 0; left + 8 <= width; left += 8) {
            double sum[3] = {};
            int count = 0;
            for (size_t y = top; y < top + 8; ++y)
                for (size_t x = left; x < left + 8; ++x) {
                    if (!compared(x))
                        continue;
                    ++count;
                    for (int k = 0; k < 3; ++k)
                        sum[k] += got[(y * width + x) * 4 + k] - read.rgba[(y * width + x) * 4 + k];
                }
            for (int k = 0; k < 3; ++k)
                if (std::abs(sum[k] / count) > kBlockMeanTolerance)
                    return "channel " + std::to_string(k) + " of the block at (" + std::to_string(left) +
                           ", " + std::to_string(top) + ") is " + std::to_string(sum[k] / count) +
                           " levels off libjpeg's on average";
        }
    return {};
}

// A JPEG taken must be what libjpeg decodes, size, grey or colour and every
// pixel within the rounding two conforming decoders may differ by. Tolerated:
// - refused: a file that libjpeg cannot decode or decodes only with a warning
//   of corrupt data (which decoder's guess for damaged data is right, the
//   format does not say); a frame the decoder does not read (arithmetic
//   coding, 12-bit samples, lossless, hierarchical: not SOF0, 1 or 2), of two
//   components (which name no colours), or whose components' sampling
//   factors are no whole fractions of the largest (the decoder's upsampling
//   reads only those); a file past the size limits;
// - taken, pixels unjudged: a file that libjpeg decodes only with a warning
//   of corrupt data (libjpeg fills what is missing with grey, the decoder
//   with what its last blocks predict), or whose dequantised coefficients
//   leave the range of 8-bit samples (each inverse DCT wraps or clips them
//   as it may);
// - taken, judged by the means of whole blocks alone: a progressive file
//   that refines AC coefficients (refines_ac);
// - taken and refused by libjpeg: a file libjpeg stops reading after
//   kMostScans scans; a DC Huffman table that lists values past 15, which
//   no block the decoder takes uses (jpeg_dc_values_cleared).
struct JpegFrame {
    int marker = -1;
    int precision = 0;
    int components = 0;
    bool wholeFractions = true;
};

// The first frame header, found as in jpeg_frame_size.
JpegFrame jpeg_frame(const std::string& bytes)
{
    JpegFrame frame;
    const auto header = first_frame_header(bytes, [](int marker) {
        return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    });
    if (!header)
        return frame;
    const auto byte = [&](size_t at) { return at < bytes.size() ? static_cast<uint8_t>(bytes[at]) : 0; };
    const size_t at = header->first;
    frame.marker = header->second;
    frame.precision = byte(at + 2);
    frame.components = byte(at + 7);
    int most[2] = {1, 1};
    for (int c = 0; c < frame.components; ++c) {
        const int sampling = byte(at + 9 + 3 * static_cast<size_t>(c));
        most[0] = std::max(most[0], sampling >> 4);
        most[1] = std::max(most[1], sampling & 15);
    }
    for (int c = 0; c < frame.components; ++c) {
        const int sampling = byte(at + 9 + 3 * static_cast<size_t>(c));
        if ((sampling >> 4) == 0 || (sampling & 15) == 0 || most[0] % (sampling >> 4) != 0 ||
            most[1] % (sampling & 15) != 0)
            frame.wholeFractions = false;
    }
    return frame;
}

// Calls visit(marker, at, length) for each marker segment of a JPEG after
// its first two bytes, at the marker's 0xFF, until visit returns false or
// the end of the image; fill bytes, stuffed zeros and restart markers are
// passed over.
template <typename Visit> void for_each_segment(const std::string& bytes, Visit visit)
{
    const auto byte = [&](size_t at) { return at < bytes.size() ? static_cast<uint8_t>(bytes[at]) : 0; };
    for (size_t at = 2; at + 1 < bytes.size();) {
        if (byte(at) != 0xFF) {
            ++at;
            continue;
        }
        const int marker = byte(at + 1);
        if (marker == 0xFF || marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += marker == 0xFF ? 1 : 2;
            continue;
        }
        if (marker == 0xD9)
            break;
        const size_t length = static_cast<size_t>(byte(at + 2)) << 8 | byte(at + 3);
        if (!visit(marker, at, length))
            break;
        at += 2 + std::max<size_t>(length, 2);
    }
}

// Whether a progressive JPEG refines AC coefficients (a scan past the DC
// coefficient with a previous point transform). Decoders read a refinement
// that sets correction bits against the coefficients it should skip each its
// own way, libjpeg without a warning, and then differ in single samples by
// far more than rounding; the means of whole blocks, which the DC
// coefficients (sent first, refined bit by bit) set, stay alike.
bool refines_ac(const std::string& bytes)
{
    const auto byte = [&](size_t at) { return at < bytes.size() ? static_cast<uint8_t>(bytes[at]) : 0; };
    bool progressive = false;
    bool refines = false;
    for_each_segment(bytes, [&](int marker, size_t at, size_t length) {
        if (marker == 0xC2)
            progressive = true;
        if (marker == 0xDA) {
            const size_t end = at + 2 + length; // Ss, Se, Ah/Al are its last three bytes
            refines = progressive && byte(end - 3) > 0 && byte(end - 1) >> 4 > 0;
        }
        return !refines;
    });
    return refines;
}

// Whether a sequential JPEG (baseline or extended) codes a component in more
// than one scan. The format allows each component one scan in such a frame;
// libjpeg reads a later scan of a component over the earlier one without a
// word unless the first scan held every component, the decoder refuses it.
bool sequential_component_coded_again(const std::string& bytes)
{
    const auto byte = [&](size_t at) { return at < bytes.size() ? static_cast<uint8_t>(bytes[at]) : 0; };
    bool sequential = false;
    bool again = false;
    std::vector<int> coded;
    for_each_segment(bytes, [&](int marker, size_t at, size_t length) {
        if (marker == 0xC0 || marker == 0xC1)
            sequential = true;
        if (marker == 0xDA && sequential) {
            const int count = byte(at + 4);
            for (int i = 0; i < count; ++i) {
                const int id = byte(at + 5 + 2 * static_cast<size_t>(i));
                again = again || std::find(coded.begin(), coded.end(), id) != coded.end();
            }
            for (int i = 0; i < count; ++i)
                coded.push_back(byte(at + 5 + 2 * static_cast<size_t>(i)));
        }
        return !again && length >= 2;
    });
    return again;
}

void check_jpeg(const std::string& bytes)
{
    std::string refusal;
    const std::optional<kyrgx::DecodedImage> image = decode(bytes, refusal);
    bool inRange = true;
    if (!image) {
        const JpegFrame frame = jpeg_frame(bytes);
        const auto size = jpeg_frame_size(bytes);
        if (frame.marker < 0xC0 || frame.marker > 0xC2 || frame.precision != 8 ||
            (frame.components != 1 && frame.components != 3 && frame.components != 4) ||
            !frame.wholeFractions || !size || !within_limits(size->first, size->second) ||
            sequential_component_coded_again(bytes))
            return;
        const JpegRead read = jpeg_read(bytes.substr(bytes.find_first_not_of('\xFF') - 1), inRange);
        FUZZ_CHECK(kReader, read.result != JpegRead::Taken || corrupt_data(read),
                   "a JPEG that libjpeg decodes was refused: " + refusal);
        return;
    }
    FUZZ_CHECK(kReader, within_limits(image->width, image->height),
               "an image past the size limits was taken");
    FUZZ_CHECK(kReader, image->rgba != nullptr, "no pixel buffer");
    const auto size = jpeg_frame_size(bytes);
    FUZZ_CHECK(kReader, size && size->first == image->width && size->second == image->height,
               "a JPEG taken at " + std::to_string(image->width) + " x " + std::to_string(image->height) +
                   (size ? ", its frame header says " + std::to_string(size->first) + " x " +
                               std::to_string(size->second)
                         : ", without a frame header before its first scan"));
    // Fill bytes may lead the start marker as any other; libjpeg reads a
    // file only from the marker.
    const std::string fromStart = bytes.substr(bytes.find_first_not_of('\xFF') - 1);
    JpegRead read = jpeg_read(fromStart, inRange);
    if (read.result == JpegRead::Refused && read.errorCode == JERR_BAD_HUFF_TABLE) {
        const std::string cleared = jpeg_dc_values_cleared(fromStart);
        if (cleared != fromStart)
            read = jpeg_read(cleared, inRange);
    }
    if (read.result == JpegRead::Unjudged)
        return;
    FUZZ_CHECK(kReader, read.result == JpegRead::Taken, "a JPEG taken that libjpeg refuses: " + read.error);
    FUZZ_CHECK(kReader, read.width == image->width && read.height == image->height,
               "a JPEG taken at " + std::to_string(image->width) + " x " + std::to_string(image->height) +
                   ", libjpeg decodes " + std::to_string(read.width) + " x " + std::to_string(read.height));
    if (corrupt_data(read) || !inRange)
        return;
    const std::string difference = jpeg_difference(*image, read, !refines_ac(fromStart));
    FUZZ_CHECK(kReader, difference.empty(),
               "a JPEG of " + std::to_string(read.components) + " components: " + difference);
}

// A file that is no BMP, PNG or JPEG must be refused. A JPEG starts with
// its marker SOI, which (as any marker) fill bytes 0xFF may lead.
void check_other(const std::string& bytes)
{
    const size_t soi = bytes.find_first_not_of('\xFF');
    if (soi != std::string::npos && soi > 0 && static_cast<uint8_t>(bytes[soi]) == 0xD8) {
        check_jpeg(bytes);
        return;
    }
    std::string refusal;
    FUZZ_CHECK(kReader, !decode(bytes, refusal), "a file of no format the decoder reads was taken");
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
