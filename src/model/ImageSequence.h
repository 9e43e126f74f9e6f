#pragma once

#include "app/FileIdentity.h"
#include "app/FolderCalls.h"
#include "app/ParameterContainer.h"
#include "app/ReplaceQuestion.h"
#include "kyrgx/ImageDescriptor.h"
#include "views/SequenceViewData.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace app {

struct CaptureNameShape;

// What a run that writes its names over existing files gives up, for the
// question before it starts: the files in the folder whose names the run
// writes in turn, from its first name on and no further than its end
// condition lets it go, and the name it starts at when it keeps them all.
struct SequenceFilesToReplace {
    std::string folder;
    std::string first; // the run's first name, which a file has
    std::string last;  // the file of those with the highest number
    size_t count = 0;
    std::string freeName; // the first name no file has: the timer dock's
};

// One camera's timed image sequence: its settings, kept as parameters and
// stored in the camera's "_sequence.json", its running state, and the hooks
// through which it reaches its device instance.
//
//   "targetDirectory"      string  the Pictures folder
//   "filenamePrefix"       string  "Image"
//   "indexEnabled"         bool    true
//   "index"                int     0..9999999, 0
//   "timestampEnabled"     bool    false
//   "timestampFormat"      string  "HH_MM_SS"
//   "imageFiletype"        string  "BMP"
//   "jpgQuality"           int     0..100, 100
//   "hotkey"               string  "Space"
//   "intervallMinutes"     int     0..60, 0
//   "intervallSeconds"     int     0..59, 20
//   "endAfterTimeEnabled"  bool    false
//   "endTimeMinutes"       int     0..60, 0
//   "endTimeSeconds"       int     0..59, 20
//   "endAfterFramesEnabled" bool   false
//   "endFrames"            int     0..9999999, 0
//
// A started run captures the first frame one interval after the start and
// then one frame per interval (every frame for an interval of 0:00) until it
// is stopped or an end condition holds at a capture; a single capture takes
// the next frame and ends. Intervals and end times are measured on a steady
// clock, the time stamps of file names come from the wall clock.
//
// Threads: onFrame and the hooks it calls run on the camera's frame thread,
// everything else on the GUI thread. One mutex guards the state and every
// read or write of the settings made here; no hook is called with it held.
class ImageSequence : public helper::ParameterContainer {
public:
    // The clocks of a sequence; tests replace them.
    struct Clocks {
        std::function<int64_t()> steadyMs;        // intervals and end times
        std::function<std::time_t()> wallSeconds; // time stamps of file names
    };

    ImageSequence();
    // The names its captures took stay held until the writer gives them
    // back (releaseName), also when the sequence goes first.
    ~ImageSequence();
    ImageSequence(const ImageSequence&) = delete;
    ImageSequence& operator=(const ImageSequence&) = delete;

    // Replaces the clocks (an empty one keeps its current clock).
    void setClocks(Clocks clocks);

    // The settings for the sequence docks.
    SequenceViewData viewData() const;
    // Takes all sixteen settings (numbers clamped to their ranges). A change
    // of the names (folder, prefix, numbering, index or type) starts the
    // numbering at "index" again (see start).
    void setViewData(const SequenceViewData& data);

    bool isRunning() const;
    // Whether the armed capture is a single one (any thread).
    bool isCapturingSingle() const;
    // The capture interval in seconds.
    int32_t intervalSeconds() const;
    // Milliseconds until the next capture (negative when it is overdue); 0
    // when not running.
    int64_t remainingMilliseconds() const;
    // The JPEG quality for the writer.
    int jpgQuality() const;

