/*
 * Simulates one camera: opening and closing by a grabber, plugging, unplugging and device loss,
 * and the feature logic behind it. After each write it recomputes dependent limits such as maximum
 * size, offsets and frame rate, and it snapshots the settings a frame is rendered with. It also
 * handles per-frame events and auto functions, user sets, a focus run and camera-side writes.
 * Feature values are guarded by mutex(), while info_ and owner_ use info_mutex_ and the attached
 * stream uses stream_mutex_. Delayed work runs on the events_ thread through weak pointers, so a
 * destroyed camera runs none of it. build() must run once after construction, before anything
 * reads the f_ feature pointers.
 */
#include "Camera.h"

#include "Grabber.h"
#include "Interface.h"
#include "Library.h"
#include "Log.h"
#include "PropertyMap.h"
#include "Stream.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vsxsim {

namespace {

// Rounds value down onto the grid min, min+inc, min+2·inc…, and lifts anything below min to min.
// Example: min 16, inc 8, value 100 gives 16 + 84/8·8 = 96.
int64_t floor_grid(int64_t value, int64_t min, int64_t inc)
{
    if (value < min)
        return min;
    return min + (value - min) / inc * inc;
}

// Reads the selected entry through the enumeration's current slot index; null, a non-enumeration
// or an index past the entries all give an empty name.
const char* selected_name(const Feature* e)
{
    if (!e || e->kind != FeatureKind::Enumeration)
        return "";
    auto i = static_cast<size_t>(e->slot().i);
    return i < e->entries.size() ? e->entries[i]->name.c_str() : "";
}

// The factor of a "Binning" enumeration: its selected entry's value (1 without one).
int64_t enum_factor(const Feature* e)
{
    // The value is floored at 1, so an entry with value 0 or less never zeroes a binning product.
    if (!e || e->kind != FeatureKind::Enumeration)
        return 1;
    auto i = static_cast<size_t>(e->slot().i);
    return i < e->entries.size() ? std::max<int64_t>(1, e->entries[i]->entry_value) : 1;
}

// A Boolean auto feature counts as on only when it is set and mode is "Continuous"; an enumeration
// matches when its selected entry's name equals mode.
bool auto_on(const Feature* f, const char* mode)
{
    if (!f)
        return false;
    if (f->kind == FeatureKind::Boolean)
        return f->slot().i != 0 && std::string(mode) == "Continuous";
    return std::string(selected_name(f)) == mode;
}

} // namespace

Camera::Camera(CameraSetup setup, std::shared_ptr<Interface> itf)
    : setup_(std::move(setup)), interface_(std::move(itf)), events_("camera " + setup_.serial)
{
    // Without a configured unique name the name is model-serial. The persistent IP settings start
    // equal to the current ones, so a later plug keeps the address unless they are changed.
    unique_name_ = setup_.unique_name.empty() ? setup_.model + "-" + setup_.serial : setup_.unique_name;
    info_.user_id = setup_.user_id;
    info_.ip = setup_.ip;
    info_.mask = setup_.mask;
    info_.gateway = setup_.gateway;
    info_.persistent_ip = setup_.ip;
    info_.persistent_mask = setup_.mask;
    info_.persistent_gateway = setup_.gateway;
    info_.driver_status = setup_.driver_status;
    info_.plugged = setup_.plugged;
    // Recorded as the power-on instant; now_ns() gives device timestamps relative to it.
    power_on_ns.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
}

Camera::~Camera()
{
    // The event thread is stopped before the maps are released, so no queued task can touch
    // features that are going away. Each map loses the one reference the camera itself holds.
    events_.stop();
    if (device_map_)
        device_map_->release();
    if (driver_map_)
        driver_map_->release();
}

void Camera::build()
{
    f_.build(*this);
    std::lock_guard<std::mutex> lock(mutex());
    // Deriving first sets the limits the power-on values are checked against. Deriving again
    // recomputes those limits from the values just written. Only then are Default, UserSet1 and
    // UserSet2 captured, so each of them starts as the power-on state.
    derive_locked();
    apply_power_on_values();
    derive_locked();
    if (f_.userset_selector) {
        save_user_set_locked("Default");
        save_user_set_locked("UserSet1");
        save_user_set_locked("UserSet2");
    }
}

void Camera::apply_power_on_values()
{
    // Each configured value is parsed as text and written as a camera-side write. An unknown
    // feature or a refused value is only logged, and the remaining values still apply.
    for (const auto& [name, value] : setup_.features) {
        Feature* f = device_map_->find(name);
        if (!f) {
            Log::warn("camera " + setup_.serial + ": no feature '" + name + "' for a power-on value");
            continue;
        }
        FeatureValue v;
        Status s = parse_text_locked(*f, value, v);
        if (s)
            s = write_locked(*f, v, Origin::Camera);
        if (!s)
            Log::warn("camera " + setup_.serial + ": power-on value of '" + name + "' refused: " + s.message);
    }
}

