#pragma once

#include "app/RateCounter.h"
#include "device/BinningEntry.h"
#include "device/DeviceInfo.h"
#include "device/FormatEnumeration.h"
#include "device/Grabber.h"
#include "device/GuardedCallback.h"
#include "device/NotificationGate.h"
#include "device/SensorRegion.h"
#include "device/Sink.h"
#include "device/SnapHandover.h"
#include "device/StallWatchdog.h"
#include "device/VideoFormat.h"
#include "device/VideoRecorder.h"
#include "device/ViewTransform.h"
#include "device/WaitClock.h"
#include "filter/FilterPipeline.h"
#include "kyrgx/ImageDescriptor.h"
#include "kyrgx/PixelFormat.h"
#include "kyrgx/PixelMemory.h"
#include "kyrgx/Vec2.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct vsx_imagebuffer;

namespace VSXUtil {
class PropertyItem;
} // namespace VSXUtil

namespace app {

// A change that would alter the size of the frames a running recording
// receives; the recording keeps its file, and the camera what it had.
class RecordingBlocksChange : public std::runtime_error {
public:
    explicit RecordingBlocksChange(const std::string& operation)
        : std::runtime_error(
              operation + ": the frame size cannot change while the camera records; stop the recording first")
    {
    }
};

// One open camera: the only way the model, the panels and the plug-ins reach
// a camera. It opens and closes the device, lists and sets its video formats,
// frame rates and binning, and keeps the camera's filter pipeline.
//
// Always held through a shared pointer and never copied: its address is the
// queue sink's listener and is captured by the camera's notification handlers
// (which reach it only while their registration lasts).
//
// Life: construct -> openDevice or openGrabber -> assign onFrame and
// onFilterSupportChanged -> load_device_state (or the default format and
// rate) -> startLive -> pause, resume, snaps, changes with the stream stopped
// -> save_device_state -> closeDevice -> release.
//
// Threads: every operation runs on the GUI thread unless its comment says
// otherwise. Frames arrive on the stream's frame thread (framesQueued,
// imageready_handler, onFrame), notifications and device loss on the camera
// library's event thread. The live, paused, device-lost and trigger-mode
// flags and the watchdog are atomics; the rate counter has a lock of its own.
class VideoDeviceController : public vsx::QueueSinkListener {
public:
    // Milliseconds on a monotonic clock (tests pass a manual one).
    using Clock = std::function<int64_t()>;
    using PropertyItemList = std::vector<std::shared_ptr<VSXUtil::PropertyItem>>;
    // Builds the panel layer's feature list of an open camera.
    using PropertyItemsBuilder = std::function<PropertyItemList(const std::shared_ptr<vsx::Grabber>&)>;

    VideoDeviceController();
    ~VideoDeviceController() override;
    VideoDeviceController(const VideoDeviceController&) = delete;
    VideoDeviceController& operator=(const VideoDeviceController&) = delete;

    // ---- the queue sink's listener (the stream's frame thread)
    bool sinkConnected(vsx::QueueSink& sink, const vsx::ImageType& type, size_t minBuffers) override;
    void sinkDisconnected(vsx::QueueSink&) override {}
    void framesQueued(vsx::QueueSink& sink) override;

    static constexpr std::chrono::milliseconds kSnapTimeout{1000};

    // ---- opening, streaming and closing
    // Opens the first camera whose model name or unique name is name (a
    // camera open before is closed and released first). False when none matched.
    bool openDevice(const std::wstring& name);
    // Takes over a grabber whose device is open (the device selection dialog
    // opens devices this way) and sets the camera up. Always true.
    bool openGrabber(std::shared_ptr<vsx::Grabber> grabber);
    // Closes the device as far as it can, logging each step that fails; the
    // grabber and the camera's identity stay (the grabber is let go when the
    // camera refuses to close). Never throws.
    void closeDevice();
    // Sets the stream up and starts it; a pause ends with the stream it paused,
    // so this clears paused. Throws "live_prepare: failed to prepare graph -
    // <message>" or "Failed to start live: <message>".
    void startLive();
    // Stops the stream; paused stays as it was (the paused frame is still served).
    void stopLive();
    // Pauses at the next frame, which it keeps (snaps and colour picks are
    // served from it while paused), then stops the acquisition; the stream
    // stays set up. The frame thread pauses the camera inside that frame's
    // delivery, which isPausing marks, so it is the last frame the live view
    // and the plug-ins see. The pause waits at most the snap's time-out from
    // its request, for that frame and its delivery together. When no frame
    // comes by then, the pause keeps the last frame the camera delivered (a
    // frame of an earlier pause since the start, when none came since); only
    // a camera that delivered nothing since its start is paused without a
    // frame (snaps are then empty and colour picks zero). A delivery still
    // running then (of the frame that claimed the pause, or of one begun
    // before the request) is not waited for: its frame is kept as it is, and
    // the delivery ends on its own and changes nothing of the pause. A snap
    // that waits for the next frame is handed the kept one. Does nothing
    // unless live. Throws "pause failed.", and the camera goes on streaming,
    // when the acquisition does not stop.
    void pause();
    // The frame kept by the pause (GUI thread); empty when the camera is not
    // paused or the pause kept none. Its pixels stay until the next pause or
    // start.
    kyr_kelvane::image_descriptor pausedFrame() const
    {
        return paused_ ? pausedFrame_ : kyr_kelvane::image_descriptor{};
    }
    // Throws "resume failed.".
    void resume();
    // Polled from the GUI tick: true once when a live camera that is neither
    // paused nor in trigger mode sent no frame for more than 5000 ms.
    bool isStreamStalled();
    void setStallCheck(bool enabled);

