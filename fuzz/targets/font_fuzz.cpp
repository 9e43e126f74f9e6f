// The toolkit's font loader (the fonts of labels, scale bars and overlay
// scripts). Whatever the file holds, a refusal is a std::runtime_error, and
// the font is judged against what FreeType itself makes of the file, asked
// here on a library of our own, and the glyph page's layout rules written out
// here apart from the loader:
// - the file is refused exactly when FreeType cannot open it, takes no pixel
//   size from the one asked for (at most the largest glyph page's) down to 1,
//   or cannot render a glyph of code points 0 to 255 at that size (one wider
//   or higher than 8 times the size is left out, not rendered);
// - a font taken has the size asked for, FreeType's line height and its
//   pages up to the face's highest code point;
// - each glyph page asked for holds exactly the glyphs FreeType renders
//   (those too large left out), each with FreeType's advance, bearing, top
//   offset and bitmap size, placed left to right in rows at most 1024 pixels
//   wide with an empty column after each glyph and an empty row under each
//   row, on an atlas of the next powers of two in width and height (a glyph
//   page is rarely square), with texture coordinates of its place on that
//   atlas and the atlas pixels white with FreeType's coverage as alpha where
//   a glyph lies, zero elsewhere; a page with a glyph FreeType cannot render
//   throws its page error;
// - a text measures the sum of its glyphs' advances, each cut to a whole
//   pixel, and the line height.

#include "FuzzSupport.h"
#include "RecordingDriver.h"
#include "kyrgx/ImageFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr const char* kReader = "ImageFont::load";
constexpr int kLargestSize = 256;      // a glyph page of 256 glyphs at this size fits one atlas
constexpr int kRowWidth = 1024;        // the widest row of glyphs on a page
constexpr int kHighestPage = 16384;    // a page no higher than this
constexpr long kLargestGlyphScale = 8; // times the face's size
constexpr char32_t kAsked[] = {U' ', U'A', U'g', U'\u00e9', U'\u20ac', U'\u4e00', U'\U0001F600'};
const std::wstring kMeasured = L"Quorel \u00c4 \u20ac 1.5 mm";

FT_Library g_freetype = nullptr; // the oracle's own library

// A face of the file's bytes, released with it.
struct Face {
    FT_Face face = nullptr;
    ~Face()
    {
        if (face)
            FT_Done_Face(face);
    }
};

enum class Load { Rendered, TooLarge, Failed };

