// One recording: the frames it queues, the thread that feeds the writer and
// finishes the file, and the process's list of recordings whose thread runs.

#include "device/VideoRecorderSession.h"

#include "app/ProgramEnd.h"
#include "app/Utf8.h"
#include "device/CallbackGuard.h"
#include "device/ImageBuffer.h"

#include <algorithm>
#include <fmt/format.h>
#include <iterator>
#include <spdlog/spdlog.h>
#include <thread>

namespace app {

namespace {

// Frames the queue holds at most, and the memory their copies may take.
constexpr size_t kMostWaiting = 8;
constexpr size_t kWaitingBytes = size_t{256} << 20;

// The process's sessions whose thread runs or has not been joined yet.
class Sessions {
public:
    static Sessions& instance()
    {
        static Sessions sessions;
        return sessions;
    }
    // A recording no one stopped ends here, and a file still being finished
    // is completed, as far as the camera library's own statics, destroyed
    // before this list, allow: the program waits for its files before it
    // leaves main (PluginAvi::shutdown), and so does every test. A session
    // given up at the end is not waited for: the program then leaves without
    // destroying its statics (app::ProgramEnd::leftRunning).
    ~Sessions() { joinAll(); }

    void add(std::shared_ptr<VideoRecorderSession> session, std::thread thread)
    {
        reap();
        std::lock_guard lock(mutex_);
        running_.push_back({std::move(session), std::move(thread)});
    }
    // A session's thread has reported its file.
    void notify()
    {
        {
            std::lock_guard lock(mutex_);
        }
        changed_.notify_all();
    }
    template <class Visit> void visit(Visit&& visit)
    {
        reap();
        std::lock_guard lock(mutex_);
        for (const Entry& entry : running_)
            visit(*entry.session);
    }
    // The sessions, outside the lock (a cut calls into the writer).
    std::vector<std::shared_ptr<VideoRecorderSession>> sessions()
    {
        reap();
        std::vector<std::shared_ptr<VideoRecorderSession>> all;
        std::lock_guard lock(mutex_);
        for (const Entry& entry : running_)
            all.push_back(entry.session);
        return all;
    }
    // The sessions given up whose thread still runs.
    int abandonedRunning()
    {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count_if(abandoned_.begin(), abandoned_.end(),
                                              [](const auto& session) { return !session->done(); }));
    }
    // Leaves the threads of the sessions whose file is not reported to run
    // on; returns their files.
    std::vector<std::wstring> abandonUnfinished()
    {
        std::vector<std::wstring> files;
        {
            std::lock_guard lock(mutex_);
            const auto unfinished = std::stable_partition(
                running_.begin(), running_.end(), [](const Entry& entry) { return entry.session->done(); });
            for (auto it = unfinished; it != running_.end(); ++it) {
                files.push_back(it->session->fileName());
                it->thread.detach();
                abandoned_.push_back(std::move(it->session));
            }
            running_.erase(unfinished, running_.end());
        }
        changed_.notify_all();
        return files;
    }
    bool waitUntilNoneFinishes(std::chrono::milliseconds limit)
    {
        bool none = false;
        {
            std::unique_lock lock(mutex_);
            none = changed_.wait_for(lock, limit, [this] {
                return std::none_of(running_.begin(), running_.end(),
                                    [](const Entry& entry) { return entry.session->finishing(); });
            });
        }
        reap();
        return none;
    }

private:
    struct Entry {
        std::shared_ptr<VideoRecorderSession> session;
        std::thread thread;
    };

