// Image files and the video writer: handle, type and path checks here, the
// encoding in the media library.
#include "ApiCommon.h"
#include "ImageBuffer.h"
#include "PixelFormat.h"
#include "PropertyMap.h"
#include "TextUtil.h"
#include "VideoWriter.h"
#include "media/HeldFile.h"
#include "media/ImageFiles.h"

#include <algorithm>

using namespace vsxsim;
using namespace vsxsim::api;

namespace {

// Like the other handle helpers, this returns null for a rejected handle without recording an
// error.
VideoWriter* writer(vsx_videowriter* w)
{
    return checked<VideoWriter>(w, HandleKind::VideoWriter);
}

// Checks run in a fixed order: entry, buffer handle, non-empty path, UTF-8 conversion, then pixel
// format. Only then is the format-specific save callable run, so a rejected call never reaches the
// media library.
template <class Save>
bool save_image(const char* function, vsx_imagebuffer* b, const wchar_t* path, Save&& save)
{
    if (!enter(function))
        return false;
    auto* buffer = checked<ImageBuffer>(b, HandleKind::ImageBuffer);
    if (!buffer)
        return invalid_handle();
    if (!path || !*path)
        return invalid_argument("path");
    auto utf8 = text::wide_to_utf8(path);
    if (!utf8)
        return fail(kInvalidParameter, "The path is not valid text");
    const vsx_image_type& t = buffer->type();
    // Five pixel formats can be saved; any other fails with kNotSupported and its code in hex.
    switch (t.pixel_format) {
    case pixel::kMono8:
    case pixel::kMono16:
    case pixel::kBGR8:
    case pixel::kBGRa8:
    case pixel::kBGRa16:
        break;
    default: {
        char text[80];
        std::snprintf(text, sizeof text, "Images of pixel format 0x%08X cannot be saved", t.pixel_format);
        return fail(kNotSupported, text);
    }
    }
    // The view carries the buffer's format, size, pitch and data pointer, which the saver reads
    // row by row through the pitch.
    media::ImageView view{t.pixel_format, t.width, t.height, buffer->pitch(), buffer->data()};
    media::Status st = save(view, *utf8);
    // A failed Status whose code is 0 is reported as kInternal, so a failed save never leaves
    // error code 0.
    return st.ok() ? succeed() : fail(st.code == 0 ? kInternal : st.code, st.message);
}

// What a caller agreed to replace: the file `agreed` names, or a free name.
media::FileAgreement agreement_of(const vsx_file_identity* agreed)
{
    // A null agreed means the caller agreed to replace nothing, so only a free name is acceptable.
    return agreed ? media::FileAgreement::of(*agreed) : media::FileAgreement::free_name();
}

// Begins the writer's file under the name, replacing whatever it holds
// (anyFile) or what agreed allows.
bool begin_file(const char* function, vsx_videowriter* w, const wchar_t* path, const vsx_image_type* type,
                double fps, bool anyFile, const vsx_file_identity* agreed)
{
    // The callers of begin_file do not wrap it in guarded, so this function does it.
    return guarded(false, [&] {
        if (!enter(function))
            return false;
        VideoWriter* h = writer(w);
        if (!h)
            return invalid_handle();
        // The error names type whenever type is null, even if the path is null too; otherwise it
        // names path.
        if (!path || !*path || !type)
            return invalid_argument(type ? "path" : "type");
        // handle_bytes above VSX_FILE_HANDLE_BYTES is refused before the identity reaches
        // FileAgreement::of.
        if (agreed && agreed->handle_bytes > VSX_FILE_HANDLE_BYTES)
            return invalid_argument("agreed");
        auto utf8 = text::wide_to_utf8(path);
        if (!utf8)
            return fail(kInvalidParameter, "The path is not valid text");
        // anyFile uses a default FileAgreement, which replaces whatever the name holds. Otherwise
        // the agreement comes from agreed, and with a null agreed the name must be free.
        return finish(h->begin(*utf8, *type, fps, anyFile ? media::FileAgreement{} : agreement_of(agreed)));
    });
}

} // namespace

