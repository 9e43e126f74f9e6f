#include "model/ImageSequence.h"

#include "app/AppFolders.h"
#include "app/Clock.h"
#include "app/SequencePrefix.h"
#include "app/Utf8.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cwctype>
#include <fmt/format.h>
#include <map>
#include <optional>
#include <set>
#include <spdlog/spdlog.h>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace app {

namespace {

std::wstring lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

std::string lower_ascii(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::wstring extension_for(const std::wstring& fileType)
{
    const std::wstring type = lower(fileType);
    if (type == L"bmp")
        return L".bmp";
    if (type == L"jpeg" || type == L"jpg")
        return L".jpg";
    if (type == L"png")
        return L".png";
    return L".tiff";
}

std::wstring number(int64_t value)
{
    return std::to_wstring(value);
}

// "index" + the numbers taken, as the file name shows it.
std::wstring number_text(int64_t index, uint64_t taken)
{
    return std::to_wstring(index + static_cast<int64_t>(taken));
}

// A text for a log line, one line whatever it holds: control characters as
// "\u" escapes, code points UTF-8 cannot carry as U+FFFD.
std::string loggable(const std::wstring& text)
{
    std::wstring shown;
    for (wchar_t c : text) {
        const auto code = static_cast<uint32_t>(c);
        if (code < 0x20 || (code >= 0x7f && code <= 0x9f))
            shown += utf8_to_wide(fmt::format("\\u{:04x}", code));
        else if (code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            shown.push_back(L'\ufffd');
        else
            shown.push_back(c);
    }
    return wide_to_utf8(shown);
}

// Makes the folder of the next capture, with its parents, unless it is there.
void make_target_folder(const fs::path& next)
{
    const fs::path folder = next.parent_path();
    if (folder.empty())
        throw std::runtime_error("The image sequence has no target folder.");
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        throw std::runtime_error(
            fmt::format("The folder '{}' cannot be created: {}", folder.string(), error.message()));
}

} // namespace

// What a capture's name is made of, fixed when the name is taken, so that the
// names after it (when another program took it meanwhile) keep its pattern
// and its time stamp, also once the sequence is gone.
struct CaptureNameShape {
    fs::path folder;
    std::wstring prefix; // '/' already replaced
    bool numbered = true;
    int64_t index = 0;
    std::optional<std::tm> time;
    bool withDate = false;
    std::wstring extension;

    // prefix, "_" number, the time, "_" suffix when suffix > 0, the extension.
    fs::path compose(uint64_t taken, uint64_t suffix) const
    {
        std::wstring name = prefix;
        if (numbered)
            name += L"_" + number_text(index, taken);
        if (time) {
            if (withDate)
                name += L"_" + number(time->tm_mday) + L"_" + number(time->tm_mon + 1) + L"_" +
                        number(time->tm_year + 1900);
            name += L"_" + number(time->tm_hour) + L"_" + number(time->tm_min) + L"_" + number(time->tm_sec);
        }
        if (suffix > 0)
            name += L"_" + std::to_wstring(suffix);
        name += extension;
        return folder / path_from_wide(name);
    }
};

namespace {

// The names that captures of all cameras took and whose images are not
// written yet: a file that is not there yet is still not free.
class HeldNames {
public:
    // How a held name was made, and whether its image may replace a file.
    struct Origin {
        std::shared_ptr<const CaptureNameShape> shape;
        uint64_t taken = 0;
        uint64_t suffix = 0;
        // The file the user agreed the image replaces (an agreed run's).
        std::optional<FileIdentity> replaces;
    };

    static HeldNames& shared()
    {
        static HeldNames names;
        return names;
    }

    // Whether the name is free for the owner: held by nobody else, and, unless
    // its own holds count as free, not by the owner either. Takes it when an
    // origin is given.
    bool take(const fs::path& path, uint64_t owner, bool ownIsFree, const Origin* origin)
    {
        const std::string key = key_of(path);
        std::lock_guard lock(mutex_);
        const auto it = held_.find(key);
        if (it != held_.end() && (it->second.owner != owner || !ownIsFree))
            return false;
        if (origin) {
            Hold& entry = held_[key];
            entry.owner = owner;
            entry.origin = *origin;
            ++entry.count;
        }
        return true;
    }

    void release(const fs::path& path, uint64_t owner)
    {
        const std::string key = key_of(path);
        std::lock_guard lock(mutex_);
        const auto it = held_.find(key);
        if (it != held_.end() && it->second.owner == owner && --it->second.count == 0)
            held_.erase(it);
    }

    std::optional<Origin> origin(const fs::path& path, uint64_t owner)
    {
        std::lock_guard lock(mutex_);
        const auto it = held_.find(key_of(path));
        if (it == held_.end() || it->second.owner != owner)
            return std::nullopt;
        return it->second.origin;
    }

private:
    struct Hold {
        uint64_t owner = 0;
        uint32_t count = 0; // a run that may replace files can hold one name twice
        Origin origin;
    };
    static std::string key_of(const fs::path& path) { return path.lexically_normal().string(); }

    std::mutex mutex_;
    std::map<std::string, Hold> held_;
};

// Whether a file (or any other entry, a dangling link too) has the name. A
// name whose status cannot be read counts as free: its write fails and says so.
bool name_in_use(const fs::path& path)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    return !error && status.type() != fs::file_type::not_found;
}

// Whether the name is free for the owner's next capture: no capture of any
// camera holds it (unless replace and the owner holds it) and, unless
// replace, no file has it. Held for the owner, as made by origin, when one is
// given. between runs between the two looks (tests).
bool claim_name(const fs::path& path, uint64_t owner, bool replace, const HeldNames::Origin* origin,
                const std::function<void(const fs::path&)>& between)
{
    // The name is taken before the folder is looked at: a writer that writes
    // its file and gives the name back in between is then seen, either
    // holding the name or by its file. Looked at the other way round, the
    // name would be free of both.
    if (!HeldNames::shared().take(path, owner, replace, origin))
        return false;
    if (replace)
        return true;
    if (between)
        between(path);
    if (!name_in_use(path))
        return true;
    if (origin)
        HeldNames::shared().release(path, owner);
    return false;
}

std::atomic<uint64_t> next_owner{1};

} // namespace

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

void ImageSequence::releaseName(uint64_t owner, const fs::path& path)
{
    HeldNames::shared().release(path, owner);
}

void ImageSequence::setClocks(Clocks clocks)
{
    std::lock_guard lock(mutex_);
    if (clocks.steadyMs)
        clocks_.steadyMs = std::move(clocks.steadyMs);
    if (clocks.wallSeconds)
        clocks_.wallSeconds = std::move(clocks.wallSeconds);
}

SequenceViewData ImageSequence::viewData() const
{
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
        taken_ = 0;
        freeFrom_ = 0;
        numberingChosen_ = true;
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
    return intervalMsLocked() + lastCapture_ - clocks_.steadyMs();
}

int ImageSequence::jpgQuality() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(jpgQuality_->value());
}

