#pragma once

#include "app/FileIdentity.h"
#include "app/Localization.h"
#include "app/OwnTemporaries.h"
#include "filter/Image.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace app {

// The kinds of image file the program writes.
enum class ImageFileKind { Bmp, Png, Jpeg, Tiff };

// The kind of file a path asks for by the extension of its file name, in any
// letter case: ".bmp", ".png", ".jpg" or ".jpeg", ".tif" or ".tiff". Nothing
// for another extension or none (a file name whose only dot is its first
// character has none). A colon is an ordinary character of the name.
std::optional<ImageFileKind> image_file_kind(const std::wstring& path);

// Writes an RGB32 image (blue, green, red, alpha bytes per pixel) as a file of
// the kind through the camera library, which reads the image's memory in place
// and puts the finished file on the path, replacing what has that name.
// Quality is the JPEG quality, 1 to 100. Throws std::runtime_error with the
// camera library's reason (or that it gave none) when the image cannot be
// wrapped or written, and the library's own exception when it is not
// initialised.
void write_image_file(const ImageUtil::Image& image, ImageFileKind kind, const std::wstring& path,
                      int quality);

// Where a queued image may go when its name is taken.
struct ImagePlacement {
    // The file the user agreed the image replaces: what the image's name held
    // when the user was asked (ReplaceAgreement::agreed). Only that very file
    // is replaced; another that took the name since stays. Nothing: the image
    // replaces no file.
    std::optional<FileIdentity> replaces;
    // The next name to try after a taken one (the writer's thread; it may
    // throw). Empty: "<stem>_<n><ext>" for n = 1, 2, … after the image's own
    // name.
    std::function<std::wstring(const std::wstring& taken)> nameAfter;
    // Whether a missing folder of the image's name is made first (with its
    // parents): an image sequence's, whose folder nobody made before the
    // capture. A snap goes to a folder the user chose in the dialog.
    bool makeFolder = false;
    // Told on the writer's thread, before the item's done, when the image was
    // written under another name than its own because a file had that name
    // (the name written; it must not throw). May be empty.
    std::function<void(const std::wstring& written)> writtenElsewhere;
};

// Why an image was not written: the text for the log, and the same in the
// user's language for a box (a library's or the system's own text stays as it
// is). It reads as its log text where a plain string is asked for.
struct SaveReason {
    std::string text;
    std::wstring shown;

    SaveReason() = default;
    // A text that is not the program's own: shown as it is.
    SaveReason(std::string text);
    SaveReason(const char* text) : SaveReason(std::string(text)) {}
    SaveReason(std::string text, std::wstring shown) : text(std::move(text)), shown(std::move(shown)) {}
    // What the failure says, in the log and to the user (app::shown_text).
    static SaveReason of(const std::exception& e);
    operator const std::string&() const { return text; }
    bool empty() const { return text.empty(); }
};

// What became of one queued image.
enum class SaveOutcome {
    Written, // the file is written
    Failed,  // it could not be written (reported through onSaveFailed)
    Dropped, // the queue was full or the writer stopped before it (reported by count)
};

// The image writer: it writes queued images so that neither the GUI thread
// nor a camera's frame thread waits for the disk. Images go to their folder in
// the order they were queued, one at a time; each folder has a lane (a thread)
// of its own while it has images to write, so that a folder that stops
// answering (a share whose server went away, a stopped FUSE mount) holds only
// its own images, never those of another folder.
//
// Each image is written under a hidden temporary name in its folder first
// (temporary_name_beside) and then given its name without replacing anything:
// a file that took the name meanwhile (another program, a second copy of this
// one) stays, and the image goes to the next free name (its placement's
// nameAfter, or "<stem>_1<ext>", "<stem>_2<ext>" …), which the log names
// and the placement is told. An image replaces only the file its placement
// names (the one the user agreed to replace), and that only while its name
// still holds that very file. When an image goes into a folder for the first
// time, and again once the last look is a minute old, the temporaries that
// killed writes of this program left there are cleared
// (remove_stale_temporaries) on a thread of the writer's own: no image
// waits for that.
//
// A folder is known by its path as spelt, less what cannot change which
// folder it names: "/s/./a", "/s//a", "/s/a/" and "/s/a" are one folder, but
// "/s/b/../a" is another lane (after a link "b", ".." leads elsewhere, and
// the folder is not looked at to tell). An image is accepted while
// at most ten wait, over all folders, and while fewer than twelve are held
// (waiting, or being written into a folder that answers); a further one is
// dropped. A folder whose write has not returned for kNoAnswerMs does not
// answer: the images waiting for it are dropped (they would hold the memory
// that other folders' images need), and every further image for it is refused
// at once, until that write returns. Its hung write no longer counts among
// the images held, so that folders that answer go on being written whatever
// number of others hang; the hung writes have a cap of their own
// (kMaxHungWrites), past which no image is taken until one returns (the
// reason such a drop gives names those writes and their folders, not a full
// queue). Each
// outage is reported once, within moments of the limit whether or not
// another image comes (a thread of the writer's own watches the writes):
// when it is seen (logged, and told to onFolderNotAnswering with the folder
// and the images lost so far), and by a closing line with the count when the
// folder answers again or the program ends. Every other image that is not written is
// reported too: a failed write at once, through its done when it has one and
// through onSaveFailed when not; images dropped for a full queue (or for
// the cap on hung writes) through onSaveFailed by their count and why, at
// most once a second while no image can be taken and once more when the
// queue runs empty.
//
// Stopping (finish, or destruction) writes what is still queued, but waits for
// that and for the sweep of stale temporaries only until one deadline: a write
// or a sweep that hangs (a folder on a lost network share, a FIFO in place of
// the file) never keeps the program from ending, and a folder known not to
// answer is neither swept nor waited for at all.
// The images not written then are named in the log, the writes that hang are
// left to their folders (the program then leaves without destroying its
// static objects, ProgramEnd::leaveRunning), and nothing the writer left
// calls anybody back or logs any more. An image pushed once stopping began is
// dropped and reported: the end waits for no write it did not know of.
class save_image_thread {
public:
    // Called once per queued image with what became of it and, unless it was
    // written, the reason. Runs on the folder's lane (for an image dropped or
    // refused at once on the pushing thread, for one given up when its
    // folder's outage is seen on that thread or the writer's watch), never
    // after the writer was stopped; it must not throw and must not push.
    using Done = std::function<void(SaveOutcome outcome, const SaveReason& reason)>;

