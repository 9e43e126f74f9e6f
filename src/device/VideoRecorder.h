#pragma once

#include "device/PropertyMap.h"
#include "device/VideoWriter.h"
#include "kyrgx/ImageDescriptor.h"
#include "kyrgx/PixelFormat.h"

#include <vsxcore.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace app {

// A camera's video recording through the camera library's writer: started and
// stopped on the GUI thread, fed frames on the camera's frame thread.
//
// The frame thread never waits for the encoder: it copies the frame into the
// recorder's waiting slot and returns, and the recorder's own thread hands
// the waiting frame to the writer, which takes the next frame only when its
// encoder has taken the last. A frame that arrives while another still waits
// replaces it: when the encoder cannot keep up with the camera, the frames
// left out are spread evenly over the recording, the file always gets the
// newest frame, and the camera's frame thread (and with it the live view)
// keeps the camera's pace. Every frame handed to the writer is kept; a stop
// hands the frame still waiting before it finishes the file, so the file
// ends with the last frame before the stop.
class VideoRecorder {
public:
    // Why the last recording ended by itself.
    enum class End {
        None,         // it runs, was stopped, or never started
        FileNotBegun, // its file could not be begun
        SizeChanged,  // a frame came with another size or type than the file's
        WriterFailed, // the writer can keep no more frames (its file failed)
    };

    // The frames of the current (or last) recording.
    struct Tally {
        int32_t delivered = 0; // frames the camera delivered to it (paused ones not counted)
        int32_t written = 0;   // frames the writer took into the file
        int32_t leftOut = 0;   // delivered frames replaced by a newer one while the writer was busy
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
    // Frame thread: queues the frame for the running recording (a copy; the
    // caller's memory is not used after the call); does nothing without one.
    // A frame taken at takenNs (nanoseconds of the camera's clock) is written
    // at its time since the recording's first frame, less the time that
    // skipped frames cut out, so frames the camera dropped or the recorder
    // left out leave their time in the file; a frame without a time follows
    // the one before by a frame period. The first frame of a recording begins
    // the file and waits until the writer took it. False when the recording
    // ended by itself (end() says why): the first frame's file could not be
    // begun, this frame's size or type differs from the file's (every later
    // frame would too), or the writer's file failed with an earlier frame
    // (reported by the next frame). The file is then finished with what it
    // holds. A frame the writer refuses otherwise is counted; the first
    // refusal of a recording is logged.
    bool addFrame(const kyr_kelvane::image_descriptor& frame, std::optional<int64_t> takenNs = std::nullopt);
    // A frame the recording leaves out on purpose (it is paused): the time
    // from the last frame written to the next one, less one frame period, is
    // cut out of the file, so a pause leaves no gap. Nothing without a
    // running recording.
    void skipFrame();
    // Hands the frame still waiting to the writer and finishes the file; does
    // nothing without a running recording. When frames were left out, the log
    // says how many of the camera's frames the file holds.
    void stop();

    bool isRecording() const;
    // Frames the writer took into the current (or last) recording's file.
    int32_t framesWritten() const;
    // Frames of the current (or last) recording the writer refused.
    int32_t framesRefused() const;
    Tally tally() const;
    End end() const;
    // The current writer's features (empty without a writer).
    vsx::PropertyMap writerProperties() const;

private:
    // A frame copied for the writer, with the time it is written at.
    struct Slot {
        std::vector<uint8_t> pixels;
        vsx_image_type type{};
        size_t pitch = 0;
        std::optional<int64_t> timeNs;
    };
    // What handing one frame to the writer came to.
    enum class Handed { Written, Refused, Lost, NotBegun, Failed };

    // The recorder's thread: hands each waiting frame to the writer.
    void feed();
    Handed handOver(Slot& slot);
    // Stops the thread after the frame waiting, finishes the file; `lock` is
    // released while the thread finishes.
    void stopLocked(std::unique_lock<std::mutex>& lock);
    void finishLocked();
    void joinFeeder(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Used by the recorder's thread only while it runs, else under mutex_.
    std::unique_ptr<vsx::VideoWriter> writer_;
    std::thread feeder_;
    bool recording_ = false;
    bool stopping_ = false;
    bool waiting_ = false;    // slot_ holds a frame for the writer
    bool begun_ = false;      // the first frame reached the writer (or failed to)
    bool unreported_ = false; // ended by itself; the next addFrame says so
    Slot slot_;
    Slot inHand_; // the recorder's thread's frame
    int32_t frames_ = 0;
    int32_t refused_ = 0;
    int32_t delivered_ = 0;
    int32_t leftOut_ = 0;
    End end_ = End::None;
    vsx_image_type fileType_{};
    std::wstring fileName_;
    bool hevc_ = false;
    double framerate_ = -1.0;
    // The camera's time of the last frame queued, the time cut out by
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
