// The toolkit's value types and small services.

#include "app/Utf8.h"
#include "kyrgx/kyrgx.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace fs = std::filesystem;
using kyrgx::Affine2D;
using kyrgx::Color;
using kyrgx::PixelFormat;

namespace {

// Writes the string's bytes unchanged in binary mode, replacing any earlier file, so the line-end
// tests get exactly the carriage returns and NUL byte they put in.
void write_bytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Gives the path as the wide text the kyrgx calls take, reading its narrow string as UTF-8. The
// resource tests compare get_resource_directory() against this same form.
std::wstring wide(const fs::path& path)
{
    return app::utf8_to_wide(path.string());
}

// The flags the kernel shows for the mapping that holds the address ("hg":
// advised for transparent huge pages); empty when no mapping holds it.
std::string mapping_flags(const void* address)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<uintptr_t>(address);
    bool inside = false;
    // Each header line resets inside for the mapping it names, so a VmFlags line is returned only
    // while the last header seen holds the address.
    for (std::string line; std::getline(smaps, line);) {
        // Only a header line gives two hex numbers joined by a dash; field lines such as Rss or
        // VmFlags stop sscanf before its second conversion.
        uintptr_t from = 0, to = 0;
        // A mapping's first line: "from-to perms offset device inode path".
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &from, &to) == 2)
            inside = at >= from && at < to;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    // Reached when the file ends, or cannot be opened, without a flags line inside a mapping that
    // holds the address.
    return {};
}

} // namespace

// Raw integers, including -1 and 0, are cast to PixelFormat, and each row gives the expected name,
// bytes and bits. Rows with an empty name, 0 bytes and 12 bits show that bits cannot be taken as
// bytes times 8.
TEST(KyrgxPixelFormat, NamesAndSizes)
{
    struct Row {
        int value;
        const char* name;
        int bytes;
        int bits;
    };
    const Row rows[] = {
        {-1, "", 0, 0},        {0, "", 0, 0},         {1, "RGB24", 3, 24},   {2, "RGB32", 4, 32},
        {3, "RGB64", 8, 64},   {4, "MONO8", 1, 8},    {5, "RGGB8", 1, 8},    {6, "GRBG8", 1, 8},
        {7, "GBRG8", 1, 8},    {8, "BGGR8", 1, 8},    {9, "MONO16", 2, 16},  {10, "RGGB16", 2, 16},
        {11, "GRBG16", 2, 16}, {12, "GBRG16", 2, 16}, {13, "BGGR16", 2, 16}, {14, "YUV422", 2, 16},
        {15, "", 0, 12},       {16, "", 0, 12},       {17, "", 0, 0},        {18, "", 0, 12},
        {21, "", 0, 12},       {22, "", 0, 12},       {25, "", 0, 12},       {26, "", 0, 0},
    };
    for (const Row& row : rows) {
        const auto format = static_cast<PixelFormat>(row.value);
        SCOPED_TRACE(row.value);
        EXPECT_EQ(kyrgx::pixel_format_name(format), row.name);
        EXPECT_EQ(kyrgx::pixel_format_bytes(format), row.bytes);
        EXPECT_EQ(kyrgx::pixel_format_bits(format), row.bits);
    }
    // Pins this enumerator's number, which the table's row 25 relies on.
    EXPECT_EQ(static_cast<int>(PixelFormat::BGGR12_PACKED_B), 25);
}

TEST(KyrgxColor, PacksRedInTheLowByteAndAlphaOnTop)
{
    struct Row {
        Color color;
        uint32_t packed;
        uint32_t argb;
    };
    // Worked row: Color(0x11, 0x22, 0x33, 0x44) packs red lowest and alpha highest as 0x44332211,
    // while argb() keeps alpha on top but puts red next, giving 0x44112233. A default Color is
    // opaque black, and the three-argument constructor gives alpha 0xFF.
    const Row rows[] = {
        {Color(), 0xFF000000u, 0xFF000000u},
        {Color(0x11, 0x22, 0x33, 0x44), 0x44332211u, 0x44112233u},
        {Color(255, 0, 0), 0xFF0000FFu, 0xFFFF0000u},
        {Color(0, 0, 255, 0), 0x00FF0000u, 0x000000FFu},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.packed);
        EXPECT_EQ(row.color.packed(), row.packed);
        EXPECT_EQ(row.color.argb(), row.argb);
        // Both factories must exactly undo their getters, so the whole Color is compared.
        EXPECT_EQ(Color::fromPacked(row.packed), row.color);
        EXPECT_EQ(Color::fromArgb(row.argb), row.color);
    }
    // Memory order is red, green, blue, alpha, so the bytes read as the packed value.
    const Color c(1, 2, 3, 4);
    uint32_t raw = 0;
    // Red is the first byte in memory and the low byte of packed(), so reading the four bytes
    // least significant first gives packed() back.
    std::memcpy(&raw, &c, sizeof raw);
    EXPECT_EQ(raw, c.packed());
}

