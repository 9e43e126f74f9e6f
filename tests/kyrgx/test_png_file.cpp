// The toolkit's image decoder on crafted PNG files: the faults of the
// decoder it guards against (pixels past the palette, streams inflating past
// the rows, chunks the decoder reads otherwise than the format says) refused
// with their reason before the decoder sees the file, and the files the
// format allows (interlaced ones down to 1 x 1) decoded pixel for pixel.

#include "kyrgx/ImageFile.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

void put_big_endian(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

std::string png_chunk(const char* type, const std::string& data)
{
    std::string out;
    put_big_endian(out, static_cast<uint32_t>(data.size()));
    const std::string body = type + data;
    out += body;
    put_big_endian(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                    static_cast<uInt>(body.size()))));
    return out;
}

// The pixels of an image, rows top first, each pixel its samples.
using Pixels = std::vector<std::vector<std::vector<int>>>;

// The data of a header chunk.
std::string header_data(uint32_t width, uint32_t height, int depth, int colour, bool adam7)
{
    std::string header;
    put_big_endian(header, width);
    put_big_endian(header, height);
    header += {static_cast<char>(depth), static_cast<char>(colour), 0, 0, static_cast<char>(adam7 ? 1 : 0)};
    return header;
}

// The rows a PNG stores for the pixels at the depth: each row (of each pass
// when interlaced; a pass without pixels has none) a filter byte and the
// samples packed big end first, the bits of its last byte past its last
// pixel set. Each row takes the next of the five filters, so the bytes
// stored are not the samples.
std::string filtered_rows(int depth, bool adam7, const Pixels& pixels)
{
    const auto height = static_cast<uint32_t>(pixels.size());
    const auto width = static_cast<uint32_t>(pixels[0].size());
    const size_t bpp = std::max<size_t>(1, pixels[0][0].size() * static_cast<size_t>(depth) / 8);
    struct Pass {
        uint32_t x, y, xStep, yStep;
    };
    const std::vector<Pass> passes =
        adam7 ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
              : std::vector<Pass>{{0, 0, 1, 1}};
    std::string rows;
    int filter = 0;
    for (const Pass& pass : passes) {
        std::vector<uint8_t> prior;
        for (uint32_t y = pass.y; y < height; y += pass.yStep) {
            std::vector<uint8_t> raw;
            int bits = 0;
            for (uint32_t x = pass.x; x < width; x += pass.xStep)
                for (const int sample : pixels[y][x]) {
                    if (depth == 16) {
                        raw.push_back(static_cast<uint8_t>(sample >> 8));
                        raw.push_back(static_cast<uint8_t>(sample));
                        continue;
                    }
                    if (bits % 8 == 0)
                        raw.push_back(0);
                    raw.back() = static_cast<uint8_t>(raw.back() | sample << (8 - depth - bits % 8));
                    bits += depth;
                }
            if (raw.empty())
                break;
            if (bits % 8 != 0)
                raw.back() = static_cast<uint8_t>(raw.back() | ((1 << (8 - bits % 8)) - 1));
            prior.resize(raw.size(), 0);
            rows += static_cast<char>(filter);
            for (size_t i = 0; i < raw.size(); ++i) {
                const int a = i >= bpp ? raw[i - bpp] : 0;
                const int b = prior[i];
                const int c = i >= bpp ? prior[i - bpp] : 0;
                const int p = a + b - c;
                const int paeth = std::abs(p - a) <= std::abs(p - b) && std::abs(p - a) <= std::abs(p - c) ? a
                                  : std::abs(p - b) <= std::abs(p - c)                                     ? b
                                                                       : c;
                const int predictor[] = {0, a, b, (a + b) / 2, paeth};
                rows += static_cast<char>(raw[i] - predictor[filter]);
            }
            prior = raw;
            filter = (filter + 1) % 5;
        }
    }
    return rows;
}

std::string deflated(const std::string& bytes)
{
    std::string packed(compressBound(static_cast<uLong>(bytes.size())), '\0');
    uLongf size = static_cast<uLongf>(packed.size());
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
             static_cast<uLong>(bytes.size()));
    packed.resize(size);
    return packed;
}