Load load_glyph(FT_Face face, FT_ULong code)
{
    if (FT_Load_Char(face, code, FT_LOAD_DEFAULT) != 0)
        return Load::Failed;
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    const long limit = kLargestGlyphScale * std::max<long>(face->size->metrics.y_ppem, 1);
    if ((m.width + 63) / 64 > limit || (m.height + 63) / 64 > limit)
        return Load::TooLarge;
    if (face->glyph->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        return Load::Failed;
    return Load::Rendered;
}

int next_power_of_two(int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// A glyph page as FreeType and the layout rules make it.
struct Page {
    bool fails = false; // a glyph FreeType cannot render
    std::array<std::optional<kyrgx::Glyph>, 256> glyphs;
    int atlasWidth = 1;
    int atlasHeight = 1;
    std::vector<uint8_t> atlas; // RGB32, atlasWidth x 4 bytes a row
};

Page expected_page(FT_Face face, int ascender, int index)
{
    Page page;
    struct Bitmap {
        int width = 0, height = 0;
        std::vector<uint8_t> coverage; // empty for a bitmap of other than grey levels
    };
    std::array<Bitmap, 256> bitmaps;
    int penX = 0, rowTop = 0, rowHeight = 0, widestRow = 0, finished = 0;
    for (int i = 0; i < 256; ++i) {
        const FT_ULong code = static_cast<FT_ULong>(index) * 256 + static_cast<FT_ULong>(i);
        if (FT_Get_Char_Index(face, code) == 0)
            continue;
        const Load loaded = load_glyph(face, code);
        if (loaded == Load::Failed) {
            page.fails = true;
            return page;
        }
        if (loaded == Load::TooLarge)
            continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        const bool empty = bitmap.width == 0 || bitmap.rows == 0 || !bitmap.buffer;
        const int width = empty ? 0 : static_cast<int>(bitmap.width);
        const int height = empty ? 0 : static_cast<int>(bitmap.rows);
        if (penX + width + 1 > kRowWidth) {
            widestRow = std::max(widestRow, penX);
            finished += rowHeight;
            rowTop += rowHeight;
            penX = 0;
            rowHeight = 0;
        }
        if (rowTop + height + 1 > kHighestPage)
            continue;
        kyrgx::Glyph g;
        g.page = index;
        g.leftBearing = static_cast<float>(slot->bitmap_left);
        g.topOffset = static_cast<float>(ascender - slot->bitmap_top);
        g.width = static_cast<float>(width);
        g.height = static_cast<float>(height);
        g.advance = static_cast<float>(slot->advance.x) * (1.0f / 64.0f);
        g.atlasX = static_cast<float>(penX);
        g.atlasY = static_cast<float>(rowTop);
        page.glyphs[static_cast<size_t>(i)] = g;
        if (empty)
            continue;
        Bitmap& b = bitmaps[static_cast<size_t>(i)];
        b.width = width;
        b.height = height;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
            for (int y = 0; y < height; ++y)
                b.coverage.insert(b.coverage.end(), bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch,
                                  bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch + width);
        rowHeight = std::max(rowHeight, height + 1);
        penX += width + 1;
    }
    page.atlasWidth = next_power_of_two(std::max(widestRow, penX));
    page.atlasHeight = next_power_of_two(penX > 0 ? finished + rowHeight : finished);
    page.atlas.assign(static_cast<size_t>(page.atlasWidth) * static_cast<size_t>(page.atlasHeight) * 4, 0);
    for (size_t i = 0; i < 256; ++i) {
        if (!page.glyphs[i])
            continue;
        kyrgx::Glyph& g = *page.glyphs[i];
        g.uMin = g.atlasX / static_cast<float>(page.atlasWidth);
        g.uMax = (g.atlasX + g.width) / static_cast<float>(page.atlasWidth);
        g.vMin = g.atlasY / static_cast<float>(page.atlasHeight);
        g.vMax = (g.atlasY + g.height) / static_cast<float>(page.atlasHeight);
        const Bitmap& b = bitmaps[i];
        if (b.coverage.empty())
            continue;
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x) {
                uint8_t* p = page.atlas.data() + ((static_cast<size_t>(g.atlasY) + static_cast<size_t>(y)) *
                                                      static_cast<size_t>(page.atlasWidth) +
                                                  static_cast<size_t>(g.atlasX) + static_cast<size_t>(x)) *
                                                     4;
                p[0] = p[1] = p[2] = 255;
                p[3] = b.coverage[static_cast<size_t>(y) * static_cast<size_t>(b.width) +
                                  static_cast<size_t>(x)];
            }
    }
    return page;
}

std::string glyph_text(const kyrgx::Glyph& g)
{
    char text[400];
    std::snprintf(text, sizeof text,
                  "page %d at (%g, %g) size %g x %g advance %g bearing %g top %g u %.9g..%.9g v %.9g..%.9g",
                  g.page, g.atlasX, g.atlasY, g.width, g.height, g.advance, g.leftBearing, g.topOffset,
                  g.uMin, g.uMax, g.vMin, g.vMax);
    return text;
}

bool same(const kyrgx::Glyph& a, const kyrgx::Glyph& b)
{
    return a.page == b.page && a.atlasX == b.atlasX && a.atlasY == b.atlasY && a.width == b.width &&
           a.height == b.height && a.advance == b.advance && a.leftBearing == b.leftBearing &&
           a.topOffset == b.topOffset && a.uMin == b.uMin && a.uMax == b.uMax && a.vMin == b.vMin &&
           a.vMax == b.vMax;
}

// Every glyph of the page of the code point, and its atlas, against FreeType's.
void check_page(kyrgx::ImageFont& font, quorel::test::RecordingDriver& driver, const Page& wanted, int index)
{
    const std::string which = "page " + std::to_string(index);
    const kyrgx::Glyph* any = nullptr;
    for (char32_t i = 0; i < 256; ++i) {
        const char32_t code = static_cast<char32_t>(index) * 256 + i;
        const kyrgx::Glyph* glyph = nullptr;
        try {
            glyph = font.glyph(&driver, code);
        } catch (const std::runtime_error& e) {
            FUZZ_CHECK(kReader, wanted.fails && std::string(e.what()) == "Error creating glyph page.",
                       which + " threw: " + e.what());
            return;
        }
        FUZZ_CHECK(kReader, !wanted.fails, which + " was built, though FreeType cannot render a glyph of it");
        const auto& expected = wanted.glyphs[i];
        char hex[16];
        std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(code));
        const std::string at = std::string("glyph ") + hex + " of " + which;
        FUZZ_CHECK(kReader, (glyph != nullptr) == expected.has_value(),
                   at + (glyph ? " is there, FreeType gives none" : " is missing, FreeType renders it"));
        if (!glyph)
            continue;
        FUZZ_CHECK(kReader, same(*glyph, *expected),
                   at + " is " + glyph_text(*glyph) + ", FreeType and the layout give " +
                       glyph_text(*expected) + " on an atlas of " + std::to_string(wanted.atlasWidth) +
                       " x " + std::to_string(wanted.atlasHeight));
        any = glyph;
    }
    if (!any)
        return;
    const auto* atlas = dynamic_cast<const quorel::test::RecordingImage*>(font.pageImage(*any));
    FUZZ_CHECK(kReader, atlas != nullptr, which + " has no atlas");
    FUZZ_CHECK(kReader, atlas->size().x == wanted.atlasWidth && atlas->size().y == wanted.atlasHeight,
               which + " has an atlas of " + std::to_string(atlas->size().x) + " x " +
                   std::to_string(atlas->size().y) + ", the layout gives " +
                   std::to_string(wanted.atlasWidth) + " x " + std::to_string(wanted.atlasHeight));
    FUZZ_CHECK(kReader, atlas->pixels == wanted.atlas,
               which + "'s atlas pixels are not its glyphs' coverage");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    if (FT_Init_FreeType(&g_freetype) != 0)
        quorel::fuzz::fail(kReader, "FreeType does not start");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto path = quorel::fuzz::home() / "font.ttf";
    quorel::fuzz::write_file(path, data, size);
    // The size is a byte from the middle of the file: every size the program
    // asks for (labels 12 to 30, scripts up to 128), and some past the largest.
    const int pixelSize = size > 0 ? 1 + data[size / 2] % 300 : 12;

    // FreeType's own reading of the file.
    Face face;
    bool opens =
        size > 0 && FT_New_Memory_Face(g_freetype, data, static_cast<FT_Long>(size), 0, &face.face) == 0;
    bool sized = false;
    for (int s = std::min(pixelSize, kLargestSize); opens && s >= 1 && !sized; --s)
        sized = FT_Set_Pixel_Sizes(face.face, 0, static_cast<FT_UInt>(s)) == 0;
    // The first page's glyphs (code points 0 to 255) are the ones a font
    // must render to be taken.
    const int ascender = sized ? static_cast<int>(face.face->size->metrics.ascender / 64) : 0;
    const std::optional<Page> first =
        sized ? std::optional<Page>(expected_page(face.face, ascender, 0)) : std::nullopt;
    const bool renders = first && !first->fails;

    std::shared_ptr<kyrgx::ImageFont> font;
    try {
        font = kyrgx::ImageFont::load(kyrgx::freetype_library(), path.string(), pixelSize, 0);
    } catch (const std::runtime_error& e) {
        FUZZ_CHECK(kReader, !renders, std::string("a font FreeType reads was refused: ") + e.what());
        return 0;
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw something else than a refusal: ") + e.what());
    }
    FUZZ_CHECK(kReader, font != nullptr, "no font and no refusal");
    FUZZ_CHECK(kReader, renders,
               !opens   ? "a file FreeType cannot open was taken"
               : !sized ? "a font of no size FreeType takes was taken"
                        : "a font with a glyph of its first page that FreeType cannot render was taken");
    FUZZ_CHECK(kReader, font->pixelSize() == std::min(pixelSize, kLargestSize),
               "a font asked for at " + std::to_string(pixelSize) + " px is at " +
                   std::to_string(font->pixelSize()));
    const FT_Size_Metrics& metrics = face.face->size->metrics;
    FUZZ_CHECK(kReader, font->lineHeight() == static_cast<int>(metrics.height / 64),
               "a line height of " + std::to_string(font->lineHeight()) + " px, FreeType gives " +
                   std::to_string(metrics.height / 64));
    FT_ULong highest = 0;
    FT_UInt glyphIndex = 0;
    for (FT_ULong code = FT_Get_First_Char(face.face, &glyphIndex); glyphIndex != 0;
         code = FT_Get_Next_Char(face.face, code, &glyphIndex))
        highest = std::max(highest, code);
    FUZZ_CHECK(kReader, font->pageCount() == highest / 256 + 1,
               std::to_string(font->pageCount()) + " pages for a highest code point of " +
                   std::to_string(highest));

    auto driver = std::make_shared<quorel::test::RecordingDriver>();
    std::vector<int> checked;
    for (char32_t code : kAsked) {
        const int page = static_cast<int>(code / 256);
        if (static_cast<size_t>(page) >= font->pageCount()) {
            FUZZ_CHECK(kReader, font->glyph(driver.get(), code) == nullptr,
                       "a glyph past the face's last page");
            continue;
        }
        if (std::find(checked.begin(), checked.end(), page) == checked.end()) {
            checked.push_back(page);
            check_page(*font, *driver, page == 0 ? *first : expected_page(face.face, ascender, page), page);
        }
    }
    // A text measures its glyphs' advances, each cut to a whole pixel.
    try {
        int width = 0;
        for (wchar_t c : kMeasured)
            if (const kyrgx::Glyph* g = font->glyph(driver.get(), static_cast<char32_t>(c)))
                width += static_cast<int>(g->advance);
        const kyrgx::Vec2<float> measured = font->measure(driver.get(), kMeasured);
        FUZZ_CHECK(
            kReader,
            measured.x == static_cast<float>(width) && measured.y == static_cast<float>(font->lineHeight()),
            "a text measures " + std::to_string(measured.x) + " x " + std::to_string(measured.y) +
                ", its glyphs give " + std::to_string(width) + " x " + std::to_string(font->lineHeight()));
        std::vector<std::wstring> lines;
        font->measureWrapped(driver.get(), L"A scale bar of 100 \u00b5m wraps", 40, 2, lines);
    } catch (const std::runtime_error& e) {
        FUZZ_CHECK(kReader, std::string(e.what()) == "Error creating glyph page.",
                   std::string("measuring threw: ") + e.what());
    }
    return 0;
}
