// The sequence's construction, its settings and what the docks ask of its
// state; the names of its captures are in ImageSequenceNames.cpp, the start
// of a run in ImageSequenceStart.cpp and the captures in
// ImageSequenceCapture.cpp.

#include "model/ImageSequence.h"
#include "model/ImageSequenceNames.h"

#include "app/AppFolders.h"
#include "app/Clock.h"

#include <algorithm>
#include <atomic>

namespace fs = std::filesystem;

namespace app {

using sequence_names::number;

namespace {

// Each constructed sequence takes the next number, the first getting 1, so no sequence's owner is
// 0 and no two sequences in the process share one.
std::atomic<uint64_t> next_owner{1};

} // namespace

// The settings are registered with a minimum, a maximum and a default, so with the defaults a run
// captures every 20 seconds and, once enabled, ends after 20 seconds. The names registered here
// are the keys of the sequence settings file.
ImageSequence::ImageSequence()
    : clocks_{steady_ms, [] { return std::time(nullptr); }}, owner_(next_owner.fetch_add(1)),
      targetDirectory_(addString(L"targetDirectory", get_known_folder(kFolderPictures))),
      filenamePrefix_(addString(L"filenamePrefix", L"Image")), indexEnabled_(addBool(L"indexEnabled", true)),
      index_(addInt(L"index", 0, 9999999, 0)), timestampEnabled_(addBool(L"timestampEnabled", false)),
      timestampFormat_(addString(L"timestampFormat", L"HH_MM_SS")),
      imageFiletype_(addString(L"imageFiletype", L"BMP")), jpgQuality_(addInt(L"jpgQuality", 0, 100, 100)),
      hotkey_(addString(L"hotkey", L"Space")), intervallMinutes_(addInt(L"intervallMinutes", 0, 60, 0)),
      intervallSeconds_(addInt(L"intervallSeconds", 0, 59, 20)),
      endAfterTimeEnabled_(addBool(L"endAfterTimeEnabled", false)),
      endTimeMinutes_(addInt(L"endTimeMinutes", 0, 60, 0)),
      endTimeSeconds_(addInt(L"endTimeSeconds", 0, 59, 20)),
      endAfterFramesEnabled_(addBool(L"endAfterFramesEnabled", false)),
      endFrames_(addInt(L"endFrames", 0, 9999999, 0))
{
}

// The names its captures took stay held: their images may still wait in the
// writer's queue, and the writer gives each name back once its image is
// written or given up.
ImageSequence::~ImageSequence() = default;

void ImageSequence::setClocks(Clocks clocks)
{
    // Every clock read in this file happens under mutex_, so swapping the clocks under the same
    // lock cannot happen in the middle of a read.
    std::lock_guard lock(mutex_);
    // A clock left empty keeps the current one, so a caller can replace just the steady clock or
    // just the wall clock.
    if (clocks.steadyMs)
        clocks_.steadyMs = std::move(clocks.steadyMs);
    if (clocks.wallSeconds)
        clocks_.wallSeconds = std::move(clocks.wallSeconds);
}

SequenceViewData ImageSequence::viewData() const
{
    // The whole snapshot is copied under one lock, so a dock never shows a mix of old and new
    // settings.
    std::lock_guard lock(mutex_);
    SequenceViewData data;
    data.targetDirectory = targetDirectory_->value();
    data.filenamePrefix = filenamePrefix_->value();
    data.indexEnabled = indexEnabled_->value();
    data.index = static_cast<int32_t>(index_->value());
    data.timestampEnabled = timestampEnabled_->value();
    data.timestampFormat = timestampFormat_->value();
    data.imageFiletype = imageFiletype_->value();
    data.jpgQuality = static_cast<int32_t>(jpgQuality_->value());
    data.hotkey = hotkey_->value();
    data.intervallMinutes = static_cast<int32_t>(intervallMinutes_->value());
    data.intervallSeconds = static_cast<int32_t>(intervallSeconds_->value());
    data.endAfterTimeEnabled = endAfterTimeEnabled_->value();
    data.endTimeMinutes = static_cast<int32_t>(endTimeMinutes_->value());
    data.endTimeSeconds = static_cast<int32_t>(endTimeSeconds_->value());
    data.endAfterFramesEnabled = endAfterFramesEnabled_->value();
    data.endFrames = static_cast<int32_t>(endFrames_->value());
    return data;
}

void ImageSequence::setViewData(const SequenceViewData& data)
{
    std::lock_guard lock(mutex_);
    // Numbers taken under other names do not hold these names' files, and
    // the user chose where the new names begin.
    if (data.targetDirectory != targetDirectory_->value() ||
        data.filenamePrefix != filenamePrefix_->value() || data.indexEnabled != indexEnabled_->value() ||
        data.index != index_->value() || data.imageFiletype != imageFiletype_->value()) {
        // Only the fields that make up a file name trigger the reset; changes to the timestamp,
        // quality, hotkey or timing settings keep the numbering already taken. names_ advances
        // once for each such change.
        taken_ = 0;
        freeFrom_ = 0;
        numberingChosen_ = true;
        ++names_;
    }
    targetDirectory_->setValue(data.targetDirectory);
    filenamePrefix_->setValue(data.filenamePrefix);
    indexEnabled_->setValue(data.indexEnabled);
    index_->setValue(data.index);
    timestampEnabled_->setValue(data.timestampEnabled);
    timestampFormat_->setValue(data.timestampFormat);
    imageFiletype_->setValue(data.imageFiletype);
    jpgQuality_->setValue(data.jpgQuality);
    hotkey_->setValue(data.hotkey);
    intervallMinutes_->setValue(data.intervallMinutes);
    intervallSeconds_->setValue(data.intervallSeconds);
    endAfterTimeEnabled_->setValue(data.endAfterTimeEnabled);
    endTimeMinutes_->setValue(data.endTimeMinutes);
    endTimeSeconds_->setValue(data.endTimeSeconds);
    endAfterFramesEnabled_->setValue(data.endAfterFramesEnabled);
    endFrames_->setValue(data.endFrames);
}

bool ImageSequence::isRunning() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

bool ImageSequence::isCapturingSingle() const
{
    std::lock_guard lock(mutex_);
    return running_ && singleShot_;
}

int64_t ImageSequence::intervalMsLocked() const
{
    // The caller must hold mutex_. For example, 1 minute 30 seconds gives (60 + 30) * 1000 = 90000
    // ms.
    return (intervallMinutes_->value() * 60 + intervallSeconds_->value()) * 1000;
}

int64_t ImageSequence::endTimeMsLocked() const
{
    return (endTimeMinutes_->value() * 60 + endTimeSeconds_->value()) * 1000;
}

int32_t ImageSequence::intervalSeconds() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int32_t>(intervalMsLocked() / 1000);
}