CameraInfo Camera::info() const
{
    std::lock_guard<std::mutex> lock(info_mutex_);
    return info_;
}

bool Camera::reachable() const
{
    // Interface type 1 asks the interface whether it reaches the camera's current IP, and type 2
    // depends on the driver status. Any other type, or no interface, counts as reachable.
    CameraInfo i = info();
    if (!interface_)
        return true;
    if (interface_->setup().tl_type == 1)
        return interface_->reaches(i.ip);
    if (interface_->setup().tl_type == 2)
        return i.driver_status == "Reachable";
    return true;
}

Status Camera::claim(Grabber* g)
{
    {
        std::lock_guard<std::mutex> lock(info_mutex_);
        // A retired or unplugged camera reports not found before any busy check. Claiming again by
        // the same grabber is allowed.
        if (info_.retired || !info_.plugged)
            return {kNotFound, "Device '" + unique_name_ + "' is not connected"};
        if (owner_ && owner_ != g)
            return {kDeviceBusy, "Device is already open on another grabber"};
    }
    // The reachability check runs without info_mutex_, because reachable() takes that lock itself
    // through info().
    if (!reachable()) {
        if (interface_ && interface_->setup().tl_type == 2)
            return {kNotReachable, "Incompatible driver"};
        return {kNotReachable, "Device not reachable"};
    }
    {
        // The busy check is repeated because the lock was released during the reachability check,
        // and another grabber may have claimed the camera meanwhile.
        std::lock_guard<std::mutex> lock(info_mutex_);
        if (owner_ && owner_ != g)
            return {kDeviceBusy, "Device is already open on another grabber"};
        owner_ = g;
        info_.open = true;
    }
    // A loss from an earlier opening is cleared, so a camera that is opened again works.
    lost_.store(false);
    open_.store(true);
    // Temperature drift while open, a notification every 2 s.
    if (f_.temperature) {
        // The chain of ticks holds only a weak pointer, so it ends when the camera is destroyed,
        // and each tick stops once the camera is closed. Each tick adds 0.1 and wraps past 45.0
        // back to 41.5, so 44.95 becomes 45.05 and then 41.5.
        std::weak_ptr<Camera> weak = weak_from_this();
        struct Drift {
            static void tick(std::weak_ptr<Camera> weak)
            {
                auto cam = weak.lock();
                if (!cam || !cam->is_open())
                    return;
                cam->mutate([&] {
                    double t = cam->temperature_ + 0.1;
                    cam->temperature_ = t > 45.0 ? 41.5 : t;
                    cam->touch(cam->f_.temperature);
                });
                cam->events_.post_after(std::chrono::milliseconds(2000), [weak] { tick(weak); });
            }
        };
        events_.post_after(std::chrono::milliseconds(2000), [weak] { Drift::tick(weak); });
    }
    return {};
}

void Camera::release_claim(Grabber* g)
{
    {
        std::lock_guard<std::mutex> lock(info_mutex_);
        // Only the owning grabber can release, so a release from a grabber that lost the camera
        // does not close it for another one.
        if (owner_ != g)
            return;
        owner_ = nullptr;
        info_.open = false;
    }
    // open_ is cleared before the registrations end, so access checks from this point report the
    // device as not open.
    open_.store(false);
    end_all_registrations();
    lost_.store(false);
}

bool Camera::maps_held() const
{
    // The camera keeps one reference of each map; features and lists count on theirs.
    return (device_map_ && device_map_->ref_count() > 1) || (driver_map_ && driver_map_->ref_count() > 1);
}

Grabber* Camera::owner() const
{
    std::lock_guard<std::mutex> lock(info_mutex_);
    return owner_;
}

Status Camera::access_check(const Feature&) const
{
    return access_check_any();
}

Status Camera::access_check_any() const
{
    // Loss is checked before openness, so a lost device keeps reporting kDeviceLost rather than
    // kDeviceNotOpen.
    if (lost_.load())
        return {kDeviceLost, "Device '" + unique_name_ + "' was lost"};
    if (!open_.load())
        return {kDeviceNotOpen, "Device '" + unique_name_ + "' is not open"};
    return {};
}

int Camera::notification_delay_ms() const
{
    // The delay comes from the device's fault rules, keyed by serial number.
    return Library::instance().faults().device(setup_.serial).notification_delay_ms;
}

void Camera::set_streaming(bool streaming)
{
    mutate([&] { streaming_.store(streaming); });
}

void Camera::attach_stream(std::shared_ptr<Stream> s)
{
    std::lock_guard<std::mutex> lock(stream_mutex_);
    stream_ = std::move(s);
}

void Camera::detach_stream(const Stream* s)
{
    std::lock_guard<std::mutex> lock(stream_mutex_);
    // The stream is cleared only when it is the attached one, so a late detach of an old stream
    // leaves a newer one in place.
    if (stream_.get() == s)
        stream_.reset();
}

std::shared_ptr<Stream> Camera::stream() const
{
    std::lock_guard<std::mutex> lock(stream_mutex_);
    return stream_;
}