// A PNG file of the chunks, in their order.
std::string png_of(const std::vector<std::string>& chunks)
{
    std::string file("\x89PNG\r\n\x1a\n");
    for (const std::string& chunk : chunks)
        file += chunk;
    return file;
}

// The colour of palette entry i in palette_chunk.
std::vector<uint8_t> palette_colour(int i)
{
    return {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(7 * i), 255};
}

// A palette of the number of entries.
std::string palette_chunk(int entries)
{
    std::string palette;
    for (int i = 0; i < entries; ++i)
        for (int k = 0; k < 3; ++k)
            palette += static_cast<char>(palette_colour(i)[k]);
    return png_chunk("PLTE", palette);
}

// A PNG of the palette indices at the depth (rows top first), with a palette
// of the number of entries.
std::string indexed_png(int depth, bool adam7, int entries, const std::vector<std::vector<int>>& indices)
{
    Pixels pixels;
    for (const std::vector<int>& row : indices) {
        pixels.emplace_back();
        for (const int index : row)
            pixels.back().push_back({index});
    }
    const auto height = static_cast<uint32_t>(pixels.size());
    const auto width = static_cast<uint32_t>(pixels[0].size());
    return png_of({png_chunk("IHDR", header_data(width, height, depth, 3, adam7)), palette_chunk(entries),
                   png_chunk("IDAT", deflated(filtered_rows(depth, adam7, pixels))), png_chunk("IEND", "")});
}

// The samples of a PNG of the colour type, from the first pixel on.
int channels_of(int colour)
{
    return colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
}

// Pixels of width x height whose samples of the depth differ from pixel to
// pixel and from sample to sample (those of 16 bits in both bytes); for a
// palette (colour type 3) indices of its entries.
Pixels pattern(int width, int height, int colour, int depth, int entries = 4)
{
    Pixels pixels(static_cast<size_t>(height), std::vector<std::vector<int>>(static_cast<size_t>(width)));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels_of(colour); ++c) {
                const int v = x * 37 + y * 91 + c * 53 + x * y * 11 + 5;
                pixels[y][x].push_back(colour == 3   ? v % entries
                                       : depth == 16 ? (v % 256) << 8 | (v * 7 + c) % 256
                                                     : v % (1 << depth));
            }
    return pixels;
}

// The 8-bit RGBA pixels the format makes of the pixels of the colour type at
// the depth: a grey sample as red, green and blue, a palette index as its
// palette_colour (the alpha alphas give it, where they do), a sample of 16
// bits as its high byte, one of fewer than 8 bits scaled to 0-255; a pixel
// whose samples are the key's transparent.
std::vector<uint8_t> rgba_of(int colour, int depth, const Pixels& pixels, const std::vector<int>& key = {},
                             const std::vector<int>& alphas = {})
{
    std::vector<uint8_t> rgba;
    for (const auto& row : pixels)
        for (const std::vector<int>& pixel : row) {
            std::vector<uint8_t> out;
            if (colour == 3) {
                out = palette_colour(pixel[0]);
                if (static_cast<size_t>(pixel[0]) < alphas.size())
                    out[3] = static_cast<uint8_t>(alphas[static_cast<size_t>(pixel[0])]);
            } else {
                for (const int sample : pixel)
                    out.push_back(
                        static_cast<uint8_t>(depth == 16 ? sample >> 8 : sample * 255 / ((1 << depth) - 1)));
                if (colour == 0 || colour == 4)
                    out.insert(out.begin(), 2, out[0]);
                if (colour == 0 || colour == 2)
                    out.push_back(pixel == key ? 0 : 255);
            }
            rgba.insert(rgba.end(), out.begin(), out.end());
        }
    return rgba;
}

