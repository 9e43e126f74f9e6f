#include "model/SaveImageThread.h"

#include "app/Clock.h"
#include "app/FolderCalls.h"
#include "app/OwnTemporaries.h"
#include "app/ProgramEnd.h"
#include "app/RenameNoReplace.h"
#include "app/Utf8.h"
#include "device/ImageBuffer.h"
#include "device/VsxError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <fmt/format.h>
#include <map>
#include <spdlog/spdlog.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <vsxcore.h>

namespace app {

namespace {

// The extension of a path's file name as given: from the last dot of the name
// on; empty for none and for a name whose only dot is its first character.
std::wstring extension_of(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L'/');
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of(L'.');
    if (dot == std::wstring::npos || dot == 0 || name == L"..")
        return {};
    return name.substr(dot);
}

std::wstring lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

// A path for a message; never throws.
std::string printable(const std::wstring& path)
{
    try {
        return wide_to_utf8(path);
    } catch (const std::exception&) {
        return "<path that is not valid text>";
    }
}

// The camera library's reason for the failure in the record.
std::string reason_of(const vsx::Error& err)
{
    const std::string message = err.message();
    if (!message.empty())
        return message;
    return err.code == vsx::Error::kNoError ? std::string("the camera library gave no reason")
                                            : fmt::format("camera library error {}", err.code);
}

// The text as a wide string; bytes that are not UTF-8 become '?'.
std::wstring wide_text(const std::string& text)
{
    try {
        return utf8_to_wide(text);
    } catch (const std::exception&) {
        std::wstring out;
        for (char c : text)
            out.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<wchar_t>(c) : L'?');
        return out;
    }
}

// "<stem>_<n><ext>" beside the path.
std::wstring numbered_after(const std::wstring& path, int n)
{
    const size_t slash = path.find_last_of(L'/');
    const size_t nameAt = slash == std::wstring::npos ? 0 : slash + 1;
    const std::wstring extension = extension_of(path);
    const std::wstring stem = path.substr(0, path.size() - extension.size());
    return stem.size() > nameAt ? stem + L"_" + std::to_wstring(n) + extension
                                : path + L"_" + std::to_wstring(n);
}

// The folder of the path as the lanes know it: all before the last slash
// ("/" for a file in the root, "" for a bare name).
std::string folder_of(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L'/');
    if (slash == std::wstring::npos)
        return {};
    return printable(path.substr(0, std::max<size_t>(slash, 1)));
}

std::string plural(size_t n, const char* one, const char* more)
{
    return fmt::format("{} {}", n, n == 1 ? one : more);
}

std::string replaced(std::string text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); !what.empty() && at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// Writes the image under a temporary name beside its own, then gives it its
// name, or the first name after it that is free, without replacing anything
// (unless its placement allows that for its own name). The name it gave.
std::wstring write_without_replacing(const save_image_thread::ImageWriter& writer,
                                     const save_image_thread::img_item& item, ImageFileKind kind,
                                     const std::function<void(const std::string&)>& warn)
{
    if (item.placement.makeFolder) {
        const std::filesystem::path folder = path_from_wide(item.path).parent_path();
        std::error_code error;
        if (!folder.empty())
            std::filesystem::create_directories(folder, error);
        if (error)
            throw ShownError("Messages/ImageFolderNotMade",
                             "Cannot write '{0}': its folder '{1}' cannot be made: {2}",
                             {printable(item.path), folder.string(), error.message()});
    }
    const std::wstring temporary = temporary_name_beside(item.path);
    const std::string from = wide_to_utf8(temporary);
    // The temporary goes, whatever happens, unless it became the image.
    struct Temporary {
        const std::string& path;
        bool placed = false;
        ~Temporary()
        {
            if (!placed)
                ::unlink(path.c_str());
        }
    } written{from};
    try {
        writer(*item.image, kind, temporary, std::clamp(item.quality, 1, 100));
    } catch (const std::exception& e) {
        // The library names the file it was given: the user knows the image's.
        throw std::runtime_error(replaced(e.what(), from, printable(item.path)));
    }

    std::wstring path = item.path;
    // The file the user agreed to replace is replaced only while the name
    // still holds it; the names after it replace nothing.
    std::optional<FileIdentity> replaces = item.placement.replaces;
    for (int tried = 1;; ++tried) {
        const std::string to = wide_to_utf8(path);
        const int error = ReplaceAgreement{to, replaces}.putInPlace(from);
        if (error == 0)
            break;
        if (error == ENOTSUP)
            throw ShownError("Messages/ImageNameNotSafe",
                             "Cannot write '{0}': the file system of its folder offers no way to give the "
                             "image its name without risking a file that takes that name at the same moment",
                             {to});
        if (error != EEXIST)
            throw ShownError("Messages/ImageNotWritten", "Cannot write '{0}': {1}",
                             {to, std::error_code(error, std::generic_category()).message()});
        if (tried >= save_image_thread::kMaxNamesTried)
            throw ShownError("Messages/ImageNamesTaken", "'{0}' and the {1} names after it are taken",
                             {printable(item.path), std::to_string(tried - 1)});
        if (tried == 1 && replaces)
            warn(fmt::format("'{}' holds another file than the one the user agreed to replace; that file "
                             "stays",
                             printable(item.path)));
        path = item.placement.nameAfter ? item.placement.nameAfter(path) : numbered_after(item.path, tried);
        replaces.reset();
    }
    written.placed = true;
    if (path != item.path) {
        warn(fmt::format("'{}' was taken while the image was written (by another program, or another copy "
                         "of this one); the image is written as '{}'",
                         printable(item.path), printable(path)));
    }
    return path;
}

} // namespace

