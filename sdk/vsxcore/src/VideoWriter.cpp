#include "VideoWriter.h"

#include "FaultEngine.h"
#include "FeatureBuilder.h"
#include "FeatureHost.h"
#include "ImageBuffer.h"
#include "Library.h"
#include "Log.h"
#include "PixelFormat.h"
#include "PropertyMap.h"
#include "TextUtil.h"
#include "media/VideoEncoder.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <unistd.h>

namespace vsxsim {

// The features of one writer; locked while a file is open.
class WriterSettings : public FeatureHost {
public:
    std::atomic<bool> file_open{false};
    Feature* hardware = nullptr;
    Feature* bitrate_auto = nullptr;
    Feature* bitrate = nullptr;
    Feature* keyframes = nullptr;
    // The last file begun, and what it holds as a player reads it (read
    // from the file when first asked after a begin or a finish).
    std::string path;
    bool counted = false;
    media::VideoFileContents contents;
    // A finished file stays held until it has been read back (or the writer
    // begins another file or goes): another writer would otherwise empty it
    // while its recording is still being counted.
    int kept = -1;

    ~WriterSettings() override { let_go_locked(); }

    // Called with mutex() held (the features' read hook).
    const media::VideoFileContents& file_contents()
    {
        if (!counted && !path.empty())
            contents = media::read_video_contents(path);
        counted = true;
        let_go_locked();
        return contents;
    }
    // A file begun (now its path) or finished (the same path, held by
    // `keep` until it is read): read it anew.
    void file_changed(const std::string& now)
    {
        std::lock_guard<std::mutex> lock(mutex());
        let_go_locked();
        path = now;
        counted = false;
        contents = {};
    }
    void file_finished(int keep)
    {
        std::lock_guard<std::mutex> lock(mutex());
        let_go_locked();
        kept = keep;
        counted = false;
        contents = {};
    }
    void let_go()
    {
        std::lock_guard<std::mutex> lock(mutex());
        let_go_locked();
    }

    void let_go_locked()
    {
        if (kept >= 0)
            ::close(kept);
        kept = -1;
    }