// The first pixel of the image that differs from rgba, described, or empty.
std::string first_difference(const kyrgx::DecodedImage& image, const std::vector<uint8_t>& rgba)
{
    if (rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
        return "another number of pixels";
    for (size_t i = 0; i < rgba.size(); i += 4)
        if (!std::equal(rgba.begin() + static_cast<long>(i), rgba.begin() + static_cast<long>(i) + 4,
                        image.rgba.get() + i)) {
            std::string text = "pixel (" + std::to_string(i / 4 % static_cast<size_t>(image.width)) + ", " +
                               std::to_string(i / 4 / static_cast<size_t>(image.width)) + ") is";
            for (size_t k = 0; k < 4; ++k)
                text += " " + std::to_string(image.rgba.get()[i + k]);
            text += ", the file gives";
            for (size_t k = 0; k < 4; ++k)
                text += " " + std::to_string(rgba[i + k]);
            return text;
        }
    return {};
}

// The decoder's image of the file, or its refusal's text.
std::optional<kyrgx::DecodedImage> decoded(const fs::path& file, std::string& refusal)
{
    try {
        return kyrgx::decode_image_file(file);
    } catch (const std::runtime_error& e) {
        refusal = e.what();
        return std::nullopt;
    }
}

} // namespace

// The decoder looks a PNG's palette indices up in a table of 256 entries of
// which it set only those the palette gave: a pixel past them was taken,
// coloured by whatever lay in that memory.
TEST(KyrgxPngFile, APngWhosePixelsPointPastItsPaletteIsRefused)
{
    // 9 x 9, interlaced: every pass has pixels; (3, 5) is of the last pass.
    std::vector<std::vector<int>> nine(9, std::vector<int>(9));
    for (uint32_t y = 0; y < 9; ++y)
        for (uint32_t x = 0; x < 9; ++x)
            nine[y][x] = static_cast<int>(x * 5 + y * 3) % 3;
    std::vector<std::vector<int>> ninePast = nine;
    ninePast[5][3] = 3;
    // 3 x 9, interlaced: the second pass has rows but no columns, and stores
    // nothing; (1, 7) is of the last pass.
    std::vector<std::vector<int>> narrow(9, std::vector<int>(3));
    for (uint32_t y = 0; y < 9; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            narrow[y][x] = static_cast<int>(x + y) % 3;
    std::vector<std::vector<int>> narrowPast = narrow;
    narrowPast[7][1] = 3;
    struct Row {
        const char* file;
        int depth;
        bool adam7;
        int entries;
        std::vector<std::vector<int>> pixels;
        std::string reason; // empty: taken
    };
    const std::vector<Row> rows = {
        // The bits past a row's last pixel are no pixel.
        {"1bit-1.png", 1, false, 1, {{0, 0, 0}, {0, 0, 0}}, ""},
        {"1bit-1-past.png",
         1,
         false,
         1,
         {{0, 0, 0}, {0, 1, 0}},
         "a pixel of palette entry 1, past its 1 entry"},
        {"2bit-3.png", 2, false, 3, {{2, 1, 0, 2, 2}, {0, 2, 2, 1, 2}, {2, 2, 2, 2, 2}}, ""},
        {"2bit-3-past.png",
         2,
         false,
         3,
         {{2, 1, 0, 2, 2}, {0, 2, 2, 1, 2}, {2, 2, 2, 3, 2}},
         "a pixel of palette entry 3, past its 3 entries"},
        {"4bit-3.png", 4, false, 3, {{0, 1, 2, 2, 1, 0, 2}, {2, 2, 2, 2, 2, 2, 2}}, ""},
        {"4bit-3-pixels-0-15.png",
         4,
         false,
         3,
         {{0, 1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11, 12, 13, 14, 15}},
         "a pixel of palette entry 3, past its 3 entries"},
        {"8bit-200.png", 8, false, 200, {{199, 0, 199}, {199, 199, 5}, {3, 199, 199}}, ""},
        {"8bit-200-past.png",
         8,
         false,
         200,
         {{199, 0, 199}, {199, 200, 5}, {3, 199, 199}},
         "a pixel of palette entry 200, past its 200 entries"},
        {"8bit-200-255.png",
         8,
         false,
         200,
         {{199, 0, 199}, {199, 199, 5}, {3, 199, 255}},
         "a pixel of palette entry 255, past its 200 entries"},
        {"adam7-4bit-3.png", 4, true, 3, nine, ""},
        {"adam7-4bit-3-past.png", 4, true, 3, ninePast, "a pixel of palette entry 3, past its 3 entries"},
        {"adam7-2bit-3-narrow.png", 2, true, 3, narrow, ""},
        {"adam7-2bit-3-narrow-past.png", 2, true, 3, narrowPast,
         "a pixel of palette entry 3, past its 3 entries"},
    };
    const fs::path dir = quorel::test::make_temp_dir("palette");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const fs::path file = dir / row.file;
        std::ofstream(file, std::ios::binary) << indexed_png(row.depth, row.adam7, row.entries, row.pixels);
        std::optional<kyrgx::DecodedImage> image;
        std::string refusal;
        try {
            image = kyrgx::decode_image_file(file);
        } catch (const std::runtime_error& e) {
            refusal = e.what();
        }
        EXPECT_EQ(refusal, row.reason.empty()
                               ? ""
                               : "Failed to decode image: " + file.string() + " (" + row.reason + ")");
        if (!image || !row.reason.empty())
            continue;
        ASSERT_EQ(image->height, static_cast<int>(row.pixels.size()));
        ASSERT_EQ(image->width, static_cast<int>(row.pixels[0].size()));
        for (size_t y = 0; y < row.pixels.size(); ++y)
            for (size_t x = 0; x < row.pixels[y].size(); ++x) {
                const uint8_t* pixel = image->rgba.get() + (y * row.pixels[y].size() + x) * 4;
                EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 4), palette_colour(row.pixels[y][x]))
                    << x << ", " << y;
            }
    }
}