TEST(KyrgxAffine2D, ConcatenatedTransformAppliesToPointsFirst)
{
    // A quarter turn; in float, pi/2 leaves its cosine slightly off zero, hence the tolerance
    // below.
    const float quarter = static_cast<float>(M_PI / 2);
    struct Row {
        const char* what;
        std::function<void(Affine2D&)> build;
        kyrgx::Vec2f in;
        kyrgx::Vec2f out;
    };
    // The later call acts on points first. translate(10,0) then scale(2,2) takes (1,0) to (2,0),
    // then to (12,0). rotate then translate(1,0) takes (0,0) to (1,0), then turns it to (0,1).
    // translate then rotate turns (1,0) to (0,1), then moves it to (1,1).
    const Row rows[] = {
        {"translate then scale: scaled first",
         [](Affine2D& t) {
             t.translate(10, 0);
             t.scale(2, 2);
         },
         {1, 0},
         {12, 0}},
        {"scale then translate: moved first",
         [](Affine2D& t) {
             t.scale(2, 2);
             t.translate(10, 0);
         },
         {1, 0},
         {22, 0}},
        {"rotate then translate: moved first",
         [&](Affine2D& t) {
             t.rotate(quarter);
             t.translate(1, 0);
         },
         {0, 0},
         {0, 1}},
        {"translate then rotate: rotated first",
         [&](Affine2D& t) {
             t.translate(1, 0);
             t.rotate(quarter);
         },
         {1, 0},
         {1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Affine2D t;
        row.build(t);
        const kyrgx::Vec2f p = t.map(row.in);
        EXPECT_NEAR(p.x, row.out.x, 1e-5);
        EXPECT_NEAR(p.y, row.out.y, 1e-5);
        // Every row builds a transform that moves points, so the flag must be set.
        EXPECT_TRUE(t.nonIdentity);
    }

    // The fields follow M * N with M the existing and N the given transform.
    Affine2D m(1, 2, 3, 4, 5, 6);
    m.concatenate(7, 8, 9, 10, 11, 12);
    const float expected[] = {1 * 7 + 3 * 8,  2 * 7 + 4 * 8,       1 * 9 + 3 * 10,
                              2 * 9 + 4 * 10, 1 * 11 + 3 * 12 + 5, 2 * 11 + 4 * 12 + 6};
    const float actual[] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
    // Every product is a small integer and exact in float, so exact equality holds.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(actual[i], expected[i]) << "field " << i;
}

TEST(KyrgxAffine2D, IdentityFlag)
{
    Affine2D id;
    EXPECT_FALSE(id.nonIdentity);
    // Concatenating the identity leaves the flag clear.
    id.concatenate(1, 0, 0, 1, 0, 0);
    EXPECT_FALSE(id.nonIdentity);

    Affine2D t(2, 0, 0, 3, 4, 5);
    const Affine2D before = t;
    // On a non-identity transform the identity keeps the flag set and keeps all six numbers bit
    // for bit. memcmp reads them as six consecutive floats starting at a.
    t.concatenate(1, 0, 0, 1, 0, 0);
    EXPECT_TRUE(t.nonIdentity);
    EXPECT_EQ(std::memcmp(&before.a, &t.a, 6 * sizeof(float)), 0);

    Affine2D moved;
    moved.translate(5, 0);
    EXPECT_TRUE(moved.nonIdentity);
    // Moving back to offset zero clears the flag again, so the flag is recomputed from the
    // numbers, not set once and kept.
    moved.translate(-5, 0);
    EXPECT_FALSE(moved.nonIdentity);

    // A NaN in a linear or an offset field must count as non-identity.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(Affine2D(nan, 0, 0, 1, 0, 0).nonIdentity);
    EXPECT_TRUE(Affine2D(1, 0, 0, 1, 0, nan).nonIdentity);

    // set() copies the numbers and recomputes a stale flag.
    Affine2D stale;
    // Writing a field directly leaves the flag stale.
    stale.tx = 3; // flag not updated yet
    Affine2D target;
    target.set(stale);
    EXPECT_TRUE(target.nonIdentity);
    target.set(Affine2D());
    EXPECT_FALSE(target.nonIdentity);
}

TEST(KyrgxPixmap, ZeroFilledHeapImage)
{
    // Three RGB32 pixels take 12 bytes, the given stride, so two rows take 24 bytes.
    kyrgx::Pixmap p(3, 2, 12, PixelFormat::RGB32);
    EXPECT_EQ(p.byteSize(), 24u);
    EXPECT_EQ(std::count(p.data(), p.data() + 24, 0), 24);
    // A heap pixmap's lock() hands out the same pointer as data().
    EXPECT_EQ(p.lock(), p.data());
    EXPECT_EQ(p.size(), kyrgx::Vec2f(3.0f, 2.0f));
    EXPECT_EQ(p.width(), 3u);
    EXPECT_EQ(p.height(), 2u);
    EXPECT_EQ(p.stride(), 12u);
    EXPECT_EQ(p.format(), PixelFormat::RGB32);

    // A copy owns its own pixels; a moved-from pixmap is empty.
    p.data()[5] = 7;
    kyrgx::Pixmap copy(p);
    copy.data()[5] = 9;
    EXPECT_NE(copy.data(), p.data());
    EXPECT_EQ(p.data()[5], 7);
    kyrgx::Pixmap moved(std::move(copy));
    EXPECT_EQ(moved.data()[5], 9);
    // The moved-from pixmap reports no bytes and no rows.
    EXPECT_EQ(copy.byteSize(), 0u);
    EXPECT_EQ(copy.height(), 0u);
    // Copy-assigning into the emptied pixmap gives it its own storage again.
    copy = p;
    EXPECT_EQ(copy.data()[5], 7);
    EXPECT_NE(copy.data(), p.data());
}

TEST(KyrgxPixelMemory, ZeroFilledOwnBytesAndHugePagesForWholeFrames)
{
    constexpr size_t huge = kyrgx::PixelMemory::kHugePage;
    // Sizes lie on both sides of one huge page, plus a tiny buffer and one spanning many huge
    // pages.
    const size_t sizes[] = {2, 4096, huge - 1, huge, huge + 1, size_t{2592} * 1944 * 4};
    for (const size_t size : sizes) {
        SCOPED_TRACE(size);
        kyrgx::PixelMemory memory(size);
        ASSERT_EQ(memory.size(), size);
        uint8_t* p = memory.data();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::count(p, p + size, 0), static_cast<std::ptrdiff_t>(size));
        // The first and last byte are marked, so the copies below prove they cover the whole
        // range.
        p[0] = 3;
        p[size - 1] = 5;

        // Buffers of a huge page and more are advised for huge pages and
        // start on a page boundary, so the kernel can back them with them.
        const bool whole = size >= huge && kyrgx::PixelMemory::hugePagesAdvised();
        // The flags line is printed on failure to show what the kernel reported.
        EXPECT_EQ(mapping_flags(p).find(" hg") != std::string::npos, whole) << mapping_flags(p);
        if (whole) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % huge, 0u);
        }

        kyrgx::PixelMemory copy(memory);
        // A copy has its own memory with equal bytes, and writing it leaves the source as it was.
        ASSERT_NE(copy.data(), p);
        EXPECT_EQ(std::memcmp(copy.data(), p, size), 0);
        copy.data()[0] = 9;
        EXPECT_EQ(p[0], 3);

        kyrgx::PixelMemory moved(std::move(copy));
        EXPECT_EQ(moved.data()[0], 9);
        // A moved-from buffer is empty and has a null pointer.
        EXPECT_TRUE(copy.empty());
        EXPECT_EQ(copy.data(), nullptr);
        copy = memory; // a moved-from buffer takes a copy again
        EXPECT_EQ(copy.data()[size - 1], 5);
        moved = std::move(copy); // the mapping moved over is given back
        EXPECT_EQ(moved.data()[size - 1], 5);
    }
    // Size 0 gives an empty buffer.
    EXPECT_TRUE(kyrgx::PixelMemory(0).empty());
}