std::optional<ImageFileKind> image_file_kind(const std::wstring& path)
{
    const std::wstring extension = lower(extension_of(path));
    if (extension == L".bmp")
        return ImageFileKind::Bmp;
    if (extension == L".png")
        return ImageFileKind::Png;
    if (extension == L".jpg" || extension == L".jpeg")
        return ImageFileKind::Jpeg;
    if (extension == L".tif" || extension == L".tiff")
        return ImageFileKind::Tiff;
    return std::nullopt;
}

void write_image_file(const ImageUtil::Image& image, ImageFileKind kind, const std::wstring& path,
                      int quality)
{
    vsx::Error err(vsx::Error::Record);
    const vsx::ImageType type{VSX_PIXELFORMAT_BGRA8, image.width(), image.height()};
    const auto buffer = vsx::ImageBuffer::wrapMemory(
        image.data(), static_cast<size_t>(image.height()) * image.stride(), image.stride(), type, err);
    if (!buffer)
        throw std::runtime_error("the image could not be handed to the camera library: " + reason_of(err));

    bool written = false;
    switch (kind) {
    case ImageFileKind::Bmp:
        written = buffer->saveAsBmp(path, err);
        break;
    case ImageFileKind::Png:
        written = buffer->saveAsPng(path, err);
        break;
    case ImageFileKind::Jpeg:
        written = buffer->saveAsJpeg(path, quality, err);
        break;
    case ImageFileKind::Tiff:
        written = buffer->saveAsTiff(path, err);
        break;
    }
    if (!written)
        throw std::runtime_error(reason_of(err));
}

// One folder's images: the lane writes them one at a time, in the order they
// were queued, on a thread that runs while it has images to write.
struct save_image_thread::Lane {
    std::string folder;
    std::deque<std::shared_ptr<img_item>> queue;
    std::thread thread;        // while it runs; handed to Shared::ended when it ends
    bool running = false;      // the lane's thread runs
    bool writing = false;      // an image is being written
    int64_t writingSince = 0;  // when that write began (the writer's clock)
    std::wstring writingPath;  // its image's name
    bool notAnswering = false; // an outage was seen and not yet closed
    uint32_t lost = 0;         // images lost to that outage so far
};

// The state the lanes share with the writer object. Each lane holds it on its
// own, so that a lane left to a hanging write outlives the object safely.
struct save_image_thread::Shared {
    ImageWriter writer;
    SteadyClock clock;
    StaleTemporaries stale; // not changed after construction
    // When a sweep of each folder was last asked for.
    std::mutex sweptMutex;
    std::map<std::string, int64_t> swept;