    // The full path of the next image: "targetDirectory" / prefix, "_" and
    // "index" + the numbers taken when "indexEnabled", "_" day "_" month "_" year when
    // "timestampEnabled" with "DD_MM_YY" in "timestampFormat", "_" hour "_"
    // minute "_" second when "timestampEnabled", and ".bmp", ".jpg", ".png"
    // or ".tiff" by "imageFiletype" (any letter case). A prefix the settings
    // dock would refuse (read from an edited file) is written as
    // file_name_prefix makes it (logged once per prefix): the file stays in
    // the folder and shows.
    //
    // A capture never replaces a file the user has not agreed to replace: a
    // single capture, and every capture of a run that was not answered
    // Replace, takes the first such name that no file has and no capture
    // still being written holds (of any camera: the sequences of all cameras
    // share one list of those names). With a number the number goes up;
    // without one "_1", "_2" … is added. Only a run the user agreed to at its
    // start writes the names in turn over the files the question counted,
    // each once, and over no other; even it skips the names other cameras'
    // captures still hold.
    //
    // This is the name the timer dock shows: during a run the one its next
    // capture takes; before a run the one Start begins with: the name the
    // user chose when a file has it (Start asks whether to replace it, see
    // start), else the one its first capture takes.
    //
    // It looks at the folder (a look that waits longer than
    // FolderCalls::lookLimit() counts the name as free; a listing that waits
    // longer than FolderCalls::limit() throws FolderNotAnswering): call it off
    // the GUI thread.
    std::filesystem::path nextFileName() const;
    // The same without a look at the folder: the next name by the numbers
    // taken and the names other captures hold, for a text shown while the
    // folder is looked at (any thread, no file-system call).
    std::filesystem::path plainNextFileName() const;
    // Changes whenever the next name may have changed through the sequence
    // itself: its names set anew, a capture, a start or an end. Any thread.
    uint64_t namesEpoch() const;
    // The end conditions for the timer dock: "On user request", "After <n>
    // more frames.", "After <m> minutes and <s> seconds." or both joined by
    // "or after". The frames are those the run captures before it ends (a
    // run ends after at least one), the time what is left of it: during a
    // run what is left of them, else all of them, as Start begins anew;
    // never below 0.
    std::wstring summaryText() const;

    // Arms a capture of the next frame, unless something is armed already.
    // Makes no call on the target folder: its image's writer makes a missing
    // folder, and says so when it cannot.
    void captureSingle();

    // What the search for a capture's name starts from, taken under the
    // sequence's lock; the search runs without it, as it may wait on the
    // folder. The sequence's own; callers only carry it in a StartPlan.
    struct NameSearch {
        std::shared_ptr<const CaptureNameShape> shape;
        uint64_t from = 0;
        bool hinted = false; // numbers below from were found in use
        // An agreed run writes over these files, and over no other.
        bool agreed = false;
        std::map<std::string, FileIdentity> agreedFiles;
        uint64_t owner = 0;
        uint64_t epoch = 0;
        std::function<void(const std::filesystem::path&)> between;
    };
    // What a run that starts now begins with, taken without a look at the
    // folder (see start).
    struct StartPlan {
        std::shared_ptr<const CaptureNameShape> shape;
        uint64_t first = 0; // of the numbers taken
        // The user chose where the names begin: a file that has the first one
        // is asked about.
        bool chosen = false;
        std::optional<uint64_t> bound; // the most names the run writes, when chosen
        NameSearch freeSearch;         // for the first free name
        uint64_t epoch = 0;            // the sequence's names as the plan was taken
    };
    // The files of the folder a run that starts so would overwrite, each a
    // name it writes in turn before it ends, and the question about them.
    struct Overwrites {
        SequenceFilesToReplace question;
        std::map<std::string, FileIdentity> files;
    };
    // What the folder holds for the plan: nothing when the run replaces no
    // file at once.
    struct StartSurvey {
        std::optional<Overwrites> overwrites;
    };
    enum class StartResult {
        Started,
        Refused, // Cancel
        Stale,   // the names changed (or a capture took one) since the plan
    };
    // nextFileName in two steps, for a caller that must not wait on the
    // folder: the plan, taken without a file-system call, and the look, on
    // any thread (also once the sequence is gone).
    struct NameLook {
        NameSearch search;
        std::optional<StartPlan> plan; // before a run
        uint64_t epoch = 0;            // namesEpoch as the plan was taken
    };
    NameLook planNextFileName() const;
    static std::filesystem::path lookNextFileName(const NameLook& look);