    // ---- frames (frame thread) and snaps
    // The work on one frame: frame rate, filters, onFrame, a pending snap.
    // The caller's pixels are not kept beyond the call (the camera's own
    // frames are, for a pause: see pause), unless a filter wrote them.
    void imageready_handler(const kyr_kelvane::image_descriptor& frame);
    // A copy of the next frame, waiting at most timeout; while paused the frame
    // taken when pausing. Empty when no frame came. The pixels stay valid until
    // the next snap or pause.
    kyr_kelvane::image_descriptor snapImage(std::chrono::milliseconds timeout = kSnapTimeout);
    // The same without waiting: the frame thread that delivers the next frame
    // hands it to receiver (its pixels valid only during the call; a receiver
    // that throws is logged). While paused, receiver gets the frame taken when
    // pausing at once, on this thread (empty when the pause kept none). False,
    // and the receiver dropped, while an earlier one still waits. Nothing
    // calls a receiver when no frame comes: the caller's time-out withdraws it
    // with cancelSnap.
    bool requestSnap(SnapHandover::Receiver receiver);
    // Withdraws the receiver of requestSnap. True when it waited and is now
    // never called; false when none waited or it was just handed a frame.
    bool cancelSnap() { return snap_.withdraw(); }
    bool isSnapPending() const { return snap_.pending() || pauseAsked_.load(); }
    // True on the frame thread during the delivery of the frame a pause keeps.
    bool isPausing() const { return pausingDelivery_.load(); }
    // Red, green, blue and a fourth byte of pixel (x, y), clamped into the
    // image: of the paused frame, or (only inside onFrame) of the frame being
    // delivered. Zeros otherwise.
    std::array<uint8_t, 4> pixelColor(int x, int y) const;
    // Frames counted by the watchdog since the last start or trigger change.
    uint32_t frameCount() const { return watchdog_.frames(); }

    // ---- camera notifications (handlers run on the library's event thread)
    // The controller's own: "TriggerMode" and the four LUT features.
    void registerNotifications();
    // One registration per feature: registering a name again replaces the
    // previous registration. Null when nothing was registered. Once the
    // registration ends (unregistered, replaced, the camera closed or the
    // controller released) the handler is never called again, even when the
    // library fails to drop it; a handler running then is waited for.
    void* registerNotification(const std::string& name, const vsx::NotificationHandler& handler);
    void unregisterNotification(const std::string& name);
    // Ends every registration (failures are logged) and empties the map.
    void unregisterAllNotifications();
    std::vector<std::string> registeredNotifications() const;

    // ---- state files
    // Writes "<stem>_settings.json" beside the camera's state file (a failure
    // is logged), then the state file itself through the camera library. When
    // the state file cannot be written, the settings file is put back as it
    // was, so the two never disagree, and "saveDeviceState() failed: <message>"
    // is thrown.
    void save_device_state(const std::wstring& path);
    // Applies "<stem>_settings.json" (binning, then format) and then the
    // state file. A missing settings file is logged and the state file is
    // still applied.
    void load_device_state(const std::wstring& path);
    // One parameter file per filter in the settings folder.
    void saveFilters();
    // Loads the camera's "Default" user set, keeping format and frame rate, and
    // starts the stream again.
    void resetDevice();