namespace {

// A zlib stream of the bytes given followed by mebibytes of zeros, ended by
// garbage instead of its end when corruptEnd. The mebibyte of zeros is
// compressed once, up to a point where the compressor forgets what came
// before (a full flush), and repeated: a gibibyte of zeros takes a
// megabyte, and a moment to make.
std::string zlib_stream(const std::string& head, int zeroMebibytes, bool corruptEnd = false)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    auto deflated = [&](const std::string& in, int flush) {
        std::string out(deflateBound(&z, static_cast<uLong>(in.size())) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    std::string stream("\x78\xda", 2);
    stream += deflated(head, Z_FULL_FLUSH);
    const std::string zeros(size_t{1} << 20, '\0');
    const std::string mebibyte = deflated(zeros, Z_FULL_FLUSH);
    uLong adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(head.data()),
                          static_cast<uInt>(head.size()));
    const uLong zerosAdler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeros.data()),
                                     static_cast<uInt>(zeros.size()));
    for (int i = 0; i < zeroMebibytes; ++i) {
        stream += mebibyte;
        adler = adler32_combine(adler, zerosAdler, static_cast<z_off_t>(zeros.size()));
    }
    if (corruptEnd) {
        deflateEnd(&z);
        return stream + "\x07garbage"; // a last block of the type the format reserves
    }
    stream += deflated("", Z_FINISH);
    deflateEnd(&z);
    put_big_endian(stream, static_cast<uint32_t>(adler));
    return stream;
}

// A PNG of 16 x 16 RGBA pixels whose one data chunk holds the stream, the
// chunk given before its header.
std::string rgba16_png(bool adam7, const std::string& stream, const std::string& before = "")
{
    std::string header;
    put_big_endian(header, 16);
    put_big_endian(header, 16);
    header += {8, 6, 0, 0, static_cast<char>(adam7 ? 1 : 0)};
    return std::string("\x89PNG\r\n\x1a\n") + before + png_chunk("IHDR", header) + png_chunk("IDAT", stream) +
           png_chunk("IEND", "");
}

} // namespace