    // The sweeps of stale temporaries, on a thread of their own.
    std::mutex sweepMutex; // down to sweeperEnded
    std::condition_variable sweepChanged;
    std::deque<std::string> sweepQueue;
    bool sweeping = false;
    std::string sweepFolder; // the folder being swept
    bool sweepEnd = false;
    bool sweeperEnded = false;
    std::atomic<bool> sweepStopNow{false}; // sweepEnd, read by a sweep between files
    // Held while the sweep logs a line; letGo is set under it when the end
    // gives the sweep up, so that the sweep logs nothing afterwards (the
    // program shuts its log down once its end is done).
    std::mutex tellMutex;
    bool letGo = false;
    // The same for the lanes' lines.
    bool lanesLetGo = false;

    std::mutex mutex;             // everything down to dropsReported
    std::condition_variable idle; // a lane ended or finished a write
    bool running = true;
    std::map<std::string, std::shared_ptr<Lane>> lanes; // the folders with images or an outage
    size_t waiting = 0;                                 // over all lanes
    size_t writing = 0;                                 // lanes writing
    size_t lanesRunning = 0;
    std::vector<std::thread> ended; // threads of lanes that ended, to be joined
    uint32_t unreportedDrops = 0;
    int64_t lastDropReport = 0;
    bool dropsReported = false;

    // Held while anybody is called back; owner is cleared, under it, when the
    // writer is left behind, so no call reaches the writer's owner after that.
    std::mutex callbackMutex;
    save_image_thread* owner = nullptr;

    // Under mutex: whether the lane's write has not returned for the limit.
    bool hangs(const Lane& lane) const { return lane.writing && clock() - lane.writingSince >= kNoAnswerMs; }
    // Under mutex: the threads of ended lanes, to be joined outside it.
    std::vector<std::thread> takeEnded() { return std::exchange(ended, {}); }
};

namespace {

void join_all(std::vector<std::thread>& threads)
{
    for (std::thread& thread : threads)
        if (thread.joinable())
            thread.join();
    threads.clear();
}

// The images refused or dropped because their folder does not answer, with
// the outage's report when it was seen just now; handed out of the lock.
struct Refusals {
    struct Outage {
        std::string folder;
        uint32_t lost = 0;
    };
    std::vector<Outage> seen;
    std::vector<std::shared_ptr<save_image_thread::img_item>> items;
};

} // namespace

SaveReason::SaveReason(std::string text) : text(std::move(text))
{
    shown = wide_text(this->text);
}

SaveReason SaveReason::of(const std::exception& e)
{
    return {e.what(), shown_text(e)};
}

save_image_thread::save_image_thread(ImageWriter writer, SteadyClock clock, StaleTemporaries stale)
    : shared_(std::make_shared<Shared>())
{
    shared_->writer = writer ? std::move(writer) : ImageWriter(write_image_file);
    shared_->clock = clock ? std::move(clock) : SteadyClock(steady_ms);
    shared_->stale = std::move(stale);
    shared_->owner = this;
    sweeper_ = std::thread([shared = shared_] { runSweeps(shared); });
}

save_image_thread::~save_image_thread()
{
    try {
        finish(kFinishLimit);
    } catch (...) {
        // Only the log can fail here; the lanes are joined or left already.
    }
}

void save_image_thread::stopSweeps()
{
    if (!endAsked_)
        endAsked_ = std::chrono::steady_clock::now();
    std::lock_guard lock(shared_->sweepMutex);
    shared_->sweepEnd = true;
    shared_->sweepStopNow = true;
    shared_->sweepChanged.notify_all();
}

bool save_image_thread::finish(std::chrono::milliseconds limit)
{
    const auto now = std::chrono::steady_clock::now();
    if (!endAsked_)
        endAsked_ = now;
    return finishBy(now + limit);
}