    media::VideoSettings snapshot(int codec)
    {
        std::lock_guard<std::mutex> lock(mutex());
        media::VideoSettings s;
        s.codec = codec;
        s.bitrate_auto = bitrate_auto->slot().i != 0;
        s.bitrate_kbps = bitrate->slot().i;
        s.keyframe_interval = keyframes->slot().i;
        return s;
    }

protected:
    EventExecutor& executor() override { return Library::instance().system_executor(); }
};

VideoWriter::VideoWriter(int codec) : Handle(HandleKind::VideoWriter), codec_(codec)
{
    settings_ = std::make_shared<WriterSettings>();
    map_ = new PropertyMap(settings_.get(), "writer");
    map_->set_keep_alive(settings_);
    FeatureBuilder b(*map_);
    WriterSettings* s = settings_.get();
    s->hardware = b.boolean(nullptr, "UseHardwareAcceleration", false);
    Feature* active = b.boolean(nullptr, "HardwareAccelerationActive", false, 1);
    active->read_only = true;
    active->persistent = false;
    s->bitrate_auto = b.boolean(nullptr, "BitRateAuto", true);
    s->bitrate = b.integer(nullptr, "BitRate", 64, 200000, 1, 5000);
    s->bitrate->unit = "kbit/s";
    s->keyframes = b.integer(nullptr, "KeyFrameInterval", 0, 10000, 1, 0, 1);
    s->keyframes->tooltip = "Frames between key frames; 0: two seconds worth of frames";
    Feature* file_frames = b.integer(nullptr, "FileFrameCount", 0, INT64_MAX, 1, 0, 1);
    file_frames->tooltip = "Frames of the last file begun, as a player reads them";
    file_frames->read_hook = [s](FeatureValue& v) { v.i = s->file_contents().frames; };
    Feature* file_duration = b.floating(nullptr, "FileDuration", 0.0, 1e9, 0.0, "s", 1);
    file_duration->tooltip = "Length of the last file begun, as a player reads it";
    file_duration->read_hook = [s](FeatureValue& v) { v.f = s->file_contents().seconds; };
    Feature* pending = b.integer(nullptr, "FramesPending", 0, INT64_MAX, 1, 0, 1);
    pending->tooltip =
        "Frames added to the open file that are not in it yet (waiting for the encoder or held "
        "by it); after a finish, those that did not reach the file";
    Feature* encoded = b.integer(nullptr, "FramesEncoded", 0, INT64_MAX, 1, 0, 1);
    encoded->tooltip = "Frames of the open (or last) file that the encoder has put into it";
    encoder_ = std::make_unique<media::VideoEncoder>();
    pending->read_hook = [progress = encoder_->progress()](FeatureValue& v) { v.i = progress->pending(); };
    encoded->read_hook = [progress = encoder_->progress()](FeatureValue& v) {
        v.i = progress->encoded.load();
    };
    for (Feature* f : {file_frames, file_duration, pending, encoded}) {
        f->read_only = true;
        f->persistent = false;
    }
    for (Feature* f : {s->hardware, s->bitrate_auto, s->bitrate, s->keyframes})
        f->locked_if = [s]() -> const char* {
            return s->file_open.load() ? "while a file is open" : nullptr;
        };
}

VideoWriter::~VideoWriter()
{
    finish();
    settings_->let_go(); // nobody reads it back through this writer
    encoder_.reset();
    map_->release();
}

Status VideoWriter::begin(const std::string& path, const vsx_image_type& type, double fps,
                          const media::FileAgreement& agreement)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (buffer_bytes_per_pixel(type.pixel_format) == 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Unknown pixel format 0x%08X", type.pixel_format);
        return {kNotSupported, text};
    }
    if (type.width == 0 || type.height == 0 || type.width > 16384 || type.height > 16384)
        return {kInvalidParameter,
                "Invalid image size " + std::to_string(type.width) + "x" + std::to_string(type.height)};
    if (open_) {
        media::Status st = encoder_->finish();
        open_ = false;
        settings_->file_open = false;
        Library::instance().writer_files(-1);
        if (!st.ok())
            return {st.code, st.message};
    }
    std::string ext;
    if (auto dot = path.find_last_of('.');
        dot != std::string::npos && path.find('/', dot) == std::string::npos)
        ext = text::lower(path.substr(dot));
    if (ext == ".avi" && codec_ == 1)
        return {kEncoder, "H.265 cannot be stored in an AVI file; use .mp4 or .mkv"};
    if (!(fps > 0.0) || !std::isfinite(fps))
        fps = 25.0;
    settings_->let_go(); // the file this writer finished may be begun again
    media::VideoSettings settings = settings_->snapshot(codec_);
    // Each frame the encoder returns: a debug line, and the test hooks' rules
    // on "vsx_videowriter_encoder" (a hold is an encoder that takes its time).
    settings.frame_encoded = [path](int64_t frames) -> media::Status {
        if (Log::enabled(Log::Debug))
            Log::debug("writer: frame " + std::to_string(frames) + " of '" + path + "' encoded");
        if (auto fault = Library::instance().faults().check("vsx_videowriter_encoder"))
            return {fault->code, fault->message};
        return {};
    };
    media::Status st =
        encoder_->begin(path, type.pixel_format, type.width, type.height, fps, settings, agreement);
    if (!st.ok())
        return {st.code, st.message};
    open_ = true;
    type_ = type;
    settings_->file_changed(path);
    settings_->file_open = true;
    Library::instance().writer_files(1);
    return {};
}

Status VideoWriter::add(ImageBuffer& frame)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_)
        return {kInvalidState, "No file begun"};
    const vsx_image_type& t = frame.type();
    if (t.pixel_format != type_.pixel_format || t.width != type_.width || t.height != type_.height)
        return {kInvalidParameter, "The frame's image type " + std::to_string(t.width) + "x" +
                                       std::to_string(t.height) + " differs from the file's " +
                                       std::to_string(type_.width) + "x" + std::to_string(type_.height)};
    media::ImageView view{t.pixel_format, t.width, t.height, frame.pitch(), frame.data()};
    media::Status st = frame.has_timestamp ? encoder_->add(view, frame.timestamp_ns) : encoder_->add(view);
    if (!st.ok())
        return {st.code, st.message};
    // The test hooks' hold on "vsx_videowriter_frame_taken": the encoder has
    // the frame (it counts as pending) while the call has not returned. Only
    // a hold acts here: the frame is the file's whatever a rule says.
    Library::instance().faults().check("vsx_videowriter_frame_taken");
    return {};
}

void VideoWriter::cut()
{
    // Not under the writer's mutex: another thread may wait in add() or
    // finish() holding it.
    encoder_->cut();
}

Status VideoWriter::finish()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_)
        return {};
    const int keep = encoder_->keep_file();
    media::Status st = encoder_->finish();
    settings_->file_finished(keep);
    open_ = false;
    settings_->file_open = false;
    Library::instance().writer_files(-1);
    if (!st.ok())
        return {st.code, st.message};
    return {};
}

} // namespace vsxsim
