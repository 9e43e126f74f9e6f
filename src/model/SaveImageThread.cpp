// The image writer's construction, its end (finish), and how it tells what
// became of the images (the log, onSaveFailed, an item's done).

#include "model/SaveImageThread.h"

#include "app/Clock.h"
#include "app/ProgramEnd.h"
#include "model/SaveImageThreadState.h"

#include <chrono>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace app {

using save_image_detail::folder_of;
using save_image_detail::join_all;
using save_image_detail::plural;
using save_image_detail::printable;
using save_image_detail::wide_text;

// The log text is kept as given and the shown text is the same string widened, because a text that
// is not the program's own is shown as it is.
SaveReason::SaveReason(std::string text) : text(std::move(text))
{
    shown = wide_text(this->text);
}

SaveReason SaveReason::of(const std::exception& e)
{
    // The exception's own text goes to the log and shown_text(e) to the user, through the
    // two-string constructor.
    return {e.what(), shown_text(e)};
}

save_image_thread::save_image_thread(ImageWriter writer, SteadyClock clock, StaleTemporaries stale,
                                     WatchHold watchHold)
    : shared_(std::make_shared<Shared>())
{
    // An empty writer or clock falls back to write_image_file and steady_ms, so the header's
    // default empty SteadyClock still gives a working clock.
    shared_->writer = writer ? std::move(writer) : ImageWriter(write_image_file);
    shared_->clock = clock ? std::move(clock) : SteadyClock(steady_ms);
    shared_->stale = std::move(stale);
    shared_->watchHold = std::move(watchHold);
    // Callbacks reach onSaveFailed only through owner; finishBy clears it when it gives up, so
    // threads left behind call nobody.
    shared_->owner = this;
    // The threads capture the shared state by shared_ptr, not this, so a thread left running keeps
    // what it reads alive after the writer object is gone.
    sweeper_ = std::thread([shared = shared_] { runSweeps(shared); });
    try {
        watcher_ = std::thread([shared = shared_] { runWatch(shared); });
    } catch (...) {
        stopSweeps();
        sweeper_.join();
        throw;
    }
}

save_image_thread::~save_image_thread()
{
    try {
        // When finish already ran, this returns its first result, since finishBy returns the
        // stored finished_.
        finish(kFinishLimit);
    } catch (...) {
        // Only the log can fail here; the lanes are joined or left already.
    }
}

bool save_image_thread::finish(std::chrono::milliseconds limit)
{
    const auto now = std::chrono::steady_clock::now();
    // Only the earliest ask is kept, so the log's timings and the give-up message measure from it
    // even when finish is called again.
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
    // Time from the first ask to the deadline, rounded up to whole milliseconds: finish(5000 ms)
    // gives 5000; it is used only in log lines.
    const auto limit = std::chrono::ceil<std::chrono::milliseconds>(deadline - *endAsked_);
    const auto begun = std::chrono::steady_clock::now();
    Shared& s = *shared_;
    {
        std::lock_guard lock(s.mutex);
        // Setting running under the mutex and notifying wakes the watch so it ends instead of
        // sleeping out its interval.
        s.running = false;
        s.watch.notify_all();
    }
    // The watch calls nobody for long (no folder is looked at on it).
    if (watcher_.joinable())
        watcher_.join();
    std::unique_lock lock(s.mutex);
    // True when every lane has ended, is known not to answer, or hangs by the writer's clock; a
    // lane still writing into an answering folder keeps the wait going.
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
    // Success needs every lane ended, not merely only hung ones left.
    const bool ended = s.lanesRunning == 0;
    std::vector<std::thread> done = s.takeEnded();
    if (ended) {
        lock.unlock();
        join_all(done);
        const auto written = std::chrono::steady_clock::now();
        // The images are all written, so the end's result is whether the sweep also ends by the
        // deadline.
        finished_ = endSweeps(deadline, limit);
        logEnd(begun, written);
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
        // The count adds the images lost earlier, those queued and the one being written: lost 2,
        // queued 3, writing one gives "6 images".
        if (lane->notAnswering || s.hangs(*lane))
            hungFolders.push_back(fmt::format(
                "'{}' ({} not saved while it did not answer)", folder,
                plural(lane->lost + lane->queue.size() + (lane->writing ? 1 : 0), "image", "images")));
        // Items dropped from a queue are taken out of the waiting count too, so that count matches
        // the queues.
        s.waiting -= lane->queue.size();
        lane->queue.clear();
        if (lane->thread.joinable())
            left.push_back(std::move(lane->thread));
    }
    lock.unlock();
    join_all(done);
    {
        std::lock_guard callbacks(s.callbackMutex);
        // report and complete check owner under this same mutex, so once it is null no callback
        // starts, and one already running has returned.
        s.owner = nullptr;
    }
    {
        std::lock_guard telling(s.tellMutex);
        // From here tell logs nothing for the lanes left behind.
        s.lanesLetGo = true;
    }
    // Hung lanes are detached, not joined: their write may never return.
    for (std::thread& thread : left)
        thread.detach();
    ProgramEnd::leaveRunning();
    finished_ = false;
    constexpr size_t kNamed = 10;
    std::string names;
    // At most ten paths are named; with 13 not written, ten names are followed by " and 3 more".
    for (size_t i = 0; i < notWritten.size() && i < kNamed; ++i)
        names += fmt::format("{}'{}'", i == 0 ? "" : ", ", notWritten[i]);
    if (notWritten.size() > kNamed)
        names += fmt::format(" and {} more", notWritten.size() - kNamed);
    std::string folders;
    for (size_t i = 0; i < hungFolders.size(); ++i)
        folders += (i == 0 ? "" : ", ") + hungFolders[i];
    const auto now = std::chrono::steady_clock::now();
    // Before the deadline only folders that do not answer were left, so the message says waiting
    // stopped; otherwise the deadline passed.
    const std::string when =
        now < deadline ? fmt::format("stopped waiting after {} ms for folders that do not answer",
                                     std::chrono::ceil<std::chrono::milliseconds>(now - *endAsked_).count())
                       : fmt::format("did not finish within {} ms", limit.count());
    spdlog::error("The image writer {}: {} not written: {}{}", when,
                  plural(notWritten.size(), "image is", "images are"), names,
                  folders.empty() ? std::string() : "; folders that do not answer: " + folders);
    const auto written = std::chrono::steady_clock::now();
    // The sweep's result is not kept: the end has failed already.
    endSweeps(deadline, limit);
    logEnd(begun, written);
    return false;
}

void save_image_thread::logEnd(std::chrono::steady_clock::time_point begun,
                               std::chrono::steady_clock::time_point written) const
{
    const auto ms = [](auto duration) {
        return std::chrono::ceil<std::chrono::milliseconds>(duration).count();
    };
    const auto now = std::chrono::steady_clock::now();
    spdlog::info("The image writer's end took {} ms: {} ms before it was told to finish (the end's other "
                 "work), {} ms for its images, {} ms for its sweep of stale temporaries",
                 ms(now - *endAsked_), ms(begun - *endAsked_), ms(written - begun), ms(now - written));
}

void save_image_thread::tell(Shared& shared, int level, const std::string& text)
{
    // Every failure is swallowed, since tell is called from catch blocks and must never throw.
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
        // A null owner means the writer was given up; nothing is logged or told.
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
    // The placement is told only when the name written differs from the item's own path and it has
    // a listener; with neither that nor a done there is nothing to call, and the mutex is not
    // taken.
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