int64_t ImageSequence::remainingMilliseconds() const
{
    std::lock_guard lock(mutex_);
    if (!running_)
        return 0;
    // This is the time from now until lastCapture_ plus one interval: with a 20000 ms interval, a
    // capture at 5000 and now at 12000, 13000 ms remain. Once the next capture is overdue the
    // result goes below 0.
    return intervalMsLocked() + lastCapture_ - clocks_.steadyMs();
}

int ImageSequence::jpgQuality() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(jpgQuality_->value());
}

std::wstring ImageSequence::summaryText() const
{
    std::lock_guard lock(mutex_);
    // A run ends at the capture that reaches its end: at least one is taken.
    const bool inRun = running_ && !singleShot_;
    // An end frame count of 0 is shown as 1, matching the rule that a run always takes at least
    // one capture.
    const int64_t all = std::max<int64_t>(1, endFrames_->value());
    // During a run the remaining count is the target minus the captures so far (3 of 10 gives 7)
    // and never drops below 0; a single shot counts as no run, so it shows the full target.
    const int64_t frames = std::max<int64_t>(0, inRun ? all - static_cast<int64_t>(count_) : all);
    int64_t seconds = endTimeMsLocked() / 1000;
    if (inRun)
        seconds -= (clocks_.steadyMs() - startTime_) / 1000;
    seconds = std::max<int64_t>(0, seconds);
    const std::wstring time = number(seconds / 60) + L" minutes and " + number(seconds % 60) + L" seconds.";
    const bool byFrames = endAfterFramesEnabled_->value();
    const bool byTime = endAfterTimeEnabled_->value();
    if (byFrames && byTime)
        return L"After " + number(frames) + L" more frames or after " + time;
    if (byFrames)
        return L"After " + number(frames) + L" more frames.";
    if (byTime)
        return L"After " + time;
    return L"On user request";
}

uint64_t ImageSequence::runId() const
{
    std::lock_guard lock(mutex_);
    // Single shots and idle time report kNoRun, so only a timed run exposes its start counter.
    return running_ && !singleShot_ ? starts_ : kNoRun;
}

} // namespace app
