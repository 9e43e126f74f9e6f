// Graphics over a recording driver: the calls each drawing operation makes,
// fonts and glyph pages, text measuring and wrapping, and the defaults of messages.

#include "RecordingDriver.h"
#include "app/TextFile.h"
#include "app/Utf8.h"
#include "kyrgx/FontCache.h"
#include "kyrgx/Graphics.h"
#include "kyrgx/ImageFile.h"
#include "kyrgx/ImageFont.h"
#include "kyrgx/Keys.h"
#include "kyrgx/Message.h"
#include "kyrgx/Resources.h"
#include "kyrgx/TextLayout.h"
#include "support/FileHelpers.h"
#include "support/HostileFiles.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using quorel::test::data_folder;
using quorel::test::FakeSurface;
using quorel::test::RecordingDriver;
using quorel::test::RecordingImage;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kyrgx::set_resource_directory(app::path_to_wide(data_folder()));
        driver = std::make_shared<RecordingDriver>();
        surface = std::make_shared<FakeSurface>(320, 200);
        graphics = std::make_shared<kyrgx::Graphics>(driver, surface);
        driver->clearCalls();
    }

    kyrgx::ImageFont* arial(int size = 16) { return graphics->getFont("arial.ttf", size); }

    std::shared_ptr<RecordingDriver> driver;
    std::shared_ptr<FakeSurface> surface;
    std::shared_ptr<kyrgx::Graphics> graphics;
};

} // namespace

TEST(KyrgxGraphicsSetup, ConstructionSendsTheResetState)
{
    auto driver = std::make_shared<RecordingDriver>();
    auto surface = std::make_shared<FakeSurface>(640, 480);
    kyrgx::Graphics g(driver, surface);
    EXPECT_THAT(driver->calls,
                ElementsAre("setViewport(0,0,640,480)", "setClip(0,0,640,480)", "setColor(255,255,255)",
                            "setAlpha(1)", "setBlendMode(1)", "setFilterMode(3)"));
    EXPECT_EQ(g.width(), 640);
    EXPECT_EQ(g.height(), 480);
    EXPECT_EQ(g.color(), kyrgx::Color(255, 255, 255, 255));
    EXPECT_FLOAT_EQ(g.lineWidth(), 1.0f);

    kyrgx::Graphics second(driver, std::make_shared<FakeSurface>(1, 1));
    EXPECT_EQ(second.id(), g.id() + 1);
}

TEST_F(GraphicsTest, ResizeSetsClipThenViewportThenNotifies)
{
    graphics->resized = [this](int w, int h) {
        driver->calls.push_back(fmt::format("resized({},{})", w, h));
    };
    int seconds = 0;
    graphics->notified = [&](int a, int b) { seconds += a + b; };
    surface->resize(800, 600);
    EXPECT_THAT(driver->calls,
                ElementsAre("setClip(0,0,800,600)", "setViewport(0,0,800,600)", "resized(800,600)"));
    EXPECT_EQ(graphics->width(), 800);
    EXPECT_EQ(graphics->height(), 600);
    auto clip = graphics->clipRect();
    EXPECT_EQ(clip.right, 800);
    EXPECT_EQ(clip.bottom, 600);
    surface->notified(3, 4);
    EXPECT_EQ(seconds, 7);

    // A surface that outlives its Graphics no longer reaches it.
    graphics.reset();
    surface->resize(10, 10);
    EXPECT_FALSE(surface->resized);
}

