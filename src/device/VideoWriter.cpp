#include "device/VideoWriter.h"

#include <vsxcore.h>

#include <algorithm>

namespace vsx {

VideoWriter::VideoWriter(int type, Error& err)
{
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
    vsx_file_identity identity{};
    if (agreed) {
        static_assert(app::FileIdentity::kHandleBytes == VSX_FILE_HANDLE_BYTES);
        identity.device = agreed->device;
        identity.inode = agreed->inode;
        identity.size = agreed->size;
        identity.change_sec = agreed->changeSeconds;
        identity.change_nsec = agreed->changeNanoseconds;
        identity.birth_sec = agreed->birthSeconds;
        identity.birth_nsec = agreed->birthNanoseconds;
        identity.handle_type = agreed->handleType;
        identity.handle_bytes = agreed->handleBytes;
        std::copy(agreed->handle.begin(), agreed->handle.end(), identity.handle);
    }
    return err.check(vsx_videowriter_begin_file_agreedW(handle_, path.c_str(), &sdkType, framerate,
                                                        agreed ? &identity : nullptr));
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
    return err.check(vsx_videowriter_file_in_use(path.c_str(), &inUse)) && inUse;
}

} // namespace vsx
