#include "kyrgx/qt/QtImage.h"

#include "kyrgx/Pixmap.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace app::QtView {

QImage::Format PixelFormatToQImageFormat(kyrgx::PixelFormat format, bool alpha)
{
    const int f = static_cast<int>(format);
    if (f == 1)
        return QImage::Format_BGR888;
    if (f == 2)
        return alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (f == 3)
        return QImage::Format_RGBA64;
    if (f >= 4 && f <= 8)
        return QImage::Format_Grayscale8;
    if (f >= 9 && f <= 13)
        return QImage::Format_Grayscale16;
    throw std::runtime_error("PixelFormatToQImageFormat: Pixelformat not supported.");
}

void swap_rgb64_red_blue(uint8_t* data, int width, int height, int stride)
{
    for (int y = 0; y < height; ++y) {
        uint8_t* p = data + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x, p += 8) {
            std::swap(p[0], p[4]);
            std::swap(p[1], p[5]);
        }
    }
}

namespace {

// QImage::convertToFormat spreads an image of more than 64 KiB over Qt's
// global thread pool, whose hand-overs the race checker cannot see (it would
// report Qt's own allocations as races). Bands of rows below that size are
// converted on the calling thread, by the same conversion.
QImage convert_on_this_thread(const QImage& image, QImage::Format format)
{
    QImage result(image.size(), format);
    if (result.isNull() || image.isNull())
        return result;
    constexpr int kBandBytes = 0xFFFF;
    const int widest = std::max({image.bytesPerLine(), result.bytesPerLine(), image.width(), 1});
    const int band = std::max(1, kBandBytes / widest);
    const size_t rowBytes =
        (static_cast<size_t>(result.width()) * static_cast<size_t>(result.depth()) + 7) / 8;
    for (int y = 0; y < image.height(); y += band) {
        const int rows = std::min(band, image.height() - y);
        const QImage part =
            QImage(image.constScanLine(y), image.width(), rows, image.bytesPerLine(), image.format())
                .convertToFormat(format);
        for (int r = 0; r < rows; ++r)
            std::memcpy(result.scanLine(y + r), part.constScanLine(r), rowBytes);
    }
    return result;
}

} // namespace

QtImage::QtImage(int width, int height, kyrgx::PixelFormat format)
    : format_(format),
      image_(std::make_shared<QImage>(width, height, PixelFormatToQImageFormat(format, false)))
{
    image_->fill(0);
}

kyrgx::Vec2<int> QtImage::size() const
{
    return {image_->width(), image_->height()};
}

void QtImage::setOrigin(float x, float y)
{
    originX_ = static_cast<int>(x);
    originY_ = static_cast<int>(y);
}

kyrgx::Vec2<float> QtImage::origin() const
{
    return {static_cast<float>(originX_), static_cast<float>(originY_)};
}

void QtImage::upload(kyrgx::IImageBuffer* buffer, int index)
{
    auto* pixmap = dynamic_cast<kyrgx::Pixmap*>(buffer);
    if (!pixmap)
        return;
    try {
        uploadData(pixmap->data(), static_cast<int>(pixmap->width()), static_cast<int>(pixmap->height()),
                   static_cast<int>(pixmap->stride()), pixmap->format(), index);
    } catch (const std::exception&) {
        // An image this driver cannot show is left as it was.
    }
}

void QtImage::uploadData(const void* data, int width, int height, int stride, kyrgx::PixelFormat format, int)
{
    const QImage::Format qformat = PixelFormatToQImageFormat(format, true);
    auto copy = std::make_shared<QImage>(width, height, qformat);
    // The rows are copied here rather than by QImage::copy: the buffer may be
    // a camera frame that another thread fills, and the race checker sees the
    // reads of our own code but not those inside Qt's libraries.
    if (!copy->isNull()) {
        const size_t rowBytes = (static_cast<size_t>(width) * static_cast<size_t>(copy->depth()) + 7) / 8;
        for (int y = 0; y < height; ++y)
            std::memcpy(copy->scanLine(y),
                        static_cast<const uchar*>(data) + static_cast<ptrdiff_t>(y) * stride, rowBytes);
    }
    if (format == kyrgx::PixelFormat::RGB64)
        swap_rgb64_red_blue(copy->bits(), width, height, static_cast<int>(copy->bytesPerLine()));
    image_ = std::move(copy);
    format_ = format;
    std::lock_guard lock(drawableMutex_);
    stale_ = true;
}

const QImage& QtImage::drawable()
{
    std::lock_guard lock(drawableMutex_);
    if (stale_) {
        drawable_ = convert_on_this_thread(*image_, QImage::Format_ARGB32_Premultiplied);
        stale_ = false;
    }
    return drawable_;
}

} // namespace app::QtView