fs::path ImageSequence::nextFileName() const
{
    RunStart run;
    {
        std::lock_guard lock(mutex_);
        if (running_)
            return nextNameLocked(false).path;
        run = runStartLocked();
    }
    // Start's own look at the folder: when it asks about the name the user
    // chose, that is the name it begins with.
    if (run.chosen) {
        try {
            if (overwritesOf(run))
                return run.shape->compose(run.first, 0);
        } catch (const std::exception&) {
            // A folder that cannot be listed: Start says so.
        }
    }
    std::lock_guard lock(mutex_);
    return nextNameLocked(false).path;
}

bool ImageSequence::mayReplaceLocked() const
{
    return running_ && !singleShot_ && overwriteAgreed_;
}

std::shared_ptr<const CaptureNameShape> ImageSequence::shapeLocked(const std::optional<std::tm>& local) const
{
    auto shape = std::make_shared<CaptureNameShape>();
    const std::wstring& given = filenamePrefix_->value();
    std::wstring prefix = file_name_prefix(given);
    if (prefix != given && warnedPrefix_ != given) {
        warnedPrefix_ = given;
        spdlog::warn("ImageSequence: the file name prefix '{}' cannot start a file name as it is; the "
                     "images are named '{}…'",
                     loggable(given), wide_to_utf8(prefix));
    }
    shape->folder = path_from_wide(targetDirectory_->value());
    shape->prefix = std::move(prefix);
    shape->numbered = indexEnabled_->value();
    shape->index = index_->value();
    shape->time = local;
    shape->withDate = timestampFormat_->value().find(L"DD_MM_YY") != std::wstring::npos;
    shape->extension = extension_for(imageFiletype_->value());
    return shape;
}