    // ---- the device check and state
    // Throws std::runtime_error "vsx::Grabber is NULL.", "no device open." or
    // "device not valid." when the camera cannot be used.
    void checkDevice() const;
    // A grabber exists and its device is open and valid. Never throws.
    bool isDeviceOpen() const;
    bool isLive() const { return live_.load(); }
    bool isPaused() const { return paused_.load(); }
    bool isDeviceLost() const { return deviceLost_->load(); }
    bool isTriggerMode() const { return triggerMode_.load(); }
    // Frames per second delivered lately (RateCounter); any thread.
    float measuredFramerate() const { return rateCounter_->rate(); }
    std::string uniqueName() const { return uniqueName_; }
    vsx::DeviceInfo deviceInfo() const { return deviceInfo_; }
    std::shared_ptr<vsx::Grabber> grabber() const { return grabber_; }
    std::wstring pixelformatNameW() const;
    std::wstring pixelFormatNameW() const { return pixelformatNameW(); }
    bool hasPixelformats() const { return !pixelformats_.empty(); }
    filter::FilterPipeline& filters() { return pipeline_; }
    std::string binningText() const { return currentBinning_.text(); }
    BinningEntry currentBinning() const { return currentBinning_; }
    // The display format of the current pixel format (NONE when unsupported).
    kyrgx::PixelFormat pixelType() const;

    // ---- queries that ask the device
    // Whether the camera has a feature of that exact name. Never throws for
    // failures of the camera library.
    bool hasProperty(const std::string& name) const;
    bool hasLutEnable() const;
    bool hasEventSelector() const;
    bool hasFramerate() const;
    // The frame rate last read or set; read from the camera while none is
    // known (-1 when it has no readable "AcquisitionFrameRate").
    double framerate();
    std::vector<std::string> binningTexts() const;

    // The panel layer's feature list of the open camera, built on first use by
    // the installed builder and kept until the camera closes.
    std::vector<std::weak_ptr<VSXUtil::PropertyItem>> getPropertyItems();
    static void setPropertyItemsBuilder(PropertyItemsBuilder builder);

    // ---- video formats and frame rates
    std::vector<std::string> pixelformatNames() const;
    // The sizes offered for a pixel format; the current format's are cached.
    std::vector<Resolution> resolutions(const std::string& pixelformat);
    // The frame rates of the current format (cached).
    std::vector<double> framerates();
    VideoFormat videoformat() const;
    // The largest size of the deepest supported format that offers any.
    VideoFormat defaultVideoformat();
    double defaultFramerate();
    // Applies a pixel format and size, keeping the frame rate as near as the
    // new format allows. Refused while live ("setVideoformat: Option is not
    // available in live mode") and for a format the camera does not offer
    // ("Videoformat is not available."), and while a recording runs for a
    // size other than the current one (RecordingBlocksChange).
    void setVideoformat(std::string pixelformat, int64_t width, int64_t height);
    // Refused while live ("setFramerate: Not available in live mode").
    void setFramerate(double rate);

    // ---- the region of the sensor the camera delivers
    // The camera's "OffsetX", "OffsetY", "Width" and "Height". Throws when one
    // is missing or cannot be read.
    SensorRegion region() const;
    // Writes a region: on each axis an offset that moves back before the size
    // and a size that shrinks before the offset, so that a camera whose size
    // is limited by its offset takes it whether the region grows or shrinks;
    // then keeps the frame rate as near as the new size allows. Refused while
    // live ("setRegion: Option is not available in live mode"). A value the
    // camera refuses puts the previous region back and throws
    // "setRegion: <message>"; the members then follow what the camera has.
    // While a recording runs only the offsets may change: another size is
    // refused with RecordingBlocksChange before anything is written.
    void setRegion(const SensorRegion& region);
    // The whole sensor: the offsets at their minima, then the sizes at the
    // largest they reach from there. Fails as setRegion does; refused while a
    // recording runs unless the camera delivers the whole sensor already.
    void resetRegion();

    // ---- binning, decimation, video norm and input channel
    bool hasBinning() const;
    // Applies the choice with that text (a choice found in a "Binning" or
    // "Decimation" enumeration selects that entry) and the size nearest to the
    // same field of view. A text no choice has is ignored. Refused while live;
    // a factor the camera refuses throws "setBinningSkippingValue: <message>"
    // and keeps the previous choice. Another choice than the current one is
    // refused while a recording runs (RecordingBlocksChange).
    void setBinningSkippingValue(const std::string& text);
    std::vector<std::string> videonorms() const;
    std::vector<std::string> inputchannels() const;
    std::string videonorm() const;
    std::string inputchannel() const;
    bool hasVideonorm() const;
    bool hasInputchannel() const;
    void set_videonorm(const std::string& displayName);
    void set_inputchannel(const std::string& displayName);
    // The offered size of the format nearest in area to width x height.
    VideoFormat nearestVideoformat(const std::string& pixelformat, int32_t width, int32_t height);

