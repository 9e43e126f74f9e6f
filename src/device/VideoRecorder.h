#pragma once

#include "device/PropertyMap.h"
#include "device/VideoWriter.h"
#include "kyrgx/ImageDescriptor.h"
#include "kyrgx/PixelFormat.h"

#include <vsxcore.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace app {

// A camera's video recording through the camera library's writer: started and
// stopped on the GUI thread, fed frames on the camera's frame thread (each
// frame is encoded from the caller's memory, without a copy of its own). The
// three operations take one lock, so they never overlap.
class VideoRecorder {
public:
    // Why the last recording ended by itself.
    enum class End {
        None,         // it runs, was stopped, or never started
        FileNotBegun, // its file could not be begun
        SizeChanged,  // a frame came with another size or type than the file's
        WriterFailed, // the writer can keep no more frames (its file failed)
    };

    VideoRecorder() = default;
    // Finishes a recording that still runs, so its file is complete.
    ~VideoRecorder();
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    // Makes a writer (H.265 for codec "H265", else H.264) and sets it up: quality
    // 0 lets the writer choose the bit rate, above 0 sets it from the pixel rate.
    // The file is begun with the first frame. False (and logged) when no
    // recording could be started, a recording already running included.
    bool start(const std::wstring& fileName, const std::string& codec, bool hardwareAcceleration,
               int32_t quality, double framerate, int64_t width, int64_t height);
    // Encodes the frame into the running recording; does nothing without one.
    // A frame taken at takenNs (nanoseconds of the camera's clock) is written
    // at its time since the recording's first frame, less the time that
    // skipped frames cut out, so frames the camera dropped leave their time
    // in the file; a frame without a time follows the one before by a frame
    // period. False when this frame ended the recording (end() says why): its
    // file could not be begun, the frame's size or type differs from the
    // file's (every later frame would too), or the writer's file failed. The
    // file is then finished with what it holds. A frame the writer refuses
    // otherwise is counted; the first refusal of a recording is logged.
    bool addFrame(const kyr_kelvane::image_descriptor& frame, std::optional<int64_t> takenNs = std::nullopt);
    // A frame the recording leaves out on purpose (it is paused): the time
    // from the last frame written to the next one, less one frame period, is
    // cut out of the file, so a pause leaves no gap. Nothing without a
    // running recording.
    void skipFrame();
    // Finishes the file; does nothing without a running recording.
    void stop();

    bool isRecording() const;
    int32_t framesWritten() const;
    // Frames of the current (or last) recording the writer refused.
    int32_t framesRefused() const;
    End end() const;
    // The current writer's features (empty without a writer).
    vsx::PropertyMap writerProperties() const;

private:
    void stopLocked();
    // Ends the recording by itself: finishes the file with what it holds.
    void endLocked(End why);

    mutable std::mutex mutex_;
    std::unique_ptr<vsx::VideoWriter> writer_;
    bool recording_ = false;
    int32_t frames_ = 0;
    int32_t refused_ = 0;
    End end_ = End::None;
    vsx_image_type fileType_{};
    std::wstring fileName_;
    double framerate_ = -1.0;
    // The camera's time of the last frame written, the time cut out by
    // skipped frames so far, and whether frames were skipped since.
    std::optional<int64_t> lastTakenNs_;
    int64_t cutNs_ = 0;
    bool skipped_ = false;
};

// The bit rate (kbit/s) for a quality: in proportion to the pixel rate
// (frames per second, at least 1, times width times height), half of it for
// "H265". 1920 x 1080 at 24 frames per second gives 500 + quality squared.
int32_t video_bitrate(int32_t quality, double framerate, int64_t width, int64_t height,
                      const std::string& codec);

// The writer's image type (PFNC code) for frames of a display format.
uint32_t writer_pixel_format(kyrgx::PixelFormat format);

} // namespace app
