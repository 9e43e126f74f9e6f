#pragma once

#include "app/FileIdentity.h"
#include "device/PropertyMap.h"
#include "device/VideoWriter.h"
#include "kyrgx/ImageDescriptor.h"
#include "kyrgx/PixelFormat.h"

#include <vsxcore.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace app {

class VideoRecorderSession;

// A camera's video recording through the camera library's writer: started and
// stopped on the GUI thread, fed frames on the camera's frame thread.
//
// The frame thread never waits for the encoder: it copies the frame into the
// recording's queue and returns, and the recording's own thread hands the
// queued frames to the writer, which takes the next frame only when its
// encoder has taken the last. While the writer is busy (or still starting its
// encoder) frames wait in the queue; when it is full, the frame whose absence
// opens the smallest gap in time is left out (VideoRecorderQueue). So the
// recording's first frame is always kept, frames left out are spread
// over the time, start-up of the encoder included, and the camera's frame
// thread (and with it the live view) keeps the camera's pace. Every frame
// handed to the writer is kept.
//
// A stop returns at once: the recording's thread hands the waiting frames to
// the writer and finishes the file in the background, then reports the
// finished file through the handler given at the start. A recording outlives
// its recorder until its file is finished; the program waits for every file
// at its end (finishingFiles, finishingProgress, waitForFinishes), unless
// asked to end again: then the finishes are cut short (cutFinishes), and a
// file whose writer still does not return is given up (abandonFinishes).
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
        int32_t leftOut = 0;   // delivered frames left out while the writer was busy
    };

    // A recording whose file is finished. Every count told of it derives
    // from these numbers: of the frames the camera delivered, the file holds
    // inFile() as a player reads it, and each of the others has one cause: it
    // was left out while the encoder was busy, refused by the writer, left
    // out when the finish was cut short, or lost() when the file failed.
    struct Finished {
        uint64_t recording = 0; // as recordingId() named it
        std::wstring fileName;
        bool hevc = false;
        Tally tally;
        int32_t refused = 0; // frames the writer refused (its file went on)
        // Frames a finish cut short left out: those still waiting for the
        // writer and those the writer took but had not put into the file.
        int32_t cutOut = 0;
        End end = End::None;
        // The writer failed for want of room on the file's disk.
        bool noSpace = false;
        // The writer's error (VSX_ERROR_...) that ended the recording, else 0.
        int writerError = 0;
        // What the file holds as a player reads it, read back once it is
        // finished; -1 when it could not be read (then inFile() is what the
        // writer took).
        int64_t framesInFile = -1;
        double secondsInFile = -1.0;
        // Where frames were left out, in nanoseconds of the recording (from its
        // first frame): from the frame before the first gap to the frame after
        // the last one, and the longest gap between two frames of the file
        // that frames were left out of, from where it starts, with how many.
        int64_t lossFromNs = 0;
        int64_t lossToNs = 0;
        int64_t longestGapNs = 0;
        int64_t longestGapFromNs = 0;
        int32_t longestGapLeftOut = 0;

        int64_t inFile() const { return framesInFile >= 0 ? framesInFile : tally.written; }
        // Frames the writer took, or that waited for it, that the file does
        // not hold for another cause: its end failed before they reached it.
        int64_t lost() const
        {
            return std::max<int64_t>(0,
                                     int64_t{tally.delivered} - inFile() - tally.leftOut - refused - cutOut);
        }
    };
    // Runs on the recording's thread once its file is finished; it must not
    // call back into the recorder.
    using FinishedHandler = std::function<void(const Finished&)>;

    VideoRecorder();
    // Stops a recording that still runs; its file is finished in the background.
    ~VideoRecorder();
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    // Makes a writer (H.265 for codec "H265", else H.264) and sets it up: quality
    // 0 lets the writer choose the bit rate, above 0 sets it from the pixel rate.
    // The file is begun with the first frame, on the recording's thread, in
    // place of what the name held when the user agreed to write there
    // (`agreed`; without one, what it holds now): a file that took the name
    // since, or one another writer holds, is left as it is and the recording
    // ends (End::FileNotBegun, with the writer's error). False (and logged)
    // when no recording could be started: one already runs, or the file is
    // still being finished by an earlier recording. `finished` hears of the
    // file once it is complete.
    bool start(const std::wstring& fileName, const std::string& codec, bool hardwareAcceleration,
               int32_t quality, double framerate, int64_t width, int64_t height,
               FinishedHandler finished = {}, const std::optional<ReplaceAgreement>& agreed = std::nullopt);
    // Frame thread: queues the frame for the running recording (a copy; the
    // caller's memory is not used after the call); does nothing without one.
    // A frame taken at takenNs (nanoseconds of the camera's clock) is written
    // at its time since the recording's first frame, less the time that
    // skipped frames cut out, so frames the camera dropped or the recorder
    // left out leave their time in the file; a frame without a time follows
    // the one before by a frame period. False when the recording ended by
    // itself (end() says why): this frame's size or type differs from the
    // file's (every later frame would too), or the recording's thread found
    // since the last frame that the file could not be begun or that the
    // writer's file failed. The file is then finished with what it holds. A
    // frame the writer refuses otherwise is counted; the first refusal of a
    // recording is logged.
    bool addFrame(const kyr_kelvane::image_descriptor& frame, std::optional<int64_t> takenNs = std::nullopt);
    // A frame the recording leaves out on purpose (it is paused): the time
    // from the last frame written to the next one, less one frame period, is
    // cut out of the file, so a pause leaves no gap. Nothing without a
    // running recording.
    void skipFrame();
    // Ends the running recording and returns at once: its thread hands the
    // waiting frames to the writer and finishes the file. Nothing without a
    // running recording. Once the file is finished, the log says how many of
    // the camera's frames it holds and what became of the others.
    void stop();
    // Waits until the last recording's file is finished.
    void waitUntilFinished() const;

    bool isRecording() const;
    // The last recording's file is being finished.
    bool isFinishing() const;
    // The current (or last) recording; 0 before the first.
    uint64_t recordingId() const;
    // Frames the writer took into the current (or last) recording's file.
    int32_t framesWritten() const;
    // Frames of the current (or last) recording the writer refused.
    int32_t framesRefused() const;
    Tally tally() const;
    End end() const;
    // The current writer's features (empty without a writer).
    vsx::PropertyMap writerProperties() const;

    // The files of the process's recordings that are being finished, in the
    // order they were stopped.
    static std::vector<std::wstring> finishingFiles();
    // A file being finished and the frames still to go into it: waiting for
    // the writer and not yet encoded.
    struct Finishing {
        std::wstring fileName;
        int64_t framesLeft = 0;
    };
    // The files being finished with their frames left, in the order they
    // were stopped.
    static std::vector<Finishing> finishingProgress();
    // Whether a recording of the process still writes into the file (it runs
    // or is being finished).
    static bool isWriting(const std::wstring& fileName);
    // Whether a writer of another process (or of this one) holds the file.
    static bool isHeldByAnyWriter(const std::wstring& fileName);
    // Waits until no file of the process is being finished, at most `limit`;
    // true when none is.
    static bool waitForFinishes(std::chrono::milliseconds limit);
    // Cuts every finish short (the program's end asked for again): no frame
    // goes to a writer any more, and each file is completed with the frames
    // encoded so far instead of waiting while the encoder encodes the rest;
    // the log says what each file holds and how many frames were left out.
    // Returns how many finishes were cut. The encoder may still be busy
    // with a frame it throws away: ProgramEnd::leftRunning says so.
    static int cutFinishes();
    // Gives up the files whose finish still has not ended (a write to a disk
    // that does not answer), leaving their threads to run on, and returns
    // them; each is logged. Afterwards no file is being finished.
    static std::vector<std::wstring> abandonFinishes();
    // The recordings given up whose thread still runs (the program does not
    // wait for them; a test does).
    static int abandonedRunning();

private:
    std::shared_ptr<VideoRecorderSession> session() const;

    mutable std::mutex mutex_; // guards session_ (not what it points to)
    std::shared_ptr<VideoRecorderSession> session_;
};

// The bit rate (kbit/s) for a quality: in proportion to the pixel rate
// (frames per second, at least 1, times width times height), half of it for
// "H265". 1920 x 1080 at 24 frames per second gives 500 + quality squared.
int32_t video_bitrate(int32_t quality, double framerate, int64_t width, int64_t height,
                      const std::string& codec);

// The writer's image type (PFNC code) for frames of a display format.
uint32_t writer_pixel_format(kyrgx::PixelFormat format);

} // namespace app