TEST_F(GraphicsTest, ColourAndAlphaSettersStoreClampedAndSendAsGiven)
{
    struct Row {
        std::function<void(kyrgx::Graphics&)> call;
        std::vector<std::string> sent;
        kyrgx::Color stored;
    };
    const std::vector<Row> rows = {
        {[](kyrgx::Graphics& g) { g.setColor(kyrgx::Color(10, 20, 30, 128)); },
         {"setColor(10,20,30)", "setAlpha(0.502)"},
         kyrgx::Color(10, 20, 30, 128)},
        {[](kyrgx::Graphics& g) { g.setColorARGB(0x80112233u); },
         {"setColor(17,34,51)", "setAlpha(0.502)"},
         kyrgx::Color(0x11, 0x22, 0x33, 0x80)},
        {[](kyrgx::Graphics& g) { g.setColorRGB(300.0f, -5.0f, 10.5f); },
         {"setColor(300,-5,10.5)"},
         kyrgx::Color(255, 0, 10, 255)},
        {[](kyrgx::Graphics& g) { g.setAlpha(1.5f); }, {"setAlpha(1.5)"}, kyrgx::Color(255, 255, 255, 255)},
        {[](kyrgx::Graphics& g) { g.setAlpha(-1.0f); }, {"setAlpha(-1)"}, kyrgx::Color(255, 255, 255, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sent.front());
        graphics->reset();
        driver->clearCalls();
        row.call(*graphics);
        EXPECT_EQ(driver->calls, row.sent);
        EXPECT_EQ(graphics->color(), row.stored);
    }
}

TEST_F(GraphicsTest, StateSettersAndClearForwardAtOnce)
{
    graphics->setBlendMode(kyrgx::BLEND_ADD);
    graphics->setFilterMode(kyrgx::FILTER_NEAREST);
    graphics->setViewport(1, 2, 3, 4);
    graphics->setClip(5, 6, 7, 8);
    graphics->clear(1, 2, 3);
    graphics->clearColor(kyrgx::Color(4, 5, 6, 0));
    graphics->flush();
    graphics->finish();
    EXPECT_THAT(driver->calls,
                ElementsAre("setBlendMode(2)", "setFilterMode(1)", "setViewport(1,2,3,4)", "setClip(5,6,7,8)",
                            "clear(1,2,3)", "clear(4,5,6)", "flush", "finish"));
    const auto clip = graphics->clipRect();
    EXPECT_EQ(clip.left, 5);
    EXPECT_EQ(clip.top, 6);
    EXPECT_EQ(clip.right, 12);
    EXPECT_EQ(clip.bottom, 14);
}

TEST_F(GraphicsTest, PrimitivesSendTheTransformInForceFirst)
{
    graphics->setLineWidth(2.5f);
    graphics->pushTransform();
    graphics->transform(1, 0, 0, 1, 10, 20); // translate
    graphics->transform(2, 0, 0, 2, 0, 0);   // then scale: applies to points first
    graphics->drawLine(1, 2, 3, 4);
    graphics->fillRect(1, 2, 3, 4);
    graphics->popTransform();
    graphics->fillRectF(0.5f, 1.5f, 2.5f, 3.5f);
    EXPECT_THAT(driver->calls, ElementsAre("setTransform(2,0,0,2,10,20)", "drawLine(1,2,3,4,2.5)",
                                           "setTransform(2,0,0,2,10,20)", "fillRect(1,2,3,4)",
                                           "setTransform(1,0,0,1,0,0)", "fillRect(0.5,1.5,2.5,3.5)"));
    EXPECT_FALSE(graphics->currentTransform().nonIdentity);
    EXPECT_THROW(graphics->popTransform(), std::logic_error);

    kyrgx::Affine2D t(1, 0, 0, 1, 5, 5);
    graphics->setTransform(t);
    EXPECT_TRUE(graphics->currentTransform().nonIdentity);
    const auto p = graphics->currentTransform().map({1, 1});
    EXPECT_FLOAT_EQ(p.x, 6.0f);
}

TEST_F(GraphicsTest, CircleIsAClosedChainOfLines)
{
    struct Row {
        float radius;
        size_t segments;
    };
    for (const Row row : {Row{2.0f, 12}, Row{101.0f, 200}, Row{600.0f, 1024}}) {
        SCOPED_TRACE(row.radius);
        driver->clearCalls();
        graphics->drawCircle(50.0f, 40.0f, row.radius);
        ASSERT_EQ(driver->calls.size(), row.segments + 1);
        EXPECT_EQ(driver->calls.front(), "setTransform(1,0,0,1,0,0)");
    }
    driver->clearCalls();
    graphics->drawCircle(0.0f, 0.0f, 4.0f);
    // The first segment starts at (r, 0) and the last one ends there.
    EXPECT_THAT(driver->calls[1], ::testing::StartsWith("drawLine(4,0,"));
    EXPECT_THAT(driver->calls.back(), ::testing::EndsWith(",4,0,1)"));
}

TEST_F(GraphicsTest, ImageTransformedPlacesItsOriginAndTurnsClockwise)
{
    RecordingImage image(20, 10, kyrgx::PixelFormat::RGB32, 3);
    image.setOrigin(10.0f, 5.0f);
    graphics->drawImageTransformed(&image, 100.0f, 100.0f, 1.0f, 1.0f, 90.0f);
    ASSERT_EQ(driver->calls.size(), 3u);
    EXPECT_THAT(driver->calls[0], HasSubstr("setTransform"));
    EXPECT_EQ(driver->calls[1], "drawImage(0,0)");
    EXPECT_EQ(driver->calls[2], "flush");
    const auto origin = driver->lastTransform.map({10.0f, 5.0f});
    EXPECT_NEAR(origin.x, 100.0f, 1e-4);
    EXPECT_NEAR(origin.y, 100.0f, 1e-4);
    const auto right = driver->lastTransform.map({11.0f, 5.0f});
    EXPECT_NEAR(right.x, 100.0f, 1e-4);
    EXPECT_NEAR(right.y, 101.0f, 1e-4);
    EXPECT_FALSE(graphics->currentTransform().nonIdentity) << "the transform is restored";

    graphics->drawImageTransformed(&image, 0.0f, 0.0f, 2.0f, 3.0f, 0.0f);
    const auto scaled = driver->lastTransform.map({11.0f, 6.0f});
    EXPECT_NEAR(scaled.x, 2.0f, 1e-5);
    EXPECT_NEAR(scaled.y, 3.0f, 1e-5);
}

TEST_F(GraphicsTest, TextWithoutAFontThrowsAStandardException)
{
    try {
        graphics->drawText(L"abc", 0, 0);
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Invalid font.");
    }
    EXPECT_TRUE(driver->calls.empty());
}

TEST_F(GraphicsTest, TextIsDrawnGlyphByGlyphFromTheAtlas)
{
    kyrgx::ImageFont* font = arial();
    graphics->setFont(font);
    const kyrgx::Glyph* a = font->glyph(driver.get(), U'A');
    const kyrgx::Glyph* v = font->glyph(driver.get(), U'V');
    ASSERT_TRUE(a && v);
    kyrgx::Image* atlas = font->pageImage(*a);
    ASSERT_NE(atlas, nullptr);
    const float aw = static_cast<float>(atlas->size().x);
    const float ah = static_cast<float>(atlas->size().y);
    driver->clearCalls();

    // A character beyond the face's pages has no glyph: the pen stays put.
    graphics->drawText(std::wstring(1, static_cast<wchar_t>(0x10FFFD)) + L"AV", 10.3f, 20.7f);
    ASSERT_EQ(driver->calls.size(), 3u);
    EXPECT_EQ(driver->calls[0], "setTransform(1,0,0,1,0,0)");
    EXPECT_EQ(driver->calls[1],
              fmt::format("drawImageRect({},{},{},{},{},{})", 10 + a->leftBearing, 21 + a->topOffset,
                          a->uMin * aw, a->vMin * ah, (a->uMax - a->uMin) * aw, (a->vMax - a->vMin) * ah));
    const int vx = static_cast<int>(10.3f + a->advance + 0.5001f);
    EXPECT_THAT(driver->calls[2], ::testing::StartsWith(fmt::format("drawImageRect({},{},",
                                                                    vx + v->leftBearing, 21 + v->topOffset)));
}

TEST_F(GraphicsTest, CodePointsOutsideTheBasicPlaneDoNotAliasOntoOtherGlyphs)
{
    kyrgx::ImageFont* font = arial();
    ASSERT_NE(font->glyph(driver.get(), U'A'), nullptr);
    // 0x10041 truncated to 16 bits would be 'A'.
    EXPECT_EQ(font->glyph(driver.get(), 0x10041), nullptr);
    graphics->setFont(font);
    driver->clearCalls();
    graphics->drawText(std::wstring(1, static_cast<wchar_t>(0x10041)), 0, 0);
    EXPECT_EQ(driver->calls.size(), 1u) << "only the transform";
}

// Every offscreen drawing makes a Graphics of its own: with a shared cache
// the second one finds the font, its pages already rendered, instead of
// opening the file and rendering the pages again.
TEST_F(GraphicsTest, GraphicsSharingAFontCacheRenderEachPageOnce)
{
    const auto cache = std::make_shared<kyrgx::FontCache>();
    graphics->setFontCache(cache);
    kyrgx::ImageFont* font = arial();
    graphics->setFont(font);
    graphics->drawText(L"Length 12.5 mm", 0, 0);
    const int rendered = font->renderCount();
    ASSERT_GT(rendered, 0);

    auto second = std::make_shared<kyrgx::Graphics>(std::make_shared<RecordingDriver>(),
                                                    std::make_shared<FakeSurface>(64, 64));
    second->setFontCache(cache);
    EXPECT_EQ(second->getFont("arial.ttf", 16), font);
    second->setFont(font);
    second->drawText(L"Length 12.5 mm", 0, 0);
    EXPECT_EQ(font->renderCount(), rendered);
    EXPECT_EQ(cache->loadCount(), 1u);

    // Another size is another font; a failure is not kept.
    EXPECT_NE(second->getFont("arial.ttf", 18), font);
    EXPECT_THROW(second->getFont("missing.ttf", 16), std::runtime_error);
    EXPECT_THROW(second->getFont("missing.ttf", 16), std::runtime_error);
    EXPECT_EQ(cache->size(), 2u);
    EXPECT_EQ(cache->loadCount(), 2u);
}

// Scripts can ask for any size: the cache forgets the font asked for longest
// ago, while a Graphics that got it keeps drawing with it.
TEST_F(GraphicsTest, AFullFontCacheForgetsTheFontAskedForLongestAgo)
{
    const auto cache = std::make_shared<kyrgx::FontCache>(2);
    graphics->setFontCache(cache);
    kyrgx::ImageFont* sixteen = arial(16);
    arial(17);
    EXPECT_EQ(cache->get((data_folder() / "arial.ttf").string(), 16).get(), sixteen) << "asked for again";
    arial(18); // forgets 17
    EXPECT_EQ(cache->size(), 2u);
    EXPECT_EQ(cache->loadCount(), 3u);
    cache->get((data_folder() / "arial.ttf").string(), 16);
    EXPECT_EQ(cache->loadCount(), 3u) << "16 was kept";
    cache->get((data_folder() / "arial.ttf").string(), 17);
    EXPECT_EQ(cache->loadCount(), 4u) << "17 was forgotten";
    EXPECT_EQ(cache->size(), 2u);

    // 18 is forgotten now too, but this Graphics still holds it.
    kyrgx::ImageFont* eighteen = arial(18);
    graphics->setFont(eighteen);
    graphics->drawText(L"still drawn", 0, 0);
    EXPECT_GT(eighteen->renderCount(), 0);
}

// Graphics on several threads (a snapshot being drawn while a recording burns
// its frames) build the pages of one shared font at once.
TEST_F(GraphicsTest, ThreadsShareAFontWhileItsPagesAreBuilt)
{
    const auto cache = std::make_shared<kyrgx::FontCache>();
    std::vector<std::thread> threads;
    std::vector<float> widths(4, 0.0f);
    for (size_t t = 0; t < widths.size(); ++t)
        threads.emplace_back([&, t] {
            kyrgx::Graphics g(std::make_shared<RecordingDriver>(), std::make_shared<FakeSurface>(64, 64));
            g.setFontCache(cache);
            kyrgx::ImageFont* font = g.getFont("arial.ttf", 20);
            g.setFont(font);
            const std::wstring text = L"Fl\u00e4che \u20ac 3.2 mm\u00b2 \u0391\u03b2";
            g.drawText(text, 0, 0);
            widths[t] = font->measure(g.driver(), text).x;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(cache->loadCount(), 1u);
    for (float w : widths)
        EXPECT_EQ(w, widths[0]);
    EXPECT_GT(widths[0], 0.0f);
}

// Fonts of their own made and drawn on several threads at once (the live
// view's on the GUI thread while a recording burns text into its frames):
// each draws as it does alone, and once they are released FreeType holds as
// many blocks as before. FreeType allocates through the library's memory
// outside the library's mutex too (sizing a face, rendering its glyphs), so
// the count of blocks is shared by every thread that draws.
TEST_F(GraphicsTest, FontsOfTheirOwnAreMadeAndDrawnOnSeveralThreadsAtOnce)
{
    const struct {
        const char* file;
        int size;
    } fonts[] = {
        {"arial.ttf", 13}, {"OpenSans-Regular.ttf", 17}, {"arial.ttf", 22}, {"OpenSans-Regular.ttf", 29}};
    const std::wstring text = L"Fl\u00e4che \u20ac 3.2 mm\u00b2 \u0391\u03b2";
    const auto draw = [&](const char* file, int size) {
        kyrgx::Graphics g(std::make_shared<RecordingDriver>(), std::make_shared<FakeSurface>(64, 64));
        kyrgx::ImageFont* font = g.getFont(file, size);
        g.setFont(font);
        g.drawText(text, 0, 0);
        return font->measure(g.driver(), text).x;
    };
    kyrgx::freetype_library(); // made at first use, with blocks of its own
    const long before = kyrgx::freetype_blocks_held();

    // The threads start together, so that their fonts are made and drawn at
    // the same time.
    std::mutex mutex;
    std::condition_variable changed;
    size_t waiting = 0;
    std::vector<float> widths(std::size(fonts), 0.0f);
    std::vector<std::string> errors(std::size(fonts));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < std::size(fonts); ++t)
        threads.emplace_back([&, t] {
            {
                std::unique_lock lock(mutex);
                ++waiting;
                changed.notify_all();
                changed.wait(lock, [&] { return waiting == std::size(fonts); });
            }
            try {
                widths[t] = draw(fonts[t].file, fonts[t].size);
            } catch (const std::exception& e) {
                errors[t] = e.what();
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(kyrgx::freetype_blocks_held(), before);

    for (size_t t = 0; t < std::size(fonts); ++t) {
        SCOPED_TRACE(std::string(fonts[t].file) + " at " + std::to_string(fonts[t].size));
        EXPECT_EQ(errors[t], "");
        EXPECT_GT(widths[t], 0.0f);
        EXPECT_EQ(widths[t], draw(fonts[t].file, fonts[t].size)) << "drawn alone";
    }
}

// FreeType's library is shared by every thread that makes or releases a
// font and has no guard of its own: while one thread holds the library's
// mutex, another making a face or releasing the last reference to a font
// waits for it.
TEST_F(GraphicsTest, MakingAndReleasingAFaceWaitForTheLibrarysMutex)
{
    const std::string path = (data_folder() / "arial.ttf").string();
    std::shared_ptr<kyrgx::ImageFont> kept;
    const struct {
        const char* name;
        std::function<void()> call;
    } rows[] = {
        {"make a face", [&] { kept = kyrgx::ImageFont::load(kyrgx::freetype_library(), path, 14, 0); }},
        {"release a face", [&] { kept.reset(); }},
    };
    kyrgx::FreeTypeLibraryMutex& mutex = kyrgx::freetype_library_mutex();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<bool> done{false};
        std::unique_lock lock(mutex);
        const uint64_t before = mutex.waits();
        std::thread other([&] {
            row.call();
            done = true;
        });
        while (mutex.waits() == before && !done)
            std::this_thread::yield();
        EXPECT_FALSE(done) << "the call went ahead while another thread held the library";
        lock.unlock();
        other.join();
        EXPECT_TRUE(done);
    }
    EXPECT_EQ(kept, nullptr);
}

TEST_F(GraphicsTest, FontsAreLoadedOnceAndFailuresAreNotCached)
{
    kyrgx::ImageFont* first = graphics->getFont("arial.ttf", 16);
    EXPECT_EQ(graphics->getFont("arial.ttf", 16), first);
    kyrgx::ImageFont* other = graphics->getFont("arial.ttf", 18);
    EXPECT_NE(other, first);
    EXPECT_EQ(first->pixelSize(), 16);
    EXPECT_EQ(first->fileName(), (data_folder() / "arial.ttf").string());
    EXPECT_GT(first->lineHeight(), 16);
    EXPECT_GT(first->ascender(), 0);

    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            graphics->getFont("missing.ttf", 16);
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr("Failed to load font (FT_New_Face) url="));
            EXPECT_THAT(e.what(), HasSubstr("missing.ttf"));
        }
    }
}

// Fonts, images and texts of the resource folder that are replaced by a FIFO,
// a link to /dev/zero, a folder or a file past their cap are refused at once,
// with the file's name and the reason.
TEST_F(GraphicsTest, ResourceFilesThatAreNoRegularFilesAreRefusedAtOnce)
{
    const fs::path dir = quorel::test::make_temp_dir("hostile");
    kyrgx::set_resource_directory(app::path_to_wide(dir));
    const struct {
        const char* name;
        uint64_t limit;
        std::function<void()> load;
    } kinds[] = {
        {"font.ttf", uint64_t{64} << 20, [&] { graphics->getFont("font.ttf", 16); }},
        {"image.png", kyrgx::MAX_IMAGE_FILE_BYTES,
         [&] { graphics->loadImage(app::path_to_wide(dir / "image.png")); }},
        {"theme.json", app::kSettingsFileLimit,
         [] {
             if (kyrgx::load_resource_text(L"theme.json").empty())
                 throw std::runtime_error("empty");
         }},
    };
    for (const auto& row : quorel::test::hostile_cases()) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(row.name) + " as " + kind.name);
            const fs::path file = dir / kind.name;
            if (row.kind == quorel::test::Hostile::Oversized) {
                std::ofstream(file, std::ios::binary).put('x'); // past the cap without writing it all
                fs::resize_file(file, kind.limit + 1);
            } else {
                quorel::test::make_hostile(file, row, "x", 0);
            }
            quorel::test::LogCapture log;
            std::string error = "no exception";
            quorel::test::finishes_promptly(
                [&] {
                    try {
                        kind.load();
                    } catch (const std::runtime_error& e) {
                        error = e.what();
                    }
                },
                {file});
            if (error == "empty") // the text reader logs and gives ""
                error = log.texts(spdlog::level::err).empty() ? "" : log.texts(spdlog::level::err)[0];
            EXPECT_THAT(error, HasSubstr(quorel::test::hostile_message(file, row)));
            fs::remove_all(file);
        }
    }
}

