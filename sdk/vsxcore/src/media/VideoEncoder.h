#pragma once

#include "media/HeldFile.h"
#include "media/MediaTypes.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vsxsim::media {

struct VideoSettings {
    int codec = 0; // 0 H.264, 1 H.265
    bool bitrate_auto = true;
    int64_t bitrate_kbps = 5000;
    int64_t keyframe_interval = 0; // 0: two seconds' worth of frames
    int threads = 0;               // most encoder threads; 0: as the frame rate allows
    // Called on the encoder's thread each time a frame the encoder returned
    // has gone to the muxer, with the number of such frames so far. A failure
    // it returns fails the file as an encoder failure does; while it runs the
    // encoder waits (the library's test hooks hold it there).
    std::function<Status(int64_t frames)> frame_encoded;
    // Called on the writing thread before each write to the file; while it
    // runs the write waits (tests: a disk that does not answer).
    std::function<void()> before_write;
};

// How far the file of an encoder has got; read from any thread while the
// encoder works.
struct EncoderProgress {
    std::atomic<int64_t> added{0};   // frames added to the file
    std::atomic<int64_t> encoded{0}; // frames the encoder returned into the file
    // Frames added that are not in the file (yet).
    int64_t pending() const { return std::max<int64_t>(added.load() - encoded.load(), 0); }
};

// Writes one video file at a time. The container follows the extension
// (.mp4/.m4v/.mov, .mkv, .avi; MP4 otherwise). Frames are converted inside
// add() and encoded on a worker thread that one frame may wait for; add()
// blocks while a frame waits. An encoder or write failure is reported by
// the next add() and by finish(). All calls may come from any thread.
//
// What the encoder returns reaches the file within half a second of wall
// time, however slowly it comes (a busy machine, a finish): a killed
// recording keeps every frame the encoder returned more than a second
// before the kill.
class VideoEncoder {
public:
    VideoEncoder();
    ~VideoEncoder(); // finishes an open file
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Starts a file for frames of this type. An open file is finished first
    // (or removed when no frame reached it). fps <= 0 or NaN means 25. The
    // file is held from here until it is finished (HeldFile): a file another
    // writer holds is refused (kFileInUse), and so is a name that no longer
    // holds what the agreement names (kFileChanged); neither is changed.
    Status begin(const std::string& utf8_path, uint32_t pixel_format, uint32_t width, uint32_t height,
                 double fps, const VideoSettings& settings, const FileAgreement& agreement = {});

    // Converts the frame (the caller's memory is not used after return) and
    // queues it one frame period after the frame before. kInvalidState without
    // a file, kInvalidParameter for a frame of another type than begun.
    Status add(const ImageView& frame);
    // The same for a frame taken at `taken_ns` (nanoseconds of any steady
    // clock): it is written at its time since the file's first timed frame,
    // rounded to the frame period, so that a frame the camera dropped leaves
    // its time in the file and the video plays as long as the recording ran.
    // A frame is never placed at or before the frame before it; a frame whose
    // time goes back (the clock restarted) follows the frame before by one
    // period and its successors count from it. An AVI file, which has one
    // rate, fills a gap with repeats of the frame before (60000 periods at
    // most: a longer gap is shortened to that).
    Status add(const ImageView& frame, int64_t taken_ns);

    // Encodes what is queued, completes and closes the file. Success when no
    // file is open.
    Status finish();
    // A descriptor that keeps the open file held after finish() until it is
    // closed (HeldFile::keep); -1 when no file is open.
    int keep_file();

    // Cuts the open file short, from any thread, also while another thread
    // waits in add() or finish(): no frame goes to the encoder any more, add()
    // fails, and finish() completes the file with the frames the encoder has
    // returned instead of waiting while it encodes the frames it holds, which
    // are left out. A finish that cannot complete the file within a second
    // because a write to it does not return (a disk that does not answer)
    // fails and leaves that write to its thread. Nothing without a file.
    void cut();

    bool is_open() const;

    // The current (or last) file's progress: the frames still pending while
    // it is written and finished; after a finish, the frames that did not
    // reach the file (left out by a cut, lost by a failure). The same object
    // for the encoder's life; counted anew from each begin().
    std::shared_ptr<const EncoderProgress> progress() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// What a video file holds as a player reads it: its video frames (packets
// that read whole) and the time from the first frame's start to the last
// one's end, in seconds, or the duration its container states where that is
// shorter (frames missing from between others). A file cut short (a killed
// recording) counts up to its last frame that reads whole; a file that cannot
// be opened holds nothing.
struct VideoFileContents {
    int64_t frames = 0;
    double seconds = 0.0;
};
VideoFileContents read_video_contents(const std::string& utf8_path);

} // namespace vsxsim::media
