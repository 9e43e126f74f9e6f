// The QPainter back end: drawing into a caller's pixels with a padded stride,
// glyph tinting, alpha, the surface's key and pointer state and the Qt key table.

#include "app/Utf8.h"
#include "kyrgx/Graphics.h"
#include "kyrgx/Keys.h"
#include "kyrgx/Resources.h"
#include "kyrgx/qt/QtGraphicsContext.h"
#include "kyrgx/qt/QtGraphicsDriver.h"
#include "kyrgx/qt/QtImage.h"
#include "kyrgx/qt/QtKeyTable.h"

#include <QPainter>
#include <QWidget>

#include <array>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;
using app::QtView::QtGraphicsContext;
using app::QtView::QtGraphicsDriver;
using app::QtView::QtImage;
using kyrgx::PixelFormat;

namespace {

// Every byte of the frame starts as this value, so any byte still equal to it after drawing was
// never written.
constexpr uint8_t SENTINEL = 0xAB;

// A caller's RGB32 frame whose rows are padded past Qt's own line length,
// followed by guard bytes; drawing must touch neither.
struct PaddedFrame {
    static constexpr int W = 40;
    static constexpr int H = 30;
    // Each row is 172 bytes, of which the 40 pixels use 160, which leaves 12 padding bytes per row
    // that Qt's own line length of 160 would not account for.
    static constexpr int STRIDE = W * 4 + 12;
    // The guard bytes start at 172 * 30 = 5160 and make the vector 5416 bytes long, so a write
    // running past the last row lands in checked memory.
    static constexpr int GUARD = 256;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(STRIDE * H + GUARD, SENTINEL);

    uint8_t* data() { return bytes.data(); }
    // Blue, green, red, alpha of pixel (x, y).
    std::array<int, 4> at(int x, int y) const
    {
        // Offset of the pixel's first byte. For example, (2, 2) gives 2 * 172 + 8 = 352.
        const size_t i = static_cast<size_t>(y * STRIDE + x * 4);
        return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
    }
    // Drops alpha so colour checks do not depend on what the back end writes into the fourth byte.
    std::array<int, 3> bgr(int x, int y) const
    {
        const auto p = at(x, y);
        return {p[0], p[1], p[2]};
    }
    bool paddingUntouched() const
    {
        // Checks bytes 160 to 171 of every row, then the whole guard tail.
        for (int y = 0; y < H; ++y)
            for (int i = W * 4; i < STRIDE; ++i)
                if (bytes[static_cast<size_t>(y * STRIDE + i)] != SENTINEL)
                    return false;
        for (size_t i = STRIDE * H; i < bytes.size(); ++i)
            if (bytes[i] != SENTINEL)
                return false;
        return true;
    }
};

// Members are destroyed in reverse order of declaration, so the Graphics, driver and context go
// before the painter and the frame they point into.
class QPainterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fonts such as arial.ttf are loaded from the data directory beside the test executable,
        // found through the Linux /proc link.
        kyrgx::set_resource_directory(
            app::path_to_wide(fs::read_symlink("/proc/self/exe").parent_path() / "data"));
        // Every fixture test starts on a padded RGB32 surface with alpha enabled.
        open(PixelFormat::RGB32, true);
    }

    void open(PixelFormat format, bool alpha)
    {
        // The context writes straight into the frame's bytes with the padded stride. The driver
        // shares the same painter and clips to a rectangle of the frame's size.
        context = std::make_shared<QtGraphicsContext>(&painter, frame.data(), PaddedFrame::W, PaddedFrame::H,
                                                      PaddedFrame::STRIDE, format, alpha);
        driver = std::make_shared<QtGraphicsDriver>(&painter, QRect(0, 0, PaddedFrame::W, PaddedFrame::H));
        graphics = std::make_shared<kyrgx::Graphics>(driver, context);
    }

    // Releases the Graphics and its surface: the pixels are complete afterwards.
    void close()
    {
        // Tests read the frame only after this call.
        graphics.reset();
        driver.reset();
        context.reset();
    }

    PaddedFrame frame;
    QPainter painter;
    std::shared_ptr<QtGraphicsContext> context;
    std::shared_ptr<QtGraphicsDriver> driver;
    std::shared_ptr<kyrgx::Graphics> graphics;
};

using Bgr = std::array<int, 3>;

} // namespace