namespace {

// A copy of the font whose glyph outlines are overwritten with garbage: the
// file still opens, but FreeType cannot render its glyphs.
fs::path damaged_font_copy(const fs::path& font, const fs::path& dir)
{
    std::ifstream in(font, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto be32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3]));
    };
    const size_t tables = static_cast<uint8_t>(bytes[4]) << 8 | static_cast<uint8_t>(bytes[5]);
    for (size_t i = 0; i < tables; ++i) {
        const size_t entry = 12 + 16 * i;
        if (bytes.compare(entry, 4, "glyf") == 0)
            std::fill_n(bytes.begin() + be32(entry + 8), be32(entry + 12), '\xff');
    }
    const fs::path copy = dir / "damaged.ttf";
    std::ofstream(copy, std::ios::binary) << bytes;
    return copy;
}

} // namespace

TEST_F(GraphicsTest, AFontThatOpensButCannotRenderIsRefusedLikeAMissingOne)
{
    const fs::path dir = quorel::test::make_temp_dir("fonts");
    fs::copy_file(data_folder() / "arial.ttf", dir / "arial.ttf");
    damaged_font_copy(data_folder() / "arial.ttf", dir);
    kyrgx::set_resource_directory(app::path_to_wide(dir));
    try {
        graphics->getFont("damaged.ttf", 16);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Failed to load font (FT_Load_Char) url=" + (dir / "damaged.ttf").string());
    }
    // Sizes beyond what a glyph page holds are asked of FreeType at the largest one.
    kyrgx::ImageFont* huge = graphics->getFont("arial.ttf", 60000);
    EXPECT_EQ(huge->pixelSize(), kyrgx::ImageFont::MAX_PIXEL_SIZE);
    EXPECT_GT(huge->measure(driver.get(), L"A").x, 0.0f);
}

