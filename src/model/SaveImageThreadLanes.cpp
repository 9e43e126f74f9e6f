// The image writer's lanes (one per folder while it has images to write),
// the bound on the images held, and the outages of folders that stop
// answering.

#include "model/SaveImageThread.h"

#include "app/FolderCalls.h"
#include "app/Localization.h"
#include "model/SaveImageThreadState.h"

#include <algorithm>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace app {

namespace {

// Why no image is taken while the writes into folders that do not answer are
// at their cap: how many, and the folders (quoted, as Shared::hungFolders).
ShownError hung_writes_full(size_t hung, const std::string& folders)
{
    return ShownError("Messages/HungWritesFull",
                      "{0} writes into folders that do not answer have not returned ({1}), and no image is "
                      "taken until one of them does",
                      {std::to_string(hung), folders});
}

} // namespace

using save_image_detail::folder_of;
using save_image_detail::join_all;
using save_image_detail::plural;
using save_image_detail::printable;
using save_image_detail::wide_text;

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
    Refusals refusals;
    seeOutages(s, refusals);
    const std::string folder = folder_of(item->path);
    const auto known = s.lanes.find(folder);
    // Why the image is dropped for want of room (one count set), if it is.
    Drops why;
    Drops drops;
    if (known != s.lanes.end() && known->second->notAnswering) {
        const std::shared_ptr<Lane>& lane = known->second;
        ++lane->lost;
        auto seen = std::find_if(refusals.seen.begin(), refusals.seen.end(),
                                 [&](const Refusals::Outage& outage) { return outage.folder == folder; });
        if (seen != refusals.seen.end())
            seen->lost = lane->lost;
        refusals.items.push_back(std::move(item));
    } else if (const size_t hung = s.hungWrites(); s.waiting > kMaxWaiting ||
                                                   s.waiting + (s.writing - hung) >= kMaxHeld ||
                                                   hung >= kMaxHungWrites) {
        // A write known not to answer holds its image apart from the bound:
        // it would otherwise hold a place of the folders that answer for as
        // long as its folder hangs. At their own cap, they are what is full.
        if (hung >= kMaxHungWrites) {
            why.hung = 1;
            why.hungWrites = hung;
            why.hungFolders = s.hungFolders();
            ++s.unreported.hung;
            s.unreported.hungWrites = hung;
            s.unreported.hungFolders = why.hungFolders;
        } else {
            why.full = 1;
            ++s.unreported.full;
        }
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
                tellRefusals(s, refusals);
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
    tellRefusals(s, refusals);
    if (!why.empty()) {
        reportDrops(s, drops);
        complete(s, *item, SaveOutcome::Dropped,
                 SaveReason::of(why.hung > 0
                                    ? hung_writes_full(why.hungWrites, why.hungFolders)
                                    : ShownError("Messages/SaveQueueFull", "the save queue is full", {})));
    }
}

void save_image_thread::seeOutages(Shared& s, Refusals& refusals)
{
    // A folder whose write hangs gives up what waits for it: those images
    // would hold the memory that the images of folders that answer need.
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
}

void save_image_thread::tellRefusals(Shared& s, const Refusals& refusals)
{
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
}

void save_image_thread::runWatch(const std::shared_ptr<Shared>& shared)
{
    Shared& s = *shared;
    try {
        std::unique_lock lock(s.mutex);
        // A test's hold runs with the lock let go; the lanes are read after
        // it, once the lock is held again.
        const auto holdAt = [&s, &lock](WatchPoint point) {
            if (!s.watchHold)
                return;
            lock.unlock();
            s.watchHold(point);
            lock.lock();
        };
        for (;;) {
            holdAt(WatchPoint::Waits);
            if (!s.running)
                break;
            // The writer's clock (a test's may be moved) is looked at now and
            // then while a write is out into a folder not yet known to hang.
            const bool out = std::any_of(s.lanes.begin(), s.lanes.end(), [](const auto& entry) {
                return entry.second->writing && !entry.second->notAnswering;
            });
            if (out)
                s.watch.wait_for(lock, kWatchEvery);
            else
                s.watch.wait(lock);
            if (!s.running)
                break;
            holdAt(WatchPoint::Woke);
            if (!s.running)
                break;
            Refusals refusals;
            seeOutages(s, refusals);
            if (refusals.seen.empty())
                continue;
            lock.unlock();
            tellRefusals(s, refusals);
            refusals = {}; // the images go outside the lock
            lock.lock();
            s.idle.notify_all();
        }
    } catch (const std::exception& e) {
        tell(s, spdlog::level::err, fmt::format("error in save_image_thread: {}", e.what()));
    }
}

save_image_thread::Drops save_image_thread::takeDropsToReport(Shared& shared, bool queueRanEmpty)
{
    if (shared.unreported.empty())
        return {};
    const int64_t now = shared.clock();
    if (!queueRanEmpty && shared.dropsReported && now - shared.lastDropReport < kDropReportIntervalMs)
        return {};
    shared.dropsReported = true;
    shared.lastDropReport = now;
    return std::exchange(shared.unreported, {});
}

void save_image_thread::reportDrops(Shared& shared, const Drops& drops)
{
    if (drops.full > 0)
        report(shared, fmt::format("failed to save image: the save queue is full, {} dropped",
                                   plural(drops.full, "image", "images")));
    if (drops.hung > 0)
        report(shared, fmt::format("failed to save image: {}, {} dropped",
                                   hung_writes_full(drops.hungWrites, drops.hungFolders).what(),
                                   plural(drops.hung, "image", "images")));
}

void save_image_thread::runLane(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Lane>& lane)
{
    Shared& s = *shared;
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (lane->queue.empty()) {
            // The drops not yet reported are once nothing waits anywhere.
            const Drops drops = s.waiting == 0 ? takeDropsToReport(s, true) : Drops{};
            if (drops.empty())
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
        s.watch.notify_all();
        lock.unlock();
        const Written written = saveItem(s, item);
        lock.lock();
        lane->writing = false;
        --s.writing;
        // The write returned: a folder that did not answer does again.
        const uint32_t lost = lane->notAnswering ? std::exchange(lane->lost, 0) : 0;
        const bool answersAgain = std::exchange(lane->notAnswering, false);
        const Drops drops = takeDropsToReport(s, s.waiting == 0);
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

} // namespace app