// Formats are given as raw numbers so that values outside the enum can be passed too.
TEST(KyrgxQtFormats, PixelFormatToQImageFormat)
{
    struct Row {
        int format;
        bool alpha;
        QImage::Format expected;
    };
    // The alpha flag picks ARGB32 over RGB32 for format 2. For format 8 it makes no difference.
    const Row rows[] = {
        {1, false, QImage::Format_BGR888},      {2, true, QImage::Format_ARGB32},
        {2, false, QImage::Format_RGB32},       {3, false, QImage::Format_RGBA64},
        {4, false, QImage::Format_Grayscale8},  {8, true, QImage::Format_Grayscale8},
        {9, false, QImage::Format_Grayscale16}, {13, false, QImage::Format_Grayscale16},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        EXPECT_EQ(app::QtView::PixelFormatToQImageFormat(static_cast<PixelFormat>(row.format), row.alpha),
                  row.expected);
    }
    for (int bad : {0, 14, 15, 18}) {
        try {
            app::QtView::PixelFormatToQImageFormat(static_cast<PixelFormat>(bad), true);
            // Reached only if no exception was thrown. An exception of another type escapes and
            // fails the test.
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "PixelFormatToQImageFormat: Pixelformat not supported.");
        }
    }
    // The QtImage constructor rejects YUV422 as well.
    EXPECT_THROW(QtImage(4, 4, PixelFormat::YUV422), std::runtime_error);
}

TEST_F(QPainterTest, ShapesLandInTheCallersRowsAndNowhereElse)
{
    EXPECT_EQ(graphics->width(), PaddedFrame::W);
    EXPECT_EQ(graphics->height(), PaddedFrame::H);
    graphics->clear(0, 0, 0);
    graphics->setColor(kyrgx::Color(255, 0, 0));
    // Covers x 2 to 6 and y 2 to 5, so (6, 5) is red while (7, 5) and (6, 6) stay black. Red reads
    // {0, 0, 255} in BGR order.
    graphics->fillRect(2, 2, 5, 4);
    graphics->setColor(kyrgx::Color(0, 255, 0));
    graphics->setLineWidth(1.2f);
    graphics->drawLine(0, 20, 40, 20);
    graphics->setColor(kyrgx::Color(0, 0, 255));
    graphics->setLineWidth(1.0f);
    graphics->drawCircle(30, 10, 5);
    // Shapes reaching past the edges are cut at the buffer.
    graphics->setColor(kyrgx::Color(255, 255, 0));
    // Clipped to x 35 to 39 and y 25 to 29, which includes the last pixel (39, 29).
    graphics->fillRect(35, 25, 100, 100);
    // Ends at -50 + 51 = 1 on both axes, so only pixel (0, 0) turns yellow and (1, 1) stays black.
    graphics->fillRect(-50, -50, 51, 51);
    close();

    EXPECT_TRUE(frame.paddingUntouched());
    EXPECT_EQ(frame.bgr(2, 2), (Bgr{0, 0, 255}));
    EXPECT_EQ(frame.bgr(6, 5), (Bgr{0, 0, 255}));
    EXPECT_EQ(frame.bgr(7, 5), (Bgr{0, 0, 0}));
    EXPECT_EQ(frame.bgr(6, 6), (Bgr{0, 0, 0}));
    // A line 1.2 wide is painted 2 pixels wide.
    EXPECT_EQ(frame.bgr(10, 19), (Bgr{0, 255, 0}));
    EXPECT_EQ(frame.bgr(10, 20), (Bgr{0, 255, 0}));
    EXPECT_EQ(frame.bgr(10, 18), (Bgr{0, 0, 0}));
    EXPECT_EQ(frame.bgr(10, 21), (Bgr{0, 0, 0}));
    // The circle's rim, not its inside.
    EXPECT_EQ(frame.bgr(35, 10)[0] + frame.bgr(34, 10)[0] > 0, true);
    EXPECT_EQ(frame.bgr(30, 10), (Bgr{0, 0, 0}));
    EXPECT_EQ(frame.bgr(39, 29), (Bgr{0, 255, 255}));
    EXPECT_EQ(frame.bgr(0, 0), (Bgr{0, 255, 255}));
    EXPECT_EQ(frame.bgr(1, 1), (Bgr{0, 0, 0}));
}