// A font holds its FreeType face until the font goes, and a file refused
// holds none: the blocks FreeType holds for the program's library come back
// to what they were, whichever way a font was made and let go. The library
// lives as long as the program and lists every face opened in it, so a face
// the font code forgot would stay reachable and no leak check would report
// it. A new size is a font of its own, with a face of its own.
TEST_F(GraphicsTest, EveryFaceTheFontCodeOpensIsDoneWithItsFont)
{
    const fs::path dir = quorel::test::make_temp_dir("faces");
    const std::string arial = (data_folder() / "arial.ttf").string();
    const std::string damaged = damaged_font_copy(data_folder() / "arial.ttf", dir).string();
    // A bitmap font with one size, 40 pixels: asked for 20, it has none.
    const std::string bitmapOnly = (dir / "forty.bdf").string();
    quorel::test::write_bytes(bitmapOnly, "STARTFONT 2.1\n"
                                          "FONT -test-block-medium-r-normal--40-300-100-100-c-40-iso10646-1\n"
                                          "SIZE 30 100 100\n"
                                          "FONTBOUNDINGBOX 4 4 0 0\n"
                                          "STARTPROPERTIES 3\n"
                                          "PIXEL_SIZE 40\n"
                                          "FONT_ASCENT 4\n"
                                          "FONT_DESCENT 0\n"
                                          "ENDPROPERTIES\n"
                                          "CHARS 1\n"
                                          "STARTCHAR A\n"
                                          "ENCODING 65\n"
                                          "SWIDTH 500 0\n"
                                          "DWIDTH 4 0\n"
                                          "BBX 4 4 0 0\n"
                                          "BITMAP\nF0\nF0\nF0\nF0\n"
                                          "ENDCHAR\n"
                                          "ENDFONT\n");
    const std::string garbage = (dir / "garbage.ttf").string();
    quorel::test::write_bytes(garbage, std::string(4096, '\x5a'));
    const auto refused = [](const std::string& path, int size, const std::string& step) {
        try {
            kyrgx::ImageFont::load(kyrgx::freetype_library(), path, size, 0);
            ADD_FAILURE() << path << " was not refused";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Failed to load font (" + step + ") url=" + path);
        }
    };
    const struct {
        const char* what;
        std::function<void()> run;
    } paths[] = {
        {"a font made, drawn with and released",
         [&] {
             auto font = kyrgx::ImageFont::load(kyrgx::freetype_library(), arial, 16, 0);
             EXPECT_NE(font->glyph(driver.get(), U'A'), nullptr);
         }},
        {"a file FreeType cannot open", [&] { refused(garbage, 16, "FT_New_Face"); }},
        {"a file with no size near the one asked for",
         [&] { refused(bitmapOnly, 20, "FT_Set_Pixel_Sizes"); }},
        {"a file whose glyphs cannot be drawn", [&] { refused(damaged, 16, "FT_Load_Char"); }},
        {"a size changed in the shared font cache",
         [&] {
             kyrgx::FontCache cache(1);
             EXPECT_NE(cache.get(arial, 14)->glyph(driver.get(), U'A'), nullptr);
             EXPECT_NE(cache.get(arial, 20)->glyph(driver.get(), U'A'), nullptr);
             EXPECT_EQ(cache.size(), 1u);
         }},
        {"a size changed in a drawing's fonts",
         [&] {
             kyrgx::Graphics drawing(driver, surface);
             drawing.setFont(drawing.getFont("arial.ttf", 14));
             drawing.drawText(L"Quorel", 0, 0);
             drawing.setFont(drawing.getFont("arial.ttf", 20));
             drawing.drawText(L"Quorel", 0, 0);
         }},
    };
    kyrgx::freetype_library(); // made at first use, with blocks of its own
    for (const auto& path : paths) {
        SCOPED_TRACE(path.what);
        const long before = kyrgx::freetype_blocks_held();
        path.run();
        EXPECT_EQ(kyrgx::freetype_blocks_held(), before);
    }
    // The count sees a face: one held while its font lives.
    const long before = kyrgx::freetype_blocks_held();
    auto font = kyrgx::ImageFont::load(kyrgx::freetype_library(), arial, 16, 0);
    EXPECT_GT(kyrgx::freetype_blocks_held(), before);
    font.reset();
    EXPECT_EQ(kyrgx::freetype_blocks_held(), before);
}