    using Placement = ImagePlacement;

    // One queued image.
    struct img_item {
        std::shared_ptr<ImageUtil::Image> image; // RGB32, overlays drawn in
        std::wstring path;                       // its extension selects the kind
        int32_t quality = 75;                    // JPEG quality as the caller gave it
        Done done;                               // may be empty
        Placement placement;
    };

    // Writes one complete image file at exactly the path given (a temporary
    // name beside the image's own); throws when it cannot. Tests put a slow or
    // failing writer in the place of write_image_file.
    using ImageWriter = std::function<void(const ImageUtil::Image& image, ImageFileKind kind,
                                           const std::wstring& path, int quality)>;
    // Milliseconds of a steady clock, for the pace of the drop reports.
    using SteadyClock = std::function<int64_t()>;
    // Where the writer's watch of the writes stands: about to look at the
    // lanes and wait, or just woken from that wait.
    enum class WatchPoint { Waits, Woke };
    // Tests: runs on the watch at each WatchPoint with the lanes' lock let go
    // (the watch reads the lanes only once it has the lock again); a test
    // holds the watch there while a lane changes. Empty: nothing runs.
    using WatchHold = std::function<void(WatchPoint point)>;

    static constexpr size_t kMaxWaiting = 10;
    // Images held at most: waiting, or being written (in any folder).
    static constexpr size_t kMaxHeld = 12;
    // Writes into folders known not to answer at most; each holds its image
    // and its thread until its folder answers.
    static constexpr size_t kMaxHungWrites = 16;
    // How long a write may take before its folder counts as not answering.
    static constexpr int64_t kNoAnswerMs = 5000;
    // Taken names stepped over before an image is given up.
    static constexpr int kMaxNamesTried = 1000;
    static constexpr int64_t kDropReportIntervalMs = 1000;
    // How long stopping waits for the images still queued.
    static constexpr std::chrono::milliseconds kFinishLimit{5000};
    // How often a folder is looked at again for stale temporaries.
    static constexpr int64_t kSweepEveryMs = 60'000;
    // How often the writer's clock is looked at while a write is out, to see
    // an outage without waiting for the next image.
    static constexpr std::chrono::milliseconds kWatchEvery{100};

    // Starts the sweeping thread and the watch of the writes (a folder's
    // lane starts with its first image); throws std::system_error when one
    // cannot be started.
    explicit save_image_thread(ImageWriter writer = write_image_file, SteadyClock clock = {},
                               StaleTemporaries stale = {}, WatchHold watchHold = {});
    // finish(kFinishLimit) unless it was called.
    ~save_image_thread();
    save_image_thread(const save_image_thread&) = delete;
    save_image_thread& operator=(const save_image_thread&) = delete;

    // Queues the image, or drops it when more than ten wait (or twelve are
    // held), refuses it when its folder does not answer (see the class), or
    // drops it once stopping began (finishBy; that one is logged with its
    // name, and told to onSaveFailed unless it has a done). Any thread; never
    // blocks on a write. A drop report (and the item's done) runs on the
    // calling thread.
    void push(std::shared_ptr<ImageUtil::Image> image, std::wstring path, int quality, Done done = {},
              Placement placement = {});

    // Writes one item (a folder's lane): the kind by the path's extension, JPEG
    // quality clamped to 1..100, under its name or, when that is taken, the
    // next free one (see the class). A failure is logged "failed to save
    // image: <reason>" and handed to the item's done, or to onSaveFailed for
    // an item without one; it never throws.
    void save(const std::shared_ptr<img_item>& item);

    // Images waiting, over all folders; those being written not counted.
    size_t waiting() const;
    // Waits until every image queued so far is written or reported (a write
    // that hangs is waited for).
    void waitUntilIdle();
    // Waits until every sweep of stale temporaries asked for so far has ended.
    void waitUntilSwept();