    // A start in three steps, for a caller that must not wait on the folder:
    // the plan (no file-system call), the survey (any thread: makes a missing
    // folder and looks at its files, each call waiting at most
    // FolderCalls::limit(); throws std::runtime_error naming the folder when
    // it cannot be made or listed or does not answer), and the start itself
    // (the plan's thread: asks askOverwrite when the survey found files the
    // run would replace, then begins the run; no file-system call).
    StartPlan planStart() const;
    static StartSurvey surveyStart(const StartPlan& plan);
    StartResult startSurveyed(const StartPlan& plan, StartSurvey survey);
    // Begins a run at the name the timer dock shows (nextFileName): its
    // running numbers go on after those that captures took, stepping over the
    // names files have, as they do after a restart of the program. Only when
    // the names were changed (setViewData) and no capture took one since does
    // a run begin at "index" itself; when a file has that name (its
    // extension in any letter case), askOverwrite is told the files the run
    // would replace (see SequenceFilesToReplace) and answers: Replace lets
    // this run, and only this one, replace each of those files once (see
    // nextFileName); Keep starts it at the free name and replaces nothing;
    // Cancel leaves the sequence idle and asks again at the next start. Names
    // with a time stamp are not known before their captures: such a run is
    // not asked about and replaces nothing. A missing target folder is
    // created. Throws std::runtime_error naming the folder when it cannot be
    // made or listed; the sequence then stays idle. The three steps above in
    // one, on the calling thread.
    void start();
    // Ends a run or an armed single capture; calls onStopped in any case.
    void stop();
    // Offered every delivered frame of the camera (frame thread). An exception
    // of onCapture leaves it before the capture is counted.
    void onFrame(const kyr_kelvane::image_descriptor& frame);

    // A run whose images cannot be written, one after the other, ends: a
    // folder that refuses files or a full disk would fail every image to come.
    static constexpr uint32_t kFailuresInARowToStop = 3;
    // The run a capture taken now belongs to; it changes with every start.
    // A single capture (and a capture while idle) belongs to no run: kNoRun,
    // which no outcome counts for. Any thread.
    static constexpr uint64_t kNoRun = UINT64_MAX;
    uint64_t runId() const;
    // What the writer made of an image captured in that run (the writer's
    // thread). A written image clears the count of failures in a row; the
    // kFailuresInARowToStop-th failure in a row ends the run, if it still
    // runs, through onStopped and gives true. Images of an earlier run, and
    // failures of single captures, end nothing.
    bool imageSaved(uint64_t runId, bool written);
    // An image captured in that run was dropped (a full queue, a folder that
    // does not answer); it ends nothing. Any thread.
    void imageDropped(uint64_t runId);
    // The images of the last run started that were not saved: failed,
    // dropped or refused; single captures, before or after the run, are not
    // the run's. Any thread.
    uint32_t imagesNotSaved() const;

    // Who holds the names this sequence's captures took (any thread).
    uint64_t nameOwner() const { return owner_; }
    // Gives up a name a capture of the owner took, once its image is written
    // or given up; any thread, also after the owner is gone. Until then no
    // sequence, of this camera or another, takes the name.
    static void releaseName(uint64_t owner, const std::filesystem::path& path);
    // The file the image of a name the owner's capture holds may replace:
    // for an agreed run's name, the file of that name the user gave up (as it
    // was when the user was asked); nothing for every other name.
    static std::optional<FileIdentity> agreedFile(uint64_t owner, const std::filesystem::path& path);
    // The writer found a held name taken by a file that appeared after the
    // capture took it (another program, another copy of this one): takes the
    // next name of the same pattern (number, or "_<n>" suffix, and time
    // stamp as the capture's) that no file has and nobody holds, for the
    // owner, gives the taken one back and returns the new one. Any thread,
    // also after the owner is gone. Throws std::runtime_error for a name the
    // owner does not hold.
    static std::filesystem::path nameAfterTaken(uint64_t owner, const std::filesystem::path& taken);

    // Set by the device instance; unset, a run that would replace files does
    // not start.
    std::function<ReplaceChoice(const SequenceFilesToReplace& files)> askOverwrite;
    std::function<void(ImageSequence*)> onStopped;
    std::function<void(ImageSequence*)> onStarted;
    // The frame and the file it is to be written to. The name stays held
    // until releaseName; without onCapture it is given back at once.
    std::function<void(const kyr_kelvane::image_descriptor&, const std::filesystem::path&)> onCapture;
    // Tests: runs between the two looks at a name a capture may take, with
    // the sequence's lock held; empty in the program.
    std::function<void(const std::filesystem::path&)> betweenNameLooks;

private:
    enum class Clash { None, Agreed, Refused };
    struct Name {
        std::filesystem::path path;
        uint64_t number = 0; // of the numbers taken, when "indexEnabled"
    };