TEST_F(GraphicsTest, EachGlyphPageIsRasterisedOnceIntoOneAtlas)
{
    kyrgx::ImageFont* font = arial();
    graphics->setFont(font);
    driver->clearCalls();
    EXPECT_EQ(font->renderCount(), 0) << "nothing is rendered before it is needed";
    graphics->drawText(L"Hello", 0, 0);
    const int afterFirst = font->renderCount();
    EXPECT_GT(afterFirst, 5) << "the whole page is rendered";
    EXPECT_LE(afterFirst, 256);
    EXPECT_EQ(driver->created.size(), 1u);
    graphics->drawText(L"world, Hello", 0, 30);
    EXPECT_EQ(font->renderCount(), afterFirst);
    EXPECT_EQ(driver->created.size(), 1u);

    // The euro sign lives on page 0x20AC / 256 = 32 and is drawn from that page's atlas.
    const kyrgx::Glyph* euro = font->glyph(driver.get(), 0x20AC);
    ASSERT_NE(euro, nullptr);
    EXPECT_EQ(euro->page, 32);
    EXPECT_TRUE(font->pageBuilt(32));
    EXPECT_FALSE(font->pageBuilt(31));
    EXPECT_EQ(driver->created.size(), 2u);
    EXPECT_EQ(font->pageImage(*euro), driver->created.back());
    EXPECT_GE(font->pageCount(), 33u);
}

// FreeType renders a glyph of no width as rows without columns and gives no
// buffer for it: the page copies nothing from it.
TEST_F(GraphicsTest, AGlyphWithoutColumnsTakesItsPlaceWithoutPixels)
{
    auto font = kyrgx::ImageFont::load(kyrgx::freetype_library(),
                                       (fs::path(QUOREL_KYRGX_FIXTURES) / "no-columns.ttf").string(), 16, 0);
    const kyrgx::Glyph* line = font->glyph(driver.get(), U'A');
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->width, 0.0f);
    EXPECT_EQ(line->height, 0.0f);
    EXPECT_EQ(line->advance, 16.0f);
    const kyrgx::Glyph* square = font->glyph(driver.get(), U'B');
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->width, 12.0f);
    EXPECT_EQ(square->height, 12.0f);
    auto* atlas = static_cast<RecordingImage*>(font->pageImage(*square));
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->size(), (kyrgx::Vec2<int>{16, 16})) << "the square alone";
    EXPECT_EQ(font->measure(driver.get(), L"AB").x, 32.0f);
}

// A glyph claiming 12000 rows at 6 pixels is not rendered: a page of such
// glyphs took gigabytes.
TEST_F(GraphicsTest, AGlyphFarLargerThanItsFaceIsLeftOut)
{
    auto font = kyrgx::ImageFont::load(kyrgx::freetype_library(),
                                       (fs::path(QUOREL_KYRGX_FIXTURES) / "tall-glyph.ttf").string(), 6, 0);
    EXPECT_EQ(font->glyph(driver.get(), U'A'), nullptr);
    const kyrgx::Glyph* square = font->glyph(driver.get(), U'B');
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(font->renderCount(), 1);
    EXPECT_EQ(font->pageImage(*square)->size(), (kyrgx::Vec2<int>{8, 8}));
    EXPECT_EQ(font->measure(driver.get(), L"AB").x, 6.0f) << "the tall glyph has no place";
}

TEST_F(GraphicsTest, AtlasHoldsWhiteGlyphsWithCoverageInAlpha)
{
    kyrgx::ImageFont* font = arial(24);
    const kyrgx::Glyph* w = font->glyph(driver.get(), U'W');
    ASSERT_NE(w, nullptr);
    auto* atlas = static_cast<RecordingImage*>(font->pageImage(*w));
    ASSERT_EQ(atlas->uploads, 1);
    EXPECT_EQ(atlas->format(), kyrgx::PixelFormat::RGB32);
    const auto size = atlas->size();
    EXPECT_LE(size.x, 1024);
    EXPECT_EQ(size.x & (size.x - 1), 0) << "power of two";
    EXPECT_EQ(size.y & (size.y - 1), 0) << "power of two";

    // Every pixel inside a glyph's rectangle is white or empty; pixels outside
    // all rectangles are zero.
    std::vector<bool> covered(static_cast<size_t>(size.x * size.y), false);
    int inked = 0;
    for (char32_t c = 0; c < 256; ++c) {
        const kyrgx::Glyph* g = font->glyph(driver.get(), c);
        if (!g)
            continue;
        EXPECT_LE(g->atlasX + g->width, static_cast<float>(size.x));
        EXPECT_FLOAT_EQ(g->uMin, g->atlasX / size.x);
        EXPECT_FLOAT_EQ(g->vMax, (g->atlasY + g->height) / size.y);
        for (int y = 0; y < static_cast<int>(g->height); ++y)
            for (int x = 0; x < static_cast<int>(g->width); ++x) {
                const int ax = static_cast<int>(g->atlasX) + x;
                const int ay = static_cast<int>(g->atlasY) + y;
                covered[static_cast<size_t>(ay * size.x + ax)] = true;
                const auto p = atlas->pixel(ax, ay);
                if (p[3] != 0) {
                    ++inked;
                    EXPECT_EQ(p[0], 255);
                    EXPECT_EQ(p[1], 255);
                    EXPECT_EQ(p[2], 255);
                }
            }
    }
    EXPECT_GT(inked, 1000);
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
            if (!covered[static_cast<size_t>(y * size.x + x)]) {
                const auto p = atlas->pixel(x, y);
                ASSERT_EQ(p[0] | p[1] | p[2] | p[3], 0) << x << "," << y;
            }
}