// The decoder inflates a PNG's whole stream into memory however far it runs
// past the rows its header needs: a file of a megabyte whose stream gives a
// gibibyte took seconds and a gigabyte of memory. The stream is inflated no
// further than one byte past the rows, and the file refused there.
TEST(KyrgxPngFile, APngStreamIsInflatedNoFurtherThanItsRows)
{
    // 16 x 16 RGBA: 16 rows of a filter byte and 64 bytes; interlaced, seven
    // passes of 2, 2, 2, 4, 4, 8 and 8 rows of 8, 8, 16, 16, 32, 32 and 64
    // bytes, each with its filter byte: 1054 bytes.
    std::string plain(1040, '\0');
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<char>(i % 65 == 0 ? 0 : i * 7);
    // The decoder takes a chunk "CgBI" before the header, and then inflates
    // a stream without its zlib header (and checksum) as far as it runs.
    const std::string gibibyte = zlib_stream("", 1024);
    const std::string bare = gibibyte.substr(2, gibibyte.size() - 6);
    struct Row {
        const char* file;
        bool adam7;
        std::string stream;
        std::string reason; // empty: taken
        std::string before = "";
    };
    const std::vector<Row> rows = {
        {"rows.png", false, zlib_stream(plain, 0), ""},
        {"rows-adam7.png", true, zlib_stream(std::string(1054, '\0'), 0), ""},
        {"one-more.png", false, zlib_stream(plain + '\0', 0),
         "its compressed pixels hold more than the 1040 bytes of its rows"},
        {"one-more-adam7.png", true, zlib_stream(std::string(1055, '\0'), 0),
         "its compressed pixels hold more than the 1054 bytes of its rows"},
        {"one-fewer.png", false, zlib_stream(plain.substr(0, 1039), 0),
         "its compressed pixels hold 1039 bytes, its rows 1040"},
        {"gibibyte.png", false, gibibyte, "its compressed pixels hold more than the 1040 bytes of its rows"},
        {"gibibyte-after-cgbi.png", false, bare, "a critical chunk CgBI, which the format does not define",
         png_chunk("CgBI", std::string("\x50\x00\x20\x06", 4))},
        // What lies past the rows is not even read.
        {"corrupt-past-rows.png", false, zlib_stream("", 2, true),
         "its compressed pixels hold more than the 1040 bytes of its rows"},
    };
    const fs::path dir = quorel::test::make_temp_dir("png-stream");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const fs::path file = dir / row.file;
        std::ofstream(file, std::ios::binary) << rgba16_png(row.adam7, row.stream, row.before);
        std::optional<kyrgx::DecodedImage> image;
        std::string refusal;
        try {
            image = kyrgx::decode_image_file(file);
        } catch (const std::runtime_error& e) {
            refusal = e.what();
        }
        EXPECT_EQ(refusal, row.reason.empty()
                               ? ""
                               : "Failed to decode image: " + file.string() + " (" + row.reason + ")");
        if (!image || !row.reason.empty())
            continue;
        ASSERT_EQ(image->width, 16);
        ASSERT_EQ(image->height, 16);
        const uint8_t* last = image->rgba.get() + 16 * 16 * 4 - 4;
        EXPECT_EQ(std::vector<uint8_t>(last, last + 4),
                  row.adam7 ? std::vector<uint8_t>(4, 0)
                            : std::vector<uint8_t>(plain.end() - 4, plain.end()));
    }
}

// The passes of an interlaced image narrower or lower than 8 pixels hold no
// rows where the image has no pixels for them, and a pass of rows but no
// columns stores no filter bytes either: the bound on the stream (the rows
// the header asks for) counts none for it. Each such image, of the depths
// and colour types whose rows pack differently, is taken pixel for pixel as
// its samples say, as is its non-interlaced twin.
TEST(KyrgxPngFile, InterlacedImagesOfUpTo8PixelsAreTakenAsTheirPlainTwins)
{
    struct Format {
        int colour;
        int depth;
    };
    const Format formats[] = {{0, 1}, {0, 4}, {3, 2}, {2, 8}, {4, 16}, {6, 8}};
    const fs::path file = quorel::test::make_temp_dir("png-adam7") / "image.png";
    for (const Format& format : formats)
        for (int width = 1; width <= 8; ++width)
            for (int height = 1; height <= 8; ++height)
                for (const bool adam7 : {false, true}) {
                    SCOPED_TRACE("colour type " + std::to_string(format.colour) + ", " +
                                 std::to_string(format.depth) + " bits, " + std::to_string(width) + " x " +
                                 std::to_string(height) + (adam7 ? ", interlaced" : ""));
                    // Three entries of the four that two bits index.
                    const Pixels pixels = pattern(width, height, format.colour, format.depth, 3);
                    std::vector<std::string> chunks = {png_chunk(
                        "IHDR", header_data(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                            format.depth, format.colour, adam7))};
                    if (format.colour == 3)
                        chunks.push_back(palette_chunk(3));
                    chunks.push_back(png_chunk("IDAT", deflated(filtered_rows(format.depth, adam7, pixels))));
                    chunks.push_back(png_chunk("IEND", ""));
                    std::ofstream(file, std::ios::binary | std::ios::trunc) << png_of(chunks);
                    std::string refusal;
                    const std::optional<kyrgx::DecodedImage> image = decoded(file, refusal);
                    ASSERT_TRUE(image) << refusal;
                    ASSERT_EQ(image->width, width);
                    ASSERT_EQ(image->height, height);
                    EXPECT_EQ(first_difference(*image, rgba_of(format.colour, format.depth, pixels)), "");
                }
}