    // The settings' name pattern, with the time given.
    std::shared_ptr<const CaptureNameShape> shapeLocked(const std::optional<std::tm>& local) const;
    // The same with the wall clock's time when the names carry one.
    std::shared_ptr<const CaptureNameShape> shapeNowLocked() const;
    // The name the numbers taken so far give, whether or not it is free.
    std::filesystem::path numberedNameLocked() const;
    NameSearch nameSearchLocked() const;
    // The next capture's name (see nextFileName); reserve holds it for the
    // owner, atomically with the look among the names others hold. Without
    // lookAtFiles only the names others hold are looked at.
    static Name searchName(const NameSearch& search, bool reserve, bool lookAtFiles);
    // Keeps what a search found in use, when the names did not change since.
    void noteSearched(const NameSearch& search, const Name& found) const;
    bool mayReplaceLocked() const;
    int64_t intervalMsLocked() const;
    int64_t endTimeMsLocked() const;
    // The most images a run can capture before its end conditions end it;
    // nothing when they do not bound it.
    std::optional<uint64_t> captureBoundLocked() const;
    StartPlan planStartLocked() const;
    // The files of the folder a run that starts so would overwrite; nothing
    // when no file has its first name. Throws std::runtime_error naming the
    // folder when it cannot be listed or does not answer.
    static std::optional<Overwrites> overwritesOf(const StartPlan& plan);
    // Asks about the files a run that starts so would overwrite; Replace
    // hands them over in agreedFiles.
    Clash confirmOverwrite(std::optional<Overwrites> overwrites,
                           std::map<std::string, FileIdentity>& agreedFiles);

    mutable std::mutex mutex_;
    Clocks clocks_;
    // The names were changed and no capture took one since: the next run
    // starts at "index" itself, and asks when a file has that name.
    bool numberingChosen_ = false;
    bool running_ = false;
    bool singleShot_ = false;
    int64_t lastCapture_ = 0;
    int64_t startTime_ = 0;
    uint32_t count_ = 0; // captures since the last start (end conditions)
    uint64_t taken_ = 0; // running numbers used since the names last changed
    // Numbers below it were found in use by files (a hint, names without time only).
    mutable uint64_t freeFrom_ = 0;
    bool overwriteAgreed_ = false; // the running run was answered Replace
    // The files that Replace gave up and the run has not replaced yet: their
    // names, the extension in lower case, and which files they were when the
    // user was asked.
    std::map<std::string, FileIdentity> agreedFiles_;
    const uint64_t owner_;
    uint64_t run_ = 0;    // changes with every start, stop, end and armed single capture
    uint64_t names_ = 0;  // changes with run_, with the names set anew and with every capture
    uint64_t starts_ = 0; // changes with every start
    uint32_t failuresInARow_ = 0;
    uint32_t notSaved_ = 0;                            // images of the run started last that were not saved
    mutable std::optional<std::wstring> warnedPrefix_; // the prefix last logged as unusable

    std::shared_ptr<helper::stringParameter> targetDirectory_;
    std::shared_ptr<helper::stringParameter> filenamePrefix_;
    std::shared_ptr<helper::boolParameter> indexEnabled_;
    std::shared_ptr<helper::IntParameter> index_;
    std::shared_ptr<helper::boolParameter> timestampEnabled_;
    std::shared_ptr<helper::stringParameter> timestampFormat_;
    std::shared_ptr<helper::stringParameter> imageFiletype_;
    std::shared_ptr<helper::IntParameter> jpgQuality_;
    std::shared_ptr<helper::stringParameter> hotkey_;
    std::shared_ptr<helper::IntParameter> intervallMinutes_;
    std::shared_ptr<helper::IntParameter> intervallSeconds_;
    std::shared_ptr<helper::boolParameter> endAfterTimeEnabled_;
    std::shared_ptr<helper::IntParameter> endTimeMinutes_;
    std::shared_ptr<helper::IntParameter> endTimeSeconds_;
    std::shared_ptr<helper::boolParameter> endAfterFramesEnabled_;
    std::shared_ptr<helper::IntParameter> endFrames_;
};

} // namespace app