// The image is 2 by 2 with a stride of 8 bytes, so pixel (1, 1) is the last four bytes, 1, 2, 3,
// 255.
TEST_F(QPainterTest, ImagesDrawnWhiteKeepTheirPixels)
{
    graphics->clear(0, 0, 0);
    auto image = graphics->createImage(2, 2, PixelFormat::RGB32, kyrgx::USAGE_DEFAULT);
    const uint8_t pixels[] = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 1, 2, 3, 255};
    image->uploadData(pixels, 2, 2, 8, PixelFormat::RGB32, 0);
    // Source pixel (0, 0) lands at (5, 5) and source pixel (1, 1) lands at (6, 6).
    driver->drawImageRect(image.get(), 5, 5, 0, 0, 2, 2);
    driver->drawImage(image.get(), 10, 5);
    // Rectangles without area draw nothing.
    driver->drawImageRect(image.get(), 20, 5, 0, 0, 0, 2);
    close();
    EXPECT_EQ(frame.bgr(5, 5), (Bgr{10, 20, 30}));
    EXPECT_EQ(frame.bgr(6, 6), (Bgr{1, 2, 3}));
    // drawImage at (10, 5) puts source pixel (1, 0) at (11, 5).
    EXPECT_EQ(frame.bgr(11, 5), (Bgr{40, 50, 60}));
    EXPECT_EQ(frame.bgr(20, 5), (Bgr{0, 0, 0}));
    EXPECT_TRUE(frame.paddingUntouched());
}