    // Joins the threads whose file is reported: they only return. Joined
    // without the lock, which such a thread may still take to notify.
    void reap()
    {
        std::vector<Entry> done;
        {
            std::lock_guard lock(mutex_);
            const auto finished = std::stable_partition(
                running_.begin(), running_.end(), [](const Entry& entry) { return !entry.session->done(); });
            std::move(finished, running_.end(), std::back_inserter(done));
            running_.erase(finished, running_.end());
        }
        for (Entry& entry : done)
            if (entry.thread.joinable())
                entry.thread.join();
    }
    void joinAll()
    {
        std::vector<Entry> all;
        {
            std::lock_guard lock(mutex_);
            all.swap(running_);
        }
        for (Entry& entry : all) {
            entry.session->stop();
            if (entry.thread.joinable())
                entry.thread.join();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> running_;
    // Sessions given up at the program's end; their threads hold them too.
    std::vector<std::shared_ptr<VideoRecorderSession>> abandoned_;
};

std::string seconds_of(int64_t ns)
{
    return fmt::format("{:.2f} s", static_cast<double>(std::max<int64_t>(ns, 0)) / 1e9);
}

// One line for a finished file: how many of the camera's frames it holds as a
// player reads it, and what became of the others, one cause for each, in
// numbers that add up. A finish cut short says so first.
void log_finished(const VideoRecorder::Finished& f, bool cut)
{
    const int64_t inFile = f.inFile();
    const int64_t delivered = f.tally.delivered;
    std::string text = fmt::format(
        cut ? "The finish of the video file '{}' was cut short: it holds {} of the {} frames the camera "
              "delivered, {:.2f} s"
            : "The video file '{}' holds {} of the {} frames the camera delivered, {:.2f} s",
        wide_to_utf8(f.fileName), inFile, delivered, std::max(f.secondsInFile, 0.0));
    const int64_t missing = std::max<int64_t>(0, delivered - inFile);
    if (missing == 0) {
        if (cut)
            spdlog::warn("{}.", text);
        else
            spdlog::info("{}.", text);
        return;
    }
    std::vector<std::string> parts;
    const auto were = [](int64_t n) { return fmt::format("{} {}", n, n == 1 ? "was" : "were"); };
    // Where the loss lies shows as gaps between frames of the file; frames
    // left out before frames that a cut left out too leave none.
    if (f.tally.leftOut > 0 && f.longestGapLeftOut > 0)
        parts.push_back(fmt::format("{} left out because the encoder could not keep up with the camera, "
                                    "between {} and {} of the recording (the longest gap, {} from {} on, "
                                    "left out {})",
                                    were(f.tally.leftOut), seconds_of(f.lossFromNs), seconds_of(f.lossToNs),
                                    seconds_of(f.longestGapNs), seconds_of(f.longestGapFromNs),
                                    f.longestGapLeftOut));
    else if (f.tally.leftOut > 0)
        parts.push_back(fmt::format("{} left out because the encoder could not keep up with the camera",
                                    were(f.tally.leftOut)));
    if (f.refused > 0)
        parts.push_back(fmt::format("{} refused by the writer", were(f.refused)));
    if (f.cutOut > 0)
        parts.push_back(
            fmt::format("{} left out by the cut (waiting for the writer or being encoded)", were(f.cutOut)));
    if (const int64_t lost = f.lost(); lost > 0)
        parts.push_back(fmt::format("{} lost when the file could not be written{}", were(lost),
                                    f.noSpace ? " for want of space on its disk" : ""));
    text += fmt::format("; of the {} missing, ", missing);
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    text += ".";
    if (f.tally.leftOut > 0)
        text += f.hevc ? " H.264, a smaller image or a lower frame rate keeps more of them."
                       : " A smaller image or a lower frame rate keeps more of them.";
    if (f.end == VideoRecorder::End::WriterFailed)
        spdlog::error("{}", text);
    else
        spdlog::warn("{}", text);
}

} // namespace

VideoRecorderSession::VideoRecorderSession(uint64_t id, std::wstring fileName,
                                           std::optional<FileIdentity> replaces, bool hevc, double framerate,
                                           std::unique_ptr<vsx::VideoWriter> writer,
                                           VideoRecorder::FinishedHandler finished)
    : id_(id), fileName_(std::move(fileName)), replaces_(replaces), hevc_(hevc), framerate_(framerate),
      writer_(std::move(writer)), finished_(std::move(finished))
{
}

VideoRecorderSession::~VideoRecorderSession() = default;

bool VideoRecorderSession::launch()
{
    // Sessions::instance() is made before the thread can use it.
    Sessions& sessions = Sessions::instance();
    std::thread thread;
    try {
        thread = std::thread([self = shared_from_this()] { self->run(); });
    } catch (const std::exception& e) {
        spdlog::error("Failed to start AVI capture: {}", e.what());
        return false;
    }
    sessions.add(shared_from_this(), std::move(thread));
    return true;
}

bool VideoRecorderSession::add(const kyr_kelvane::image_descriptor& frame, std::optional<int64_t> takenNs)
{
    std::unique_lock lock(mutex_);
    if (!recording_) {
        const bool ended = unreported_;
        unreported_ = false;
        return !ended;
    }
    const vsx_image_type type{writer_pixel_format(frame.format), frame.width, frame.height};
    if (delivered_ > 0) {
        // The file takes frames of the size it was begun with only: a camera
        // that now delivers another size would have every frame refused.
        if (type.pixel_format != fileType_.pixel_format || type.width != fileType_.width ||
            type.height != fileType_.height) {
            // What the file holds is told once it is finished.
            spdlog::error("The recording into the video file ended: a frame of {}x{} came where the file "
                          "holds {}x{}",
                          type.width, type.height, fileType_.width, fileType_.height);
            endLocked(End::SizeChanged);
            unreported_ = false; // this frame says so
            changed_.notify_all();
            return false;
        }
    }
    if (delivered_ == 0) {
        // Frames wait as copies: as many as fit the memory they may take.
        const size_t bytes = std::max<size_t>(frame.byte_size(), 1);
        queue_.setCapacity(std::clamp<size_t>(kWaitingBytes / bytes, 2, kMostWaiting));
    }
    fileType_ = type;
    // The writer's rate when the camera has none.
    const double rate = framerate_ > 0 ? framerate_ : 25.0;
    const auto period = static_cast<int64_t>(1e9 / rate);
    std::optional<int64_t> timeNs;
    if (takenNs) {
        if (skipped_ && lastTakenNs_) {
            if (*takenNs - *lastTakenNs_ > period)
                cutNs_ += *takenNs - *lastTakenNs_ - period;
        }
        lastTakenNs_ = takenNs;
        timeNs = *takenNs - cutNs_;
    }
    skipped_ = false;
    // Frames without a time are spaced a frame period apart.
    const int64_t at = timeNs ? *timeNs : (lastAt_ ? *lastAt_ + period : 0);
    lastAt_ = at;
    const bool first = delivered_ == 0;
    if (first)
        firstAt_ = at;
    ++delivered_;
    if (queue_.push(frame.data, frame.byte_size(), type, static_cast<size_t>(frame.pitch), timeNs, at, first))
        ++leftOut_;
    ++careChanges_;
    changed_.notify_all();
    return true;
}

void VideoRecorderSession::skip()
{
    std::lock_guard lock(mutex_);
    if (recording_)
        skipped_ = true;
}

void VideoRecorderSession::stop()
{
    std::lock_guard lock(mutex_);
    if (!recording_)
        return;
    // The waiting frames still go to the writer: the file ends with the last
    // frame before the stop.
    recording_ = false;
    stopping_ = true;
    changed_.notify_all();
}

bool VideoRecorderSession::cut()
{
    {
        std::lock_guard lock(mutex_);
        if (done_ || cut_)
            return false;
        cut_ = true;
        recording_ = false;
        stopping_ = true;
        // The frames still waiting never reach the writer.
        cutOut_ += static_cast<int32_t>(queue_.clear());
        ++careChanges_;
        changed_.notify_all();
    }
    // The writer stops taking frames and ends its finish with what is encoded.
    vsx::Error err(vsx::Error::Record);
    if (!writer_->cutFile(err))
        spdlog::error("Failed to cut the finish of the video file '{}' short: {}", wide_to_utf8(fileName_),
                      err.message());
    return true;
}

void VideoRecorderSession::endLocked(End why)
{
    end_ = why;
    recording_ = false;
    stopping_ = true;
    unreported_ = true;
}

void VideoRecorderSession::run()
{
    bool fileBegun = false;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queue_.empty() || stopping_; });
        if (cut_ || !queue_.pop(inHand_))
            break;
        handing_ = true;
        lock.unlock();
        Handed handed = Handed::Failed;
        try {
            if (!fileBegun) {
                vsx::Error err(vsx::Error::Record);
                const vsx::ImageType type{inHand_.type.pixel_format, inHand_.type.width, inHand_.type.height};
                if (writer_->beginFile(fileName_, type, framerate_, replaces_, err)) {
                    fileBegun = true;
                } else {
                    spdlog::error("Failed to start AVI capture in aviStart(): {}", err.message());
                    handed = Handed::NotBegun;
                    std::lock_guard errorLock(mutex_);
                    errorCode_ = err.code;
                }
            }
            if (fileBegun)
                handed = handOver(inHand_);
        } catch (const std::exception& e) {
            spdlog::error("Failed to add frame to video file in aviAddFrame(): {}", e.what());
        }
        lock.lock();
        // The frame leaves the hand: into the writer's count, or out of the
        // session's care.
        handing_ = false;
        if (handed != Handed::Written)
            ++careChanges_;
        if (handed == Handed::Cut) {
            ++cutOut_;
            break;
        }
        if (handed == Handed::Written) {
            ++written_;
            if (inHand_.leftOutBefore > 0 && lastWrittenAt_) {
                const int64_t from = *lastWrittenAt_ - firstAt_;
                const int64_t gap = inHand_.at - *lastWrittenAt_;
                if (!lossFromNs_)
                    lossFromNs_ = from;
                lossToNs_ = inHand_.at - firstAt_;
                if (gap > longestGapNs_) {
                    longestGapNs_ = gap;
                    longestGapFromNs_ = from;
                    longestGapLeftOut_ = inHand_.leftOutBefore;
                }
            }
            lastWrittenAt_ = inHand_.at;
        } else if (handed == Handed::Refused) {
            ++refused_;
        }
        if (handed == Handed::NotBegun || handed == Handed::Failed) {
            // The recording ends by itself; the next frame reports it. The
            // frames still waiting can go nowhere.
            endLocked(handed == Handed::NotBegun ? End::FileNotBegun : End::WriterFailed);
            queue_.clear();
            break;
        }
        changed_.notify_all();
    }
    // The recorder keeps its last session until the next start: the copies
    // of the frames go now.
    queue_.release();
    inHand_ = {};
    lock.unlock();
    finish(fileBegun);
}