    // ---- video recording (the recording plug-in's)
    // Starts a recording into the file (H.265 for codec "H265", else H.264);
    // quality 0 lets the writer choose the bit rate. False (and logged) when
    // none could be started, also while one runs. `finished` hears of the file
    // once it is complete; the file replaces only what `agreed` names (see
    // VideoRecorder::start).
    bool aviStart(const std::wstring& fileName, const std::string& codec, bool hardwareAcceleration,
                  int32_t quality, VideoRecorder::FinishedHandler finished = {},
                  const std::optional<ReplaceAgreement>& agreed = std::nullopt);
    // Frame thread: encodes the frame into the running recording; nothing
    // without one. Inside onFrame the frame is written at the time the camera
    // took the frame being delivered (see VideoRecorder::addFrame); elsewhere
    // it follows the frame before by a frame period. False when this frame
    // ended the recording (VideoRecorder::end says why).
    bool aviAddFrame(const kyr_kelvane::image_descriptor& frame);
    // Frame thread: the running recording leaves the frame being delivered
    // out (paused), and the time it spans with it.
    void aviSkipFrame();
    // Ends the recording and returns at once; its file is finished in the
    // background. Nothing without a running recording. Closing the camera and
    // releasing the controller end it too.
    void aviStop();
    const VideoRecorder& recorder() const { return recorder_; }

    // ---- autofocus (runs while the camera streams)
    // Whether the camera can focus once on demand (its family's command or
    // region switch). Logs and answers false for failures past the device check.
    bool hasAutoFocus();
    // Throws "Focus_Enable_Region_of_Interest / AutoFocusROIEnable is not available.".
    void setAutoFocusROI(bool enable);
    // One-push autofocus on a region around the point (pixels of the delivered
    // image). Failures are logged, not thrown.
    void startAutoFocus(kyrgx::Vec2<int> point);
    // The transport-layer type of the camera's interface: 0 selects the
    // one-push features, any other value the GenICam ones. 0 on failure.
    int32_t transportLayerType() const;
    // ("OffsetX", "OffsetY"), each 0 when it cannot be read.
    std::pair<int32_t, int32_t> sensorOffset() const;

    // ---- callbacks (assigned by other components; empty ones are skipped)
    // After a video format was applied to the open camera.
    std::function<void(VideoDeviceController*)> onVideoformatChanged;
    // Every frame while live and not paused, on the frame thread.
    std::function<void(VideoDeviceController*, const kyr_kelvane::image_descriptor&)> onFrame;
    // After a requested snap was copied or handed over, on the frame thread.
    std::function<void(VideoDeviceController*)> onSnapped;
    // When the filters become able or unable to run on the pixel format.
    std::function<void(VideoDeviceController*)> onFilterSupportChanged;
    // The LUT editor's hooks, called on the library's event thread; they may
    // be assigned and emptied while a notification runs.
    GuardedCallback<void(const std::string&)> onLutSelectorChanged;
    GuardedCallback<void(int64_t)> onLutValueChanged;
    GuardedCallback<void(int64_t)> onLutIndexChanged;
    GuardedCallback<void(bool)> onLutEnableChanged;

    // How this camera's image is shown. The GUI thread changes it (the live
    // view, the configuration file); frame threads read it for the images
    // they save. Each call hands over the whole transform under a lock: a
    // reader never gets the turn of one change with the mirrors of another.
    ViewTransform viewTransform() const;
    void setViewTransform(const ViewTransform& transform);

    // Replaces the millisecond clock (tests); call before opening.
    void setClock(Clock clock);
    // Replaces the clock the pause keeps its deadline on (tests); GUI thread,
    // not during a pause.
    void setWaitClock(std::shared_ptr<WaitClock> clock) { waitClock_ = std::move(clock); }

private:
    void initDevice();
    // Inside onFrame: when the camera took the frame being delivered, in
    // nanoseconds of its clock; empty elsewhere or when the camera gave none.
    std::optional<int64_t> deliveredFrameTime() const;
    void live_prepare();
    void syncFromDevice(const vsx::PropertyMap& map);
    void onTriggerMode(vsx::Property& property);
    void onLutSelector(vsx::Property& property);
    void onLutEnable(vsx::Property& property);
    void onLutValue(vsx::Property& property, GuardedCallback<void(int64_t)>& callback);
    void focusAutoAt(kyrgx::Vec2<int> point);
    void focusOnePushAt(kyrgx::Vec2<int> point);
    vsx::PropertyMap propertyMapOrThrow() const;
    void set_videoformat(const std::string& pixelformat, int64_t width, int64_t height);
    void applySize(const vsx::PropertyMap& map, const char* feature, int64_t value, int64_t& member);
    // Width and height as the camera has them now (a value it cannot read stays).
    void readSizeBack(const vsx::PropertyMap& map);
    void updateFilterSupport();
    void clearFormatCaches();
    // Writes a region (a negative size: the largest the offset leaves) and
    // rolls back to the previous one when the camera refuses a value.
    void applyRegion(const SensorRegion& region);