    // Asks the sweep of stale temporaries to end at the next entry, file or
    // process it comes to, and returns at once; no sweep starts afterwards.
    // The program's end asks it together with the other work it waits for,
    // then waits for all of it (finishBy). GUI thread.
    void stopSweeps();
    // Stops the writer once it has written what is queued, and the sweep of
    // stale temporaries (stopSweeps), waiting for both at most until the
    // deadline; a folder known not to answer is not waited for, neither its
    // write nor its sweep (nor a sweep that has not come back from its folder
    // for kNoAnswerMs). How long each part took is logged. No image is
    // taken from the first call on. True when both ended in time. Otherwise
    // the images not written are logged by name (the first of them, and how
    // many), the writes that hang are left to their folders, the program is
    // left running (ProgramEnd::leaveRunning), and what was left logs
    // nothing and calls nobody back any more; a sweep that has not ended is
    // left to run likewise. Each give-up is logged with the time from the
    // first ask to the deadline. GUI thread; later calls do nothing and give
    // the first call's result.
    bool finishBy(std::chrono::steady_clock::time_point deadline);
    // finishBy(limit from now).
    bool finish(std::chrono::milliseconds limit = kFinishLimit);

    // Failure reports, mostly on a folder's lane (drop reports also on a
    // pushing thread). Set it before the first push; it may be empty.
    std::function<void(const std::wstring& text)> onSaveFailed;
    // Told once per outage of a folder, when it is seen (on a pushing
    // thread, or the writer's watch): the folder and the images for it lost
    // so far. Set it before the first push; it may be empty.
    std::function<void(const std::wstring& folder, uint32_t lost)> onFolderNotAnswering;

private:
    struct Shared;
    struct Lane;
    struct Refusals;
    // Under the mutex: the folders whose write has not returned for the
    // limit are marked as not answering and what waits for them is taken
    // out, to be told (tellRefusals) outside it.
    static void seeOutages(Shared& shared, Refusals& refusals);
    // Logs and tells each outage seen, and tells each refused image why.
    static void tellRefusals(Shared& shared, const Refusals& refusals);
    // The watch of the writes: sees an outage without waiting for an image.
    static void runWatch(const std::shared_ptr<Shared>& shared);
    // Whether the folder's sweep is not to be waited for: its folder is known
    // not to answer, or the sweep has not come back from it for the limit.
    static bool sweepHangs(Shared& shared, const std::string& folder, int64_t since);
    // A folder's lane: writes its images until none waits, then ends. It
    // holds the shared state, not the writer object.
    static void runLane(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Lane>& lane);
    // What became of a written item: the outcome, the reason unless it was
    // written, and the name it was written as.
    struct Written {
        SaveOutcome outcome = SaveOutcome::Written;
        SaveReason reason;
        std::wstring as;
    };
    // Writes the item and reports a failure; the item's done is left to the
    // caller (complete), so that it is told once the lane's state says the
    // write has returned.
    static Written saveItem(Shared& shared, const std::shared_ptr<img_item>& item);
    // Asks the sweeping thread to clear the stale temporaries of the path's
    // folder, unless it did lately (a folder's lane).
    static void sweepFolderOf(Shared& shared, const std::wstring& path);
    // The sweeping thread's loop.
    static void runSweeps(const std::shared_ptr<Shared>& shared);
    // Waits for the sweeping thread, asked to end, until the deadline (not
    // at all while it sweeps a folder that does not answer); leaves it to
    // run after that, logging nothing more (limit: for the log line).
    // Whether it ended.
    bool endSweeps(std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds limit);
    // Logs the text at error level and, when tellOwner, hands it to
    // onSaveFailed; never throws, does nothing once the writer was left
    // behind.
    static void report(Shared& shared, const std::string& text, bool tellOwner = true);
    // Logs a line unless the writer was left behind; never throws.
    static void tell(Shared& shared, int level, const std::string& text);
    // Tells the item's placement when the image was written under another
    // name (writtenAs), then calls the item's done; never throws, does
    // nothing once left behind.
    static void complete(Shared& shared, img_item& item, SaveOutcome outcome, const SaveReason& reason,
                         const std::wstring& writtenAs = {});
    struct Drops;
    // The drops to report now (none, or all not reported yet), under the mutex.
    static Drops takeDropsToReport(Shared& shared, bool queueRanEmpty);
    // Logs the drops and tells them to onSaveFailed, one line per reason.
    static void reportDrops(Shared& shared, const Drops& drops);

    // Logs how long each part of the end took: from the first ask until
    // finishBy (begun), the images (until written), the sweep (until now).
    void logEnd(std::chrono::steady_clock::time_point begun,
                std::chrono::steady_clock::time_point written) const;

    std::shared_ptr<Shared> shared_;
    std::thread sweeper_;
    std::thread watcher_;
    std::optional<bool> finished_; // finish's result once it ran
    // When the end first asked the sweep (or the writer) to stop.
    std::optional<std::chrono::steady_clock::time_point> endAsked_;
};

} // namespace app
