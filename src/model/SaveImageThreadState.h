// The image writer's state that its lanes, its sweeps and its end share, and
// the small helpers they use; private to the writer's source files.

#pragma once

#include "app/Utf8.h"
#include "model/SaveImageThread.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fmt/format.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace app {

// The images dropped because no more could be taken, by why: the queue was
// full, or the writes into folders that do not answer were at their cap.
struct save_image_thread::Drops {
    uint32_t full = 0;
    uint32_t hung = 0;
    // The writes known not to answer, and their folders (Shared::hungFolders),
    // at the last drop for their cap.
    size_t hungWrites = 0;
    std::string hungFolders;
    bool empty() const { return full == 0 && hung == 0; }
};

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
    WatchHold watchHold;    // likewise
    // When a sweep of each folder was last asked for.
    std::mutex sweptMutex;
    std::map<std::string, int64_t> swept;

    // The sweeps of stale temporaries, on a thread of their own.
    std::mutex sweepMutex; // down to sweeperEnded
    std::condition_variable sweepChanged;
    std::deque<std::string> sweepQueue;
    bool sweeping = false;
    std::string sweepFolder; // the folder being swept
    int64_t sweepSince = 0;  // since when (the writer's clock)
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

    std::mutex mutex;              // everything down to dropsReported
    std::condition_variable idle;  // a lane ended or finished a write
    std::condition_variable watch; // a write began, or the end did
    bool running = true;
    std::map<std::string, std::shared_ptr<Lane>> lanes; // the folders with images or an outage
    size_t waiting = 0;                                 // over all lanes
    size_t writing = 0;                                 // lanes writing
    size_t lanesRunning = 0;
    std::vector<std::thread> ended; // threads of lanes that ended, to be joined
    Drops unreported;               // the drops not reported yet
    int64_t lastDropReport = 0;
    bool dropsReported = false;

    // Held while anybody is called back; owner is cleared, under it, when the
    // writer is left behind, so no call reaches the writer's owner after that.
    std::mutex callbackMutex;
    save_image_thread* owner = nullptr;

    // Under mutex: whether the lane's write has not returned for the limit.
    bool hangs(const Lane& lane) const { return lane.writing && clock() - lane.writingSince >= kNoAnswerMs; }
    // Under mutex: whether the folder is known not to answer.
    bool notAnswering(const std::string& folder) const
    {
        const auto at = lanes.find(folder);
        return at != lanes.end() && (at->second->notAnswering || hangs(*at->second));
    }
    // Under mutex: the writes into folders known not to answer; they leave
    // the bound on images held.
    size_t hungWrites() const
    {
        size_t hung = 0;
        for (const auto& [folder, lane] : lanes)
            if (lane->writing && lane->notAnswering)
                ++hung;
        return hung;
    }
    // Under mutex: the folders whose writes are known not to answer, each
    // quoted, in the order of their names.
    std::string hungFolders() const
    {
        std::string folders;
        for (const auto& [folder, lane] : lanes)
            if (lane->writing && lane->notAnswering)
                folders += fmt::format("{}'{}'", folders.empty() ? "" : ", ", folder);
        return folders;
    }
    // Under mutex: the threads of ended lanes, to be joined outside it.
    std::vector<std::thread> takeEnded() { return std::exchange(ended, {}); }
};

// The images refused or dropped because their folder does not answer, with
// the outage's report when it was seen just now; handed out of the lock.
struct save_image_thread::Refusals {
    struct Outage {
        std::string folder;
        uint32_t lost = 0;
    };
    std::vector<Outage> seen;
    std::vector<std::shared_ptr<img_item>> items;
};

namespace save_image_detail {

// A path for a message; never throws.
inline std::string printable(const std::wstring& path)
{
    try {
        return wide_to_utf8(path);
    } catch (const std::exception&) {
        return "<path that is not valid text>";
    }
}

// The text as a wide string; bytes that are not UTF-8 become '?'.
inline std::wstring wide_text(const std::string& text)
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

// The folder as the lanes know it, without looking at it: repeated slashes,
// "." and a trailing slash dropped ("/s/./a", "/s//a" and "/s/a/" all give
// "/s/a"; "" for the current folder). A ".." stays ("/s/b/../a" is a lane
// apart from "/s/a"): after a link, "b/.." is the folder that holds the
// link's target, not "/s", and which folder it is cannot be told without a
// look at the folder, which may not answer. So one folder may have two
// lanes, but two folders never share one. Only "/.." is "/" by itself.
inline std::string normal_folder(const std::string& folder)
{
    const bool absolute = !folder.empty() && folder.front() == '/';
    std::vector<std::string> parts;
    for (size_t at = 0; at <= folder.size();) {
        const size_t slash = std::min(folder.find('/', at), folder.size());
        std::string part = folder.substr(at, slash - at);
        at = slash + 1;
        if (part.empty() || part == "." || (part == ".." && absolute && parts.empty()))
            continue;
        parts.push_back(std::move(part));
    }
    std::string normal = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i)
        normal += (i == 0 ? "" : "/") + parts[i];
    return normal;
}

// The folder of the path as the lanes know it: all before the last slash,
// made normal ("/" for a file in the root, "" for a bare name).
inline std::string folder_of(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L'/');
    if (slash == std::wstring::npos)
        return {};
    return normal_folder(printable(path.substr(0, std::max<size_t>(slash, 1))));
}

inline std::string plural(size_t n, const char* one, const char* more)
{
    return fmt::format("{} {}", n, n == 1 ? one : more);
}

inline void join_all(std::vector<std::thread>& threads)
{
    for (std::thread& thread : threads)
        if (thread.joinable())
            thread.join();
    threads.clear();
}

} // namespace save_image_detail

} // namespace app