void Camera::unplug()
{
    bool was_plugged;
    {
        // The flag is swapped under the lock, but the loss and the list notifications run after it
        // is released. Only the call that actually unplugs the camera fires them.
        std::lock_guard<std::mutex> lock(info_mutex_);
        was_plugged = info_.plugged;
        info_.plugged = false;
    }
    if (was_plugged) {
        lose();
        if (interface_)
            interface_->devices_changed();
        Library::instance().device_list_changed();
    }
}

void Camera::plug()
{
    bool changed;
    {
        std::lock_guard<std::mutex> lock(info_mutex_);
        // A retired camera never becomes plugged, and plugging a plugged camera changes nothing.
        changed = !info_.plugged && !info_.retired;
        info_.plugged = info_.plugged || !info_.retired;
        // The address settings change only on a real power-up on an interface of type 1.
        if (changed && interface_ && interface_->setup().tl_type == 1) {
            // A stored IP configuration takes effect at power-up.
            if (info_.persistent_enable) {
                info_.ip = info_.persistent_ip;
                info_.mask = info_.persistent_mask;
                info_.gateway = info_.persistent_gateway;
            } else if (!info_.dhcp_enable) {
                // Without a persistent IP and without DHCP the address comes from the low 16 bits
                // of the MAC. For example, a MAC whose low bits are 0x1234 gives the IP
                // 0xA9FE1234. With DHCP on, the address keeps its value.
                info_.ip = 0xA9FE0000u | (static_cast<uint32_t>(setup_.mac) & 0xFFFFu); // 169.254.x.y
                info_.mask = 0xFFFF0000u;
                info_.gateway = 0;
            }
        }
    }
    if (changed) {
        if (interface_)
            interface_->devices_changed();
        Library::instance().device_list_changed();
    }
}

void Camera::lose()
{
    // A camera that no grabber holds has nothing to lose.
    Grabber* g = owner();
    if (!g)
        return;
    // lost_ is set before the grabber is told, so every feature access from this point fails with
    // kDeviceLost.
    lost_.store(true);
    Library::instance().with_grabber(g, [this](Grabber& grabber) { grabber.device_lost(this); });
}

const PixelFormatInfo* Camera::current_format()
{
    std::lock_guard<std::mutex> lock(mutex());
    return find_pixel_format(
        static_cast<uint32_t>(f_.pixel_format->entries[f_.pixel_format->slot().i]->entry_value));
}

void Camera::stream_image(uint32_t& width, uint32_t& height)
{
    std::lock_guard<std::mutex> lock(mutex());
    width = static_cast<uint32_t>(f_.width->slot().i);
    height = static_cast<uint32_t>(f_.height->slot().i);
}

int64_t Camera::sensor_width_locked() const
{
    // An analog camera's sensor follows the video norm: slot 1 gives 768×576 and any other slot
    // gives 720×480.
    if (setup_.analog && f_.video_norm)
        return f_.video_norm->slot().i == 1 ? 768 : 720;
    return setup_.sensor_width;
}

int64_t Camera::sensor_height_locked() const
{
    if (setup_.analog && f_.video_norm)
        return f_.video_norm->slot().i == 1 ? 576 : 480;
    return setup_.sensor_height;
}

int64_t Camera::now_ns() const
{
    // Nanoseconds since the camera object was created, taken on the steady clock.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
               .count() -
           power_on_ns.load();
}

