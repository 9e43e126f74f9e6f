// The toolkit's image decoder on crafted PNG files: the faults of the
// decoder it guards against (pixels past the palette, streams inflating past
// the rows) refused with their reason before the decoder sees the file, and
// the files the format allows decoded pixel for pixel.

#include "kyrgx/ImageFile.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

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

// The colour of palette entry i in indexed_png.
std::vector<uint8_t> palette_colour(int i)
{
    return {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(7 * i), 255};
}

// A PNG of the palette indices at the depth (rows top first, the bits of a
// row's last byte past its last pixel set), with a palette of the number of
// entries. Each row (of each pass when interlaced) takes the next of the
// five filters, so the bytes stored are not the indices.
std::string indexed_png(int depth, bool adam7, int entries, const std::vector<std::vector<int>>& pixels)
{
    const auto height = static_cast<uint32_t>(pixels.size());
    const auto width = static_cast<uint32_t>(pixels[0].size());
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
            for (uint32_t x = pass.x; x < width; x += pass.xStep) {
                if (bits % 8 == 0)
                    raw.push_back(0);
                raw.back() = static_cast<uint8_t>(raw.back() | pixels[y][x] << (8 - depth - bits % 8));
                bits += depth;
            }
            if (raw.empty())
                break;
            if (bits % 8 != 0)
                raw.back() = static_cast<uint8_t>(raw.back() | ((1 << (8 - bits % 8)) - 1));
            prior.resize(raw.size(), 0);
            rows += static_cast<char>(filter);
            for (size_t i = 0; i < raw.size(); ++i) {
                const int a = i > 0 ? raw[i - 1] : 0;
                const int b = prior[i];
                const int c = i > 0 ? prior[i - 1] : 0;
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
    std::string header;
    put_big_endian(header, width);
    put_big_endian(header, height);
    header += {static_cast<char>(depth), 3, 0, 0, static_cast<char>(adam7 ? 1 : 0)};
    std::string palette;
    for (int i = 0; i < entries; ++i)
        for (int k = 0; k < 3; ++k)
            palette += static_cast<char>(palette_colour(i)[k]);
    std::string packed(compressBound(static_cast<uLong>(rows.size())), '\0');
    uLongf size = static_cast<uLongf>(packed.size());
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
             static_cast<uLong>(rows.size()));
    packed.resize(size);
    return std::string("\x89PNG\r\n\x1a\n") + png_chunk("IHDR", header) + png_chunk("PLTE", palette) +
           png_chunk("IDAT", packed) + png_chunk("IEND", "");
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
        {"gibibyte-after-cgbi.png", false, bare, "its first chunk is not its header",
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