TEST_F(GraphicsTest, MeasureSumsTruncatedAdvances)
{
    kyrgx::ImageFont* font = arial();
    const kyrgx::Glyph* t = font->glyph(driver.get(), U'T');
    const kyrgx::Glyph* e = font->glyph(driver.get(), U'e');
    const auto size = font->measure(driver.get(), L"Te");
    EXPECT_FLOAT_EQ(size.x, static_cast<float>(static_cast<int>(t->advance) + static_cast<int>(e->advance)));
    EXPECT_FLOAT_EQ(size.y, static_cast<float>(font->lineHeight()));
    EXPECT_FLOAT_EQ(font->measure(driver.get(), L"").x, 0.0f);
    EXPECT_FLOAT_EQ(font->measure(driver.get(), L"T" + std::wstring(1, static_cast<wchar_t>(0x10FFFD))).x,
                    static_cast<float>(static_cast<int>(t->advance)));
}

TEST(KyrgxTextLayout, SplitText)
{
    struct Row {
        std::wstring text;
        std::vector<std::wstring> pieces;
    };
    const std::vector<Row> rows = {
        {L"", {}},
        {L"a", {L"a"}},
        {L"a ", {L"a"}},
        {L"a  b", {L"a", L"", L"b"}},
        {L" a", {L"", L"a"}},
        {L"one two three", {L"one", L"two", L"three"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(app::wide_to_utf8(row.text));
        const auto pieces = kyrgx::splitText(row.text, L' ');
        EXPECT_EQ(std::vector<std::wstring>(pieces.begin(), pieces.end()), row.pieces);
    }
}

TEST_F(GraphicsTest, WrapTextTable)
{
    kyrgx::ImageFont* font = arial();
    auto width = [&](const std::wstring& s) { return static_cast<int>(font->measure(driver.get(), s).x); };
    const int twoWords = width(L"abc def");
    const int ample = 10000;
    struct Row {
        std::wstring text;
        int maxWidth;
        bool backward;
        std::vector<std::wstring> lines;
    };
    const std::vector<Row> rows = {
        {L"", ample, false, {}},
        {L"abc def ghi", twoWords, false, {L"abc def", L"ghi"}},
        {L"abc def ghi", twoWords, true, {L"abc", L"def ghi"}},
        {L"abc def ghi", ample, false, {L"abc def ghi"}},
        {L"Supercalifragilistic", 10, false, {L"Supercalifragilistic"}},
        {L"tiny Supercalifragilistic tiny", 10, false, {L"tiny", L"Supercalifragilistic", L"tiny"}},
        // A line feed ends a paragraph; each paragraph wraps on its own.
        {L"A B\nC D", ample, false, {L"A B", L"C D"}},
        {L"A\nB C D", ample, true, {L"A", L"B C D"}},
        {L"Supercalifragilistic\nabc def ghi",
         twoWords,
         false,
         {L"Supercalifragilistic", L"abc def", L"ghi"}},
        {L"A\n\nB", ample, false, {L"A", L"", L"B"}},
        {L"A\n", ample, false, {L"A"}},
        {L"\nA", ample, false, {L"", L"A"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(app::wide_to_utf8(row.text) + (row.backward ? " backward" : ""));
        EXPECT_EQ(kyrgx::wrapText(*font, driver.get(), row.text, row.maxWidth, row.backward), row.lines);
    }
}

TEST_F(GraphicsTest, MeasureWrapped)
{
    kyrgx::ImageFont* font = arial();
    std::vector<std::wstring> lines = {L"kept"};
    auto size = font->measureWrapped(driver.get(), L"abc def", 0, 0, lines);
    EXPECT_EQ(lines, std::vector<std::wstring>{L"kept"}) << "width 0 leaves the lines alone";
    EXPECT_FLOAT_EQ(size.x, font->measure(driver.get(), L"abc def").x);

    size = font->measureWrapped(driver.get(), L"", 100, 0, lines);
    EXPECT_TRUE(lines.empty());
    EXPECT_FLOAT_EQ(size.x, 0.0f);
    EXPECT_FLOAT_EQ(size.y, -2.0f);

    const int abcdef = static_cast<int>(font->measure(driver.get(), L"abc def").x);
    size = font->measureWrapped(driver.get(), L"abc def ghi", abcdef, 0, lines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FLOAT_EQ(size.x, static_cast<float>(abcdef));
    EXPECT_FLOAT_EQ(size.y, static_cast<float>((font->lineHeight() + 2) * 2 - 2));
}

TEST_F(GraphicsTest, LoadImageDecodesToBlueGreenRedAlpha)
{
    const fs::path dir = quorel::test::make_temp_dir("img");
    const fs::path png = dir / "two.png";
    const uint8_t rgba[] = {255, 0, 0, 255, 0, 0, 255, 128};
    ASSERT_NE(stbi_write_png(png.string().c_str(), 2, 1, 4, rgba, 8), 0);

    auto image = graphics->loadImage(app::path_to_wide(png));
    EXPECT_EQ(driver->calls.back(), "createSharedImage(2,1,2,3)");
    auto* recorded = static_cast<RecordingImage*>(image.get());
    EXPECT_EQ(recorded->pixels, (std::vector<uint8_t>{0, 0, 255, 255, 255, 0, 0, 128}));

    struct Row {
        fs::path file;
        std::string message;
    };
    const fs::path garbage = dir / "garbage.png";
    std::ofstream(garbage, std::ios::binary) << "not an image at all";
    const fs::path fifo = dir / "fifo.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const Row& row : {Row{dir / "missing.png", "File does not exist: " + (dir / "missing.png").string()},
                           Row{garbage, "Failed to decode image: " + garbage.string()},
                           Row{dir, "'" + dir.string() + "' is a folder"},
                           Row{fifo, "'" + fifo.string() + "' is not a regular file"}}) {
        SCOPED_TRACE(row.file.string());
        try {
            graphics->loadImage(app::path_to_wide(row.file));
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), row.message);
        }
    }
}

namespace {

// A 24-bit BMP header (54 bytes) declaring width x height, followed by the
// given number of pixel bytes.
std::string bmp(int32_t width, int32_t height, size_t pixelBytes)
{
    std::string b(54, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i)
            b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<uint32_t>(54 + pixelBytes));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = 24;
    return b + std::string(pixelBytes, '\x40');
}

// The signature and header chunk of a PNG of width x height RGBA pixels, and no pixels.
std::string png_header(uint32_t width, uint32_t height)
{
    std::string b = "\x89PNG\r\n\x1a\n";
    b += std::string("\0\0\0\x0dIHDR", 8);
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            b += static_cast<char>((v >> shift) & 0xFF);
    b += std::string("\x08\x06\0\0\0", 5);
    return b + std::string(4, '\0'); // the checksum, unchecked before decoding
}

// The bytes of a crafted file of fixtures/.
std::string fixture(const char* name)
{
    std::ifstream in(fs::path(QUOREL_KYRGX_FIXTURES) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST_F(GraphicsTest, ImageHeadersAreCheckedAgainstTheFileBeforeDecoding)
{
    const fs::path dir = quorel::test::make_temp_dir("bmp");
    std::ofstream(dir / "whole.bmp", std::ios::binary) << bmp(640, 480, 640 * 480 * 3);
    auto image = graphics->loadImage(app::path_to_wide(dir / "whole.bmp"));
    EXPECT_EQ(image->size(), (kyrgx::Vec2<int>{640, 480}));

    struct Row {
        const char* file;
        std::string bytes;
        std::string reason;
    };
    const std::string whole = bmp(640, 480, 640 * 480 * 3);
    // 82 bytes: 4 bits a pixel, 7 palette entries, a width of 0 and a height
    // of 1,375,731,712 (rows of 0 bytes, as many as the height says).
    std::string zeroWidth = bmp(0, 1375731712, 28);
    zeroWidth[10] = 82;
    zeroWidth[28] = 4;
    const std::vector<Row> rows = {
        {"cut.bmp", whole.substr(0, 100), "the file has 100 bytes, its header declares 921654"},
        // The decoder reads the compression, cut off here, as 0: plain rows.
        {"cut-header.bmp", whole.substr(0, 32), "the file has 32 bytes, its header declares 921654"},
        {"short-row.bmp", whole.substr(0, whole.size() - 1),
         "the file has 921653 bytes, its header declares 921654"},
        {"huge.bmp", bmp(16384, 16384, 0), "the file has 54 bytes, its header declares 805306422"},
        {"huge.png", png_header(16384, 16384), "it declares 16384 x 16384 pixels, more than 67108864 in all"},
        {"header-cut.png", png_header(2, 2).substr(0, 31), "its header is cut short of its checksum"},
        {"top-down.bmp", bmp(640, -480, 1000), "the file has 1054 bytes, its header declares 921654"},
        // A compression value the decoder does not know: it reads plain rows.
        {"unknown-compression.bmp", fixture("unknown-compression.bmp"),
         "the file has 61 bytes, its header declares 201326646"},
        // The decoder allocates a data chunk's declared length before reading it.
        {"huge-chunk.png", fixture("huge-chunk.png"),
         "the file has 180 bytes, its chunk at byte 33 declares 1073741824 more"},
        {"wide.png", fixture("wide.png"), "it declares 65284 x 214 pixels, wider or higher than 32767"},
        // The decoder writes a table's codes into arrays of 256 before checking it.
        {"huffman.jpg", fixture("huffman.jpg"), "a Huffman table has 257 codes, more than 256"},
        {"cut-huffman.jpg", fixture("cut-huffman.jpg"), "a Huffman table has 510 codes, more than 256"},
        {"filled-huffman.jpg", fixture("filled-huffman.jpg"), "a Huffman table has 257 codes, more than 256"},
        {"huffman-all-ones.jpg", fixture("huffman-all-ones.jpg"),
         "a Huffman table's codes of 1 bits reach the code of all ones, which the format leaves unused"},
        // The decoder keeps its tables in memory it does not clear.
        {"undefined-huffman.jpg", fixture("undefined-huffman.jpg"),
         "a scan uses Huffman table AC 1, which the file does not define"},
        // It does not clear the memory of a component's blocks, which only a scan sets.
        {"no-scan.jpg", fixture("no-scan.jpg"), "no scan sets the blocks of its component 1"},
        {"ac-scan-only.jpg", fixture("ac-scan-only.jpg"),
         "a scan sends AC coefficients of its component 1 before its DC coefficients"},
        // It dequantises with tables kept in memory it does not clear.
        {"undefined-quantisation.jpg", fixture("undefined-quantisation.jpg"),
         "its component 1 uses quantisation table 1, which the file does not define"},
        // It takes the last coding of a component coded more than once.
        {"second-sequential-scan.jpg", fixture("second-sequential-scan.jpg"),
         "a second scan codes its component 1 of a sequential frame"},
        {"component-twice.jpg", fixture("component-twice.jpg"), "a scan lists its component 2 twice"},
        {"scan-order.jpg", fixture("scan-order.jpg"),
         "a scan lists its component 1 out of the frame's order"},
        {"frame-id-twice.jpg", fixture("frame-id-twice.jpg"), "its frame lists component 1 twice"},
        {"unit-of-11-blocks.jpg", fixture("unit-of-11-blocks.jpg"),
         "a scan's coding unit holds 11 blocks, more than 10"},
        // It reads progressive scans out of the format's bounds or order.
        {"refinement-by-two-bits.jpg", fixture("refinement-by-two-bits.jpg"),
         "progressive scan parameters Ss=1 Se=63 Ah=2 Al=0, which the format forbids"},
        {"refinement-out-of-order.jpg", fixture("refinement-out-of-order.jpg"),
         "a scan refines coefficient 1 of its component 1 from bit 1, which was sent down to bit 2"},
        {"dc-sent-again.jpg", fixture("dc-sent-again.jpg"),
         "a scan sends coefficient 0 of its component 1 again, which was sent down to bit 0"},
        {"ac-sent-again.jpg", fixture("ac-sent-again.jpg"),
         "a scan sends coefficient 1 of its component 1 again, which was sent down to bit 0"},
        {"fill-before-zero.jpg", fixture("fill-before-zero.jpg"),
         "its coded data holds fill bytes before a stuffed zero"},
        {"unknown-compression-whole.bmp", fixture("unknown-compression-whole.bmp"),
         "compression 2147483648, which the format does not define"},
        // It looks a pixel's entry up in a palette table it has not filled.
        {"zero-width.bmp", zeroWidth, "it declares 0 x 1375731712 pixels"},
        {"zero-height.bmp", bmp(4, 0, 0), "it declares 4 x 0 pixels"},
        {"palette-short.bmp", fixture("palette-short.bmp"), "a pixel of palette entry 5, past its 2 entries"},
        {"palette-in-header.bmp", fixture("palette-in-header.bmp"), "its pixels start inside its header"},
        {"core-indexed.bmp", fixture("core-indexed.bmp"), "an indexed BMP with a 12-byte header"},
        // It reads colour masks otherwise than the format says.
        {"mask-apart.bmp", fixture("mask-apart.bmp"), "a colour mask of bits apart"},
        {"fields-in-56.bmp", fixture("fields-in-56.bmp"), "bit fields in a 56-byte header"},
        {"alpha-plain-16.bmp", fixture("alpha-plain-16.bmp"), "an alpha mask for plain 16-bit rows"},
        // Its inflater copies bytes it has not written for a distance code the format leaves unused.
        {"distance-code-30.png", fixture("distance-code-30.png"),
         "its compressed pixels are corrupt: invalid distance code"},
        {"stream-cut.png", fixture("stream-cut.png"), "its compressed pixels end before their stream does"},
        {"rgba-1bit.png", fixture("rgba-1bit.png"),
         "bit depth 1 for colour type 6, which the format does not allow"},
        // It reads the end chunk no further than its type.
        {"end-chunk-data.png", fixture("end-chunk-data.png"),
         "its end chunk holds 3 bytes, which the format has empty"},
        {"end-chunk-cut.png", fixture("end-chunk-cut.png"), "its end chunk is cut short of its checksum"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        std::ofstream(dir / row.file, std::ios::binary) << row.bytes;
        driver->clearCalls();
        try {
            graphics->loadImage(app::path_to_wide(dir / row.file));
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Failed to decode image: " + (dir / row.file).string() + " (" + row.reason + ")");
        }
        EXPECT_TRUE(driver->calls.empty()) << "no image was made";
    }
}

// A BMP of a negative height holds its rows top first: taken, the first row
// of the file on top, as a BMP of the same rows bottom first is the other way
// round.
TEST_F(GraphicsTest, ABmpOfRowsTopFirstIsTakenTheRightWayUp)
{
    // The file's first row red and green, its second blue and white, each
    // padded to 8 bytes.
    const std::string rows("\x00\x00\xff\x00\xff\x00\0\0\xff\x00\x00\xff\xff\xff\0\0", 16);
    const fs::path dir = quorel::test::make_temp_dir("bmp-rows");
    for (const int32_t height : {-2, 2}) {
        SCOPED_TRACE(height);
        const fs::path file = dir / (std::to_string(height) + ".bmp");
        std::ofstream(file, std::ios::binary) << bmp(2, height, 0) + rows;
        const kyrgx::DecodedImage image = kyrgx::decode_image_file(file);
        ASSERT_EQ(image.width, 2);
        ASSERT_EQ(image.height, 2);
        const std::vector<uint8_t> top(image.rgba.get(), image.rgba.get() + 8);
        EXPECT_EQ(top, height < 0 ? (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255})
                                  : (std::vector<uint8_t>{0, 0, 255, 255, 255, 255, 255, 255}));
    }
}

// The decoder shifts past 32 bits when coded data ends inside a code, and copies
// no bytes to a null buffer for an empty first data chunk: its source file is
// built without those two checks of UBSan, which this test trips otherwise.
// It sums and scales JPEG coefficients past the range of int: that file is
// built with wrapping signed arithmetic, or UBSan stops this test.
TEST_F(GraphicsTest, FilesTheDecoderHandlesLooselyAreDecodedOrRefused)
{
    struct Row {
        const char* file;
        int width;
        int height;
        std::vector<uint8_t> firstPixel; // empty: not checked
    };
    const Row rows[] = {
        {"cut-code.jpg", 8, 8, {}},
        // A scan only names the tables it does not decode with: the first pass
        // over the DC coefficients names an AC table the file never defines.
        {"progressive.jpg", 8, 8, {128, 128, 128, 0xFF}},
        // Coefficients summed and scaled past the range of int wrap around.
        {"dc-overflow.jpg", 4096, 1032, {}},
        {"empty-first-chunk.png", 2, 2, {0x10, 0x20, 0x30, 0xFF}},
        // The key's bits above the depth are cleared before it is compared.
        {"grey2-key-high-bits.png", 4, 1, {0xAA, 0xAA, 0xAA, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const kyrgx::DecodedImage image =
            kyrgx::decode_image_file(fs::path(QUOREL_KYRGX_FIXTURES) / row.file);
        EXPECT_EQ(image.width, row.width);
        EXPECT_EQ(image.height, row.height);
        if (!row.firstPixel.empty() && image.width == row.width && image.height == row.height) {
            EXPECT_EQ(std::vector<uint8_t>(image.rgba.get(), image.rgba.get() + 4), row.firstPixel);
        }
    }
}

// A PNG ending in the header of a chunk, its checksum cut off: the check of
// the chunks stops at the end of the file instead of reading on past it, and
// the decoder refuses what is left.
TEST_F(GraphicsTest, APngCutInsideAChunkIsRefusedByTheDecoder)
{
    const fs::path file = fs::path(QUOREL_KYRGX_FIXTURES) / "cut-checksum.png";
    try {
        kyrgx::decode_image_file(file);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Failed to decode image: " + file.string(), 0), 0u) << e.what();
    }
}

// The codes and types themselves are checked where Qt input is mapped to them
// (test_qt_input.cpp).
TEST(KyrgxMessage, DefaultsOfPointerAndKeyMessages)
{
    const kyrgx::Message fresh;
    EXPECT_EQ(fresh.key, 240);
    EXPECT_EQ(fresh.button, -1);
    EXPECT_FALSE(fresh.handled);
    EXPECT_FALSE(fresh.payload);

    kyrgx::MouseState mouse = kyrgx::MouseState::released();
    mouse.x = 5;
    const auto pointer = kyrgx::Message::pointer(kyrgx::MSG_UP, nullptr, mouse, 1);
    EXPECT_EQ(pointer.key, 240);
    EXPECT_EQ(pointer.mouse.x, 5);
    EXPECT_EQ(pointer.button, 1);

    const auto key = kyrgx::Message::keyMessage(kyrgx::MSG_KEY_DOWN, nullptr, kyrgx::KEY_Q);
    EXPECT_EQ(key.key, 16);
    EXPECT_EQ(key.button, -1);
    EXPECT_EQ(key.mouse.left | key.mouse.right | key.mouse.middle | key.mouse.button, 0);
    EXPECT_EQ(key.mouse.x, 0.0f);
    EXPECT_EQ(key.mouse.y, 0.0f);
    EXPECT_EQ(key.mouse.wheel, 0.0f);
}