bool save_image_thread::finishBy(std::chrono::steady_clock::time_point deadline)
{
    if (finished_)
        return *finished_;
    // The sweep is asked to end now (unless it was before), and the lanes
    // once they have written what is queued; all are waited for until the
    // one deadline. A lane whose folder does not answer is not waited for:
    // its write may never return.
    stopSweeps();
    const auto limit = std::chrono::ceil<std::chrono::milliseconds>(deadline - *endAsked_);
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    s.running = false;
    const auto onlyHungLeft = [&s] {
        for (const auto& [folder, lane] : s.lanes)
            if (lane->running && !lane->notAnswering && !s.hangs(*lane))
                return false;
        return true;
    };
    // The clock of a hang is the writer's own: looked at again now and then.
    while (!onlyHungLeft() && std::chrono::steady_clock::now() < deadline)
        s.idle.wait_until(
            lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
    const bool ended = s.lanesRunning == 0;
    std::vector<std::thread> done = s.takeEnded();
    if (ended) {
        lock.unlock();
        join_all(done);
        finished_ = endSweeps(deadline, limit);
        return *finished_;
    }
    // Given up: what is not written is named, the lanes that hang are left
    // to their folders, and from now on they log nothing and call nobody.
    std::vector<std::string> notWritten;
    std::vector<std::string> hungFolders;
    std::vector<std::thread> left;
    for (auto& [folder, lane] : s.lanes) {
        if (!lane->running)
            continue;
        if (lane->writing)
            notWritten.push_back(printable(lane->writingPath));
        for (const auto& item : lane->queue)
            notWritten.push_back(printable(item->path));
        if (lane->notAnswering || s.hangs(*lane))
            hungFolders.push_back(fmt::format(
                "'{}' ({} not saved while it did not answer)", folder,
                plural(lane->lost + lane->queue.size() + (lane->writing ? 1 : 0), "image", "images")));
        s.waiting -= lane->queue.size();
        lane->queue.clear();
        if (lane->thread.joinable())
            left.push_back(std::move(lane->thread));
    }
    lock.unlock();
    join_all(done);
    {
        std::lock_guard callbacks(s.callbackMutex);
        s.owner = nullptr;
    }
    {
        std::lock_guard telling(s.tellMutex);
        s.lanesLetGo = true;
    }
    for (std::thread& thread : left)
        thread.detach();
    ProgramEnd::leaveRunning();
    finished_ = false;
    constexpr size_t kNamed = 10;
    std::string names;
    for (size_t i = 0; i < notWritten.size() && i < kNamed; ++i)
        names += fmt::format("{}'{}'", i == 0 ? "" : ", ", notWritten[i]);
    if (notWritten.size() > kNamed)
        names += fmt::format(" and {} more", notWritten.size() - kNamed);
    std::string folders;
    for (size_t i = 0; i < hungFolders.size(); ++i)
        folders += (i == 0 ? "" : ", ") + hungFolders[i];
    const auto now = std::chrono::steady_clock::now();
    const std::string when =
        now < deadline ? fmt::format("stopped waiting after {} ms for folders that do not answer",
                                     std::chrono::ceil<std::chrono::milliseconds>(now - *endAsked_).count())
                       : fmt::format("did not finish within {} ms", limit.count());
    spdlog::error("The image writer {}: {} not written: {}{}", when,
                  plural(notWritten.size(), "image is", "images are"), names,
                  folders.empty() ? std::string() : "; folders that do not answer: " + folders);
    endSweeps(deadline, limit);
    return false;
}

bool save_image_thread::endSweeps(std::chrono::steady_clock::time_point deadline,
                                  std::chrono::milliseconds limit)
{
    std::unique_lock lock(shared_->sweepMutex);
    const bool ended =
        shared_->sweepChanged.wait_until(lock, deadline, [this] { return shared_->sweeperEnded; });
    // A sweeper that is not sweeping ends as soon as it runs: no sweep starts
    // once the end was asked.
    const bool idle = !shared_->sweeping;
    const std::string folder = shared_->sweepFolder;
    lock.unlock();
    if (ended || idle) {
        sweeper_.join();
        return true;
    }
    // A folder that does not answer (a lost network share): the sweep holds
    // only the shared state, and the program's end does not wait for it. It
    // logs nothing from now on (a line it is logging is waited for): when the
    // folder answers at last, the log may be shut down.
    {
        std::lock_guard telling(shared_->tellMutex);
        shared_->letGo = true;
    }
    sweeper_.detach();
    ProgramEnd::leaveRunning();
    spdlog::warn(
        "The sweep of stale temporary files in '{}' did not end within {} ms; it is left to end on its "
        "own",
        folder.empty() ? std::string(".") : folder, limit.count());
    return false;
}

size_t save_image_thread::waiting() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->waiting;
}

