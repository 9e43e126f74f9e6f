// The workspace's live view: the cached rotation and flips, the image size and
// relative points, point conversion, the image rectangle, labels and drawing.

#include "measure/Workspace.h"

#include "kyrgx/Color.h"
#include "kyrgx/Control.h"
#include "kyrgx/Graphics.h"
#include "kyrgx/GraphicsDriver.h"
#include "kyrgx/Label.h"
#include "kyrgx/Style.h"
#include "measure/IMeasureObject.h"
#include "measure/MeasureAppearanceSettings.h"
#include "views/liveview/ILiveView.h"
#include "views/liveview/LiveViewController.h"
#include "views/liveview/ViewAngle.h"

#include <algorithm>
#include <cmath>
#include <spdlog/spdlog.h>

namespace Measure {

namespace {

using Vec2f = kyrgx::Vec2<float>;

using app::quarter_turned;
using app::whole_degrees;

Vec2f swapped(Vec2f size)
{
    // The size of an image after a quarter turn: 1280x960 becomes 960x1280.
    return {size.y, size.x};
}

bool usable(Vec2f size)
{
    // Both sides finite and at least one pixel; NaN fails both comparisons.
    return std::isfinite(size.x) && std::isfinite(size.y) && size.x >= 1.0f && size.y >= 1.0f;
}

int32_t to_int(float v)
{
    if (!std::isfinite(v))
        return 0;
    // Clamped to ±2e9, inside the int32_t range, before the cast; non-finite values give 0.
    return static_cast<int32_t>(std::clamp(v, -2.0e9f, 2.0e9f));
}

} // namespace

std::shared_ptr<app::LiveViewController> Workspace::lookupLiveView()
{
    // Null when the host gives no live-view callback, no camera is current, or the callback
    // throws.
    if (!host_.liveView)
        return nullptr;
    const vsx::DeviceInfo camera = currentDevice();
    if (camera.empty())
        return nullptr;
    try {
        return host_.liveView(camera);
    } catch (const std::exception& e) {
        spdlog::error("Workspace::lookupLiveView() failed: {}", e.what());
        return nullptr;
    }
}

std::optional<Vec2f> Workspace::lookupFormatSize()
{
    std::optional<Vec2f> size;
    const vsx::DeviceInfo camera = currentDevice();
    if (host_.videoFormatSize && !camera.empty()) {
        try {
            size = host_.videoFormatSize(camera);
        } catch (const std::exception& e) {
            spdlog::error("Workspace::lookupFormatSize() failed: {}", e.what());
        }
    }
    // A size from the host that is not finite or under one pixel counts as unknown.
    if (size && !usable(*size))
        size.reset();
    return size;
}

Vec2f Workspace::displayedSize(Vec2f formatSize) const
{
    // A quarter-turned view shows the camera's format with its sides swapped.
    return quarter_turned(viewState_.angle) ? swapped(formatSize) : formatSize;
}

std::optional<Vec2f> Workspace::currentFormat()
{
    if (const auto format = lookupFormatSize())
        return format;
    // Falls back to the last usable size stored by setImageSize or storeRelativePoints, which may
    // be absent.
    return lastFormatSize_;
}

Vec2f Workspace::relativeSize()
{
    if (const auto format = currentFormat())
        return displayedSize(*format);
    // Without any format, the live view's own image size, taken as already displayed.
    if (const auto controller = lookupLiveView())
        if (usable(controller->imageSize()))
            return controller->imageSize();
    return {1.0f, 1.0f}; // no image was ever known: relative points equal the points
}

namespace {

// Turns the objects by the change from one rotation to another, a quarter
// turn at a time within the size the image has after each; whether any turned.
bool rotate_objects(const std::vector<Workspace::ObjectPtr>& objects, float from, float to, Vec2f format)
{
    if (to == from)
        return false;
    // Clockwise quarter turns from from to to; adding 360 keeps the difference positive. Example:
    // from 90 to 0 gives 270 / 90 = 3, done as one counterclockwise turn.
    const int turns = whole_degrees(to - from + 360.0f) / 90;
    // after is the image size once the target rotation is reached.
    const Vec2f after = quarter_turned(to) ? swapped(format) : format;
    if (turns == 3) {
        for (const auto& object : objects)
            object->rotateCounterClockwise(after);
    } else {
        for (int i = 1; i <= turns; ++i) {
            // The last turn ends in after and each earlier one in the other orientation: with two
            // turns, the first uses swapped(after) and the second after.
            const Vec2f size = (turns - i) % 2 == 0 ? after : swapped(after);
            for (const auto& object : objects)
                object->rotateClockwise(size);
        }
    }
    // A difference that comes to zero turns means nothing turned.
    return turns > 0;
}

} // namespace

bool Workspace::turnObjects(const std::vector<ObjectPtr>& objects, const ViewState& from, const ViewState& to,
                            Vec2f format)
{
    // Unchanged mirrors: only the rotation differs, and the result says whether anything turned.
    if (to.flipHorizontal == from.flipHorizontal && to.flipVertical == from.flipVertical)
        return rotate_objects(objects, from.angle, to.angle, format);
    // The live view mirrors the camera's image first and turns it after. A
    // changed mirror is thus undone and redone in the camera's own image: the
    // objects are turned back to no rotation, mirrored there, and turned again
    // (while turned a quarter, a horizontal mirror of the camera's image is a
    // vertical one on the screen).
    rotate_objects(objects, from.angle, 0.0f, format);
    if (to.flipHorizontal != from.flipHorizontal)
        for (const auto& object : objects)
            object->flipHorizontal(format);
    if (to.flipVertical != from.flipVertical)
        for (const auto& object : objects)
            object->flipVertical(format);
    rotate_objects(objects, 0.0f, to.angle, format);
    // A changed mirror always counts as a turn, so callers refresh the relative points.
    return true;
}

std::optional<Vec2f> Workspace::fitToCurrentView(const std::vector<ObjectPtr>& objects,
                                                 const ViewState& recorded,
                                                 const std::optional<Vec2f>& recordedFormat)
{
    // Without a known format the objects stay in the coordinates they were saved in.
    const std::optional<Vec2f> format = currentFormat();
    if (!format)
        return std::nullopt;
    const auto shown = [&](float angle) { return quarter_turned(angle) ? swapped(*format) : *format; };
    // Stretched only when the file recorded a size that differs from the current one; a file
    // without a recorded size is never stretched.
    const bool stretched = recordedFormat && *recordedFormat != *format;
    if (stretched)
        for (const auto& object : objects)
            object->applyRelativePoints(shown(recorded.angle));
    // Then the objects are turned and mirrored from the recorded view state to the current one
    // within the current format.
    const bool turned = turnObjects(objects, recorded, viewState_, *format);
    if (stretched || turned)
        for (const auto& object : objects)
            object->updateRelativePoints(shown(viewState_.angle));
    // The current format is returned only for a stretch, which loadObjects reports as an ImageFit.
    return stretched ? format : std::nullopt;
}

void Workspace::adoptViewState(const std::shared_ptr<app::LiveViewController>& controller)
{
    // Caches the controller, its view and its rotation and flips; callers hold mutex_.
    viewController_ = controller;
    view_ = controller->liveView();
    viewState_ = {controller->angle(), controller->flipHorizontal(), controller->flipVertical()};
}

app::ILiveView* Workspace::liveView()
{
    std::lock_guard lock(mutex_);
    const auto controller = lookupLiveView();
    if (!controller) {
        viewController_.reset();
        view_.reset();
        return nullptr;
    }
    // The cache and view state are taken again only when the controller changed or its view went
    // away; otherwise viewState_ keeps what updateViewTransform last set.
    if (viewController_.lock() != controller || view_.expired())
        adoptViewState(controller);
    return view_.lock().get();
}

TransformHelper* Workspace::transformHelper()
{
    std::lock_guard lock(mutex_);
    // Built once, with a callback that looks the live view up again each time; while no live view
    // exists none is built and null is returned.
    if (!helper_) {
        const auto controller = lookupLiveView();
        if (!controller)
            return nullptr;
        helper_ = std::make_unique<TransformHelper>(
            controller, [this](std::shared_ptr<app::LiveViewController>& out) { out = lookupLiveView(); });
    }
    return helper_.get();
}

float Workspace::viewAngle()
{
    std::lock_guard lock(mutex_);
    return viewState_.angle;
}

bool Workspace::viewFlipHorizontal()
{
    std::lock_guard lock(mutex_);
    return viewState_.flipHorizontal;
}

bool Workspace::viewFlipVertical()
{
    std::lock_guard lock(mutex_);
    return viewState_.flipVertical;
}

// ---- image size and view

void Workspace::setImageSize(Vec2f formatSize)
{
    std::lock_guard lock(mutex_);
    // An unusable size changes no points but still marks the relative points applied.
    if (usable(formatSize)) {
        lastFormatSize_ = formatSize;
        const Vec2f size = displayedSize(formatSize);
        for (const auto& object : objects_) {
            try {
                // Each object's points are placed from its relative points on the displayed size.
                object->applyRelativePoints(size);
            } catch (const std::exception& e) {
                // The object keeps its points; the others still follow.
                spdlog::warn("Workspace::setImageSize: {}", e.what());
            }
        }
    }
    relativePointsApplied_ = true;
}

void Workspace::storeRelativePoints(Vec2f formatSize, bool applied)
{
    std::lock_guard lock(mutex_);
    // Set first, so the flag follows applied even for an unusable size.
    relativePointsApplied_ = applied;
    if (!usable(formatSize))
        return;
    lastFormatSize_ = formatSize;
    const Vec2f size = displayedSize(formatSize);
    try {
        // The reverse of setImageSize: each object's relative points are taken from its current
        // points; a throw ends the loop for the remaining objects.
        for (const auto& object : objects_)
            object->updateRelativePoints(size);
    } catch (const std::exception&) {
    }
}

bool Workspace::relativePointsApplied()
{
    std::lock_guard lock(mutex_);
    return relativePointsApplied_;
}

void Workspace::updateViewTransform(float /*zoom*/, float angle, bool flipHorizontal, bool flipVertical)
{
    std::lock_guard lock(mutex_);
    const auto controller = lookupLiveView();
    // A non-finite angle keeps the current rotation; the flips always take the new values.
    ViewState next{std::isfinite(angle) ? angle : viewState_.angle, flipHorizontal, flipVertical};
    // The image the objects lie in, as the camera delivers it.
    std::optional<Vec2f> format = currentFormat();
    // Without a format, the controller's image size turned back by the controller's own rotation
    // gives the camera's size.
    if (!format && controller && usable(controller->imageSize()))
        format =
            quarter_turned(controller->angle()) ? swapped(controller->imageSize()) : controller->imageSize();
    if (format) {
        // The relative points follow, so a later format change keeps the turn.
        if (turnObjects(objects_, viewState_, next, *format) && relativePointsApplied_) {
            const Vec2f shown = quarter_turned(next.angle) ? swapped(*format) : *format;
            for (const auto& object : objects_)
                object->updateRelativePoints(shown);
        }
    } else if (next.angle != viewState_.angle || next.flipHorizontal != viewState_.flipHorizontal ||
               next.flipVertical != viewState_.flipVertical) {
        spdlog::warn("Workspace::updateViewTransform: no image size; the objects were not turned.");
    }
    // The new state is kept even when the objects could not be turned.
    viewState_ = next;
    if (controller) {
        viewController_ = controller;
        view_ = controller->liveView();
    }
}

// ---- conversions

Vec2f Workspace::imageToWindow(Vec2f point)
{
    std::lock_guard lock(mutex_);
    TransformHelper* helper = transformHelper();
    const auto controller = helper ? helper->liveViewController() : nullptr;
    // (0, 0) when there is no live view to convert through.
    return controller ? controller->imageToView(point) : Vec2f{0.0f, 0.0f};
}

Vec2f Workspace::windowToImage(Vec2f point)
{
    std::lock_guard lock(mutex_);
    TransformHelper* helper = transformHelper();
    const auto controller = helper ? helper->liveViewController() : nullptr;
    return controller ? controller->viewToImage(point) : Vec2f{0.0f, 0.0f};
}

bool Workspace::drawsOnScreen(kyrgx::Graphics& g)
{
    return g.driver() && g.driver()->drawsOnScreen();
}

Vec2f Workspace::imageToGraphics(kyrgx::Graphics& g, Vec2f point)
{
    // Offscreen, drawing happens in image pixels, so points pass unchanged.
    return drawsOnScreen(g) ? imageToWindow(point) : point;
}

ImageRect Workspace::imageRect()
{
    std::lock_guard lock(mutex_);
    const auto controller = lookupLiveView();
    if (!controller)
        return {};
    // Corners (0, 0) and the shown size, converted to window coordinates; the format is swapped by
    // the controller's rotation, else the controller's image size is used.
    Vec2f shown = controller->imageSize();
    if (const auto format = lookupFormatSize())
        shown = quarter_turned(controller->angle()) ? swapped(*format) : *format;
    const Vec2f p0 = imageToWindow({0.0f, 0.0f});
    const Vec2f p1 = imageToWindow(shown);
    return {to_int(p0.x), to_int(p0.y), to_int(p1.x), to_int(p1.y)};
}

// ---- labels and drawing

kyrgx::UiRoot* Workspace::offscreenRoot(kyrgx::Graphics& g)
{
    std::lock_guard lock(mutex_);
    return labels_.offscreenRoot(g);
}

std::weak_ptr<kyrgx::Style> Workspace::labelStyle(kyrgx::Graphics& g)
{
    std::lock_guard lock(mutex_);
    // On screen: the live view's theme and pixel ratio. Offscreen drawing
    // (possibly on a frame thread) touches no view: image pixels, scale 1.
    app::ILiveView* view = drawsOnScreen(g) ? liveView() : nullptr;
    return labels_.labelStyle(g, view ? view->uiRoot() : nullptr, view ? view->borderWidth() : 1.0f);
}

void Workspace::updateLabelStyle(kyrgx::Graphics& g, kyrgx::UiRoot* /*root*/, float scale)
{
    std::lock_guard lock(mutex_);
    // Rebuilt only when marked dirty; the flag is cleared even when no style was found or the font
    // failed, so nothing retries until it is marked again.
    if (!labelStyleDirty_)
        return;
    if (const auto style = labelStyle(g).lock()) {
        auto& settings = MeasureAppearanceSettings::instance();
        const auto colour = [&](const wchar_t* name) {
            // The settings hold colours as ARGB integers.
            return kyrgx::Color::fromArgb(static_cast<uint32_t>(settings.getInt(name)));
        };
        style->textColor = colour(MeasureAppearanceSettings::ANNOTATION_TEXT_COLOR);
        style->borderColor = colour(MeasureAppearanceSettings::ANNOTATION_BORDER_COLOR);
        style->skinColor = colour(MeasureAppearanceSettings::ANNOTATION_BACK_COLOR);
        style->backgroundColor = style->skinColor;
        // Font size scaled by the view: 12 at scale 1.5 gives 18, clamped to 1..1000; a non-finite
        // product gives 1.
        const double size =
            static_cast<double>(settings.getInt(MeasureAppearanceSettings::FONT_SIZE)) * scale;
        try {
            style->font =
                g.getFont("OpenSans-Regular.ttf",
                          std::isfinite(size) ? static_cast<int>(std::clamp(size, 1.0, 1000.0)) : 1);
        } catch (const std::exception& e) {
            spdlog::error("Workspace::updateLabelStyle() failed: {}", e.what());
        }
    }
    labelStyleDirty_ = false;
}

std::shared_ptr<kyrgx::Label> Workspace::calibrationHintLabel(kyrgx::Graphics& g, app::ILiveView* view)
{
    std::lock_guard lock(mutex_);
    return labels_.calibrationHintLabel(g, view ? view->uiRoot() : nullptr, view ? view->borderWidth() : 1.0f,
                                        calibrationHintText_);
}

void Workspace::renderObjects(kyrgx::Graphics& g, kyrgx::UiRoot* /*root*/)
{
    std::lock_guard lock(mutex_);
    // Nothing is drawn until relative points have been applied to an image.
    if (!relativePointsApplied_)
        return;
    // On screen the labels are children of the live view's control; offscreen
    // the objects make labels of their own and need no control.
    std::shared_ptr<kyrgx::Control> control;
    // On screen the objects' labels attach to the live view's control; offscreen control stays
    // null.
    if (drawsOnScreen(g))
        if (const auto controller = lookupLiveView())
            control = std::dynamic_pointer_cast<kyrgx::Control>(controller->liveView());
    for (const auto& object : objects_)
        object->render(g, control);
}

void Workspace::renderCalibrationObject(kyrgx::Graphics& g, kyrgx::UiRoot* /*root*/, const ObjectPtr& line)
{
    std::lock_guard lock(mutex_);
    if (!line)
        return;
    std::shared_ptr<kyrgx::Control> control;
    if (drawsOnScreen(g))
        if (const auto controller = lookupLiveView())
            control = std::dynamic_pointer_cast<kyrgx::Control>(controller->liveView());
    // Draws the given line whether or not relative points were applied, unlike renderObjects.
    line->render(g, control);
}

} // namespace Measure