// A chunk the decoder reads otherwise than the format says is refused before
// the decoder sees the file, with its reason, as the decoder's own refusals
// of such chunks are (it gives none):
// - a critical chunk the format does not define, wherever it stands. The
//   decoder refuses most, but takes "CgBI" and then inflates the stream
//   without its zlib header and as far as it runs, past the bound on the
//   stream: a megabyte's stream, both a zlib stream of exactly its rows and
//   a raw one of a gigabyte, cost seconds and a gigabyte of memory;
// - a header that is not the first chunk or not of 13 bytes;
// - a transparency chunk the format does not allow: a key of another size
//   than its colour type's, one for a colour type with alpha, more alphas
//   than palette entries, one before the palette or after the compressed
//   pixels, and a second one, of which the decoder would take the last (the
//   format's library the first).
// Ancillary chunks of any name are passed over, and the transparency the
// format allows is taken.
TEST(KyrgxPngFile, ChunksTheFormatDoesNotAllowAreRefusedWithTheirReason)
{
    const std::string cgbi = png_chunk("CgBI", std::string("\x50\x00\x20\x06", 4));
    auto critical = [](const std::string& name) {
        return "a critical chunk " + name + ", which the format does not define";
    };
    auto transparency = [](const std::string& data) { return png_chunk("tRNS", data); };
    // The key of 16-bit samples.
    auto key = [](const std::vector<int>& samples) {
        std::string data;
        for (const int sample : samples)
            data += {static_cast<char>(sample >> 8), static_cast<char>(sample)};
        return data;
    };
    const Pixels grey16 = pattern(3, 2, 0, 16);
    const Pixels rgb16 = pattern(3, 2, 2, 16);
    struct Row {
        const char* file;
        int colour;
        int depth;
        std::vector<std::string> first;  // chunks before the header
        std::vector<std::string> before; // after the header, before the data
        std::vector<std::string> after;  // after the data, before the end
        std::string reason;              // empty: taken
        std::vector<int> key = {};    // of a file taken: the pixel its transparency chunk makes transparent
        std::vector<int> alphas = {}; // its palette's alphas
    };
    const std::vector<Row> rows = {
        {"cgbi-after-header.png", 2, 8, {}, {cgbi}, {}, critical("CgBI")},
        {"cgbi-after-data.png", 2, 8, {}, {}, {cgbi}, critical("CgBI")},
        {"cgbi-first.png", 2, 8, {cgbi}, {}, {}, critical("CgBI")},
        {"unknown-critical.png", 0, 8, {}, {png_chunk("QRST", "")}, {}, critical("QRST")},
        {"critical-not-letters.png",
         0,
         8,
         {},
         {},
         {png_chunk("\x01\x7f\xff ", "")},
         critical(R"(\x01\x7F\xFF\x20)")},
        {"unknown-ancillary.png", 0, 8, {}, {png_chunk("quRt", "x")}, {png_chunk("zzZz", "")}, ""},
        {"text-first.png",
         0,
         8,
         {png_chunk("tEXt", std::string("a\0b", 3))},
         {},
         {},
         "its first chunk is not its header"},
        {"header-of-12-bytes.png",
         0,
         8,
         {png_chunk("IHDR", std::string(12, '\x01'))},
         {},
         {},
         "its header holds 12 bytes, where the format has 13"},
        {"grey16-key-of-1-byte.png",
         0,
         16,
         {},
         {transparency("\x01")},
         {},
         "its transparency chunk holds 1 byte, where the format has 2 for colour type 0"},
        {"grey8-key-of-3-bytes.png",
         0,
         8,
         {},
         {transparency("\x01\x02\x03")},
         {},
         "its transparency chunk holds 3 bytes, where the format has 2 for colour type 0"},
        {"grey-alpha16-key.png",
         4,
         16,
         {},
         {transparency(key({1}))},
         {},
         "a transparency chunk for colour type 4, which has an alpha channel"},
        {"rgba8-key.png",
         6,
         8,
         {},
         {transparency(key({1, 2, 3}))},
         {},
         "a transparency chunk for colour type 6, which has an alpha channel"},
        {"rgb16-key-of-300-bytes.png",
         2,
         16,
         {},
         {transparency(std::string(300, '\x01'))},
         {},
         "its transparency chunk holds 300 bytes, where the format has 6 for colour type 2"},
        {"palette-alphas-past-entries.png",
         3,
         2,
         {},
         {palette_chunk(4), transparency("\x10\x20\x30\x40\x50")},
         {},
         "its transparency chunk holds 5 bytes, more than its 4 palette entries"},
        {"palette-alphas-before-palette.png",
         3,
         2,
         {},
         {transparency("\x10"), palette_chunk(4)},
         {},
         "its transparency chunk comes before its palette"},
        {"grey16-key-after-data.png",
         0,
         16,
         {},
         {},
         {transparency(key(grey16[0][0]))},
         "its transparency chunk comes after its compressed pixels"},
        {"grey16-second-key.png",
         0,
         16,
         {},
         {transparency(key(grey16[0][0])), transparency(key(grey16[1][2]))},
         {},
         "a second transparency chunk, which the format does not allow"},
        {"grey16-key.png", 0, 16, {}, {transparency(key(grey16[0][0]))}, {}, "", grey16[0][0]},
        {"rgb16-key.png", 2, 16, {}, {transparency(key(rgb16[1][1]))}, {}, "", rgb16[1][1]},
        {"palette-alphas.png",
         3,
         2,
         {},
         {palette_chunk(4), transparency("\x10\x80")},
         {},
         "",
         {},
         {0x10, 0x80}},
        {"palette-alphas-of-every-entry.png",
         3,
         2,
         {},
         {palette_chunk(4), transparency(std::string("\x10\x80\x00\xff", 4))},
         {},
         "",
         {},
         {0x10, 0x80, 0x00, 0xff}},
    };
    const fs::path dir = quorel::test::make_temp_dir("png-chunks");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const Pixels pixels = pattern(3, 2, row.colour, row.depth);
        std::vector<std::string> chunks = row.first;
        chunks.push_back(png_chunk("IHDR", header_data(3, 2, row.depth, row.colour, false)));
        chunks.insert(chunks.end(), row.before.begin(), row.before.end());
        chunks.push_back(png_chunk("IDAT", deflated(filtered_rows(row.depth, false, pixels))));
        chunks.insert(chunks.end(), row.after.begin(), row.after.end());
        chunks.push_back(png_chunk("IEND", ""));
        const fs::path file = dir / row.file;
        std::ofstream(file, std::ios::binary) << png_of(chunks);
        std::string refusal;
        const std::optional<kyrgx::DecodedImage> image = decoded(file, refusal);
        EXPECT_EQ(refusal, row.reason.empty()
                               ? ""
                               : "Failed to decode image: " + file.string() + " (" + row.reason + ")");
        if (!image || !row.reason.empty())
            continue;
        ASSERT_EQ(image->width, 3);
        ASSERT_EQ(image->height, 2);
        EXPECT_EQ(first_difference(*image, rgba_of(row.colour, row.depth, pixels, row.key, row.alphas)), "");
    }
}