void save_image_thread::push(std::shared_ptr<ImageUtil::Image> image, std::wstring path, int quality,
                             Done done, Placement placement)
{
    auto item = std::make_shared<img_item>(
        img_item{std::move(image), std::move(path), quality, std::move(done), std::move(placement)});
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    if (!s.running) {
        // The end has begun: the image would be written while the end waits
        // for the writer (a write into a folder that stopped answering would
        // hold it), or never once the lanes have ended.
        lock.unlock();
        const SaveReason reason = SaveReason::of(ShownError(
            "Messages/ImageWriterEnding", "the program is ending and its image writer has stopped", {}));
        report(
            s,
            fmt::format("failed to save image: {}; '{}' is not written", reason.text, printable(item->path)),
            !item->done);
        complete(s, *item, SaveOutcome::Dropped, reason);
        return;
    }
    std::vector<std::thread> ended = s.takeEnded();
    // A folder whose write hangs gives up what waits for it: those images
    // would hold the memory that the images of folders that answer need.
    Refusals refusals;
    for (auto& [folder, lane] : s.lanes) {
        if (lane->notAnswering || !s.hangs(*lane))
            continue;
        lane->notAnswering = true;
        lane->lost = static_cast<uint32_t>(lane->queue.size());
        s.waiting -= lane->queue.size();
        for (auto& waiting : lane->queue)
            refusals.items.push_back(std::move(waiting));
        lane->queue.clear();
        refusals.seen.push_back({folder, lane->lost});
    }
    const std::string folder = folder_of(item->path);
    const auto known = s.lanes.find(folder);
    bool full = false;
    uint32_t drops = 0;
    if (known != s.lanes.end() && known->second->notAnswering) {
        const std::shared_ptr<Lane>& lane = known->second;
        ++lane->lost;
        auto seen = std::find_if(refusals.seen.begin(), refusals.seen.end(),
                                 [&](const Refusals::Outage& outage) { return outage.folder == folder; });
        if (seen != refusals.seen.end())
            seen->lost = lane->lost;
        refusals.items.push_back(std::move(item));
    } else if (s.waiting > kMaxWaiting || s.waiting + s.writing >= kMaxHeld) {
        full = true;
        ++s.unreportedDrops;
        drops = takeDropsToReport(s, false);
    } else {
        std::shared_ptr<Lane>& lane = s.lanes[folder];
        if (!lane) {
            lane = std::make_shared<Lane>();
            lane->folder = folder;
        }
        lane->queue.push_back(std::move(item));
        ++s.waiting;
        if (!lane->running) {
            try {
                lane->thread = std::thread([shared = shared_, lane] { runLane(shared, lane); });
                lane->running = true;
                ++s.lanesRunning;
            } catch (const std::exception& e) {
                item = std::move(lane->queue.back());
                lane->queue.pop_back();
                --s.waiting;
                s.lanes.erase(folder);
                lock.unlock();
                join_all(ended);
                report(
                    s,
                    fmt::format("failed to save image: no thread can write into '{}': {}", folder, e.what()),
                    !item->done);
                complete(s, *item, SaveOutcome::Failed, SaveReason::of(e));
                return;
            }
        }
    }
    lock.unlock();
    join_all(ended);
    for (const Refusals::Outage& outage : refusals.seen) {
        tell(s, spdlog::level::err,
             fmt::format("The folder '{}' does not answer (a write into it has not returned for {} ms): {} "
                         "for it not saved so far, and further images for it are refused until it answers",
                         outage.folder, kNoAnswerMs, plural(outage.lost, "image", "images")));
        try {
            std::lock_guard callbacks(s.callbackMutex);
            if (s.owner && s.owner->onFolderNotAnswering)
                s.owner->onFolderNotAnswering(wide_text(outage.folder), outage.lost);
        } catch (const std::exception& e) {
            tell(s, spdlog::level::err, fmt::format("error in save_image_thread: {}", e.what()));
        }
    }
    for (const auto& refused : refusals.items)
        complete(s, *refused, SaveOutcome::Dropped,
                 SaveReason::of(FolderNotAnswering(folder_of(refused->path))));
    if (full) {
        reportDrops(s, drops);
        complete(s, *item, SaveOutcome::Dropped,
                 SaveReason::of(ShownError("Messages/SaveQueueFull", "the save queue is full", {})));
    }
}