    std::shared_ptr<vsx::Grabber> grabber_;
    std::vector<uint32_t> pixelformats_;
    std::vector<Resolution> resolutionCache_;
    std::string pixelformat_;
    int64_t width_ = 0;
    int64_t height_ = 0;
    std::vector<double> framerateCache_;
    double framerate_ = -1.0;
    std::atomic<bool> paused_{false};
    // GUI thread: the frame a pause keeps (snaps and colour picks are served
    // from it while paused), a copy in pausedBuffer_. It stays through a
    // resume, so a pause that no frame reaches keeps it; a start drops it.
    kyr_kelvane::image_descriptor pausedFrame_;
    std::vector<uint8_t> pausedBuffer_;
    // Gives a reference to a buffer of the camera library back.
    struct ImageBufferRelease {
        void operator()(vsx_imagebuffer* buffer) const;
    };
    using HeldBuffer = std::unique_ptr<vsx_imagebuffer, ImageBufferRelease>;
    // The deliveries a pause meets, under one mutex. Each frame passes a gate
    // before the filters, where the first frame after a pause request claims
    // it (and pauses the camera: no later frame passes), and ends by becoming
    // the last frame delivered, whose pixels are kept (the camera's buffer
    // held, or the filter output, which only a frame past the gate writes)
    // until the next delivery ends.
    struct Deliveries {
        std::mutex mutex;
        std::condition_variable ended;
        bool pauseAsked = false;                // not yet claimed by a frame
        bool delivering = false;                // a frame is between the gate and its end
        bool abandoned = false;                 // a pause gave up on the frame before it was filtered
        kyr_kelvane::image_descriptor inFlight; // the frame being delivered, once filtered
        kyr_kelvane::image_descriptor last;     // empty when its pixels are not kept
        HeldBuffer held;                        // the camera's buffer of last, if any
    } deliveries_;
    std::atomic<bool> pauseAsked_{false};      // deliveries_.pauseAsked, for queries
    std::atomic<bool> pausingDelivery_{false}; // frame thread: delivering the frame a pause keeps
    // The per-frame work; pixels is the camera's buffer the frame lies in
    // (null when the caller keeps the pixels only for the call).
    void deliver(const kyr_kelvane::image_descriptor& frame, vsx_imagebuffer* pixels);
    // Drops the last delivered frame and gives its buffer back.
    void forgetLastDelivered();
    // Shared with the device-lost handler, which may outlive this object.
    std::shared_ptr<std::atomic<bool>> deviceLost_ = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> live_{false};
    std::atomic<bool> stallCheck_{true};
    PropertyItemList propertyItems_;
    kyr_kelvane::image_descriptor lastFrame_;
    // The camera's time of the frame being delivered (frame thread only).
    std::optional<int64_t> deliveredTakenNs_;
    SnapHandover snap_;
    StallWatchdog watchdog_;
    std::unique_ptr<RateCounter> rateCounter_;
    vsx::DeviceInfo deviceInfo_;
    std::string uniqueName_;
    filter::FilterPipeline pipeline_;
    std::vector<std::shared_ptr<filter::FilterBase>> filterList_; // the pipeline's, fixed
    kyr_kelvane::image_descriptor filterOutput_;
    kyrgx::PixelMemory filterBuffer_;
    std::atomic<bool> triggerMode_{false};
    // One registration of a notification handler with the camera library.
    struct Registration {
        void* token = nullptr;
        std::shared_ptr<NotificationGate> gate;
    };
    std::map<std::string, Registration> notifications_;
    VideoRecorder recorder_;
    std::vector<BinningEntry> binningEntries_;
    BinningEntry currentBinning_;
    Clock clock_;
    std::shared_ptr<WaitClock> waitClock_ = WaitClock::steady();
    mutable std::mutex viewTransformMutex_;
    ViewTransform viewTransform_;
};

} // namespace app
