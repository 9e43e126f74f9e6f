// The names of a sequence's captures: how they are made, which of them are
// free, and the names held by captures whose images are not written yet.

#include "model/ImageSequenceNames.h"
#include "model/ImageSequence.h"

#include "app/SequencePrefix.h"
#include "app/Utf8.h"

#include <algorithm>
#include <cctype>
#include <cwctype>
#include <fmt/format.h>
#include <functional>
#include <map>
#include <mutex>
#include <spdlog/spdlog.h>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace app {

namespace sequence_names {

std::string lower_ascii(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string replace_key(const fs::path& name)
{
    return name.stem().string() + lower_ascii(name.extension().string());
}

std::wstring number(int64_t value)
{
    return std::to_wstring(value);
}

} // namespace sequence_names

using sequence_names::number;
using sequence_names::replace_key;

namespace {

std::wstring lower_wide(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

std::wstring extension_for(const std::wstring& fileType)
{
    const std::wstring type = lower_wide(fileType);
    if (type == L"bmp")
        return L".bmp";
    if (type == L"jpeg" || type == L"jpg")
        return L".jpg";
    if (type == L"png")
        return L".png";
    return L".tiff";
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

// The local time of a file name's time stamp.
std::tm local_time_of(std::time_t now)
{
    std::tm local{};
    if (!localtime_r(&now, &local))
        throw std::runtime_error("ImageSequence: the local time is not known.");
    return local;
}

} // namespace

fs::path CaptureNameShape::compose(uint64_t taken, uint64_t suffix) const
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

    // Made once and never destroyed: a writer left to a write that hangs may
    // give its name back while the program ends.
    static HeldNames& shared()
    {
        static HeldNames* names = new HeldNames;
        return *names;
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
// name whose status cannot be read counts as free: its write fails and says
// so. So does one whose folder does not answer within the look's limit: its
// writer, which may wait on the folder, steps over the name if a file has it.
bool name_in_use(const fs::path& path)
{
    try {
        const fs::file_type type = entry_type_of(path, FolderCalls::lookLimit());
        return type != fs::file_type::not_found && type != fs::file_type::unknown;
    } catch (const FolderNotAnswering&) {
        return false;
    }
}

// Whether the name is free for the owner's next capture: no capture of any
// camera holds it (unless replace and the owner holds it) and, unless
// replace, no file has it (looked at only with lookAtFiles). Held for the
// owner, as made by origin, when one is given. between runs between the two
// looks (tests).
bool claim_name(const fs::path& path, uint64_t owner, bool replace, const HeldNames::Origin* origin,
                const std::function<void(const fs::path&)>& between, bool lookAtFiles = true)
{
    // The name is taken before the folder is looked at: a writer that writes
    // its file and gives the name back in between is then seen, either
    // holding the name or by its file. Looked at the other way round, the
    // name would be free of both.
    if (!HeldNames::shared().take(path, owner, replace, origin))
        return false;
    if (replace || !lookAtFiles)
        return true;
    if (between)
        between(path);
    if (!name_in_use(path))
        return true;
    if (origin)
        HeldNames::shared().release(path, owner);
    return false;
}

} // namespace

void ImageSequence::releaseName(uint64_t owner, const fs::path& path)
{
    HeldNames::shared().release(path, owner);
}

ImageSequence::NameLook ImageSequence::planNextFileName() const
{
    std::lock_guard lock(mutex_);
    NameLook look;
    look.search = nameSearchLocked();
    if (!running_)
        look.plan = planStartLocked();
    look.epoch = names_;
    return look;
}

fs::path ImageSequence::lookNextFileName(const NameLook& look)
{
    // Start's own look at the folder: when it asks about the name the user
    // chose, that is the name it begins with.
    if (look.plan && look.plan->chosen) {
        try {
            if (overwritesOf(*look.plan))
                return look.plan->shape->compose(look.plan->first, 0);
        } catch (const std::exception&) {
            // A folder that cannot be listed: Start says so.
        }
    }
    return searchName(look.search, false, true).path;
}

fs::path ImageSequence::nextFileName() const
{
    const NameLook look = planNextFileName();
    if (look.plan && look.plan->chosen)
        return lookNextFileName(look);
    const Name name = searchName(look.search, false, true);
    noteSearched(look.search, name);
    return name.path;
}

fs::path ImageSequence::plainNextFileName() const
{
    NameSearch search;
    {
        std::lock_guard lock(mutex_);
        search = nameSearchLocked();
    }
    return searchName(search, false, false).path;
}

uint64_t ImageSequence::namesEpoch() const
{
    std::lock_guard lock(mutex_);
    return names_;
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

ImageSequence::NameSearch ImageSequence::nameSearchLocked() const
{
    NameSearch search;
    search.shape = shapeNowLocked();
    search.agreed = mayReplaceLocked();
    if (search.agreed)
        search.agreedFiles = agreedFiles_;
    // Numbers that files held a moment ago are not looked at again: with many
    // images in the folder the timer dock asks for the name every second.
    search.hinted = search.shape->numbered && !search.agreed && !search.shape->time;
    search.from = search.hinted ? std::max(taken_, freeFrom_) : taken_;
    search.owner = owner_;
    search.epoch = names_;
    search.between = betweenNameLooks;
    return search;
}

ImageSequence::Name ImageSequence::searchName(const NameSearch& search, bool reserve, bool lookAtFiles)
{
    const CaptureNameShape& shape = *search.shape;
    uint64_t number = search.from;
    uint64_t suffix = 0;
    for (;;) {
        const fs::path path = shape.compose(number, suffix);
        // An agreed run writes over the files the user agreed to give up,
        // and over no other.
        std::optional<FileIdentity> replaces;
        if (const auto file = search.agreedFiles.find(replace_key(path.filename()));
            search.agreed && file != search.agreedFiles.end())
            replaces = file->second;
        const HeldNames::Origin origin{search.shape, number, suffix, replaces};
        if (claim_name(path, search.owner, replaces.has_value(), reserve ? &origin : nullptr, search.between,
                       lookAtFiles))
            return {path, number};
        if (shape.numbered)
            ++number;
        else
            ++suffix;
    }
}

void ImageSequence::noteSearched(const NameSearch& search, const Name& found) const
{
    if (!search.hinted)
        return;
    std::lock_guard lock(mutex_);
    if (names_ == search.epoch)
        freeFrom_ = std::max(freeFrom_, found.number);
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

} // namespace app