uint32_t save_image_thread::takeDropsToReport(Shared& shared, bool queueRanEmpty)
{
    if (shared.unreportedDrops == 0)
        return 0;
    const int64_t now = shared.clock();
    if (!queueRanEmpty && shared.dropsReported && now - shared.lastDropReport < kDropReportIntervalMs)
        return 0;
    shared.dropsReported = true;
    shared.lastDropReport = now;
    return std::exchange(shared.unreportedDrops, 0);
}

void save_image_thread::reportDrops(Shared& shared, uint32_t count)
{
    if (count == 0)
        return;
    report(shared, fmt::format("failed to save image: the save queue is full, {} dropped",
                               plural(count, "image", "images")));
}

void save_image_thread::runLane(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Lane>& lane)
{
    Shared& s = *shared;
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (lane->queue.empty()) {
            // The drops not yet reported are once nothing waits anywhere.
            const uint32_t drops = s.waiting == 0 ? takeDropsToReport(s, true) : 0;
            if (drops == 0)
                break;
            lock.unlock();
            reportDrops(s, drops);
            lock.lock();
            continue;
        }
        std::shared_ptr<img_item> item = std::move(lane->queue.front());
        lane->queue.pop_front();
        --s.waiting;
        lane->writing = true;
        lane->writingSince = s.clock();
        lane->writingPath = item->path;
        ++s.writing;
        lock.unlock();
        const Written written = saveItem(s, item);
        lock.lock();
        lane->writing = false;
        --s.writing;
        // The write returned: a folder that did not answer does again.
        const uint32_t lost = lane->notAnswering ? std::exchange(lane->lost, 0) : 0;
        const bool answersAgain = std::exchange(lane->notAnswering, false);
        const uint32_t drops = takeDropsToReport(s, s.waiting == 0);
        lock.unlock();
        if (answersAgain)
            tell(s, spdlog::level::warn,
                 fmt::format("The folder '{}' answers again: {} for it not saved while it did not answer",
                             lane->folder, plural(lost, "image", "images")));
        complete(s, *item, written.outcome, written.reason, written.as);
        item.reset();
        reportDrops(s, drops);
        lock.lock();
        s.idle.notify_all();
    }
    lane->running = false;
    --s.lanesRunning;
    // The lane is forgotten; a later image of its folder starts it anew.
    const auto at = s.lanes.find(lane->folder);
    if (at != s.lanes.end() && at->second == lane)
        s.lanes.erase(at);
    if (lane->thread.joinable())
        s.ended.push_back(std::move(lane->thread));
    s.idle.notify_all();
}

void save_image_thread::waitUntilIdle()
{
    std::unique_lock lock(shared_->mutex);
    shared_->idle.wait(lock, [this] { return shared_->lanesRunning == 0; });
    std::vector<std::thread> done = shared_->takeEnded();
    lock.unlock();
    join_all(done);
}

void save_image_thread::save(const std::shared_ptr<img_item>& item)
{
    const Written written = saveItem(*shared_, item);
    if (item)
        complete(*shared_, *item, written.outcome, written.reason, written.as);
}

save_image_thread::Written save_image_thread::saveItem(Shared& shared, const std::shared_ptr<img_item>& item)
{
    Written written;
    try {
        if (!item || !item->image)
            throw ShownError("Messages/ImageMissing", "there is no image to write", {});
        const std::optional<ImageFileKind> kind = image_file_kind(item->path);
        if (!kind)
            throw ShownError("Messages/ImageKindUnknown",
                             "'{0}' does not end in .bmp, .png, .jpg, .jpeg, .tif or .tiff",
                             {printable(item->path)});
        sweepFolderOf(shared, item->path);
        written.as = write_without_replacing(shared.writer, *item, *kind, [&shared](const std::string& text) {
            tell(shared, spdlog::level::warn, text);
        });
    } catch (const std::exception& e) {
        written.outcome = SaveOutcome::Failed;
        written.reason = SaveReason::of(e);
        // A caller that hears of its image through done is told there alone.
        report(shared, fmt::format("failed to save image: {}", written.reason.text), !(item && item->done));
    }
    return written;
}

