#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace app {

// Prepares snapshots off the GUI thread: one worker runs the jobs handed to it
// (turn the snapped frame, draw the overlays into it, queue it for the image
// writer) one after the other, in the order they came, so that the live view
// keeps painting while a large image is prepared and the files are queued in
// the order they were asked for.
//
// Waiting for the worker is bounded: an overlay that hangs in its drawing (a
// call that cannot be stopped) never keeps a camera from closing or the
// program from ending. Stopping leaves such a job behind: it is reported
// through its abandon call at once, and what it hands over when it finally
// returns is thrown away, so it reaches nobody who may be gone by then.
class SnapshotPreparer {
public:
    // Runs what a job hands over (queueing the image, reporting a failure)
    // unless the job was left behind; then it does nothing and gives false.
    using HandOver = std::function<bool(const std::function<void()>& deliver)>;
    // Runs on the worker; must not throw (what escapes is logged). Everything
    // it does with objects that may not outlive the preparer goes through the
    // hand-over.
    using Job = std::function<void(const HandOver& handOver)>;
    // Called instead of the job's hand-over when it will never run or was left
    // behind, on the thread that stopped the preparer; must not throw.
    using Abandon = std::function<void()>;

    // How long stopping waits for the jobs handed over, and closing a camera
    // for the snapshot being prepared.
    static constexpr std::chrono::milliseconds kFinishLimit{5000};

    // Starts the worker; throws std::system_error when it cannot be started.
    SnapshotPreparer();
    // finish(kFinishLimit) unless it was called.
    ~SnapshotPreparer();
    SnapshotPreparer(const SnapshotPreparer&) = delete;
    SnapshotPreparer& operator=(const SnapshotPreparer&) = delete;

    // Hands a job to the worker and returns at once. After finish the job is
    // abandoned at once.
    void post(Job job, Abandon abandon = {});
    // Jobs handed over and not finished, the running one included.
    size_t pending() const;
    // Waits until every job handed over so far has run.
    void waitUntilIdle();
    // The same, waiting at most limit; false when jobs are still there. A job
    // still running then is taken as hanging: finish does not wait for it
    // again.
    bool waitUntilIdle(std::chrono::milliseconds limit);
    // Runs what was handed over, waiting at most limit in all. The jobs that
    // have not started by then are abandoned; a job still running is left
    // behind and abandoned (its worker ends on its own when the job returns).
    // True when every job ran. Later calls do nothing and give the first
    // call's result.
    bool finish(std::chrono::milliseconds limit = kFinishLimit);

private:
    struct Entry {
        Job job;
        Abandon abandon;
    };
    struct Shared;
    // The worker's loop; it holds the shared state, never the preparer.
    static void run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    std::thread worker_;
};

} // namespace app