namespace {

// The local time of a file name's time stamp.
std::tm local_time_of(std::time_t now)
{
    std::tm local{};
    if (!localtime_r(&now, &local))
        throw std::runtime_error("ImageSequence: the local time is not known.");
    return local;
}

// A file name as the names of the files a run may replace are kept: its
// extension in lower case (a folder that ignores letter case has one file for
// "Image_0.BMP" and "Image_0.bmp").
std::string replace_key(const fs::path& name)
{
    return name.stem().string() + lower_ascii(name.extension().string());
}

} // namespace

std::shared_ptr<const CaptureNameShape> ImageSequence::shapeNowLocked() const
{
    std::optional<std::tm> local;
    if (timestampEnabled_->value())
        local = local_time_of(clocks_.wallSeconds());
    return shapeLocked(local);
}

fs::path ImageSequence::numberedNameLocked() const
{
    return shapeNowLocked()->compose(taken_, 0);
}

ImageSequence::Name ImageSequence::nextNameLocked(bool reserve) const
{
    const std::shared_ptr<const CaptureNameShape> shape = shapeNowLocked();
    const bool agreed = mayReplaceLocked();
    // Numbers that files held a moment ago are not looked at again: with many
    // images in the folder the timer dock asks for the name every second.
    const bool hinted = shape->numbered && !agreed && !shape->time;
    uint64_t number = hinted ? std::max(taken_, freeFrom_) : taken_;
    uint64_t suffix = 0;
    for (;;) {
        const fs::path path = shape->compose(number, suffix);
        // An agreed run writes over the files the user agreed to give up,
        // and over no other.
        std::optional<FileIdentity> replaces;
        if (const auto file = agreedFiles_.find(replace_key(path.filename()));
            agreed && file != agreedFiles_.end())
            replaces = file->second;
        const HeldNames::Origin origin{shape, number, suffix, replaces};
        if (claim_name(path, owner_, replaces.has_value(), reserve ? &origin : nullptr, betweenNameLooks)) {
            if (hinted)
                freeFrom_ = number;
            return {path, number};
        }
        if (shape->numbered)
            ++number;
        else
            ++suffix;
    }
}

std::optional<FileIdentity> ImageSequence::agreedFile(uint64_t owner, const fs::path& path)
{
    const std::optional<HeldNames::Origin> origin = HeldNames::shared().origin(path, owner);
    return origin ? origin->replaces : std::nullopt;
}

fs::path ImageSequence::nameAfterTaken(uint64_t owner, const fs::path& taken)
{
    const std::optional<HeldNames::Origin> origin = HeldNames::shared().origin(taken, owner);
    if (!origin || !origin->shape)
        throw std::runtime_error("'" + taken.string() + "' is not the name of a capture");
    HeldNames::Origin next = *origin;
    next.replaces.reset();
    for (;;) {
        if (next.shape->numbered)
            ++next.taken;
        else
            ++next.suffix;
        const fs::path path = next.shape->compose(next.taken, next.suffix);
        if (claim_name(path, owner, false, &next, {})) {
            HeldNames::shared().release(taken, owner);
            return path;
        }
    }
}