// Uploads of every format, from a padded stride, small and far above the
// size that Qt converts on its thread pool (the image converts in bands):
// the pixels and the drawable copy are what Qt's own copy and conversion give.
TEST(QtImageUpload, RowsAndDrawablePixelsMatchQtsOwnCopyAndConversion)
{
    struct Case {
        PixelFormat format;
        int bytesPerPixel;
        int width;
        int height;
    };
    for (const Case c : {Case{PixelFormat::RGB32, 4, 3, 2}, Case{PixelFormat::RGB32, 4, 333, 211},
                         Case{PixelFormat::RGB24, 3, 517, 130}, Case{PixelFormat::MONO8, 1, 1001, 97},
                         Case{PixelFormat::MONO16, 2, 257, 300}, Case{PixelFormat::RGB64, 8, 129, 90}}) {
        SCOPED_TRACE(static_cast<int>(c.format));
        SCOPED_TRACE(c.width);
        // Five extra bytes make each row's length differ from the packed row, so the upload has to
        // honour the stride.
        const int stride = c.width * c.bytesPerPixel + 5;
        std::vector<uint8_t> pixels(static_cast<size_t>(stride) * c.height);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(i * 7 + i / 13);
        // Created as 1 by 1. The size check below shows that the upload replaces the size with the
        // uploaded one.
        QtImage image(1, 1, c.format);
        image.uploadData(pixels.data(), c.width, c.height, stride, c.format, 0);
        // copy() detaches the expected image from the caller's buffer. It is read with alpha on,
        // as the upload is.
        QImage expected = QImage(pixels.data(), c.width, c.height, stride,
                                 app::QtView::PixelFormatToQImageFormat(c.format, true))
                              .copy();
        // An uploaded RGB64 image holds red and blue swapped, so the expected copy is swapped the
        // same way.
        if (c.format == PixelFormat::RGB64)
            app::QtView::swap_rgb64_red_blue(expected.bits(), c.width, c.height, expected.bytesPerLine());
        ASSERT_EQ(image.image().size(), expected.size());
        // Only the used bytes are compared, since Qt pads its lines to 4 bytes. For example, RGB24
        // at width 517 uses 1551 bytes of a 1552-byte line.
        const int rowBytes = c.width * c.bytesPerPixel;
        const QImage& drawable = image.drawable();
        // Whatever the upload format, the drawable copy is premultiplied ARGB32.
        ASSERT_EQ(drawable.format(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < c.height; ++y) {
            ASSERT_EQ(std::memcmp(image.image().constScanLine(y), expected.constScanLine(y), rowBytes), 0)
                << y;
            // Row by row: a whole large image would convert on Qt's thread pool.
            const QImage row =
                QImage(expected.constScanLine(y), c.width, 1, expected.bytesPerLine(), expected.format())
                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            ASSERT_EQ(std::memcmp(drawable.constScanLine(y), row.constScanLine(0),
                                  static_cast<size_t>(c.width) * 4),
                      0)
                << y;
        }
    }
}

TEST_F(QPainterTest, GlyphsAreTintedOncePerAtlasAndColour)
{
    graphics->clear(0, 0, 0);
    graphics->setFont(graphics->getFont("arial.ttf", 24));
    graphics->setColor(kyrgx::Color(255, 0, 0));
    graphics->drawText(L"HI", 1, 1);
    // Drawing a second string in the same colour reuses the tinted glyphs. A new colour adds
    // exactly one more tint.
    EXPECT_EQ(driver->tintCount(), 1);
    graphics->drawText(L"IH", 1, 1);
    EXPECT_EQ(driver->tintCount(), 1);
    graphics->setColor(kyrgx::Color(0, 0, 255));
    graphics->drawText(L"I", 30, 1);
    EXPECT_EQ(driver->tintCount(), 2);
    close();
    int red = 0;
    int blue = 0;
    for (int y = 0; y < PaddedFrame::H; ++y)
        for (int x = 0; x < PaddedFrame::W; ++x) {
            // Only exact colours are counted, so the edge pixels of the glyphs do not add to
            // either count.
            red += frame.bgr(x, y) == Bgr{0, 0, 255} ? 1 : 0;
            blue += frame.bgr(x, y) == Bgr{255, 0, 0} ? 1 : 0;
        }
    EXPECT_GT(red, 20);
    EXPECT_GT(blue, 5);
    EXPECT_TRUE(frame.paddingUntouched());
}

TEST_F(QPainterTest, AlphaIsAppliedOnce)
{
    graphics->clear(0, 0, 0);
    // Alpha 128 over black gives red near 128. Applying it twice would give about 128 * 128 / 255
    // = 64.
    graphics->setColor(kyrgx::Color(255, 0, 0, 128));
    graphics->fillRect(0, 0, 10, 10);
    graphics->setLineWidth(2.0f);
    // A 2-wide line on y = 15 covers rows 14 and 15, so row 14 is inside the line.
    graphics->drawLine(0, 15, 40, 15);
    graphics->setFont(graphics->getFont("arial.ttf", 28));
    graphics->drawText(L"I", 20, 0);
    close();
    EXPECT_NEAR(frame.bgr(5, 5)[2], 128, 1);
    EXPECT_NEAR(frame.bgr(5, 14)[2], 128, 1);
    int brightest = 0;
    // Searches the text's area for its most covered pixel.
    for (int y = 0; y < 12; ++y)
        for (int x = 20; x < PaddedFrame::W; ++x)
            brightest = std::max(brightest, frame.bgr(x, y)[2]);
    EXPECT_NEAR(brightest, 128, 2) << "a fully covered glyph pixel";
}

TEST_F(QPainterTest, Rgb64FramesKeepTheirChannelOrder)
{
    // Drops the fixture's surface before a second surface is made, one that writes into this
    // 16-bit buffer.
    close();
    // 8 by 4 pixels of four 16-bit channels, 128 values in all. Row 0 is 32 values, which matches
    // the 64-byte stride.
    std::vector<uint16_t> pixels(static_cast<size_t>(8 * 4 * 4), 0x1234);
    QPainter p;
    {
        auto ctx = std::make_shared<QtGraphicsContext>(&p, pixels.data(), 8, 4, 64, PixelFormat::RGB64, true);
        auto drv = std::make_shared<QtGraphicsDriver>(&p, QRect(0, 0, 8, 4));
        kyrgx::Graphics g(drv, ctx);
        g.setColor(kyrgx::Color(255, 0, 0));
        g.fillRect(0, 0, 2, 2);
    }
    // Blue, green, red, alpha as 16-bit values; untouched pixels come back as they were.
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[1], 0);
    EXPECT_EQ(pixels[2], 0xFFFF);
    // Value 16 is the first channel of pixel 4 in row 0, which lies outside the 2-pixel-wide
    // rectangle.
    EXPECT_EQ(pixels[4 * 4], 0x1234);
    EXPECT_EQ(pixels[4 * 4 + 2], 0x1234);
}