void Camera::derive_locked()
{
    // The binning factor is the per-axis binning feature times the Binning enumeration's factor.
    // Example: BinningHorizontal 2 with the Binning entry at 1 gives bh = 2.
    int64_t bh = (f_.bin_h ? f_.bin_h->slot().i : 1) * enum_factor(f_.binning);
    int64_t bv = (f_.bin_v ? f_.bin_v->slot().i : 1) * enum_factor(f_.binning);
    int64_t dh = f_.dec_h ? f_.dec_h->slot().i : 1;
    int64_t dv = f_.dec_v ? f_.dec_v->slot().i : 1;
    int64_t sw = sensor_width_locked();
    int64_t sh = sensor_height_locked();
    // Example: a sensor width of 1920 with bh 2 and dh 1 gives wmax 960 when binning reduces the
    // maximum; otherwise it stays 1920.
    int64_t wmax = setup_.binning_reduces_max ? sw / (bh * dh) : sw;
    int64_t hmax = setup_.binning_reduces_max ? sh / (bv * dv) : sh;
    if (f_.width_max) {
        store_int_locked(*f_.width_max, wmax);
        store_int_locked(*f_.height_max, hmax);
    }
    Feature& w = *f_.width;
    Feature& h = *f_.height;
    Feature& ox = *f_.offset_x;
    Feature& oy = *f_.offset_y;
    int64_t new_wmax = floor_grid(wmax, w.imin, w.iinc);
    int64_t new_hmax = floor_grid(hmax, h.imin, h.iinc);
    // Example: wmax 960, a width of 800 and OffsetX 300 with an increment of 4 give wkeep 800. The
    // offset drops to min(300, 160) = 160, and the width limit becomes 960 − 160 = 800.
    if (setup_.offset_limits_size) {
        // The size keeps what it has where the sensor shrank (binning) and
        // the offset gives way; otherwise the size reaches as far as the
        // offset leaves.
        const int64_t wkeep = std::clamp(floor_grid(w.slot().i, w.imin, w.iinc), w.imin, new_wmax);
        const int64_t hkeep = std::clamp(floor_grid(h.slot().i, h.imin, h.iinc), h.imin, new_hmax);
        store_int_locked(ox,
                         std::min(ox.slot().i, std::max<int64_t>(0, floor_grid(wmax - wkeep, 0, ox.iinc))));
        store_int_locked(oy,
                         std::min(oy.slot().i, std::max<int64_t>(0, floor_grid(hmax - hkeep, 0, oy.iinc))));
        new_wmax = std::max(w.imin, floor_grid(wmax - ox.slot().i, w.imin, w.iinc));
        new_hmax = std::max(h.imin, floor_grid(hmax - oy.slot().i, h.imin, h.iinc));
    }
    // Limits are touched only when they change, so an unrelated write does not notify Width and
    // Height.
    if (w.imax != new_wmax || h.imax != new_hmax) {
        w.imax = new_wmax;
        h.imax = new_hmax;
        touch(&w);
        touch(&h);
    }
    // The current size is snapped onto its grid and clamped into the new limits. This is what
    // shrinks the image when binning reduces the maximum.
    store_int_locked(w, std::clamp(floor_grid(w.slot().i, w.imin, w.iinc), w.imin, w.imax));
    store_int_locked(h, std::clamp(floor_grid(h.slot().i, h.imin, h.iinc), h.imin, h.imax));
    // The offset may go as far as the width leaves. Example: wmax 960 and a width of 800 give an
    // offset maximum of 160, rounded down to the offset increment.
    int64_t oxmax = std::max<int64_t>(0, floor_grid(wmax - w.slot().i, 0, ox.iinc));
    int64_t oymax = std::max<int64_t>(0, floor_grid(hmax - h.slot().i, 0, oy.iinc));
    if (ox.imax != oxmax || oy.imax != oymax) {
        ox.imax = oxmax;
        oy.imax = oymax;
        touch(&ox);
        touch(&oy);
    }
    store_int_locked(ox, std::min(ox.slot().i, ox.imax));
    store_int_locked(oy, std::min(oy.slot().i, oy.imax));

    const PixelFormatInfo* pf = find_pixel_format(
        static_cast<uint32_t>(f_.pixel_format->entries[f_.pixel_format->slot().i]->entry_value));
    // The rate limit is the bandwidth divided by the bytes in one frame, capped by the model's
    // rate or, for analog cameras, by the video norm. Example: a bandwidth of 100e6 at 1920×1080
    // with 8 bits per pixel gives 48.225…, which is floored to 48.22. The limit never drops below
    // the feature's minimum.
    double bytes = pf ? pf->bits_per_pixel / 8.0 : 1.0;
    double norm_cap =
        setup_.analog ? (f_.video_norm && f_.video_norm->slot().i == 1 ? 25.0 : 30.0) : setup_.rate_cap;
    if (f_.frame_rate && f_.frame_rate->kind == FeatureKind::Float) {
        double pixels = static_cast<double>(w.slot().i) * static_cast<double>(h.slot().i);
        double max = std::min(norm_cap, setup_.bandwidth / std::max(1.0, pixels * bytes));
        max = std::max(max, f_.frame_rate->fmin);
        max = std::floor(max * 100.0) / 100.0;
        if (f_.frame_rate->fmax != max) {
            f_.frame_rate->fmax = max;
            touch(f_.frame_rate);
        }
        // The current rate is clamped into the new range, so a larger image lowers a rate that no
        // longer fits.
        store_float_locked(*f_.frame_rate, std::clamp(f_.frame_rate->slot().f, f_.frame_rate->fmin, max));
    }
    if (f_.resulting_rate) {
        double rate = f_.frame_rate->slot().f;
        double exposure_s = f_.exposure ? f_.exposure->slot().f * 1e-6 : 0.0;
        // An exposure longer than the frame period limits the rate. Example: 30 fps with 50000 µs
        // (0.05 s > 0.0333 s) gives 20.00.
        double resulting = exposure_s > 1.0 / rate ? 1.0 / exposure_s : rate;
        store_float_locked(*f_.resulting_rate, std::floor(resulting * 100.0 + 0.5) / 100.0);
    }
}

