/*
 * Wraps one camera-library image buffer handle: the object holds the handle's reference and drops
 * it when destroyed. The getters and savers pass straight to the library and report failures into
 * the Error given. The cached image type is set only by a successful readImageType or by
 * wrapMemory, so imageType keeps its default until then.
 */
#include "device/ImageBuffer.h"

#include <vsxcore.h>

namespace vsx {

ImageBuffer::ImageBuffer(vsx_imagebuffer* handle) : handle_(handle) {}

ImageBuffer::~ImageBuffer()
{
    // Drops the reference taken over at construction; for a queue sink's buffer this is what gives
    // it back to the library.
    vsx_imagebuffer_unref(handle_);
}

bool ImageBuffer::readImageType(Error& err)
{
    vsx_image_type type{};
    // On failure type_ keeps its previous value and err holds the library's error.
    if (!err.check(vsx_imagebuffer_get_image_type(handle_, &type)))
        return false;
    type_ = {type.pixel_format, type.width, type.height};
    return true;
}

size_t ImageBuffer::pitch() const
{
    return vsx_imagebuffer_get_pitch(handle_);
}

void* ImageBuffer::ptr() const
{
    return vsx_imagebuffer_get_ptr(handle_);
}

std::optional<int64_t> ImageBuffer::timestamp() const
{
    int64_t nanoseconds = 0;
    // A false answer means the buffer carries no time, so the zero in nanoseconds is never
    // returned.
    if (!vsx_imagebuffer_get_timestamp(handle_, &nanoseconds))
        return std::nullopt;
    return nanoseconds;
}

bool ImageBuffer::setTimestamp(int64_t nanoseconds, Error& err)
{
    return err.check(vsx_imagebuffer_set_timestamp(handle_, nanoseconds));
}

std::shared_ptr<ImageBuffer> ImageBuffer::wrapMemory(void* data, size_t size, size_t pitch,
                                                     const ImageType& type, Error& err)
{
    const vsx_image_type sdkType{type.pixelFormat, type.width, type.height};
    vsx_imagebuffer* handle = nullptr;
    if (!err.check(vsx_imagebuffer_wrap_memory(&handle, data, size, pitch, &sdkType, nullptr, nullptr)))
        return nullptr;
    // The type is set from the caller's value rather than read back, so imageType is right at once
    // without readImageType.
    auto buffer = make_image_buffer(handle);
    buffer->type_ = type;
    return buffer;
}

bool ImageBuffer::saveAsBmp(const std::wstring& path, Error& err) const
{
    const vsx_save_bmp_options options{};
    return err.check(vsx_imagebuffer_save_as_bmpW(handle_, path.c_str(), &options));
}

bool ImageBuffer::saveAsPng(const std::wstring& path, Error& err) const
{
    const vsx_save_png_options options{};
    return err.check(vsx_imagebuffer_save_as_pngW(handle_, path.c_str(), &options));
}

bool ImageBuffer::saveAsJpeg(const std::wstring& path, int quality, Error& err) const
{
    vsx_save_jpeg_options options{};
    // Only the JPEG save takes a caller's option; the other formats save with zero-initialized
    // options.
    options.quality = quality;
    return err.check(vsx_imagebuffer_save_as_jpegW(handle_, path.c_str(), &options));
}

bool ImageBuffer::saveAsTiff(const std::wstring& path, Error& err) const
{
    const vsx_save_tiff_options options{};
    return err.check(vsx_imagebuffer_save_as_tiffW(handle_, path.c_str(), &options));
}

std::shared_ptr<ImageBuffer> make_image_buffer(vsx_imagebuffer* handle)
{
    return std::make_shared<ImageBuffer>(handle);
}

} // namespace vsx
