/*
 * Wraps a vsxcore video-writer handle: each method forwards one SDK call and passes its result
 * code through err.check, so a failure shows as false, an empty map or a null handle.
 */
#include "device/VideoWriter.h"

#include <vsxcore.h>

namespace vsx {

VideoWriter::VideoWriter(int type, Error& err)
{
    // On failure the handle is set to null.
    if (!err.check(vsx_videowriter_create(type, &handle_)))
        handle_ = nullptr;
}

VideoWriter::~VideoWriter()
{
    vsx_videowriter_unref(handle_);
}

PropertyMap VideoWriter::propertyMap(Error& err) const
{
    vsx_propmap* map = nullptr;
    if (!err.check(vsx_videowriter_get_property_map(handle_, &map)))
        return PropertyMap();
    return PropertyMap::adopt(map);
}

bool VideoWriter::beginFile(const std::wstring& path, const ImageType& type, double framerate,
                            const std::optional<app::FileIdentity>& agreed, Error& err) const
{
    const vsx_image_type sdkType{type.pixelFormat, type.width, type.height};
    // With no agreed identity, nullptr goes to the SDK in its place.
    return err.check(vsx_videowriter_begin_file_agreedW(handle_, path.c_str(), &sdkType, framerate,
                                                        agreed ? &agreed->file : nullptr));
}

bool VideoWriter::addFrame(const ImageBuffer& frame, Error& err) const
{
    return err.check(vsx_videowriter_add_frame(handle_, frame.handle()));
}

bool VideoWriter::finishFile(Error& err) const
{
    return err.check(vsx_videowriter_finish_file(handle_));
}

bool VideoWriter::cutFile(Error& err) const
{
    return err.check(vsx_videowriter_cut_file(handle_));
}

bool VideoWriter::fileInUse(const std::wstring& path, Error& err)
{
    bool inUse = false;
    // A failed query returns false, just as a file not in use does.
    return err.check(vsx_videowriter_file_in_use(path.c_str(), &inUse)) && inUse;
}

} // namespace vsx