std::wstring ImageSequence::summaryText() const
{
    std::lock_guard lock(mutex_);
    // A run ends at the capture that reaches its end: at least one is taken.
    const bool inRun = running_ && !singleShot_;
    const int64_t all = std::max<int64_t>(1, endFrames_->value());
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

void ImageSequence::captureSingle()
{
    fs::path next;
    {
        std::lock_guard lock(mutex_);
        if (running_)
            return;
        next = numberedNameLocked();
    }
    // As a run's start does: a capture into a folder not made yet is written.
    make_target_folder(next);
    std::lock_guard lock(mutex_);
    if (running_)
        return;
    running_ = true;
    singleShot_ = true;
    overwriteAgreed_ = false;
    ++run_;
}

namespace {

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

std::optional<ImageSequence::Overwrites> ImageSequence::overwritesOf(const RunStart& run)
{
    const CaptureNameShape& shape = *run.shape;
    const fs::path next = shape.compose(run.first, 0);
    const fs::path folder = next.parent_path();

    std::error_code error;
    std::vector<std::string> names;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error))
        names.push_back(it->path().filename().string());
    if (error)
        throw std::runtime_error(
            fmt::format("The folder '{}' cannot be listed: {}", folder.string(), error.message()));
    std::sort(names.begin(), names.end());

    // The files of the names the run writes in turn before it ends, as they
    // are when the user is asked: Replace gives them up.
    Overwrites overwrites;
    overwrites.question = {folder.string(), next.filename().string(), {}, 0, run.freeName};
    std::optional<uint64_t> highest;
    for (const std::string& name : names) {
        const std::optional<uint64_t> number = run_number_of(shape, run.first, run.bound, name);
        if (!number)
            continue;
        const std::optional<FileIdentity> file = identify_file((folder / name).string());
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
    return overwrites;
}

ImageSequence::Clash ImageSequence::confirmOverwrite(const RunStart& run,
                                                     std::map<std::string, FileIdentity>& agreedFiles)
{
    std::optional<Overwrites> overwrites = overwritesOf(run);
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

ImageSequence::RunStart ImageSequence::runStartLocked() const
{
    RunStart run;
    run.shape = shapeNowLocked();
    run.first = taken_;
    // A time stamp makes every capture's name anew: nothing to ask about.
    run.chosen = numberingChosen_ && !run.shape->time;
    if (run.chosen) {
        run.bound = captureBoundLocked();
        run.freeName = nextNameLocked(false).path.filename().string();
    }
    return run;
}

void ImageSequence::start()
{
    RunStart run;
    {
        std::lock_guard lock(mutex_);
        run = runStartLocked();
    }
    make_target_folder(run.shape->compose(run.first, 0));
    std::map<std::string, FileIdentity> agreedFiles;
    const Clash clash = run.chosen ? confirmOverwrite(run, agreedFiles) : Clash::None;
    if (clash == Clash::Refused)
        return;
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
        ++starts_;
        failuresInARow_ = 0;
    }
    if (onStarted)
        onStarted(this);
}

uint64_t ImageSequence::runId() const
{
    std::lock_guard lock(mutex_);
    return starts_;
}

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
        if (++failuresInARow_ < kFailuresInARowToStop || !running_ || singleShot_)
            return false;
        running_ = false;
        ++run_;
    }
    if (onStopped)
        onStopped(this);
    return true;
}

void ImageSequence::stop()
{
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        singleShot_ = false;
        ++run_;
    }
    if (onStopped)
        onStopped(this);
}

void ImageSequence::onFrame(const kyr_kelvane::image_descriptor& frame)
{
    int64_t now = 0;
    uint64_t run = 0;
    uint64_t starts = 0;
    fs::path path;
    uint64_t taken = 0;
    uint64_t takenBefore = 0;
    std::optional<FileIdentity> replacing; // the agreed file this capture's image replaces
    int64_t lastCaptureBefore = 0;
    {
        std::lock_guard lock(mutex_);
        if (!running_)
            return;
        now = clocks_.steadyMs();
        if (!singleShot_ && now - lastCapture_ < intervalMsLocked())
            return;
        run = run_;
        starts = starts_;
        // The name is taken before the image is made: whoever asks for the
        // next name meanwhile (the timer dock, another camera) is told
        // another one. Its writer gives it up once the image is written.
        const Name name = nextNameLocked(true);
        path = name.path;
        takenBefore = taken_;
        taken_ = name.number + 1;
        taken = taken_;
        // Counted with the name it takes: whoever looks meanwhile (the timer
        // dock) sees the name after it and the frames left after it together.
        ++count_;
        lastCaptureBefore = lastCapture_;
        lastCapture_ = now;
        // The numbering goes on from here; a file the run was allowed to
        // replace is replaced once, not by its own next images.
        numberingChosen_ = false;
        if (const auto file = agreedFiles_.find(replace_key(path.filename()));
            mayReplaceLocked() && file != agreedFiles_.end()) {
            replacing = file->second;
            agreedFiles_.erase(file);
        }
    }

    if (onCapture) {
        try {
            onCapture(frame, path);
        } catch (...) {
            // Not captured: the next frame tries the same name again.
            HeldNames::shared().release(path, owner_);
            std::lock_guard lock(mutex_);
            if (taken_ == taken)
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
        HeldNames::shared().release(path, owner_);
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
        }
    }
    if (ended && onStopped)
        onStopped(this);
}

} // namespace app