void Camera::after_write_locked(Feature& f)
{
    // Writing "Once" arms a countdown of frames: 10 for exposure and gain, 3 for white balance.
    // auto_functions_locked counts it down.
    if (&f == f_.exposure_auto && std::string(selected_name(&f)) == "Once")
        exposure_once_frames_ = 10;
    if (&f == f_.gain_auto && std::string(selected_name(&f)) == "Once")
        gain_once_frames_ = 10;
    if (&f == f_.wb_auto && std::string(selected_name(&f)) == "Once")
        wb_once_frames_ = 3;
    // Features selected by this one change their value with it.
    for (const auto& owned : device_map_->owned())
        if (owned->selector == &f)
            touch(owned.get());
    derive_locked();
}

double Camera::frame_period()
{
    std::lock_guard<std::mutex> lock(mutex());
    double rate = 30.0;
    // An integer FrameRate is an index into a fixed list of rates, and an index outside it falls
    // back to 30.
    if (f_.frame_rate) {
        if (f_.frame_rate->kind == FeatureKind::Float)
            rate = f_.frame_rate->slot().f;
        else {
            static const double rates[] = {30.0, 25.0, 15.0, 12.5, 7.5};
            auto i = static_cast<size_t>(f_.frame_rate->slot().i);
            rate = i < 5 ? rates[i] : 30.0;
        }
    }
    if (setup_.analog && f_.video_norm)
        rate = std::min(rate, f_.video_norm->slot().i == 1 ? 25.0 : 30.0);
    // Rates are floored at 0.01 to avoid dividing by zero. An exposure longer than the period
    // stretches it; for example, 30 fps with 50000 µs gives 0.05 s.
    double period = 1.0 / std::max(rate, 0.01);
    if (f_.exposure)
        period = std::max(period, f_.exposure->slot().f * 1e-6);
    return period;
}

RenderParams Camera::render_params()
{
    // Everything the renderer needs is copied out under the lock, so rendering runs without
    // holding it.
    std::lock_guard<std::mutex> lock(mutex());
    RenderParams p;
    const PixelFormatInfo* pf = find_pixel_format(
        static_cast<uint32_t>(f_.pixel_format->entries[f_.pixel_format->slot().i]->entry_value));
    if (pf) {
        p.device_format = pf->code;
        p.depth = pf->depth;
        p.colour = pf->colour && setup_.colour;
        p.bayer = pf->bayer;
    }
    p.camera_colour = setup_.colour;
    p.width = static_cast<uint32_t>(f_.width->slot().i);
    p.height = static_cast<uint32_t>(f_.height->slot().i);
    p.offset_x = f_.offset_x->slot().i;
    p.offset_y = f_.offset_y->slot().i;
    // Binning and decimation combine per axis. For example, binning 2 with decimation 2 renders
    // with a factor of 4.
    p.bin_h = static_cast<int>((f_.bin_h ? f_.bin_h->slot().i : 1) * (f_.dec_h ? f_.dec_h->slot().i : 1) *
                               enum_factor(f_.binning));
    p.bin_v = static_cast<int>((f_.bin_v ? f_.bin_v->slot().i : 1) * (f_.dec_v ? f_.dec_v->slot().i : 1) *
                               enum_factor(f_.binning));
    p.sensor_width = sensor_width_locked();
    p.sensor_height = sensor_height_locked();
    p.pattern = static_cast<Pattern>(f_.test_pattern->slot().i);
    p.stamp = f_.frame_id_stamp->slot().i != 0;
    p.reverse_x = f_.reverse_x && f_.reverse_x->slot().i;
    p.reverse_y = f_.reverse_y && f_.reverse_y->slot().i;
    double exposure = f_.exposure ? f_.exposure->slot().f : 10000.0;
    double gain_db = 0.0;
    if (f_.gain)
        gain_db = f_.gain->kind == FeatureKind::Float ? f_.gain->slot().f : f_.gain->slot().i / 10.0;
    p.exposure_factor = exposure / 10000.0 * std::pow(10.0, gain_db / 20.0);
    if (f_.black_level)
        p.black_level = f_.black_level->slot().f / 255.0;
    if (f_.gamma)
        p.gamma = f_.gamma->kind == FeatureKind::Float ? f_.gamma->slot().f : f_.gamma->slot().i / 100.0;
    if (f_.wb_ratio)
        for (size_t c = 0; c < 3; ++c)
            p.balance[c] = f_.wb_ratio->values[c].f;
    if (f_.wb_red) {
        p.balance[0] = f_.wb_red->slot().i / 100.0;
        p.balance[1] = f_.wb_green->slot().i / 100.0;
        p.balance[2] = f_.wb_blue->slot().i / 100.0;
    }
    if (f_.brightness)
        p.brightness = f_.brightness->slot().i / 255.0;
    if (f_.contrast)
        p.contrast = f_.contrast->slot().i / 100.0;
    if (f_.ct_enable && f_.ct_enable->slot().i) {
        p.colour_transform = true;
        for (size_t i = 0; i < 9; ++i)
            p.matrix[i] = f_.ct_value->values[i].f;
    }
    if (f_.focus)
        p.blur = std::abs(static_cast<double>(f_.focus->slot().i) - 612.0) / 40.0;
    // Noise needs the simulation feature on and a non-deterministic library, while realistic
    // rendering depends only on the latter.
    p.noise = f_.sim_noise && f_.sim_noise->slot().i && !Library::instance().settings().deterministic;
    p.realistic = !Library::instance().settings().deterministic;
    if (f_.lut_enable) {
        // The LUTs are copied into a shared vector, so later table edits do not change a frame
        // that is being rendered.
        auto luts = std::make_shared<std::vector<std::vector<int64_t>>>(luts_);
        if (f_.lut_selector) {
            for (size_t c = 0; c < 3; ++c)
                p.lut_enabled[c] = f_.lut_enable->values[c].i != 0;
        } else {
            p.lut_enabled[0] = p.lut_enabled[1] = p.lut_enabled[2] = f_.lut_enable->slot().i != 0;
        }
        p.luts = luts;
        const auto& tables = setup_.lut_tables;
        // Channels beyond the configured tables reuse the last table's value maximum.
        for (size_t c = 0; c < 3; ++c)
            p.lut_value_max[c] = tables[std::min(c, tables.size() - 1)].value_max;
    }
    return p;
}

