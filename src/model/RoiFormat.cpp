#include "model/RoiFormat.h"

#include "app/Localization.h"
#include "device/Grabber.h"
#include "device/PropertyMap.h"
#include "device/VideoDeviceController.h"
#include "kyrgx/Graphics.h"
#include "kyrgx/GraphicsDriver.h"
#include "model/MainModel.h"
#include "views/IMainView.h"
#include "views/docks/IPropertyView.h"
#include "views/liveview/ViewAngle.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <spdlog/spdlog.h>
#include <stdexcept>

namespace app {

namespace {

int64_t positive(int64_t increment)
{
    return increment > 0 ? increment : 1;
}

// v moved onto the grid base + k * step toward base (truncating division).
int64_t snap(int64_t v, int64_t base, int64_t step)
{
    return v - (v - base) % positive(step);
}

int64_t clamp(int64_t v, int64_t lo, int64_t hi)
{
    return v < lo ? lo : std::min(v, hi);
}

int32_t to_int32(int64_t v)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The furthest near edge of an axis: where the smallest size still fits into
// the format's extent, snapped onto the edge grid, unless the offset reaches
// further. The offset's maximum alone is what the current size leaves free:
// nothing at all at the camera's full format.
int64_t edge_maximum(const RoiRange& offset, const RoiRange& size, int64_t step, int64_t extent)
{
    return std::max(offset.maximum, snap(extent - size.minimum, offset.minimum, step));
}

// One axis: a is the fixed value, b the dragged one; offset and size are the
// axis' ranges, step its edge grid, sizeStep the grid of a size grown from
// the near edge, extent the format's length.
std::pair<int64_t, int64_t> fit_axis(int64_t a, int64_t b, const RoiRange& offset, const RoiRange& size,
                                     int64_t step, int64_t sizeStep, int64_t extent)
{
    const int64_t sizeInc = positive(size.increment);
    const int64_t nearMax = edge_maximum(offset, size, step, extent);
    if (b < a) {
        const int64_t length = clamp(snap(a - b, size.minimum, sizeInc), size.minimum, size.maximum);
        const int64_t first = clamp(snap(a - length, offset.minimum, step), offset.minimum, nearMax);
        // The far edge stays within the image (or the offset range, should
        // that reach further).
        const int64_t second = clamp(snap(first + length, offset.minimum, step), offset.minimum,
                                     std::max(offset.maximum, extent));
        return {first, second};
    }
    int64_t first = clamp(snap(a, offset.minimum, step), offset.minimum, nearMax);
    const int64_t length = clamp(snap(b - first + 1, size.minimum, sizeStep), size.minimum, size.maximum);
    int64_t second = first + length;
    if (second > extent - sizeInc) {
        second = extent;
        first = extent - std::max(size.minimum, extent - first);
    }
    return {first, second};
}

RoiRange read_range(const vsx::PropertyMap& map, const char* name)
{
    vsx::Error err(vsx::Error::Throw);
    const vsx::PropInteger feature = map.findInteger(name, err);
    if (!feature)
        throw std::runtime_error(std::string("The camera has no feature ") + name + ".");
    return {feature.minimum(err), feature.maximum(err), feature.increment(err)};
}

// The panel's six number rows, in this order.
constexpr int kRowCount = 6;
constexpr std::array<const char*, kRowCount> kRowLabels = {"X1", "Y1", "X2", "Y2", "Width", "Height"};

} // namespace

struct RoiFormat::Rows {
    std::array<std::shared_ptr<IPropertyViewRangeParameter>, kRowCount> numbers;
    std::shared_ptr<IPropertyViewPushParamater> select;
    std::shared_ptr<IPropertyViewPushParamater> reset;
};

int64_t RoiLimits::stepX() const
{
    return std::max(positive(offsetX.increment), positive(width.increment));
}

int64_t RoiLimits::stepY() const
{
    return std::max(positive(offsetY.increment), positive(height.increment));
}

int64_t RoiLimits::edgeMaximumX() const
{
    return edge_maximum(offsetX, width, stepX(), formatWidth);
}

int64_t RoiLimits::edgeMaximumY() const
{
    return edge_maximum(offsetY, height, stepY(), formatHeight);
}

RoiRect fit_roi(const RoiLimits& limits, RoiRect rect)
{
    const auto [y1, y2] = fit_axis(rect.y1, rect.y2, limits.offsetY, limits.height, limits.stepY(),
                                   limits.stepY(), limits.formatHeight);
    const auto [x1, x2] = fit_axis(rect.x1, rect.x2, limits.offsetX, limits.width, limits.stepX(),
                                   positive(limits.width.increment), limits.formatWidth);
    return {to_int32(x1), to_int32(y1), to_int32(x2), to_int32(y2)};
}

RoiLimits read_roi_limits(const VideoDeviceController& camera)
{
    const std::shared_ptr<vsx::Grabber> grabber = camera.grabber();
    if (!grabber)
        throw std::runtime_error("The camera is not open.");
    vsx::Error err(vsx::Error::Throw);
    const vsx::PropertyMap map = grabber->devicePropertyMap(err);
    RoiLimits limits;
    limits.width = read_range(map, "Width");
    limits.height = read_range(map, "Height");
    limits.offsetX = read_range(map, "OffsetX");
    limits.offsetY = read_range(map, "OffsetY");
    const VideoFormat format = camera.videoformat();
    limits.formatWidth = format.width;
    limits.formatHeight = format.height;
    return limits;
}

namespace {

enum class Turn { None, Quarter, Half, ThreeQuarters };

Turn turn_of(float angle)
{
    switch (app::whole_degrees(angle)) {
    case 90:
        return Turn::Quarter;
    case 180:
        return Turn::Half;
    case 270:
        return Turn::ThreeQuarters;
    default:
        return Turn::None;
    }
}

kyrgx::Vec2<float> mirrored(const RoiOrientation& o, kyrgx::Vec2<float> p)
{
    return {o.flipHorizontal ? o.width - p.x : p.x, o.flipVertical ? o.height - p.y : p.y};
}

} // namespace

kyrgx::Vec2<float> shown_to_camera(const RoiOrientation& o, kyrgx::Vec2<float> p)
{
    // The camera's image is mirrored first and then turned clockwise.
    kyrgx::Vec2<float> q = p;
    switch (turn_of(o.angle)) {
    case Turn::Quarter:
        q = {p.y, o.height - p.x};
        break;
    case Turn::Half:
        q = {o.width - p.x, o.height - p.y};
        break;
    case Turn::ThreeQuarters:
        q = {o.width - p.y, p.x};
        break;
    case Turn::None:
        break;
    }
    return mirrored(o, q);
}

kyrgx::Vec2<float> camera_to_shown(const RoiOrientation& o, kyrgx::Vec2<float> point)
{
    const kyrgx::Vec2<float> p = mirrored(o, point);
    switch (turn_of(o.angle)) {
    case Turn::Quarter:
        return {o.height - p.y, p.x};
    case Turn::Half:
        return {o.width - p.x, o.height - p.y};
    case Turn::ThreeQuarters:
        return {p.y, o.width - p.x};
    case Turn::None:
        break;
    }
    return p;
}

RoiFormat::RoiFormat(std::shared_ptr<IMainView> view, std::shared_ptr<MainModel> model, Mapping viewToImage,
                     Mapping imageToView)
    : view_(std::move(view)), model_(std::move(model)), viewToImage_(std::move(viewToImage)),
      imageToView_(std::move(imageToView))
{
}

RoiRect RoiFormat::fitToCamera(const RoiRect& rect) const
{
    return fit_roi(read_roi_limits(*model_->current_controller()), rect);
}

void RoiFormat::setRoi(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const auto camera = model_->current_controller();
    const RoiLimits limits = read_roi_limits(*camera);
    adoptCamera(*camera, limits);
    store(limits, {x1, y1, x2, y2});
}

void RoiFormat::adoptSelectedCamera()
{
    const auto camera = model_->current_controller();
    if (camera->uniqueName() != camera_)
        adoptCamera(*camera, read_roi_limits(*camera));
}

void RoiFormat::adoptCamera(const VideoDeviceController& camera, const RoiLimits& limits)
{
    const std::string name = camera.uniqueName();
    if (name == camera_)
        return;
    if (!camera_.empty())
        kept_[camera_] = {rect_, start_, untouched_};
    camera_ = name;
    // A handle grabbed on the other camera's image is let go.
    mode_ = Idle;
    press_.reset();
    const auto it = kept_.find(name);
    if (it == kept_.end()) {
        rect_ = startRectangle(limits);
        start_ = {0, 0};
        untouched_ = true;
    } else {
        // The far edges handed on as the last pixels inside, as a drag does.
        const RoiRect& r = it->second.rect;
        rect_ = fit_roi(limits, {r.x1, r.y1, r.x2 - 1, r.y2 - 1});
        start_ = it->second.start;
        untouched_ = it->second.untouched;
        kept_.erase(it);
    }
    setupRows(limits, rect_);
}

void RoiFormat::store(const RoiLimits& limits, const RoiRect& rect)
{
    const RoiRect fitted = fit_roi(limits, rect);
    rect_ = fitted;
    if (!rows_)
        return;
    updating_ = true;
    const std::array<int64_t, kRowCount> values = {fitted.x1, fitted.y1,      fitted.x2,
                                                   fitted.y2, fitted.width(), fitted.height()};
    for (int i = 0; i < kRowCount; ++i)
        if (rows_->numbers[i])
            rows_->numbers[i]->setValue(values[i]);
    updating_ = false;
}

kyrgx::Vec2<int32_t> RoiFormat::imagePoint(const kyrgx::MouseState& mouse, const RoiLimits& limits) const
{
    const kyrgx::Vec2<float> p =
        viewToImage_ ? viewToImage_({static_cast<float>(mouse.x), static_cast<float>(mouse.y)})
                     : kyrgx::Vec2<float>{0.0f, 0.0f};
    // Held on the image's pixels: a pointer that left the view drags to the
    // image's edge. A turned or mirrored view maps such a pointer before the
    // image's first pixels as well as past its last ones.
    const auto pixel = [](float v, int64_t extent) {
        if (!std::isfinite(v) || v < 0.0f)
            return 0;
        const int64_t last = std::max<int64_t>(extent - 1, 0);
        return to_int32(static_cast<int64_t>(std::min(static_cast<double>(v), static_cast<double>(last))));
    };
    return {pixel(p.x, limits.formatWidth), pixel(p.y, limits.formatHeight)};
}

RoiFormat::Mode RoiFormat::handleAt(kyrgx::Vec2<float> p) const
{
    const RoiRect& r = rect_;
    const int32_t xm = r.x1 + (r.x2 - r.x1) / 2;
    const int32_t ym = r.y1 + (r.y2 - r.y1) / 2;
    const struct {
        Mode mode;
        int32_t x;
        int32_t y;
    } handles[] = {{TopLeft, r.x1, r.y1}, {Top, xm, r.y1},          {TopRight, r.x2, r.y1},
                   {Left, r.x1, ym},      {Right, r.x2, ym},        {BottomLeft, r.x1, r.y2},
                   {Bottom, xm, r.y2},    {BottomRight, r.x2, r.y2}};
    for (const auto& h : handles) {
        if (h.x - 5 <= p.x && p.x <= h.x + 5 && h.y - 5 <= p.y && p.y <= h.y + 5)
            return h.mode;
    }
    return RubberBand;
}

void RoiFormat::follow(const kyrgx::MouseState& mouse)
{
    if (mode_ == Idle)
        return;
    const auto camera = model_->current_controller();
    const RoiLimits limits = read_roi_limits(*camera);
    // What was grabbed on another camera's image is let go.
    adoptCamera(*camera, limits);
    if (mode_ == Idle)
        return;
    const kyrgx::Vec2<int32_t> p = imagePoint(mouse, limits);
    // Edges that stay are handed on as the last pixel inside, so that a
    // rectangle does not grow by a pixel with every move.
    const RoiRect r = rect_;
    switch (mode_) {
    case RubberBand:
        store(limits, {start_.x, start_.y, p.x, p.y});
        break;
    case TopLeft:
        store(limits, {r.x2, r.y2, p.x, p.y});
        break;
    case TopRight:
        store(limits, {r.x1, r.y2, p.x, p.y});
        break;
    case BottomRight:
        store(limits, {r.x1, r.y1, p.x, p.y});
        break;
    case BottomLeft:
        store(limits, {r.x2, r.y1, p.x, p.y});
        break;
    case Left:
        store(limits, {r.x2, r.y1, p.x, r.y2 - 1});
        break;
    case Right:
        store(limits, {r.x1, r.y1, p.x, r.y2 - 1});
        break;
    case Top:
        store(limits, {r.x1, r.y2, r.x2 - 1, p.y});
        break;
    case Bottom:
        store(limits, {r.x1, r.y1, r.x2 - 1, p.y});
        break;
    case Idle:
        break;
    }
}

float platform_drag_distance()
{
    // Without the application the hints cannot be read (Qt's default then).
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 10.0f;
    return static_cast<float>(QGuiApplication::styleHints()->startDragDistance());
}

bool RoiFormat::mouseDown(const kyrgx::MouseState& mouse)
{
    if (!active_ || mouse.button != 0)
        return false;
    try {
        press_.reset();
        const auto camera = model_->current_controller();
        const RoiLimits limits = read_roi_limits(*camera);
        // The press went to another camera's view, which it selected: the
        // rectangle shown now is that camera's own.
        const bool selecting = camera->uniqueName() != camera_;
        adoptCamera(*camera, limits);
        const kyrgx::Vec2<float> p =
            viewToImage_ ? viewToImage_({static_cast<float>(mouse.x), static_cast<float>(mouse.y)})
                         : kyrgx::Vec2<float>{0.0f, 0.0f};
        const Mode handle = handleAt(p);
        // The section the tool starts with is the whole image: a press inside
        // it starts a new rectangle until one was drawn or edited. A press
        // that only selects the camera ends nothing. A press inside otherwise
        // ends the selection when it is released as a click, and drags a new
        // rectangle when it moves further: nothing is decided before.
        const bool inside = handle == RubberBand && !selecting && !untouched_ && rect_.x1 < p.x &&
                            p.x < rect_.x2 && rect_.y1 < p.y && p.y < rect_.y2;
        // What the press grabbed follows the pointer once it moved beyond a
        // click's distance; a click changes nothing.
        mode_ = handle;
        press_ = Press{{static_cast<float>(mouse.x), static_cast<float>(mouse.y)},
                       imagePoint(mouse, limits),
                       clickDistance ? clickDistance() : platform_drag_distance(),
                       inside};
        return true;
    } catch (const std::exception& e) {
        spdlog::error("RoiFormat::mouseDown - error: {}", e.what());
        return false;
    }
}

bool RoiFormat::stillAClick(const kyrgx::MouseState& mouse)
{
    if (!press_)
        return false;
    // Counted as the platform counts a drag: along x plus along y.
    if (std::abs(static_cast<float>(mouse.x) - press_->view.x) +
            std::abs(static_cast<float>(mouse.y) - press_->view.y) <
        press_->distance)
        return true;
    // The drag begins where the press landed.
    if (mode_ == RubberBand)
        start_ = press_->image;
    untouched_ = false;
    press_.reset();
    return false;
}

bool RoiFormat::mouseMove(const kyrgx::MouseState& mouse)
{
    if (!active_)
        return false;
    // A move with the left button up is no drag, whatever the tool holds: a
    // release that went elsewhere (a box took it) ends the drag here, where
    // the last drag move left the rectangle.
    if (mouse.left != 0) {
        endDrag();
        return true;
    }
    try {
        if (!stillAClick(mouse))
            follow(mouse);
        return true;
    } catch (const std::exception& e) {
        spdlog::error("RoiFormat::mouseMove - error: {}", e.what());
        return false;
    }
}

void RoiFormat::endDrag()
{
    press_.reset();
    mode_ = Idle;
}

bool RoiFormat::mouseUp(const kyrgx::MouseState& mouse)
{
    if (!active_ || mouse.button != 0)
        return false;
    // The release lets go of the rubber band and of a grabbed handle alike:
    // moves without a press change nothing until the next press.
    try {
        if (stillAClick(mouse) && press_->inside) {
            // A click inside the rectangle: the selection ends.
            press_.reset();
            mode_ = RubberBand;
            active_ = false;
            return true;
        }
        if (!press_)
            follow(mouse);
        press_.reset();
        mode_ = Idle;
        return true;
    } catch (const std::exception& e) {
        press_.reset();
        mode_ = Idle;
        spdlog::error("RoiFormat::mouseUp - error: {}", e.what());
        return false;
    }
}

bool RoiFormat::render(kyrgx::Graphics& g)
{
    if (!active_)
        return false;
    try {
        // Drawn on the selected camera's view: its rectangle, also before the
        // next rebuild of the Device tab follows a new selection.
        adoptSelectedCamera();
        const kyrgx::Vec2<float> origin{0.0f, 0.0f};
        const auto map = [&](int32_t x, int32_t y) {
            return imageToView_ ? imageToView_({static_cast<float>(x), static_cast<float>(y)}) : origin;
        };
        // A turned or mirrored view shows the rectangle's corners elsewhere:
        // p1 is the corner shown at the top left, p2 the one at the bottom right.
        const kyrgx::Vec2<float> a = map(rect_.x1, rect_.y1);
        const kyrgx::Vec2<float> b = map(rect_.x2, rect_.y2);
        const kyrgx::Vec2<float> p1{std::min(a.x, b.x), std::min(a.y, b.y)};
        const kyrgx::Vec2<float> p2{std::max(a.x, b.x), std::max(a.y, b.y)};
        g.setBlendMode(kyrgx::BLEND_ALPHA);
        g.setColorARGB(0xFF0000u);
        g.setAlpha(1.0f);
        g.setLineWidth(1.0f);
        g.drawLine(p1.x, p1.y, p2.x, p1.y);
        g.drawLine(p1.x, p2.y, p2.x, p2.y);
        g.drawLine(p1.x, p1.y, p1.x, p2.y + 1.0f);
        g.drawLine(p2.x, p1.y, p2.x, p2.y);
        if (mode_ == RubberBand)
            return true;
        const float mx = std::trunc((p2.x - p1.x) * 0.5f + p1.x);
        const float my = std::trunc((p2.y - p1.y) * 0.5f + p1.y);
        const kyrgx::Vec2<float> centres[] = {{p1.x, p1.y}, {p2.x, p1.y}, {p2.x, p2.y}, {p1.x, p2.y},
                                              {mx, p1.y},   {p2.x, my},   {mx, p2.y},   {p1.x, my}};
        for (const auto& c : centres)
            g.fillRect(static_cast<int>(std::trunc(c.x)) - 3, static_cast<int>(std::trunc(c.y)) - 3, 7, 7);
        // The hint waits for a rectangle of the user's: a click into the
        // whole image the tool starts with begins a new one.
        if (untouched_)
            return true;
        if (kyrgx::ImageFont* font = g.getFont("OpenSans-Regular.ttf", 16)) {
            g.setFont(font);
            g.drawText(Localization::getString("Roi/Hint"), p1.x, p2.y + 3.0f);
        }
        return true;
    } catch (const std::exception& e) {
        spdlog::error("RoiFormat::render - error: {}", e.what());
        return false;
    }
}

bool RoiFormat::switchOn()
{
    try {
        showPanel();
        active_ = true;
        untouched_ = true;
        // The pointer moves into the view before the first press: the
        // rectangle waits for that press instead of following the pointer,
        // whose corner would then take the press.
        mode_ = Idle;
        press_.reset();
        return true;
    } catch (const std::exception& e) {
        spdlog::error("RoiFormat::showPanel() failed: {}", e.what());
        active_ = false;
        return false;
    }
}

void RoiFormat::switchOff()
{
    active_ = false;
}

RoiRect RoiFormat::startRectangle(const RoiLimits& limits) const
{
    // The whole image the camera delivers, its far edges handed on as its
    // last pixels, as a drag over it would.
    return fit_roi(limits, {0, 0, to_int32(limits.formatWidth - 1), to_int32(limits.formatHeight - 1)});
}

void RoiFormat::showPanel()
{
    // Everything the panel shows is read before it opens: a camera without
    // these features leaves no panel behind.
    const auto camera = model_->current_controller();
    const RoiLimits limits = read_roi_limits(*camera);
    adoptCamera(*camera, limits);
    if (!panel_) {
        IPropertyView* panel = view_->newPropertyView(L"ROI");
        if (panel) {
            panel_ = panel;
            panel->closed.push_back([weak = weak_from_this(), panel](IViewBase*) {
                if (const auto self = weak.lock(); self && self->panel_ == panel)
                    self->panel_ = nullptr;
            });
            makeRows(*panel);
            panel->expandAll();
        }
    }
    // Before a drag the rectangle is the section the camera delivers now, so
    // that Select right away changes nothing.
    const RoiRect whole = startRectangle(limits);
    setupRows(limits, whole);
    if (panel_)
        panel_->raise();
    setRoi(whole.x1, whole.y1, whole.x2 - 1, whole.y2 - 1);
}

void RoiFormat::moveBy(int32_t dx, int32_t dy)
{
    const auto move = [dx, dy](RoiRect& rect, kyrgx::Vec2<int32_t>& start, bool& untouched) {
        // Moved off the whole image (a new section around it), the rectangle
        // is a part of the image again: a click into it selects it.
        if (dx != 0 || dy != 0)
            untouched = false;
        rect = {to_int32(int64_t{rect.x1} + dx), to_int32(int64_t{rect.y1} + dy),
                to_int32(int64_t{rect.x2} + dx), to_int32(int64_t{rect.y2} + dy)};
        start = {to_int32(int64_t{start.x} + dx), to_int32(int64_t{start.y} + dy)};
    };
    // The selected camera's image moved: its rectangle moves, also while the
    // tool keeps it aside (the tool followed no selection while it was off).
    const std::string selected =
        model_->has_selected_device() ? model_->current_controller()->uniqueName() : "";
    if (!selected.empty() && selected != camera_) {
        const auto it = kept_.find(selected);
        if (it != kept_.end())
            move(it->second.rect, it->second.start, it->second.untouched);
        return;
    }
    move(rect_, start_, untouched_);
}

bool RoiFormat::followCamera()
{
    if (!active_ && !panel_)
        return true;
    try {
        const auto camera = model_->current_controller();
        const RoiLimits limits = read_roi_limits(*camera);
        adoptCamera(*camera, limits);
        // The far edges handed on as the last pixels inside, as a drag does.
        const RoiRect fitted = fit_roi(limits, {rect_.x1, rect_.y1, rect_.x2 - 1, rect_.y2 - 1});
        setupRows(limits, fitted);
        rect_ = fitted;
        return true;
    } catch (const std::exception& e) {
        spdlog::error("RoiFormat::followCamera() failed: {}", e.what());
        active_ = false;
        return false;
    }
}

void RoiFormat::setupRows(const RoiLimits& limits, const RoiRect& rect)
{
    if (!rows_)
        return;
    // The near edges range over every place the smallest rectangle fits, the
    // far edges from the smallest rectangle's to the format's end (the
    // offsets' ranges follow the current size and would clamp what they show).
    const RoiRange nearX{limits.offsetX.minimum, limits.edgeMaximumX(), 1};
    const RoiRange nearY{limits.offsetY.minimum, limits.edgeMaximumY(), 1};
    const RoiRange farX{limits.offsetX.minimum + limits.width.minimum,
                        std::max(limits.formatWidth, limits.offsetX.minimum + limits.width.minimum), 1};
    const RoiRange farY{limits.offsetY.minimum + limits.height.minimum,
                        std::max(limits.formatHeight, limits.offsetY.minimum + limits.height.minimum), 1};
    const std::array<RoiRange, kRowCount> ranges = {nearX, nearY, farX, farY, limits.width, limits.height};
    const std::array<int64_t, kRowCount> values = {rect.x1, rect.y1,      rect.x2,
                                                   rect.y2, rect.width(), rect.height()};
    const std::array<int64_t, kRowCount> steps = {limits.stepX(),
                                                  limits.stepY(),
                                                  limits.stepX(),
                                                  limits.stepY(),
                                                  positive(limits.width.increment),
                                                  positive(limits.height.increment)};
    updating_ = true;
    for (int i = 0; i < kRowCount; ++i)
        if (rows_->numbers[i])
            rows_->numbers[i]->setup(ranges[i].minimum, ranges[i].maximum, values[i], steps[i], false, false);
    updating_ = false;
}

void RoiFormat::makeRows(IPropertyView& panel)
{
    auto rows = std::make_shared<Rows>();
    const std::wstring position = Localization::getString("Roi/Position");
    const std::wstring size = Localization::getString("Roi/Size");
    const std::weak_ptr<RoiFormat> weak = weak_from_this();
    for (int i = 0; i < kRowCount; ++i) {
        const std::wstring& page = i < 4 ? position : size;
        const std::wstring label = i < 4 ? std::wstring(kRowLabels[i], kRowLabels[i] + 2)
                                         : Localization::getString(std::string("Roi/") + kRowLabels[i]);
        auto row = panel.addRangeParameter(page, page, label, 0, 0, 0, 1, {}, 3, false, false);
        if (!row)
            continue;
        // "1e99" is refused as typed, never read as other digits nor clamped.
        row->refuseUnfitText();
        row->valueChanged.push_back([weak, i](IViewBase*, int64_t value) {
            if (const auto self = weak.lock())
                self->onRowEdited(i, value);
        });
        rows->numbers[i] = row;
    }
    const auto button = [&](const char* key, std::function<void(RoiFormat&)> action) {
        auto row = panel.addPushParameter(size, size, L"");
        if (!row)
            return row;
        row->setLabelText(L"");
        row->setButtonText(Localization::getString(key));
        row->pushed.push_back([weak, action, key](IViewBase*) {
            const auto self = weak.lock();
            if (!self)
                return;
            try {
                action(*self);
            } catch (const std::exception& e) {
                spdlog::error("RoiFormat::{}() failed: {}", key, e.what());
            }
        });
        return row;
    };
    // Select ends the selection as a press inside the rectangle does; Reset
    // asks for the camera's whole sensor.
    rows->select = button("Roi/Select", [](RoiFormat& roi) {
        if (!roi.active_)
            return;
        roi.switchOff();
        if (roi.selectionEnded)
            roi.selectionEnded();
    });
    rows->reset = button("Roi/Reset", [](RoiFormat& roi) {
        if (roi.resetRequested)
            roi.resetRequested();
    });
    rows_ = std::move(rows);
}

void RoiFormat::onRowEdited(int row, int64_t value)
{
    if (updating_)
        return;
    try {
        untouched_ = false;
        const int32_t v = to_int32(value);
        // The rectangle's far edges are handed on as its last pixels inside.
        const RoiRect r = rect_;
        switch (row) {
        case 0:
            setRoi(v, r.y1, r.x2 - 1, r.y2 - 1);
            break;
        case 1:
            setRoi(r.x1, v, r.x2 - 1, r.y2 - 1);
            break;
        case 2:
            setRoi(r.x1, r.y1, v - 1, r.y2 - 1);
            break;
        case 3:
            setRoi(r.x1, r.y1, r.x2 - 1, v - 1);
            break;
        case 4:
            setRoi(r.x1, r.y1, r.x1 + v - 1, r.y2 - 1);
            break;
        case 5:
            setRoi(r.x1, r.y1, r.x2 - 1, r.y1 + v - 1);
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        spdlog::error("RoiFormat::{}() failed: {}", kRowLabels[static_cast<size_t>(row)], e.what());
    }
}

} // namespace app
