/*
 * Holds one camera's recording settings and state behind a single mutex, together with small path
 * helpers that pick apart file names by the last slash or backslash. startCapture and stopLocked
 * start and stop the camera controller's recording and remember which controller and recording id
 * they used. addFrame runs per frame: it turns and flips the frame like the live view, lets every
 * plug-in draw onto it through a reused offscreen Graphics, and hands the result to that
 * controller. When the controller refuses a frame, addFrame clears the recording and tells
 * recordingEnded why.
 */
#include "scripting/AviWorkspace.h"

#include "app/AppFolders.h"
#include "app/IApplicationContext.h"
#include "app/Utf8.h"
#include "device/VideoDeviceController.h"
#include "filter/ImageTransform.h"
#include "kyrgx/Graphics.h"
#include "kyrgx/graphics_context.h"
#include "model/PluginContext.h"
#include "model/PluginHost.h"
#include "views/liveview/LiveViewController.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <system_error>

namespace app {

namespace {

// Index just after the last separator, or 0 without one; for "C:\a\b.avi" it is 5, the position of
// 'b'.
size_t file_name_start(const std::wstring& path)
{
    const size_t separator = path.find_last_of(L"/\\");
    return separator == std::wstring::npos ? 0 : separator + 1;
}

// Ends the image being drawn, whatever the drawing did.
class ImageEnd {
public:
    explicit ImageEnd(kyrgx::Graphics& graphics) : graphics_(graphics) {}
    ~ImageEnd() { graphics_.context()->endImage(); }
    ImageEnd(const ImageEnd&) = delete;
    ImageEnd& operator=(const ImageEnd&) = delete;

private:
    kyrgx::Graphics& graphics_;
};

} // namespace

// A dot before the file name start belongs to a folder, so "C:\my.dir\video" gets ".mp4" appended
// while "a\clip.avi" becomes "a\clip.mp4".
std::wstring path_with_extension(const std::wstring& path, const std::wstring& ext)
{
    const size_t start = file_name_start(path);
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || dot < start)
        return path + ext;
    return path.substr(0, dot) + ext;
}

std::wstring video_file_for_codec(const std::wstring& path, const std::string& codec)
{
    if (codec != "H265")
        return path;
    const size_t start = file_name_start(path);
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || dot < start)
        return path;
    std::wstring ext = path.substr(dot);
    // Lower-casing lets ".AVI" and ".Avi" switch to ".mp4" too.
    for (wchar_t& c : ext)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return ext == L".avi" ? path_with_extension(path, L".mp4") : path;
}

// Trailing separators are trimmed down to one character, so "a//b" gives "a", "//b" gives "/" and
// "\b" falls back to its first character "\".
std::wstring path_folder(const std::wstring& path)
{
    const size_t separator = path.find_last_of(L"/\\");
    if (separator == std::wstring::npos)
        return {};
    std::wstring folder = path.substr(0, separator);
    while (folder.size() > 1 && (folder.back() == L'/' || folder.back() == L'\\'))
        folder.pop_back();
    return folder.empty() ? path.substr(0, 1) : folder;
}

std::wstring path_file_name(const std::wstring& path)
{
    return path.substr(file_name_start(path));
}

AviWorkspace::AviWorkspace(Plugin::PluginContext* context) : IWorkspace(context)
{
    // The default file sits in the Documents known folder.
    fileName_ = path_to_wide(path_from_wide(get_known_folder(kFolderDocuments)) / "video.avi");
}

AviWorkspace::~AviWorkspace()
{
    // An exception leaving a destructor would end the process, so a failing lock or stop is only
    // logged; holding the lock makes a frame being composed finish first.
    try {
        std::lock_guard lock(mutex_);
        stopLocked();
        graphics_.reset();
        target_.reset();
    } catch (const std::exception& e) {
        spdlog::error("AviWorkspace::~AviWorkspace() failed: {}", e.what());
    }
}

std::shared_ptr<VideoDeviceController> AviWorkspace::controller() const
{
    if (!context)
        return nullptr;
    // The camera is found by matching its device info against this workspace's device; a null
    // context gives empty.
    for (const std::shared_ptr<VideoDeviceController>& camera : context->deviceControllers())
        if (camera && camera->deviceInfo() == device)
            return camera;
    return nullptr;
}

AviWorkspace::StartResult AviWorkspace::startCapture(const std::optional<ReplaceAgreement>& agreed)
{
    std::lock_guard lock(mutex_);
    if (recording_)
        return StartResult::AlreadyRecording;
    const std::shared_ptr<VideoDeviceController> camera = controller();
    if (!camera)
        return StartResult::NoCamera;
    // Recording state changes only after the controller accepted the start, so a failure leaves
    // the workspace idle.
    if (!camera->aviStart(fileName_, codec_, hardwareEncoding_, quality_, recordingFinished, agreed))
        return StartResult::Failed;
    recording_ = true;
    recorder_ = camera;
    // Resetting the angle keeps the first frame of this recording from being compared with the
    // last frame of an earlier one.
    lastAngle_ = -1;
    recordingId_ = camera->recorder().recordingId();
    return StartResult::Started;
}

bool AviWorkspace::stopCapture()
{
    std::lock_guard lock(mutex_);
    return stopLocked();
}

bool AviWorkspace::stopLocked()
{
    if (!recording_)
        return false;
    // The controller that started the recording is preferred; if it is gone, the camera's current
    // one is used, and with neither the workspace stays recording and false is returned.
    std::shared_ptr<VideoDeviceController> camera = recorder_.lock();
    if (!camera)
        camera = controller();
    if (!camera)
        return false;
    camera->aviStop();
    recording_ = false;
    recorder_.reset();
    return true;
}