void save_image_thread::sweepFolderOf(Shared& shared, const std::wstring& path)
{
    // What the program's own killed writes left is its own to clear, at the
    // first write into a folder and again once a while has passed; the image
    // does not wait for it.
    const size_t slash = path.find_last_of(L'/');
    const std::string folder = wide_to_utf8(
        slash == std::wstring::npos ? std::wstring() : path.substr(0, std::max<size_t>(slash, 1)));
    const int64_t now = shared.clock();
    {
        std::lock_guard lock(shared.sweptMutex);
        const auto last = shared.swept.find(folder);
        if (last != shared.swept.end() && now - last->second < kSweepEveryMs)
            return;
        shared.swept[folder] = now;
    }
    std::lock_guard lock(shared.sweepMutex);
    if (shared.sweepEnd)
        return;
    shared.sweepQueue.push_back(folder);
    shared.sweepChanged.notify_all();
}

void save_image_thread::runSweeps(const std::shared_ptr<Shared>& shared)
{
    Shared& s = *shared;
    std::unique_lock lock(s.sweepMutex);
    for (;;) {
        s.sweepChanged.wait(lock, [&s] { return s.sweepEnd || !s.sweepQueue.empty(); });
        if (s.sweepEnd)
            break;
        const std::string folder = std::move(s.sweepQueue.front());
        s.sweepQueue.pop_front();
        s.sweeping = true;
        s.sweepFolder = folder;
        lock.unlock();
        // What the sweep logs goes to the log until the end gives it up.
        const auto tell = [&s](spdlog::level::level_enum level, const std::string& text) {
            std::lock_guard telling(s.tellMutex);
            if (!s.letGo)
                spdlog::log(level, "{}", text);
        };
        try {
            StaleTemporaries how = s.stale;
            how.stop = [&s] { return s.sweepStopNow.load(); };
            how.tell = tell;
            remove_stale_temporaries(folder, how); // never throws
        } catch (const std::exception& e) {
            try {
                tell(spdlog::level::warn,
                     fmt::format("The sweep of stale temporary files in '{}' failed: {}", folder, e.what()));
            } catch (...) {
            }
        }
        lock.lock();
        s.sweeping = false;
        s.sweepChanged.notify_all();
    }
    s.sweeperEnded = true;
    s.sweepChanged.notify_all();
}

void save_image_thread::waitUntilSwept()
{
    std::unique_lock lock(shared_->sweepMutex);
    shared_->sweepChanged.wait(lock, [this] {
        return (shared_->sweepQueue.empty() && !shared_->sweeping) || shared_->sweeperEnded;
    });
}

void save_image_thread::tell(Shared& shared, int level, const std::string& text)
{
    try {
        std::lock_guard telling(shared.tellMutex);
        if (!shared.lanesLetGo)
            spdlog::log(static_cast<spdlog::level::level_enum>(level), "{}", text);
    } catch (...) {
    }
}

void save_image_thread::report(Shared& shared, const std::string& text, bool tellOwner)
{
    try {
        std::lock_guard callbacks(shared.callbackMutex);
        if (!shared.owner)
            return;
        tell(shared, spdlog::level::err, text);
        if (tellOwner && shared.owner->onSaveFailed)
            shared.owner->onSaveFailed(wide_text(text));
    } catch (const std::exception& e) {
        tell(shared, spdlog::level::err, fmt::format("error in save_image_thread: {}", e.what()));
    }
}

void save_image_thread::complete(Shared& shared, img_item& item, SaveOutcome outcome,
                                 const SaveReason& reason, const std::wstring& writtenAs)
{
    const bool elsewhere = !writtenAs.empty() && writtenAs != item.path && item.placement.writtenElsewhere;
    if (!item.done && !elsewhere)
        return;
    try {
        std::lock_guard callbacks(shared.callbackMutex);
        if (!shared.owner)
            return;
        if (elsewhere)
            item.placement.writtenElsewhere(writtenAs);
        if (item.done)
            item.done(outcome, reason);
    } catch (const std::exception& e) {
        tell(shared, spdlog::level::err, fmt::format("error in save_image_thread: {}", e.what()));
    }
}

} // namespace app
