#pragma once

#include "app/FileIdentity.h"
#include "device/ImageBuffer.h"
#include "device/PropertyMap.h"
#include "device/VsxError.h"

#include <optional>
#include <string>

struct vsx_videowriter;

namespace vsx {

// The camera library's video writer: it encodes H.264 or H.265 and writes the
// file. Holds one reference to its handle.
class VideoWriter {
public:
    enum Type : int { H264 = 0, H265 = 1 };

    // Creates a writer; without one (handle null) the record holds the failure.
    explicit VideoWriter(int type, Error& err = Error::defaultRecord());
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    vsx_videowriter* handle() const { return handle_; }

    // "UseHardwareAcceleration", "BitRateAuto", "BitRate" ...
    PropertyMap propertyMap(Error& err = Error::defaultRecord()) const;
    // Begins a file whose frames are all of the type, at the frame rate, in
    // place of what the name held when the user agreed to write there: the
    // file `agreed` names, or nothing. The writer holds the file until it is
    // finished; it refuses a file another writer holds (VSX_ERROR_FILE_IN_USE)
    // and a name that holds another file by now (VSX_ERROR_FILE_CHANGED),
    // changing neither.
    bool beginFile(const std::wstring& path, const ImageType& type, double framerate,
                   const std::optional<app::FileIdentity>& agreed, Error& err = Error::defaultRecord()) const;
    // Encodes a frame; its pixels are not used after the call returns.
    bool addFrame(const ImageBuffer& frame, Error& err = Error::defaultRecord()) const;
    bool finishFile(Error& err = Error::defaultRecord()) const;
    // Cuts the open file short from any thread, also while another thread
    // adds a frame or finishes the file: the finish then completes it with the
    // frames encoded so far. Returns at once.
    bool cutFile(Error& err = Error::defaultRecord()) const;

    // Whether a writer, of this process or another, holds the file now.
    static bool fileInUse(const std::wstring& path, Error& err = Error::defaultRecord());

private:
    vsx_videowriter* handle_ = nullptr;
};

} // namespace vsx
