// The captures of a run or a single capture on the camera's frame thread,
// the end of a run, and what the writer made of its images.

#include "model/ImageSequence.h"
#include "model/ImageSequenceNames.h"

namespace fs = std::filesystem;

namespace app {

using sequence_names::replace_key;

bool ImageSequence::imageSaved(uint64_t runId, bool written)
{
    {
        std::lock_guard lock(mutex_);
        if (runId != starts_)
            return false;
        if (written) {
            failuresInARow_ = 0;
            return false;
        }
        ++notSaved_;
        if (++failuresInARow_ < kFailuresInARowToStop || !running_ || singleShot_)
            return false;
        running_ = false;
        ++run_;
        ++names_;
    }
    if (onStopped)
        onStopped(this);
    return true;
}

void ImageSequence::imageDropped(uint64_t runId)
{
    std::lock_guard lock(mutex_);
    if (runId == starts_)
        ++notSaved_;
}

uint32_t ImageSequence::imagesNotSaved() const
{
    std::lock_guard lock(mutex_);
    return notSaved_;
}

void ImageSequence::stop()
{
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        singleShot_ = false;
        ++run_;
        ++names_;
    }
    if (onStopped)
        onStopped(this);
}

void ImageSequence::onFrame(const kyr_kelvane::image_descriptor& frame)
{
    int64_t now = 0;
    uint64_t run = 0;
    uint64_t starts = 0;
    NameSearch search;
    {
        std::lock_guard lock(mutex_);
        if (!running_)
            return;
        now = clocks_.steadyMs();
        if (!singleShot_ && now - lastCapture_ < intervalMsLocked())
            return;
        run = run_;
        starts = starts_;
        search = nameSearchLocked();
    }
    // The name is taken before the image is made: whoever asks for the next
    // name meanwhile (the timer dock, another camera) is told another one. Its
    // writer gives it up once the image is written. Looked for without the
    // lock: the look may wait on the folder, and the GUI thread asks the
    // sequence meanwhile.
    const Name name = searchName(search, true, true);
    const fs::path path = name.path;
    uint64_t taken = 0;
    uint64_t takenBefore = 0;
    std::optional<FileIdentity> replacing; // the agreed file this capture's image replaces
    int64_t lastCaptureBefore = 0;
    bool namesKept = false; // the names did not change since the look
    {
        std::lock_guard lock(mutex_);
        namesKept = names_ == search.epoch;
        if (namesKept) {
            if (search.hinted)
                freeFrom_ = std::max(freeFrom_, name.number);
            takenBefore = taken_;
            taken_ = name.number + 1;
            taken = taken_;
            // The numbering goes on from here; a file the run was allowed to
            // replace is replaced once, not by its own next images.
            numberingChosen_ = false;
            if (const auto file = agreedFiles_.find(replace_key(path.filename()));
                mayReplaceLocked() && file != agreedFiles_.end()) {
                replacing = file->second;
                agreedFiles_.erase(file);
            }
        }
        ++names_;
        // Counted with the name it takes: whoever looks meanwhile (the timer
        // dock) sees the name after it and the frames left after it together.
        // A run started meanwhile counts its own captures.
        if (starts_ == starts) {
            ++count_;
            lastCaptureBefore = lastCapture_;
            lastCapture_ = now;
        }
    }

    if (onCapture) {
        try {
            onCapture(frame, path);
        } catch (...) {
            // Not captured: the next frame tries the same name again.
            releaseName(owner_, path);
            std::lock_guard lock(mutex_);
            if (namesKept && taken_ == taken)
                taken_ = takenBefore;
            if (starts_ == starts) {
                --count_;
                lastCapture_ = lastCaptureBefore;
            }
            if (replacing && run_ == run)
                agreedFiles_.emplace(replace_key(path.filename()), *replacing);
            throw;
        }
    } else {
        // Nobody writes an image under it.
        releaseName(owner_, path);
    }

    bool ended = false;
    {
        std::lock_guard lock(mutex_);
        // The capture ends the run only when nobody stopped or re-armed the
        // sequence meanwhile.
        if (run_ != run)
            return;
        if (singleShot_) {
            singleShot_ = false;
            ended = true;
        } else {
            const bool framesReached =
                endAfterFramesEnabled_->value() && static_cast<int64_t>(count_) >= endFrames_->value();
            const bool timeReached = endAfterTimeEnabled_->value() && now - startTime_ >= endTimeMsLocked();
            ended = framesReached || timeReached;
        }
        if (ended) {
            running_ = false;
            ++run_;
            ++names_;
        }
    }
    if (ended && onStopped)
        onStopped(this);
}

} // namespace app