VideoRecorderSession::Handed VideoRecorderSession::handOver(VideoRecorderQueue::Frame& frame)
{
    vsx::Error err(vsx::Error::Record);
    vsx_imagebuffer* handle = nullptr;
    if (!err.check(vsx_imagebuffer_wrap_memory(&handle, frame.pixels.data(), frame.pixels.size(), frame.pitch,
                                               &frame.type, nullptr, nullptr))) {
        spdlog::error("Failed to create ImageBuffer in aviAddFrame(): {}", err.message());
        return Handed::Lost;
    }
    vsx::ImageBuffer buffer(handle); // wraps the frame's pixels; released at the end
    if (frame.timeNs && !buffer.setTimestamp(*frame.timeNs, err))
        spdlog::error("Failed to time the frame in aviAddFrame(): {}", err.message());
    if (writer_->addFrame(buffer, err))
        return Handed::Written;
    // One line per recording, not one per frame: the count follows at its end.
    // A failed file (its disk, its encoder) or a writer without a file keeps
    // nothing more.
    const bool failed = err.code == VSX_ERROR_FILE_IO || err.code == VSX_ERROR_NO_SPACE ||
                        err.code == VSX_ERROR_ENCODER || err.code == VSX_ERROR_INVALID_STATE;
    bool firstRefusal = false;
    {
        std::lock_guard lock(mutex_);
        // The finish was cut short meanwhile: the writer takes nothing more.
        if (cut_)
            return Handed::Cut;
        firstRefusal = refused_ == 0 || failed;
        if (failed)
            errorCode_ = err.code;
    }
    if (firstRefusal)
        spdlog::error("Failed to add frame to video file in aviAddFrame(): {}", err.message());
    return failed ? Handed::Failed : Handed::Refused;
}

