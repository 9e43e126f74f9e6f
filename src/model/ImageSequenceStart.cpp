// The start of a run and of a single capture: the folder made, the files a
// run would replace asked about, and where its numbering begins.

#include "model/ImageSequence.h"
#include "model/ImageSequenceNames.h"

#include "app/Utf8.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace app {

using sequence_names::lower_ascii;
using sequence_names::replace_key;

namespace {

// Makes the folder of the next capture, with its parents, unless it is there.
void make_target_folder(const fs::path& next)
{
    const fs::path folder = next.parent_path();
    if (folder.empty())
        throw app::ShownError("Messages/SequenceNoFolder", "The image sequence has no target folder.", {});
    make_folder(folder);
}

// Which of the names a run writes from the shape's number first on the file
// name is (that number, or one of the bound - 1 after it), ignoring the letter
// case of the extension; nothing for a name the run never writes. A run
// without a number writes "_1", "_2" … after its first name, each the first
// that no file has: of its names only the first can be a file's.
std::optional<uint64_t> run_number_of(const CaptureNameShape& shape, uint64_t first,
                                      std::optional<uint64_t> bound, const fs::path& name)
{
    const fs::path firstName = shape.compose(first, 0).filename();
    if (!shape.numbered)
        return replace_key(name) == replace_key(firstName) ? std::optional<uint64_t>(first) : std::nullopt;
    const std::string text = name.string();
    const std::string start = wide_to_utf8(shape.prefix) + "_";
    const std::string extension = wide_to_utf8(shape.extension);
    if (text.size() <= start.size() + extension.size() || text.compare(0, start.size(), start) != 0 ||
        lower_ascii(text.substr(text.size() - extension.size())) != extension)
        return std::nullopt;
    const std::string digits = text.substr(start.size(), text.size() - start.size() - extension.size());
    if (digits.size() > 18 || (digits.size() > 1 && digits[0] == '0') ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int64_t value = std::stoll(digits);
    const int64_t from = shape.index + static_cast<int64_t>(first);
    if (value < from || (bound && static_cast<uint64_t>(value - from) >= *bound))
        return std::nullopt;
    return static_cast<uint64_t>(value - shape.index);
}

} // namespace

void ImageSequence::captureSingle()
{
    std::lock_guard lock(mutex_);
    if (running_)
        return;
    running_ = true;
    singleShot_ = true;
    overwriteAgreed_ = false;
    ++run_;
    ++names_;
}

std::optional<uint64_t> ImageSequence::captureBoundLocked() const
{
    // A run ends at the capture that reaches a condition; each capture comes
    // at least one interval after the one before, the first one interval
    // after the start.
    std::optional<uint64_t> bound;
    if (endAfterFramesEnabled_->value())
        bound = static_cast<uint64_t>(std::max<int64_t>(1, endFrames_->value()));
    if (endAfterTimeEnabled_->value()) {
        const int64_t end = endTimeMsLocked();
        const int64_t interval = intervalMsLocked();
        std::optional<uint64_t> byTime;
        if (end == 0)
            byTime = 1;
        else if (interval > 0)
            byTime = static_cast<uint64_t>((end + interval - 1) / interval);
        if (byTime && (!bound || *byTime < *bound))
            bound = byTime;
    }
    return bound;
}

std::optional<ImageSequence::Overwrites> ImageSequence::overwritesOf(const StartPlan& plan)
{
    const CaptureNameShape& shape = *plan.shape;
    const fs::path next = shape.compose(plan.first, 0);
    const fs::path folder = next.parent_path();
    const std::vector<std::string> names = folder_names(folder);

    // The files of the names the run writes in turn before it ends, as they
    // are when the user is asked: Replace gives them up.
    Overwrites overwrites;
    overwrites.question = {folder.string(), next.filename().string(), {}, 0, {}};
    std::optional<uint64_t> highest;
    for (const std::string& name : names) {
        const std::optional<uint64_t> number = run_number_of(shape, plan.first, plan.bound, name);
        if (!number)
            continue;
        const std::optional<FileIdentity> file = identify_file_within((folder / name).string());
        if (!file)
            continue; // gone since the folder was listed
        overwrites.files.emplace(replace_key(name), *file);
        if (!highest || *number > *highest) {
            highest = number;
            overwrites.question.last = name;
        }
    }
    // Only a run that would replace a file at once needs the user: any other
    // steps over the files it meets.
    if (overwrites.files.count(replace_key(next.filename())) == 0)
        return std::nullopt;
    overwrites.question.count = overwrites.files.size();
    // Where Keep Files starts: the timer dock's name.
    overwrites.question.freeName = searchName(plan.freeSearch, false, true).path.filename().string();
    return overwrites;
}

ImageSequence::Clash ImageSequence::confirmOverwrite(std::optional<Overwrites> overwrites,
                                                     std::map<std::string, FileIdentity>& agreedFiles)
{
    if (!overwrites)
        return Clash::None;
    const ReplaceChoice choice = askOverwrite ? askOverwrite(overwrites->question) : ReplaceChoice::Cancel;
    if (choice == ReplaceChoice::Cancel)
        return Clash::Refused;
    if (choice == ReplaceChoice::Keep)
        return Clash::None;
    agreedFiles = std::move(overwrites->files);
    return Clash::Agreed;
}

ImageSequence::StartPlan ImageSequence::planStartLocked() const
{
    StartPlan plan;
    plan.shape = shapeNowLocked();
    plan.first = taken_;
    // A time stamp makes every capture's name anew: nothing to ask about.
    plan.chosen = numberingChosen_ && !plan.shape->time;
    if (plan.chosen) {
        plan.bound = captureBoundLocked();
        plan.freeSearch = nameSearchLocked();
    }
    plan.epoch = names_;
    return plan;
}

ImageSequence::StartPlan ImageSequence::planStart() const
{
    std::lock_guard lock(mutex_);
    return planStartLocked();
}

ImageSequence::StartSurvey ImageSequence::surveyStart(const StartPlan& plan)
{
    make_target_folder(plan.shape->compose(plan.first, 0));
    StartSurvey survey;
    if (plan.chosen)
        survey.overwrites = overwritesOf(plan);
    return survey;
}

ImageSequence::StartResult ImageSequence::startSurveyed(const StartPlan& plan, StartSurvey survey)
{
    {
        std::lock_guard lock(mutex_);
        if (names_ != plan.epoch)
            return StartResult::Stale;
    }
    std::map<std::string, FileIdentity> agreedFiles;
    const Clash clash = confirmOverwrite(std::move(survey.overwrites), agreedFiles);
    if (clash == Clash::Refused)
        return StartResult::Refused;
    {
        std::lock_guard lock(mutex_);
        numberingChosen_ = false;
        overwriteAgreed_ = clash == Clash::Agreed;
        agreedFiles_ = std::move(agreedFiles);
        count_ = 0;
        startTime_ = clocks_.steadyMs();
        lastCapture_ = startTime_;
        running_ = true;
        singleShot_ = false;
        ++run_;
        ++names_;
        ++starts_;
        failuresInARow_ = 0;
        notSaved_ = 0;
    }
    if (onStarted)
        onStarted(this);
    return StartResult::Started;
}

void ImageSequence::start()
{
    // On the calling thread: the plan cannot go stale before the survey is
    // handed over, unless a capture takes a name meanwhile; then it is planned
    // again.
    for (;;) {
        const StartPlan plan = planStart();
        if (startSurveyed(plan, surveyStart(plan)) != StartResult::Stale)
            return;
    }
}

} // namespace app