TEST_F(QPainterTest, SurfaceKeysAndPointer)
{
    context->keyDown(511);
    // As these checks show, a query for 600 sees the press of 511, and a query for -3 sees the
    // press of 0.
    EXPECT_TRUE(context->isKeyDown(600));
    EXPECT_FALSE(context->isKeyDown(-3));
    context->keyDown(0);
    EXPECT_TRUE(context->isKeyDown(-3));
    // Releases are counted even without a matching press. The count holds until endFrame clears
    // it.
    context->keyUp(30);
    context->keyUp(30);
    EXPECT_EQ(context->pressCount(30), 2);
    EXPECT_FALSE(context->isKeyDown(30));

    auto m = context->mouseState();
    // Each button reads 1 when up and 0 when down.
    EXPECT_EQ(m.left + m.right + m.middle, 3) << "all buttons up at construction";
    context->mousePress(Qt::LeftButton, 12.0f, 34.0f);
    context->mousePress(Qt::MiddleButton, 12.0f, 34.0f);
    // A back-button press changes none of the three button fields.
    context->mousePress(Qt::BackButton, 12.0f, 34.0f);
    context->wheel(120.0f);
    m = context->mouseState();
    EXPECT_EQ(m.left, 0);
    EXPECT_EQ(m.right, 1);
    EXPECT_EQ(m.middle, 0);
    EXPECT_EQ(m.x, 12.0f);
    EXPECT_EQ(m.y, 34.0f);
    EXPECT_FLOAT_EQ(m.wheel, 120.0f);
    // A release whose press no frame has seen waits for the end of the next
    // frame, so a click between two frames is still seen whole.
    context->mouseRelease(Qt::LeftButton, 12.0f, 34.0f);
    EXPECT_EQ(context->mouseState().left, 0);
    EXPECT_TRUE(context->hasHeldReleases());

    context->endFrame();
    EXPECT_EQ(context->pressCount(30), 0);
    // endFrame resets the wheel to zero and applies the held release of the left button.
    EXPECT_FLOAT_EQ(context->mouseState().wheel, 0.0f);
    EXPECT_EQ(context->mouseState().left, 1);
    EXPECT_FALSE(context->hasHeldReleases());
    EXPECT_EQ(context->mouseState().middle, 0) << "a press a frame has seen stays down";
    context->mouseRelease(Qt::MiddleButton, 12.0f, 34.0f);
    EXPECT_EQ(context->mouseState().middle, 1) << "and its release comes at once";

    int w = 0;
    // Resizing the surface reports the new width through the Graphics' resized callback.
    graphics->resized = [&](int width, int) { w = width; };
    context->resize(77, 55);
    EXPECT_EQ(w, 77);
    EXPECT_EQ(driver->rendererName(), "QPainter Driver");
    // This driver draws no text natively, for any string.
    EXPECT_FALSE(driver->hasNativeText(L"x", 0, 0));
}

TEST(KyrgxQtSurface, WidgetSurfaceReportsDevicePixels)
{
    QWidget widget;
    widget.resize(120, 80);
    QtGraphicsContext context(&widget);
    // Sizes are in device pixels. For example, a ratio of 2 turns 120 by 80 into 240 by 160.
    EXPECT_EQ(context.width(), static_cast<int>(120 * widget.devicePixelRatioF()));
    EXPECT_EQ(context.height(), static_cast<int>(80 * widget.devicePixelRatioF()));
    // A surface built on a widget has no painter of its own.
    EXPECT_EQ(context.painter(), nullptr);
}

TEST(KyrgxQtKeys, QtKeysToToolkitCodes)
{
    // Several Qt keys share one code. Return and Enter both give 28, QuoteLeft and Igrave both
    // give KEY_GRAVE, and MediaPlay and unknown both give 240.
    const std::pair<int, int> rows[] = {
        {Qt::Key_Escape, kyrgx::KEY_ESC},
        {Qt::Key_0, 11},
        {Qt::Key_Q, 16},
        {Qt::Key_F24, 194},
        {Qt::Key_Delete, kyrgx::KEY_DELETE_},
        {Qt::Key_Shift, 42}, // listed twice (42, 54): the first row holds
        {Qt::Key_Return, 28},
        {Qt::Key_Enter, 28},
        {Qt::Key_QuoteLeft, kyrgx::KEY_GRAVE},
        {Qt::Key_Igrave, kyrgx::KEY_GRAVE},
        {Qt::Key_Asterisk, kyrgx::KEY_KPASTERISK},
        {Qt::Key_multiply, kyrgx::KEY_KPASTERISK},
        {Qt::Key_MediaPlay, 240},
        {Qt::Key_unknown, 240},
    };
    for (const auto& [qt, code] : rows)
        EXPECT_EQ(app::qt_key_to_keys(qt), code) << qt;
}