extern "C" {

VSX_API bool vsx_imagebuffer_save_as_bmpW(vsx_imagebuffer* b, const wchar_t* path,
                                          const vsx_save_bmp_options* o)
{
    return guarded(false, [&] {
        // Null options give flags 0; the same rule gives compression 0 for PNG and TIFF.
        uint32_t flags = o ? o->flags : 0;
        return save_image(
            "vsx_imagebuffer_save_as_bmpW", b, path,
            [&](const media::ImageView& v, const std::string& p) { return media::save_bmp(v, p, flags); });
    });
}

VSX_API bool vsx_imagebuffer_save_as_pngW(vsx_imagebuffer* b, const wchar_t* path,
                                          const vsx_save_png_options* o)
{
    return guarded(false, [&] {
        int32_t compression = o ? o->compression : 0;
        return save_image("vsx_imagebuffer_save_as_pngW", b, path,
                          [&](const media::ImageView& v, const std::string& p) {
                              return media::save_png(v, p, compression);
                          });
    });
}

VSX_API bool vsx_imagebuffer_save_as_jpegW(vsx_imagebuffer* b, const wchar_t* path,
                                           const vsx_save_jpeg_options* o)
{
    return guarded(false, [&] {
        int32_t quality = o ? o->quality : 0;
        // A quality of 0 or null options means 75, and other values are clamped to 1..100. For
        // example, -5 becomes 1, 150 becomes 100 and 40 stays 40.
        quality = quality == 0 ? 75 : std::max(1, std::min(quality, 100));
        return save_image(
            "vsx_imagebuffer_save_as_jpegW", b, path,
            [&](const media::ImageView& v, const std::string& p) { return media::save_jpeg(v, p, quality); });
    });
}

VSX_API bool vsx_imagebuffer_save_as_tiffW(vsx_imagebuffer* b, const wchar_t* path,
                                           const vsx_save_tiff_options* o)
{
    return guarded(false, [&] {
        uint32_t compression = o ? o->compression : 0;
        return save_image("vsx_imagebuffer_save_as_tiffW", b, path,
                          [&](const media::ImageView& v, const std::string& p) {
                              return media::save_tiff(v, p, compression);
                          });
    });
}

VSX_API bool vsx_videowriter_create(int type, vsx_videowriter** out)
{
    return guarded(false, [&] {
        if (!enter("vsx_videowriter_create"))
            return false;
        if (!out)
            return invalid_argument("out");
        // Only writer types 0 and 1 are accepted; for example, type 2 fails with "Unknown writer
        // type 2".
        if (type != 0 && type != 1)
            return fail(kInvalidParameter, "Unknown writer type " + std::to_string(type));
        auto* w = new VideoWriter(type);
        w->hand_out();
        w->release();
        *out = to_c<vsx_videowriter>(w);
        return succeed();
    });
}

VSX_API void vsx_videowriter_ref(vsx_videowriter* w)
{
    guarded_void([&] {
        if (auto* h = writer(w))
            h->hand_out();
    });
}

VSX_API void vsx_videowriter_unref(vsx_videowriter* w)
{
    guarded_void([&] {
        if (auto* h = writer(w))
            h->take_back();
    });
}

VSX_API bool vsx_videowriter_get_property_map(vsx_videowriter* w, vsx_propmap** out)
{
    return guarded(false, [&] {
        if (!enter("vsx_videowriter_get_property_map"))
            return false;
        VideoWriter* h = writer(w);
        if (!h)
            return invalid_handle();
        if (!out)
            return invalid_argument("out");
        // The writer owns the map; the caller receives an extra reference to it and not a new map.
        h->map()->hand_out();
        *out = to_c<vsx_propmap>(h->map());
        return succeed();
    });
}

VSX_API bool vsx_videowriter_begin_fileW(vsx_videowriter* w, const wchar_t* path, const vsx_image_type* type,
                                         double fps)
{
    // Replaces whatever file the path already names.
    return begin_file("vsx_videowriter_begin_fileW", w, path, type, fps, true, nullptr);
}

VSX_API bool vsx_videowriter_begin_file_agreedW(vsx_videowriter* w, const wchar_t* path,
                                                const vsx_image_type* type, double fps,
                                                const vsx_file_identity* agreed)
{
    // With a null agreed, this acts as "free name only" rather than "replace anything".
    return begin_file("vsx_videowriter_begin_file_agreedW", w, path, type, fps, false, agreed);
}

// Takes no writer handle; the answer depends only on the path, converted to UTF-8.
VSX_API bool vsx_videowriter_file_in_use(const wchar_t* path, bool* in_use)
{
    return guarded(false, [&] {
        if (!enter("vsx_videowriter_file_in_use"))
            return false;
        // Names in_use when it is null, and otherwise names path.
        if (!path || !*path || !in_use)
            return invalid_argument(in_use ? "path" : "in_use");
        auto utf8 = text::wide_to_utf8(path);
        if (!utf8)
            return fail(kInvalidParameter, "The path is not valid text");
        *in_use = media::file_in_use(*utf8);
        return succeed();
    });
}

VSX_API bool vsx_videowriter_add_frame(vsx_videowriter* w, vsx_imagebuffer* frame)
{
    return guarded(false, [&] {
        if (!enter("vsx_videowriter_add_frame"))
            return false;
        VideoWriter* h = writer(w);
        auto* b = checked<ImageBuffer>(frame, HandleKind::ImageBuffer);
        if (!h || !b)
            return invalid_handle();
        // The frame is passed by reference to the writer, and finish reports the writer's Status.
        return finish(h->add(*b));
    });
}

VSX_API bool vsx_videowriter_finish_file(vsx_videowriter* w)
{
    return guarded(false, [&] {
        if (!enter("vsx_videowriter_finish_file"))
            return false;
        VideoWriter* h = writer(w);
        if (!h)
            return invalid_handle();
        return finish(h->finish());
    });
}

VSX_API bool vsx_videowriter_cut_file(vsx_videowriter* w)
{
    return guarded(false, [&] {
        if (!enter("vsx_videowriter_cut_file"))
            return false;
        VideoWriter* h = writer(w);
        if (!h)
            return invalid_handle();
        // cut returns no Status, so after a valid handle the call always succeeds. finish_file, by
        // contrast, passes on the writer's result.
        h->cut();
        return succeed();
    });
}

} // extern "C"
