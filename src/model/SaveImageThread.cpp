#include "model/SaveImageThread.h"

#include "app/Clock.h"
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
                                     const save_image_thread::img_item& item, ImageFileKind kind)
{
    if (item.placement.makeFolder) {
        const std::filesystem::path folder = path_from_wide(item.path).parent_path();
        std::error_code error;
        if (!folder.empty())
            std::filesystem::create_directories(folder, error);
        if (error)
            throw std::runtime_error(fmt::format("Cannot write '{}': its folder '{}' cannot be made: {}",
                                                 printable(item.path), folder.string(), error.message()));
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
            throw std::runtime_error(
                fmt::format("Cannot write '{}': the file system of its folder offers no way "
                            "to give the image its name without risking a file that takes "
                            "that name at the same moment",
                            to));
        if (error != EEXIST)
            throw std::runtime_error(fmt::format("Cannot write '{}': {}", to,
                                                 std::error_code(error, std::generic_category()).message()));
        if (tried >= save_image_thread::kMaxNamesTried)
            throw std::runtime_error(
                fmt::format("'{}' and the {} names after it are taken", printable(item.path), tried - 1));
        if (tried == 1 && replaces)
            spdlog::warn("'{}' holds another file than the one the user agreed to replace; that file stays",
                         printable(item.path));
        path = item.placement.nameAfter ? item.placement.nameAfter(path) : numbered_after(item.path, tried);
        replaces.reset();
    }
    written.placed = true;
    if (path != item.path) {
        spdlog::warn(
            "'{}' was taken while the image was written (by another program, or another copy of this "
            "one); the image is written as '{}'",
            printable(item.path), printable(path));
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

// The state the worker shares with the writer object. The worker holds it on
// its own, so that a worker left to a hanging write outlives the object safely.
struct save_image_thread::Shared {
    ImageWriter writer;
    SteadyClock clock;
    StaleTemporaries stale; // not changed after construction
    // The worker's alone: when it last asked for a sweep of each folder.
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

    std::mutex mutex; // everything down to running
    std::condition_variable wake;
    std::condition_variable idle; // also when the worker has ended
    bool busy = false;            // the worker is writing (or reporting) an item
    bool ended = false;           // the worker has left its loop
    bool running = true;
    std::deque<std::shared_ptr<img_item>> queue;
    uint32_t unreportedDrops = 0;
    int64_t lastDropReport = 0;
    bool dropsReported = false;

    // Held while anybody is called back; owner is cleared, under it, when the
    // worker is left behind, so no call reaches the writer's owner after that.
    std::mutex callbackMutex;
    save_image_thread* owner = nullptr;
};

save_image_thread::save_image_thread(ImageWriter writer, SteadyClock clock, StaleTemporaries stale)
    : shared_(std::make_shared<Shared>())
{
    shared_->writer = writer ? std::move(writer) : ImageWriter(write_image_file);
    shared_->clock = clock ? std::move(clock) : SteadyClock(steady_ms);
    shared_->stale = std::move(stale);
    shared_->owner = this;
    worker_ = std::thread([shared = shared_] { run(shared); });
    try {
        sweeper_ = std::thread([shared = shared_] { runSweeps(shared); });
    } catch (...) {
        std::unique_lock lock(shared_->mutex);
        shared_->running = false;
        shared_->wake.notify_all();
        lock.unlock();
        worker_.join();
        throw;
    }
}

save_image_thread::~save_image_thread()
{
    try {
        finish(kFinishLimit);
    } catch (...) {
        // Only the log can fail here; the worker is joined or left already.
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
    // The sweep is asked to end now (unless it was before), and the writer
    // once it has written what is queued; both are waited for until the one
    // deadline.
    stopSweeps();
    const auto limit = std::chrono::ceil<std::chrono::milliseconds>(deadline - *endAsked_);
    std::unique_lock lock(shared_->mutex);
    shared_->running = false;
    shared_->wake.notify_all();
    bool ended = shared_->idle.wait_until(lock, deadline, [this] { return shared_->ended; });
    // A worker that writes nothing only has to leave its loop (push takes no
    // image once running is false), also when other work of the end took the
    // time up to the deadline: it gets a while more for that, not for good.
    if (!ended && !shared_->busy && shared_->queue.empty())
        ended = shared_->idle.wait_until(lock, std::chrono::steady_clock::now() + kIdleEndLimit,
                                         [this] { return shared_->ended; });
    size_t left = 0;
    if (!ended) {
        left = shared_->queue.size();
        shared_->queue.clear();
    }
    lock.unlock();
    finished_ = ended;
    if (ended) {
        worker_.join();
        finished_ = endSweeps(deadline, limit);
        return *finished_;
    }
    {
        std::lock_guard callbacks(shared_->callbackMutex);
        shared_->owner = nullptr;
    }
    worker_.detach();
    spdlog::error("The image writer did not finish within {} ms: {} waiting image{} not written, and the "
                  "image being written is left to its write",
                  limit.count(), left, left == 1 ? " is" : "s are");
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
    return shared_->queue.size();
}

void save_image_thread::push(std::shared_ptr<ImageUtil::Image> image, std::wstring path, int quality,
                             Done done, Placement placement)
{
    auto item = std::make_shared<img_item>(
        img_item{std::move(image), std::move(path), quality, std::move(done), std::move(placement)});
    std::unique_lock lock(shared_->mutex);
    if (!shared_->running) {
        // The end has begun: the image would be written while the end waits
        // for the writer (a write into a folder that stopped answering would
        // hold it), or never once the worker has left.
        lock.unlock();
        const std::string reason = "the program is ending and its image writer has stopped";
        report(*shared_,
               fmt::format("failed to save image: {}; '{}' is not written", reason, printable(item->path)),
               !item->done);
        complete(*shared_, *item, SaveOutcome::Dropped, reason);
        return;
    }
    if (shared_->queue.size() > kMaxWaiting) {
        ++shared_->unreportedDrops;
        const uint32_t drops = takeDropsToReport(*shared_, false);
        lock.unlock();
        reportDrops(*shared_, drops);
        complete(*shared_, *item, SaveOutcome::Dropped, "the save queue is full");
        return;
    }
    shared_->queue.push_back(std::move(item));
    lock.unlock();
    shared_->wake.notify_all();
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
    report(shared, fmt::format("failed to save image: the save queue is full, {} image{} dropped", count,
                               count == 1 ? "" : "s"));
}

void save_image_thread::run(const std::shared_ptr<Shared>& shared)
{
    Shared& s = *shared;
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.busy = false;
        if (s.queue.empty())
            s.idle.notify_all();
        s.wake.wait(lock, [&s] { return !s.queue.empty() || !s.running; });
        if (s.queue.empty())
            break; // stopping, and everything queued is written
        std::shared_ptr<img_item> item = std::move(s.queue.front());
        s.queue.pop_front();
        s.busy = true;
        lock.unlock();
        saveItem(s, item);
        item.reset();
        lock.lock();
        if (const uint32_t drops = takeDropsToReport(s, s.queue.empty())) {
            lock.unlock();
            reportDrops(s, drops);
            lock.lock();
        }
    }
    const uint32_t drops = takeDropsToReport(s, true);
    lock.unlock();
    reportDrops(s, drops);
    lock.lock();
    s.ended = true;
    s.idle.notify_all();
}

void save_image_thread::waitUntilIdle()
{
    std::unique_lock lock(shared_->mutex);
    shared_->idle.wait(lock, [this] { return (shared_->queue.empty() && !shared_->busy) || shared_->ended; });
}

void save_image_thread::save(const std::shared_ptr<img_item>& item)
{
    saveItem(*shared_, item);
}

void save_image_thread::saveItem(Shared& shared, const std::shared_ptr<img_item>& item)
{
    std::string reason;
    std::wstring writtenAs;
    try {
        if (!item || !item->image)
            throw std::runtime_error("there is no image to write");
        const std::optional<ImageFileKind> kind = image_file_kind(item->path);
        if (!kind)
            throw std::runtime_error("'" + printable(item->path) +
                                     "' does not end in .bmp, .png, .jpg, .jpeg, .tif or .tiff");
        sweepFolderOf(shared, item->path);
        writtenAs = write_without_replacing(shared.writer, *item, *kind);
    } catch (const std::exception& e) {
        reason = e.what();
        // A caller that hears of its image through done is told there alone.
        report(shared, fmt::format("failed to save image: {}", reason), !(item && item->done));
    }
    if (item)
        complete(shared, *item, reason.empty() ? SaveOutcome::Written : SaveOutcome::Failed, reason,
                 writtenAs);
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
    const auto last = shared.swept.find(folder);
    if (last != shared.swept.end() && now - last->second < kSweepEveryMs)
        return;
    shared.swept[folder] = now;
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

void save_image_thread::report(Shared& shared, const std::string& text, bool tellOwner)
{
    try {
        std::lock_guard callbacks(shared.callbackMutex);
        if (!shared.owner)
            return;
        spdlog::error("{}", text);
        if (tellOwner && shared.owner->onSaveFailed)
            shared.owner->onSaveFailed(wide_text(text));
    } catch (const std::exception& e) {
        try {
            spdlog::error("error in save_image_thread: {}", e.what());
        } catch (...) {
        }
    }
}

void save_image_thread::complete(Shared& shared, img_item& item, SaveOutcome outcome,
                                 const std::string& reason, const std::wstring& writtenAs)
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
        try {
            spdlog::error("error in save_image_thread: {}", e.what());
        } catch (...) {
        }
    }
}

} // namespace app