void VideoRecorderSession::finish(bool fileBegun)
{
    VideoRecorder::Finished result;
    try {
        vsx::Error err(vsx::Error::Record);
        bool finishedFile = true;
        if (fileBegun && !writer_->finishFile(err)) {
            spdlog::error("Failed to finish recording in aviStop(): {}", err.message());
            finishedFile = false;
        }
        bool wasCut = false;
        int32_t cutOut = 0;
        {
            std::lock_guard lock(mutex_);
            wasCut = cut_;
            cutOut = cutOut_;
            if (!finishedFile) {
                if (errorCode_ == 0)
                    errorCode_ = err.code;
                // A stopped recording whose file failed at its end failed too.
                if (end_ == End::None)
                    end_ = End::WriterFailed;
            }
            result.recording = id_;
            result.fileName = fileName_;
            result.hevc = hevc_;
            result.tally = {delivered_, written_, leftOut_};
            result.refused = refused_;
            result.end = end_;
            result.noSpace = errorCode_ == VSX_ERROR_NO_SPACE;
            result.writerError = errorCode_;
            result.lossFromNs = lossFromNs_.value_or(0);
            result.lossToNs = lossToNs_;
            result.longestGapNs = longestGapNs_;
            result.longestGapFromNs = longestGapFromNs_;
            result.longestGapLeftOut = longestGapLeftOut_;
        }
        int64_t notWritten = 0; // frames the writer took that a cut kept out of the file
        if (fileBegun) {
            // What the writer took is not all in the file when its end
            // failed: every count told of the recording is the file's own.
            vsx::Error readErr(vsx::Error::Record);
            const vsx::PropertyMap map = writer_->propertyMap(readErr);
            if (map) {
                result.framesInFile = map.getValueInt64("FileFrameCount", readErr);
                if (readErr.code != 0)
                    result.framesInFile = -1;
                if (const vsx::PropFloat duration = map.findFloat("FileDuration", readErr))
                    result.secondsInFile = duration.value(readErr);
            }
            if (result.framesInFile < 0)
                spdlog::error("The video file '{}' could not be read back: {}", wide_to_utf8(fileName_),
                              readErr.message());
            if (wasCut && map) {
                vsx::Error pendingErr(vsx::Error::Record);
                notWritten = std::max<int64_t>(map.getValueInt64("FramesPending", pendingErr), 0);
            }
        } else {
            result.framesInFile = 0;
            result.secondsInFile = 0.0;
        }
        // The frames a cut left out: those it kept from the writer and those
        // the writer still held; no more than are missing for no other cause.
        const int64_t otherwiseMissing = std::max<int64_t>(
            0, int64_t{result.tally.delivered} - result.inFile() - result.tally.leftOut - result.refused);
        result.cutOut = static_cast<int32_t>(std::min<int64_t>(cutOut + notWritten, otherwiseMissing));
        if (fileBegun)
            log_finished(result, wasCut);
    } catch (const std::exception& e) {
        spdlog::error("VideoRecorder::finish() failed: {}", e.what());
    }
    if (finished_)
        vsx::guard_callback("VideoRecorder::finished", [&] { finished_(result); });
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    changed_.notify_all();
    Sessions::instance().notify();
}