uint64_t AviWorkspace::recordingId() const
{
    std::lock_guard lock(mutex_);
    return recordingId_;
}

bool AviWorkspace::recordingIsFinished(uint64_t id)
{
    std::lock_guard lock(mutex_);
    // Only the matching id clears the state, so a late finish report of an older recording cannot
    // stop a newer one.
    if (!recording_ || recordingId_ != id)
        return false;
    recording_ = false;
    recorder_.reset();
    return true;
}

void AviWorkspace::addFrame(const kyr_kelvane::image_descriptor& frame)
{
    std::lock_guard lock(mutex_);
    if (!recording_)
        return;
    try {
        const std::shared_ptr<VideoDeviceController> camera = recorder_.lock();
        if (paused_) {
            if (camera)
                camera->aviSkipFrame();
            return;
        }
        // context is used unchecked here, unlike in controller().
        const std::shared_ptr<LiveViewController> live = context->liveViewForDevice(device);
        if (!camera || !live)
            return;
        const int32_t angle = static_cast<int32_t>(live->angle());
        const bool flipVertical = live->flipVertical();
        const bool flipHorizontal = live->flipHorizontal();
        // Blue first, as the writer takes RGB32 (YUV422 comes out red first).
        const std::shared_ptr<ImageUtil::Image> image =
            frame.format == kyrgx::PixelFormat::YUV422
                ? ImageUtil::transformImageSwapRB(frame, angle, flipVertical, flipHorizontal, target_)
                : ImageUtil::transformImage(frame, angle, flipVertical, flipHorizontal, target_);
        // A null image means the transform does not handle this pixel format.
        if (!image)
            throw std::runtime_error(
                fmt::format("a frame of pixel format {} cannot be recorded", static_cast<int>(frame.format)));
        const kyr_kelvane::image_descriptor view = ImageUtil::image_view_of(*image);

        // A quarter turn swaps width and height (1920x1080 becomes 1080x1920), so the Graphics is
        // rebuilt for the new size.
        if (graphics_ && (graphics_->width() != static_cast<int>(view.width) ||
                          graphics_->height() != static_cast<int>(view.height)))
            graphics_.reset();
        // Both branches leave drawing aimed at view's pixels, whose image ImageEnd below ends.
        if (!graphics_) {
            graphics_ = application::get_context()->makeGraphics(view, true);
            if (!graphics_)
                throw std::runtime_error("no offscreen drawing");
        } else if (!graphics_->context()->beginImage(view.data, static_cast<int>(view.width),
                                                     static_cast<int>(view.height), view.pitch, view.format,
                                                     true)) {
            throw std::runtime_error("the frame could not be drawn on");
        } else {
            graphics_->reset();
        }
        {
            // The inner scope ends the image before aviAddFrame reads the pixels, and still ends
            // it when a plug-in throws.
            const ImageEnd end(*graphics_);
            Plugin::plugins_render(nullptr, device, *graphics_);
        }

        // A recording the camera's controller ends by itself (its file could
        // not be begun or keeps no more frames) is over; one it stops while
        // closing is not reported.
        if (!camera->aviAddFrame(view)) {
            recording_ = false;
            recorder_.reset();
            Ended why = Ended::FileFailed;
            // With lastAngle_ 0 and angle 90 the cause is ViewTurned; an unchanged angle, or
            // lastAngle_ -1 on the first frame, gives SizeChanged.
            if (camera->recorder().end() == VideoRecorder::End::SizeChanged)
                why = lastAngle_ >= 0 && angle != lastAngle_ ? Ended::ViewTurned : Ended::SizeChanged;
            // The callback runs with the mutex held, so it must not call back into the workspace.
            if (recordingEnded)
                recordingEnded(fileName_, recordingId_, why);
        }
        lastAngle_ = angle;
    } catch (const std::exception& e) {
        spdlog::error("AviWorkspace::addFrame: {}", e.what());
    }
}

std::wstring AviWorkspace::fileName() const
{
    std::lock_guard lock(mutex_);
    return fileName_;
}

void AviWorkspace::setFileName(const std::wstring& path)
{
    std::lock_guard lock(mutex_);
    fileName_ = path;
}

std::string AviWorkspace::codec() const
{
    std::lock_guard lock(mutex_);
    return codec_;
}

void AviWorkspace::setCodec(const std::string& codec)
{
    std::lock_guard lock(mutex_);
    codec_ = codec;
}

int32_t AviWorkspace::quality() const
{
    std::lock_guard lock(mutex_);
    return quality_;
}

void AviWorkspace::setQuality(int32_t quality)
{
    std::lock_guard lock(mutex_);
    // Out-of-range values are clamped, so 150 is stored as 100 and -5 as 0.
    quality_ = std::clamp(quality, 0, 100);
}

bool AviWorkspace::hardwareEncoding() const
{
    std::lock_guard lock(mutex_);
    return hardwareEncoding_;
}

void AviWorkspace::setHardwareEncoding(bool enabled)
{
    std::lock_guard lock(mutex_);
    hardwareEncoding_ = enabled;
}

AviWorkspace::State AviWorkspace::state() const
{
    std::lock_guard lock(mutex_);
    return {recording_, paused_};
}

bool AviWorkspace::togglePause()
{
    std::lock_guard lock(mutex_);
    if (!recording_)
        return false;
    paused_ = !paused_;
    return true;
}

} // namespace app
