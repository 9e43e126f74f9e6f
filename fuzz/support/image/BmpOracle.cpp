/*
 * Works out from the BMP format's rules alone what the decoder must make of a file, and fails the
 * run where the decoder differs. bmp_expected reads the header, sorts the file into refused, taken
 * or either, builds the RGBA pixels of a file whose rows it reaches, and reports in needed how
 * many bytes those rows reach. check_bmp decodes the same bytes, judges the reader's time from the
 * declared size, and compares answer, size and pixels. judge_bmp runs it on the file, then on the
 * file cut one byte short of needed.
 */
#include "image/BmpOracle.h"

#include "FuzzSupport.h"
#include "image/ImageOracle.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace quorel::fuzz::image {

namespace {

// What a file must come to: refused, taken with these pixels, or (for a file
// the format allows in a form the decoder need not read) either.
struct Expected {
    // Either lets the decoder take or refuse the file; when it takes one, its pixels are still
    // compared if rgba was filled.
    enum Kind { Refused, Taken, Either } kind = Either;
    std::string rule; // why, for the message
    int width = 0;
    int height = 0;
    // Left empty by refused() and either(), so check_bmp accepts any decoding of those; filled for
    // every file that reaches the pixel walk, Taken or Either.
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

// Little-endian unsigned value of count bytes (at most 4) from at, first byte lowest: the bytes 36
// 00 00 00 give 54. The caller keeps at + count within f.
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
    // Shifted down to its lowest bit, a contiguous mask is a run of ones, which adding 1 carries
    // clear of: 0x7C00 gives 0x1F, and 0x1F & 0x20 is 0; 0x5 gives 101 & 110 = 100, not
    // contiguous. An empty mask counts as contiguous.
    bool contiguous() const { return bits == 0 || ((bits >> shift) & ((bits >> shift) + 1)) == 0; }
    // The channel of the pixel brought to 8 bits by repeating its bits: a
    // 5-bit 10110 becomes 10110101.
    uint8_t channel(uint32_t pixel) const
    {
        const uint32_t v = (pixel & bits) >> shift;
        // Eight bits or more keep the top 8, so an 8-bit channel is taken as it stands.
        if (count >= 8)
            return static_cast<uint8_t>(v >> (count - 8));
        uint32_t out = 0;
        // Each turn places v as high as the bits still free allow, shifting it down when fewer
        // than count remain: for 10110, turn one gives 10110000, turn two adds 101.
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
    // Scans up from bit 0 to the lowest set bit; the zero case has already returned, so this loop
    // always ends.
    while (!((bits >> m.shift) & 1u))
        ++m.shift;
    // Clears the lowest set bit each turn, so the turns count the set bits: 0x03E0 gives 5.
    for (uint32_t b = bits; b; b &= b - 1)
        ++m.count;
    return m;
}

// What the BMP must come to; needed is what its rows need (from the pixel
// data offset, rows of ceil(width x bits / 32) x 4 bytes), 0 when the header
// already breaks the rules.
Expected bmp_expected(const std::string& f, uint64_t& needed)
{
    // Stays 0 on every return before the rows are measured, which tells judge_bmp there is nothing
    // to cut.
    needed = 0;
    // The file header (14 bytes) and the size of the information header.
    if (f.size() < 18)
        return refused("a BMP cut short in its header");
    // The pixel data offset sits at byte 10 of the file header, the information header's size at
    // byte 14.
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
    // The 12-byte header holds unsigned 16-bit sizes, so its rows are always bottom-up; the others
    // hold signed 32-bit ones, a negative height meaning top-down rows.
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
    // Depth 0 is let through only for compressions 4 and 5, and the compression check below
    // requires exactly 0 for those.
    if (std::find(depths.begin(), depths.end(), bits) == depths.end() &&
        !(bits == 0 && (compression == 4 || compression == 5)))
        return refused("a BMP of " + std::to_string(bits) + " bits a pixel");
    if (compression > 6)
        return refused("a BMP of compression " + std::to_string(compression));
    // Ties each compression to its depths: 1 to 8 bits, 2 to 4 bits, 3 and 6 to 16 or 32, 4 and 5
    // to 0.
    if ((compression == 1 && bits != 8) || (compression == 2 && bits != 4) ||
        ((compression == 3 || compression == 6) && bits != 16 && bits != 32) ||
        ((compression == 4 || compression == 5) && bits != 0))
        return refused("a BMP of compression " + std::to_string(compression) + " at " + std::to_string(bits) +
                       " bits");
    if (width <= 0 || height <= 0)
        return refused("a BMP of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    if (!within_limits(width, height))
        return refused("a BMP past the size limits");
    // Every compression but plain rows (0) and bit fields (3) is left to the decoder, without
    // pixels to compare.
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
        // Alpha is read at 66 only when the header reaches past it; after a 40-byte header those
        // bytes are no longer masks.
        if (header >= 56)
            alpha = mask_of(le(f, 66, 4));
        // Masks whose bits lie apart break the format and are refused; empty, wider than 8 bits,
        // overlapping or those of a 56-byte header are left to the decoder.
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
        // Plain 16-bit rows are 5 bits each of red, green and blue, the top bit unused.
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

    // Checked before needed, so offset - headerEnd below cannot wrap.
    if (offset < headerEnd)
        return refused("BMP pixels that start inside the header");
    // Each row is padded to whole 32-bit words: 3 pixels at 24 bits are 72 bits, 3 words, 12
    // bytes; 3 pixels at 1 bit are still 4 bytes.
    const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    needed = offset + stride * static_cast<uint64_t>(height);
    if (needed > f.size())
        return refused("a BMP of " + std::to_string(f.size()) + " bytes, its rows need " +
                       std::to_string(needed));

    // The palette of an indexed BMP: the entries between the header and the
    // pixels (4 bytes each, 3 after a 12-byte header).
    const uint64_t entrySize = header == 12 ? 3 : 4;
    // The palette fills the gap between header and pixels: a 40-byte header with pixels at 1078
    // gives (1078 - 54) / 4 = 256 entries.
    const uint64_t entries = bits <= 8 ? (offset - headerEnd) / entrySize : 0;
    if (bits <= 8 && entries == 0)
        return refused("an indexed BMP without a palette");

    Expected e;
    e.kind = Expected::Taken;
    e.width = static_cast<int>(width);
    e.height = static_cast<int>(height);
    // These forms stay Either yet are walked, so if the decoder takes one its pixels must still be
    // those worked out here.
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
        // Bottom-up rows land from the last image row up: of 4 rows, file row 0 becomes y 3.
        const int64_t y = topDown ? row : height - 1 - row;
        for (int64_t x = 0; x < width; ++x) {
            uint8_t* out = e.rgba.data() +
                           (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
            if (bits <= 8) {
                const uint64_t bit = static_cast<uint64_t>(x) * bits;
                const auto byte = static_cast<uint8_t>(f[start + bit / 8]);
                // The leftmost pixel lies in the byte's high bits: at 4 bits, x = 1 starts at bit
                // 4 of byte 0, shifted down by 8 - 4 - 4 = 0, the low nibble.
                const uint32_t index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (index >= entries)
                    return refused("a BMP pixel of palette entry " + std::to_string(index) + " of " +
                                   std::to_string(entries));
                // Palette entries are stored blue, green, red (then a reserved byte, unread),
                // hence the reversed order; indexed pixels are always opaque.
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
                // A 16- or 32-bit pixel read little-endian and split by its masks; without an
                // alpha mask it is opaque.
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
    // Applies only to plain 32-bit rows; with bit fields an alpha mask whose bits are all 0 keeps
    // those pixels at alpha 0.
    if (alphaAllZeroIsOpaque && !anyAlpha)
        for (size_t i = 3; i < e.rgba.size(); i += 4)
            e.rgba[i] = 255;
    return e;
}

void check_bmp(const std::string& bytes, const char* what)
{
    uint64_t needed = 0;
    const Expected expected = bmp_expected(bytes, needed);
    std::string refusal;
    const std::optional<kyrgx::DecodedImage> image = decode(bytes, refusal);
    // The header's size, its fields cut off read as 0.
    std::string head = bytes.substr(0, 26);
    head.resize(26, '\0');
    const bool core = le(head, 14, 4) == 12;
    const int64_t width = core ? le(head, 18, 2) : static_cast<int32_t>(le(head, 18, 4));
    const int64_t height = core ? le(head, 20, 2) : static_cast<int32_t>(le(head, 22, 4));
    // A BMP's pixels are walked once.
    judge_reader_time(bytes.size(), width, height < 0 ? -height : height, 1);
    if (!image) {
        // Refusing an Either or a Refused file passes; only a Taken one must be read.
        FUZZ_CHECK(kReader, expected.kind != Expected::Taken,
                   std::string(what) + ": a BMP of the forms the decoder reads was refused: " + refusal);
        return;
    }
    FUZZ_CHECK(kReader, expected.kind != Expected::Refused,
               std::string(what) + ": a BMP against the format was taken: " + expected.rule);
    // Nothing more to compare for files of either(); every Taken file has at least one pixel, so
    // its rgba is never empty.
    if (expected.rgba.empty())
        return;
    FUZZ_CHECK(kReader, image->width == expected.width && image->height == expected.height,
               std::string(what) + ": a BMP of " + std::to_string(expected.width) + " x " +
                   std::to_string(expected.height) + " pixels was taken as " + std::to_string(image->width) +
                   " x " + std::to_string(image->height));
    const std::string difference = first_difference(*image, expected.rgba);
    FUZZ_CHECK(kReader, difference.empty(), std::string(what) + ": " + difference);
}

} // namespace

// A cut file must come to refused: needed is at least headerEnd + 4 (a row is at least 4 bytes),
// so the cut leaves the header whole and only the rows fall short.
void judge_bmp(const std::string& bytes)
{
    check_bmp(bytes, "the file");
    // The same file cut one byte short of what its rows need.
    uint64_t needed = 0;
    bmp_expected(bytes, needed);
    // A file already shorter than needed was refused in the first check and is not cut again.
    if (needed > 0 && needed <= bytes.size())
        check_bmp(bytes.substr(0, static_cast<size_t>(needed - 1)), "the file cut one byte short");
}

} // namespace quorel::fuzz::image