void VideoRecorderSession::waitUntilFinished() const
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return done_ || !stopping_; });
}

bool VideoRecorderSession::recording() const
{
    std::lock_guard lock(mutex_);
    return recording_;
}

bool VideoRecorderSession::finishing() const
{
    std::lock_guard lock(mutex_);
    return stopping_ && !done_;
}

bool VideoRecorderSession::done() const
{
    std::lock_guard lock(mutex_);
    return done_;
}

int64_t VideoRecorderSession::inCareLocked() const
{
    return static_cast<int64_t>(queue_.size()) + (handing_ ? 1 : 0) + written_;
}

int64_t VideoRecorderSession::framesEncoded() const
{
    vsx::Error err(vsx::Error::Record);
    const vsx::PropertyMap map = writer_->propertyMap(err);
    const int64_t encoded = map ? map.getValueInt64("FramesEncoded", err) : 0;
    return err.code == 0 ? std::max<int64_t>(encoded, 0) : 0;
}

int64_t VideoRecorderSession::framesLeft() const
{
    // Of the frames in the session's care, those the writer has not put into
    // the file. A frame counts once wherever it is: waiting, in hand, or in
    // the writer, into which it passes in one step under the mutex, and the
    // writer counts a frame as encoded in one step too. The writer is read
    // without the mutex (its read may wait for the writer's own lock, which
    // a read-back of the finished file holds), so the frames in care are
    // taken before and after it: when nothing came or went meanwhile, the
    // two counts are of the same moment. Frames come a few hundred times a
    // second at most, so the first look nearly always holds; after a few
    // that did not, the writer is read under the mutex.
    constexpr int kLooks = 8;
    for (int look = 0;; ++look) {
        int64_t inCare = 0;
        uint64_t changes = 0;
        {
            std::lock_guard lock(mutex_);
            if (done_)
                return 0;
            inCare = inCareLocked();
            if (look == kLooks)
                return std::max<int64_t>(inCare - framesEncoded(), 0);
            changes = careChanges_;
        }
        const int64_t encoded = framesEncoded();
        std::lock_guard lock(mutex_);
        if (done_)
            return 0;
        if (careChanges_ == changes)
            return std::max<int64_t>(inCare - encoded, 0);
    }
}