std::vector<int64_t>& Camera::lut_table_locked(size_t index)
{
    // An index past the end selects the last table, so a camera with one table serves every
    // channel from it.
    return luts_[std::min(index, luts_.size() - 1)];
}

// ------------------------------------------------------------------ per frame

void Camera::on_frame_produced(uint64_t frame, int64_t timestamp_ns)
{
    // The flags are read under the lock, which is then released, because firing events and running
    // auto functions each take the lock themselves. Events go out when either of the first two
    // notifications is on. Each event's own switch is checked again in fire_event.
    bool events = false;
    bool autos = false;
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (f_.event_notification)
            events = f_.event_notification->values[0].i || f_.event_notification->values[1].i;
        autos = exposure_once_frames_ > 0 || gain_once_frames_ > 0 || wb_once_frames_ > 0 ||
                auto_on(f_.exposure_auto, "Continuous") || auto_on(f_.gain_auto, "Continuous") ||
                auto_on(f_.wb_auto, "Continuous") ||
                (f_.exposure_auto && f_.exposure_auto->kind == FeatureKind::Boolean &&
                 f_.exposure_auto->slot().i);
    }
    if (events) {
        fire_event("ExposureStart", frame, timestamp_ns);
        // ExposureEnd is stamped half a frame period after ExposureStart. Example: at 30 fps it
        // comes 16.67 ms later.
        fire_event("ExposureEnd", frame, timestamp_ns + static_cast<int64_t>(frame_period() * 1e9 / 2));
    }
    if (autos)
        mutate([&] { auto_functions_locked(frame); });
}

bool Camera::fire_event(const std::string& event, uint64_t frame, int64_t timestamp_ns)
{
    // Returns false only when the camera has no events or does not know the name. A known event
    // whose notification is off is not delivered, but still counts as handled.
    if (!f_.event_selector)
        return false;
    int index = -1;
    // Only the first four selector entries are searched.
    for (int e = 0; e < 4; ++e)
        if (f_.event_selector->entries[static_cast<size_t>(e)]->name == event)
            index = e;
    if (index < 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (!f_.event_notification->values[static_cast<size_t>(index)].i)
            return true;
    }
    // The event channel: events go out one after the other on the event
    // thread, and each one's data stays in its features until its
    // notifications have run, so a program that reads the data from inside
    // the notification reads that event's data, whatever came after it.
    std::weak_ptr<Camera> weak = weak_from_this();
    events_.post_after(std::chrono::milliseconds(notification_delay_ms()),
                       [weak, index, event, frame, timestamp_ns] {
                           if (auto cam = weak.lock())
                               cam->deliver_event(index, event, frame, timestamp_ns);
                       });
    return true;
}

void Camera::deliver_event(int index, const std::string& event, uint64_t frame, int64_t timestamp_ns)
{
    std::vector<Feature*> notified;
    {
        std::lock_guard<std::mutex> lock(mutex());
        // Indexes 0 to 2 have built-in data features.
        if (index > 2) {
            // An event without built-in data: its feature, when a configuration
            // added one, is notified as it is; the data features are the
            // configuration's to set (vsxsim_camera_write).
            if (Feature* feature = device_map_->find("Event" + event))
                notified.push_back(feature);
        } else {
            Feature** data = f_.event_data[index];
            // The event id is the selector entry's value, and the timestamp and, where present,
            // the frame id follow it.
            data[0]->values[0].i = f_.event_selector->entries[static_cast<size_t>(index)]->entry_value;
            data[1]->values[0].i = timestamp_ns;
            if (data[2])
                data[2]->values[0].i = static_cast<int64_t>(frame);
            // The data features are written first; the event feature is notified last.
            if (data[2])
                notified.push_back(data[2]);
            notified.push_back(data[1]);
            notified.push_back(data[0]);
        }
    }
    // Notifications run after the lock is released, so callbacks that read the data features can
    // take it.
    notify_now(notified);
}