TEST(KyrgxResources, JoinsNamesToTheResourceDirectory)
{
    const fs::path dir = quorel::test::make_temp_dir("res");
    write_bytes(dir / "theme.json", "{}");
    const fs::path other = quorel::test::make_temp_dir("abs");
    write_bytes(other / "cursor.txt", "absolute");
    write_bytes(dir / "gr\xc3\xbcn.txt", "unicode");

    struct Row {
        std::wstring directory;
        std::wstring name;
        std::string text;
    };
    // The rows cover four cases. The directory as made. The directory with a trailing slash, which
    // get_resource_directory() must return unchanged. An absolute name, which reads the other
    // directory's file whatever directory is set. A non-ASCII name, written as UTF-8 bytes and
    // looked up as wide text.
    const Row rows[] = {
        {wide(dir), L"theme.json", "{}"},
        {wide(dir) + L"/", L"theme.json", "{}"},
        {wide(dir), wide(other / "cursor.txt"), "absolute"},
        {wide(dir), L"gr\u00fcn.txt", "unicode"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(app::wide_to_utf8(row.directory + L" + " + row.name));
        // The resource directory is shared state, and each row replaces the one before.
        kyrgx::set_resource_directory(row.directory);
        EXPECT_EQ(kyrgx::get_resource_directory(), row.directory);
        EXPECT_EQ(kyrgx::load_resource_text(row.name), row.text);
    }
}

TEST(KyrgxResources, MissingFileLogsTheJoinedPathAndGivesEmptyText)
{
    const fs::path dir = quorel::test::make_temp_dir("res");
    kyrgx::set_resource_directory(wide(dir));
    quorel::test::LogCapture log;
    EXPECT_EQ(kyrgx::load_resource_text(L"missing.glsl"), "");
    // The expected path is joined by std::filesystem, so it carries the platform's separator.
    // Exactly one error is logged.
    EXPECT_EQ(log.texts(spdlog::level::err),
              std::vector<std::string>{"Failed to load file '" + (dir / "missing.glsl").string() + "'"});

    // A folder is not a text file either.
    log.clear();
    EXPECT_EQ(kyrgx::load_text_file(wide(dir)), "");
    EXPECT_EQ(log.texts(spdlog::level::err).size(), 1u);
}

TEST(KyrgxResources, TextFilesComeBackWithLfLineEnds)
{
    const fs::path dir = quorel::test::make_temp_dir("txt");
    const std::string crlf = "one\r\ntwo\r\nthree\r\n";
    write_bytes(dir / "crlf.txt", crlf);
    EXPECT_EQ(kyrgx::load_text_file(wide(dir / "crlf.txt")), "one\ntwo\nthree\n");
    // Only a carriage return directly before a line feed is dropped, so 8 bytes become 7. The lone
    // return stays, and the NUL and the byte after it are kept. The length is passed so
    // std::string keeps the NUL.
    write_bytes(dir / "mixed.txt", std::string("a\rb\n\r\n\0z", 8));
    EXPECT_EQ(kyrgx::load_text_file(wide(dir / "mixed.txt")), std::string("a\rb\n\n\0z", 7));
}

TEST(KyrgxUtf8, WideTextToUtf8)
{
    struct Row {
        std::wstring in;
        std::string out;
    };
    // The rows need one, two, three and four UTF-8 bytes per character.
    const Row rows[] = {
        {L"", ""},
        {L"Gain", "Gain"},
        {L"gr\u00fcn", "gr\xc3\xbcn"},
        {L"\u30ab\u30e1\u30e9", "\xe3\x82\xab\xe3\x83\xa1\xe3\x83\xa9"},
        {std::wstring(1, static_cast<wchar_t>(0x1F600)), "\xf0\x9f\x98\x80"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(kyrgx::to_utf8(row.in), row.out);
    // A lone surrogate and a value past 0x10FFFF have no UTF-8 form and throw std::out_of_range.
    EXPECT_THROW(kyrgx::to_utf8(std::wstring(1, static_cast<wchar_t>(0xD800))), std::out_of_range);
    EXPECT_THROW(kyrgx::to_utf8(std::wstring(1, static_cast<wchar_t>(0x110000))), std::out_of_range);
}