VideoRecorder::Tally VideoRecorderSession::tally() const
{
    std::lock_guard lock(mutex_);
    return {delivered_, written_, leftOut_};
}

int32_t VideoRecorderSession::refused() const
{
    std::lock_guard lock(mutex_);
    return refused_;
}

VideoRecorderSession::End VideoRecorderSession::end() const
{
    std::lock_guard lock(mutex_);
    return end_;
}

vsx::PropertyMap VideoRecorderSession::writerProperties() const
{
    vsx::Error err(vsx::Error::Record);
    return writer_ ? writer_->propertyMap(err) : vsx::PropertyMap();
}

std::vector<std::wstring> VideoRecorderSession::finishingFiles()
{
    std::vector<std::wstring> files;
    Sessions::instance().visit([&files](const VideoRecorderSession& session) {
        if (session.finishing())
            files.push_back(session.fileName());
    });
    return files;
}

std::vector<VideoRecorder::Finishing> VideoRecorderSession::finishingProgress()
{
    std::vector<VideoRecorder::Finishing> files;
    for (const auto& session : Sessions::instance().sessions())
        if (session->finishing())
            files.push_back({session->fileName(), session->framesLeft()});
    return files;
}

int VideoRecorderSession::cutFinishes()
{
    int cut = 0;
    for (const auto& session : Sessions::instance().sessions())
        if (session->finishing() && session->cut())
            ++cut;
    // The writers' encoders may still be busy with a frame they throw away.
    if (cut > 0)
        app::ProgramEnd::leaveRunning();
    return cut;
}

std::vector<std::wstring> VideoRecorderSession::abandonFinishes()
{
    std::vector<std::wstring> files = Sessions::instance().abandonUnfinished();
    if (!files.empty())
        app::ProgramEnd::leaveRunning();
    for (const std::wstring& file : files)
        spdlog::error("The video file '{}' could not be completed: its writer does not return (a disk that "
                      "does not answer?). The program ends without it; the file keeps what reached the disk.",
                      wide_to_utf8(file));
    return files;
}

int VideoRecorderSession::abandonedRunning()
{
    return Sessions::instance().abandonedRunning();
}

bool VideoRecorderSession::writing(const std::wstring& fileName)
{
    bool writing = false;
    Sessions::instance().visit([&](const VideoRecorderSession& session) {
        if (session.fileName() == fileName && !session.done())
            writing = true;
    });
    return writing;
}

bool VideoRecorderSession::waitForFinishes(std::chrono::milliseconds limit)
{
    return Sessions::instance().waitUntilNoneFinishes(limit);
}

} // namespace app
