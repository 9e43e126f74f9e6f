#pragma once

#include "device/VideoRecorder.h"
#include "device/VideoRecorderQueue.h"
#include "device/VideoWriter.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace app {

// One recording of a VideoRecorder: its writer, its queue of frames and its
// thread, which feeds the writer and, after the stop, finishes the file and
// reports it. The process keeps every session whose thread runs in one list,
// so a recording outlives its recorder (a camera closed, a controller
// released) until its file is complete, and the program's end can wait for
// them.
//
// Threads: add, skip and stop come from the camera's frame thread and the GUI
// thread, the queries from any thread; the session's thread alone uses the
// writer while it runs. One mutex guards everything but the writer.
class VideoRecorderSession : public std::enable_shared_from_this<VideoRecorderSession> {
public:
    using End = VideoRecorder::End;

    // `replaces`: the file the recording's file may replace (nothing: the
    // name must be free), see VideoRecorder::start.
    VideoRecorderSession(uint64_t id, std::wstring fileName, std::optional<FileIdentity> replaces, bool hevc,
                         double framerate, std::unique_ptr<vsx::VideoWriter> writer,
                         VideoRecorder::FinishedHandler finished);
    ~VideoRecorderSession();
    VideoRecorderSession(const VideoRecorderSession&) = delete;
    VideoRecorderSession& operator=(const VideoRecorderSession&) = delete;

    // Starts the session's thread and lists the session with the process's;
    // false (and logged) when no thread could be started.
    bool launch();

    // See VideoRecorder::addFrame, skipFrame and stop.
    bool add(const kyr_kelvane::image_descriptor& frame, std::optional<int64_t> takenNs);
    void skip();
    void stop();
    // Cuts the finish short (see VideoRecorder::cutFinishes); false when the
    // file is finished already or the finish was cut before.
    bool cut();
    void waitUntilFinished() const;

    uint64_t id() const { return id_; }
    const std::wstring& fileName() const { return fileName_; }
    bool recording() const;
    bool finishing() const;
    // The file is finished and reported.
    bool done() const;
    // The frames still to go into the file: waiting for the writer, in hand,
    // and those the writer has not put into the file yet; right at the moment
    // it is read, also while a frame passes from the hand to the writer. 0
    // once the file is finished.
    int64_t framesLeft() const;
    VideoRecorder::Tally tally() const;
    int32_t refused() const;
    End end() const;
    vsx::PropertyMap writerProperties() const;

    // The process's sessions (see VideoRecorder).
    static std::vector<std::wstring> finishingFiles();
    static std::vector<VideoRecorder::Finishing> finishingProgress();
    static bool writing(const std::wstring& fileName);
    static bool waitForFinishes(std::chrono::milliseconds limit);
    static int cutFinishes();
    static std::vector<std::wstring> abandonFinishes();
    static int abandonedRunning();

private:
    // What handing one frame to the writer came to.
    enum class Handed { Written, Refused, Lost, NotBegun, Failed, Cut };

    // The session's thread: feeds the writer, then finishes the file.
    void run();
    Handed handOver(VideoRecorderQueue::Frame& frame);
    void finish(bool fileBegun);
    // The frames in the session's care (under the mutex): waiting, in hand,
    // and taken by the writer. A frame handed over stays in it: `handing_`
    // goes false and `written_` counts it in one step.
    int64_t inCareLocked() const;
    // The frames the writer has put into the file; 0 when it cannot say.
    int64_t framesEncoded() const;
    // Ends the recording by itself (under the mutex); the next add reports it.
    void endLocked(End why);

    const uint64_t id_;
    const std::wstring fileName_;
    const std::optional<FileIdentity> replaces_;
    const bool hevc_;
    const double framerate_;
    // Used by the session's thread only while it runs.
    std::unique_ptr<vsx::VideoWriter> writer_;
    VideoRecorder::FinishedHandler finished_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    VideoRecorderQueue queue_;
    VideoRecorderQueue::Frame inHand_; // the session's thread's frame
    bool recording_ = true;
    bool stopping_ = false;
    bool handing_ = false;    // the session's thread hands inHand_ to the writer
    bool cut_ = false;        // the finish was cut short
    int32_t cutOut_ = 0;      // frames the cut kept from the writer
    bool done_ = false;       // the file is finished and reported
    bool unreported_ = false; // ended by itself; the next add says so
    End end_ = End::None;
    int32_t delivered_ = 0;
    int32_t written_ = 0;
    int32_t refused_ = 0;
    int32_t leftOut_ = 0;
    // Counts every change of inCareLocked() but a hand-over, which keeps it.
    uint64_t careChanges_ = 0;
    // Where frames were left out (see VideoRecorder::Finished), from the
    // place in time of the recording's first frame.
    int64_t firstAt_ = 0;
    std::optional<int64_t> lossFromNs_;
    int64_t lossToNs_ = 0;
    int64_t longestGapNs_ = 0;
    int64_t longestGapFromNs_ = 0;
    int32_t longestGapLeftOut_ = 0;
    std::optional<int64_t> lastWrittenAt_;
    int errorCode_ = 0; // the writer's failure that ended the recording
    vsx_image_type fileType_{};
    // The camera's time of the last frame queued, the time cut out by
    // skipped frames so far, whether frames were skipped since, and the place
    // in time of the last frame queued.
    std::optional<int64_t> lastTakenNs_;
    int64_t cutNs_ = 0;
    bool skipped_ = false;
    std::optional<int64_t> lastAt_;
};

} // namespace app