void Camera::on_trigger_missed(int64_t timestamp_ns)
{
    // A missed trigger has no frame, so the frame id is 0.
    fire_event("FrameTriggerMissed", 0, timestamp_ns);
}

bool Camera::trigger_mode()
{
    std::lock_guard<std::mutex> lock(mutex());
    if (!f_.trigger_mode)
        return false;
    // TriggerMode can be a Boolean or an enumeration whose "On" entry means on.
    if (f_.trigger_mode->kind == FeatureKind::Boolean)
        return f_.trigger_mode->slot().i != 0;
    return std::string(selected_name(f_.trigger_mode)) == "On";
}

std::string Camera::trigger_source()
{
    std::lock_guard<std::mutex> lock(mutex());
    // A camera without a TriggerSource feature counts as software-triggered.
    if (!f_.trigger_source)
        return "Software";
    return selected_name(f_.trigger_source);
}

double Camera::mean_level_locked()
{
    // The scene's mean is about 0.4 of full scale at factor 1, before gamma.
    double exposure = f_.exposure ? f_.exposure->slot().f : 10000.0;
    double gain_db = 0.0;
    if (f_.gain)
        gain_db = f_.gain->kind == FeatureKind::Float ? f_.gain->slot().f : f_.gain->slot().i / 10.0;
    double factor = exposure / 10000.0 * std::pow(10.0, gain_db / 20.0);
    // The level is capped at 255. Example: 10000 µs at 0 dB gives 0.4·255 = 102.
    return std::min(255.0, 0.4 * factor * 255.0);
}

void Camera::auto_functions_locked(uint64_t)
{
    double reference = f_.exposure_auto_ref ? static_cast<double>(f_.exposure_auto_ref->slot().i) : 128.0;
    bool exposure_continuous = auto_on(f_.exposure_auto, "Continuous");
    if (exposure_once_frames_ > 0 || exposure_continuous) {
        double level = std::max(1.0, mean_level_locked());
        // The square root damps each step. Example: a reference of 128 at level 102 gives a ratio
        // of about 1.12, so 10000 µs moves to about 11202.
        double ratio = std::sqrt(reference / level);
        double lower = f_.exposure_lower ? f_.exposure_lower->slot().f : f_.exposure->fmin;
        double upper = f_.exposure_upper ? f_.exposure_upper->slot().f : f_.exposure->fmax;
        double next = std::clamp(f_.exposure->slot().f * ratio, std::max(lower, f_.exposure->fmin),
                                 std::min(upper, f_.exposure->fmax));
        // Changes under 0.5% are skipped, so a converged exposure stops notifying every frame.
        if (std::abs(next - f_.exposure->slot().f) > f_.exposure->slot().f * 0.005)
            store_float_locked(*f_.exposure, std::round(next));
        // When a "Once" countdown ends, the enumeration goes to slot 0, its first entry.
        if (exposure_once_frames_ > 0 && --exposure_once_frames_ == 0 &&
            f_.exposure_auto->kind == FeatureKind::Enumeration)
            store_int_locked(*f_.exposure_auto, 0);
    }
    bool gain_continuous = auto_on(f_.gain_auto, "Continuous");
    if ((gain_once_frames_ > 0 || gain_continuous) && f_.gain && f_.gain->kind == FeatureKind::Float) {
        double level = std::max(1.0, mean_level_locked());
        // Gain moves half the dB error per frame within its limits, 0 to 24 dB by default.
        // Example: 128 against 102 is about 1.97 dB, so the gain rises by about 0.99. Changes of
        // 0.05 dB or less are skipped.
        double db = 20.0 * std::log10(reference / level);
        double lower = f_.gain_lower ? f_.gain_lower->slot().f : 0.0;
        double upper = f_.gain_upper ? f_.gain_upper->slot().f : 24.0;
        double next = std::clamp(f_.gain->slot().f + db * 0.5, lower, upper);
        if (std::abs(next - f_.gain->slot().f) > 0.05)
            store_float_locked(*f_.gain, std::round(next * 100.0) / 100.0);
        if (gain_once_frames_ > 0 && --gain_once_frames_ == 0)
            store_int_locked(*f_.gain_auto, 0);
    }
    if (wb_once_frames_ > 0 || auto_on(f_.wb_auto, "Continuous")) {
        white_balance_once_locked();
        if (wb_once_frames_ > 0 && --wb_once_frames_ == 0 && f_.wb_auto->kind == FeatureKind::Enumeration)
            store_int_locked(*f_.wb_auto, 0);
    }
}

void Camera::white_balance_once_locked()
{
    // The scene's light is warm (R 1.15, B 0.85); the balance makes grey neutral.
    const double target[3] = {1.0 / 1.15, 1.0, 1.0 / 0.85};
    if (f_.wb_ratio) {
        for (size_t c = 0; c < 3; ++c) {
            // After rounding, the ratios are 0.87, 1.00 and 1.18. The integer variant stores 87,
            // 100 and 118.
            double v = std::round(target[c] * 100.0) / 100.0;
            if (f_.wb_ratio->values[c].f != v) {
                f_.wb_ratio->values[c].f = v;
                touch(f_.wb_ratio);
            }
        }
    } else if (f_.wb_red) {
        store_int_locked(*f_.wb_red, static_cast<int64_t>(std::lround(target[0] * 100.0)));
        store_int_locked(*f_.wb_green, 100);
        store_int_locked(*f_.wb_blue, static_cast<int64_t>(std::lround(target[2] * 100.0)));
    }
}

// ------------------------------------------------------------------ user sets

void Camera::save_user_set_locked(const std::string& name)
{
    // operator[] creates a missing set, and clear() makes a save replace it.
    auto& set = user_sets_[name];
    set.clear();
    for (const auto& owned : device_map_->owned()) {
        Feature* f = owned.get();
        // Only persistent, writable, non-simulation features with a parent are kept. The user-set
        // selector, its default and the user id are left out, so loading a set never changes which
        // set is selected.
        if (!f->persistent || f->read_only || f->simulation || f->parent == nullptr)
            continue;
        if (f->kind == FeatureKind::Command || f->kind == FeatureKind::Category ||
            f->kind == FeatureKind::EnumEntry || f == f_.user_id || f == f_.userset_selector ||
            f == f_.userset_default)
            continue;
        // The whole values vector is saved, so every selector-indexed value of the feature is
        // kept, not just the selected one.
        set.emplace_back(f, f->values);
    }
    user_set_luts_[name] = luts_;
}

void Camera::load_user_set_locked(const std::string& name)
{
    // An unknown set name leaves everything as it is.
    auto it = user_sets_.find(name);
    if (it == user_sets_.end())
        return;
    for (auto& [f, values] : it->second) {
        // Values are restored directly, without write checks. The derive at the end re-clamps
        // limits and sizes to the restored settings.
        f->values = values;
        touch(f);
    }
    auto lit = user_set_luts_.find(name);
    if (lit != user_set_luts_.end()) {
        luts_ = lit->second;
        if (f_.lut_value)
            touch(f_.lut_value);
    }
    derive_locked();
}

// ------------------------------------------------------------------ focus

void Camera::start_focus_run_locked()
{
    // A start while a run is going is ignored.
    if (focus_running_)
        return;
    focus_running_ = true;
    if (f_.focus_running)
        touch(f_.focus_running);
    bool realtime = Library::instance().settings().clock == ClockMode::Realtime;
    std::weak_ptr<Camera> weak = weak_from_this();
    // Twenty steps are queued, 50 ms apart on the realtime clock (one second in all) and without
    // delay on other clocks. Each step holds only a weak pointer to the camera.
    for (int step = 1; step <= 20; ++step)
        events_.post_after(std::chrono::milliseconds(realtime ? 50 * step : 0), [weak] {
            if (auto cam = weak.lock())
                cam->focus_step();
        });
}

void Camera::focus_step()
{
    mutate([&] {
        if (!focus_running_ || !f_.focus)
            return;
        const int64_t target = 612;
        int64_t current = f_.focus->slot().i;
        // Each step covers a quarter of the remaining distance, at least 1. Example: from 0
        // towards 612 the first step moves 153.
        int64_t step = std::max<int64_t>(1, std::abs(target - current) / 4);
        int64_t next = current < target ? std::min(target, current + step) : std::max(target, current - step);
        store_int_locked(*f_.focus, next);
        // Within 1 of the target, focus snaps onto it, the run ends, and the running flag and the
        // focus ROI features are notified.
        if (next == target || std::abs(next - target) <= 1) {
            store_int_locked(*f_.focus, target);
            focus_running_ = false;
            if (f_.focus_running)
                touch(f_.focus_running);
            for (Feature* f : f_.focus_roi)
                touch(f);
        }
    });
}

// ------------------------------------------------------------------ stream commands

void Camera::set_acquisition_from_command(bool start)
{
    // Without an attached stream the command changes nothing.
    if (auto s = stream())
        s->set_acquiring(start);
}

void Camera::software_trigger()
{
    if (auto s = stream())
        s->trigger();
}

Status Camera::camera_write(const std::string& feature, const std::string& value)
{
    // The device map is searched before the driver map.
    Feature* f = device_map_->find(feature);
    if (!f)
        f = driver_map_->find(feature);
    if (!f)
        return {kNotFound, "Feature '" + feature + "' not found"};
    // A command is executed as a camera-side action before the lock is taken here.
    if (f->kind == FeatureKind::Command)
        return execute(*f, Origin::Camera);
    std::lock_guard<std::mutex> lock(mutex());
    FeatureValue v;
    // Other values are parsed as text under the lock and written with the camera origin.
    if (Status s = parse_text_locked(*f, value, v); !s)
        return s;
    return write_locked(*f, v, Origin::Camera);
}

} // namespace vsxsim
