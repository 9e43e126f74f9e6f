// Calibration in the measure plug-in: a line placed across the middle of the
// current camera's image is dragged over a feature of known length, and its
// pixels per entered length become the selected magnification's dots per
// unit; the calibration rows of the microscope dialog; the line and its hint
// in the overlay.

#include "measure/PluginMeasure.h"

#include "app/Localization.h"
#include "app/Utf8.h"
#include "device/VideoDeviceController.h"
#include "kyrgx/Label.h"
#include "kyrgx/TypedNumber.h"
#include "measure/CalibrationObject.h"
#include "measure/Configuration.h"
#include "measure/ToolKind.h"
#include "measure/Workspace.h"
#include "model/PluginContext.h"
#include "views/docks/IPropertyView.h"
#include "views/liveview/ILiveView.h"
#include "views/liveview/ViewAngle.h"

#include <charconv>
#include <limits>
#include <optional>
#include <spdlog/spdlog.h>

namespace app {

namespace {

// A calibration line shorter than this cannot be saved.
constexpr float kShortestLine = 1.0f;

// Whether a number lies within what a magnification's dots per unit (and so
// a calibration length) can hold as it is: the finite single-precision
// numbers from the smallest normal one up. Nothing outside is clamped into it.
bool usable(float value)
{
    return value >= std::numeric_limits<float>::min() && value <= std::numeric_limits<float>::max();
}

// A typed length or dots per unit, read by the rule of every number field.
TypedNumber<double> typed_figure(const std::wstring& text)
{
    return read_typed_decimal(wide_to_utf8(text));
}

// The figure as a magnification holds it as it is; none for anything else
// (no 0, nothing below it, nothing beyond the float range and no figure so
// small that only a subnormal holds it).
std::optional<float> usable_figure(const TypedNumber<double>& typed)
{
    if (!typed.number() || !(typed.value > 0.0) ||
        typed.value > static_cast<double>(std::numeric_limits<float>::max()))
        return std::nullopt;
    const auto value = static_cast<float>(typed.value);
    if (!usable(value))
        return std::nullopt;
    return value;
}

// Why a typed figure is not taken, in words: none while it is empty or may
// still become a number, unless the edit has ended (an empty text then shows
// the figure in use again, so it is never refused).
std::wstring figure_refusal(const TypedNumber<double>& typed, bool editEnded)
{
    TypedRefusal why = editEnded ? typed.whyNotApplied() : typed.why;
    if (why == TypedRefusal::None && typed.number() && !usable_figure(typed))
        why = typed.value > 0.0 ? TypedRefusal::OutOfReach : TypedRefusal::AboveZero;
    if (why == TypedRefusal::None)
        return {};
    return Localization::getString(typed_refusal_key(why));
}

float line_length(const std::shared_ptr<Measure::CalibrationObject>& line)
{
    return line ? line->length() : 0.0f;
}

// The dots per unit a line of that many pixels over the length gives, when
// the line is long enough and a magnification holds the quotient as it is.
std::optional<float> calibration_result(float pixels, float length)
{
    if (!(pixels >= kShortestLine))
        return std::nullopt;
    const float dotsPerUnit = pixels / length;
    if (!usable(dotsPerUnit))
        return std::nullopt;
    return dotsPerUnit;
}

} // namespace

// ---- the calibration state (pluginMutex held by the caller)

void PluginMeasure::CalibrationState::startCalibration(const WorkspacePtr& target, int32_t width,
                                                       int32_t height)
{
    if (active)
        return;
    workspace = target;
    active = true;
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    std::vector<kyrgx::Vec2<float>> points{{0.1f * w, 0.5f * h}, {0.9f * w, 0.5f * h}};
    object = std::make_shared<Measure::CalibrationObject>(target.get(), std::move(points));
    if (!target) {
        spdlog::warn("Workspace is nullptr: calibration object not added.");
        return;
    }
    target->addObject(object);
    target->select(object, false);
}

void PluginMeasure::CalibrationState::saveCalibration(
    const std::shared_ptr<Measure::Configuration>& magnification)
{
    if (!active)
        return;
    const float pixels = line_length(object);
    // A line too short, or a quotient the magnification would clamp (0, a
    // subnormal, infinity): nothing is stored, the line stays.
    const std::optional<float> dotsPerUnit = calibration_result(pixels, enteredLength);
    if (!dotsPerUnit) {
        spdlog::warn("Calibration not saved: a line of {} pixels over a length of {}.", pixels,
                     enteredLength);
        return;
    }
    if (magnification)
        magnification->dotsPerUnitParameter->setValue(static_cast<double>(*dotsPerUnit));
    else
        spdlog::warn("Configuration is nullptr: DPI not saved.");
    if (workspace)
        workspace->removeObject(object);
    else
        spdlog::warn("Workspace is nullptr: Calibration object not removed.");
    object.reset();
    active = false;
}

void PluginMeasure::CalibrationState::removeCalibrationLine()
{
    if (!active)
        return;
    if (object && workspace)
        workspace->removeObject(object);
    object.reset();
    active = false;
}

// ---- the dialog's calibration rows (GUI thread)

void PluginMeasure::stopCalibration()
{
    {
        std::lock_guard lock(pluginMutex);
        calibration.removeCalibrationLine();
    }
    if (!calibrationButton)
        return;
    calibrationButton->setButtonText(Localization::getString("Menu/Items/Start"));
    if (microscopeList)
        microscopeList->setEnabled(true);
    if (magnificationList)
        magnificationList->setEnabled(true);
    if (decimalPlacesRow)
        decimalPlacesRow->setEnabled(true);
    updateCalibrationButton();
}

void PluginMeasure::onCalibrationButton()
{
    if (const WorkspacePtr workspace = currentWorkspace()) {
        const std::shared_ptr<Measure::Configuration> magnification = workspace->selectedConfiguration();
        bool running;
        bool saved = false;
        bool started = false;
        {
            std::lock_guard lock(pluginMutex);
            if (calibration.active) {
                // Never with a refused length (the button is disabled then).
                if (calibrationLengthValid)
                    calibration.saveCalibration(magnification);
                saved = !calibration.active;
            } else {
                // The line lies across the image as the view shows it: a view
                // turned by a quarter shows the format's height as its width.
                const auto camera = context ? context->currentInstance() : nullptr;
                VideoFormat format;
                try {
                    if (camera)
                        format = camera->videoformat();
                } catch (const std::exception& e) {
                    spdlog::error("PluginMeasure: the video format cannot be read: {}", e.what());
                }
                auto width = static_cast<int32_t>(format.width);
                auto height = static_cast<int32_t>(format.height);
                if (quarter_turned(workspace->viewAngle()))
                    std::swap(width, height);
                if (width > 0 && height > 0)
                    calibration.startCalibration(workspace, width, height);
                started = calibration.active;
            }
            running = calibration.active;
        }
        if (saved && magnification)
            showDotsPerUnit(magnification->dotsPerUnit());
        // The field shows the length the save will divide by, also when none
        // was typed in this dialog.
        if (started)
            showCalibrationLength();
        if (calibrationButton)
            calibrationButton->setButtonText(
                Localization::getString(running ? "Measure/Save" : "Menu/Items/Start"));
        if (lengthField) {
            lengthField->setEnabled(running);
            lengthField->setReadOnly(!running);
        }
        for (const auto& row : {std::static_pointer_cast<IPropertyViewParameter>(microscopeList),
                                std::static_pointer_cast<IPropertyViewParameter>(magnificationList),
                                std::static_pointer_cast<IPropertyViewParameter>(decimalPlacesRow)})
            if (row)
                row->setEnabled(!running);
        updateCalibrationButton();
    }
    selectTool(Measure::kind_id(Measure::ToolKind::Select));
}

void PluginMeasure::onCalibrationLengthChanged(const std::wstring& text)
{
    // The program shows the length in force: nothing to take.
    if (lengthUpdating)
        return;
    const TypedNumber<double> typed = typed_figure(text);
    const std::optional<float> length = usable_figure(typed);
    {
        std::lock_guard lock(pluginMutex);
        if (!lengthEdit)
            lengthEdit = calibration.enteredLength;
        calibration.enteredLength = length ? *length : *lengthEdit;
    }
    calibrationLengthValid = length.has_value();
    if (lengthField)
        lengthField->setRefused(figure_refusal(typed, false));
    updateCalibrationButton();
}

void PluginMeasure::onCalibrationLengthEdited(const std::wstring& text)
{
    if (!lengthEdit)
        return; // the user typed nothing since the program last set the field
    const TypedNumber<double> typed = typed_figure(text);
    if (typed.empty()) {
        showCalibrationLength(); // nothing typed: the length in force shows again
        return;
    }
    if (usable_figure(typed)) {
        lengthEdit.reset();
        return;
    }
    // Kept as typed, framed red with the reason; the length in force stays.
    if (lengthField)
        lengthField->setRefused(figure_refusal(typed, true));
}

void PluginMeasure::showCalibrationLength()
{
    lengthEdit.reset();
    calibrationLengthValid = true;
    if (lengthField) {
        float length = 0.0f;
        {
            std::lock_guard lock(pluginMutex);
            length = calibration.enteredLength;
        }
        lengthUpdating = true;
        try {
            lengthField->setText(dotsPerUnitText(length));
            lengthField->setRefused({});
        } catch (...) {
            lengthUpdating = false;
            throw;
        }
        lengthUpdating = false;
    }
    updateCalibrationButton();
}

void PluginMeasure::onDotsPerUnitChanged(const std::wstring& text)
{
    // A figure the program shows is what the magnification holds already.
    if (dotsPerUnitUpdating)
        return;
    const TypedNumber<double> typed = typed_figure(text);
    const std::optional<float> value = usable_figure(typed);
    const WorkspacePtr workspace = currentWorkspace();
    const auto magnification = workspace ? workspace->selectedConfiguration() : nullptr;
    if (magnification) {
        std::lock_guard lock(pluginMutex);
        if (!dotsPerUnitEdit || dotsPerUnitEdit->magnification.lock() != magnification)
            dotsPerUnitEdit = DotsPerUnitEdit{magnification, magnification->dotsPerUnitParameter->value()};
        // A text that is not taken leaves the calibration the edit began
        // with, not whatever figure its first characters made on the way.
        magnification->dotsPerUnitParameter->setValue(value ? static_cast<double>(*value)
                                                            : dotsPerUnitEdit->value);
    }
    if (dotsPerUnitField)
        dotsPerUnitField->setRefused(figure_refusal(typed, false));
}

void PluginMeasure::onDotsPerUnitEdited(const std::wstring& text)
{
    if (!dotsPerUnitEdit)
        return; // the user typed nothing since the program last set the field
    const TypedNumber<double> typed = typed_figure(text);
    if (typed.empty()) {
        // Nothing typed: the figure in use shows again.
        const WorkspacePtr workspace = currentWorkspace();
        if (const auto magnification = workspace ? workspace->selectedConfiguration() : nullptr)
            showDotsPerUnit(magnification->dotsPerUnit());
        return;
    }
    if (usable_figure(typed)) {
        dotsPerUnitEdit.reset();
        return;
    }
    // Kept as typed, framed red with the reason; the figure in use stays.
    if (dotsPerUnitField)
        dotsPerUnitField->setRefused(figure_refusal(typed, true));
}

std::wstring PluginMeasure::dotsPerUnitText(float dotsPerUnit)
{
    std::wstring text;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, dotsPerUnit);
    if (result.ec == std::errc())
        text.assign(buffer, result.ptr);
    return text;
}

void PluginMeasure::showDotsPerUnit(float dotsPerUnit)
{
    dotsPerUnitEdit.reset();
    if (!dotsPerUnitField)
        return;
    const std::wstring text = dotsPerUnitText(dotsPerUnit);
    dotsPerUnitUpdating = true;
    try {
        dotsPerUnitField->setText(text);
        dotsPerUnitField->setRefused({});
    } catch (...) {
        dotsPerUnitUpdating = false;
        throw;
    }
    dotsPerUnitUpdating = false;
}

void PluginMeasure::updateCalibrationButton()
{
    if (!calibrationButton)
        return;
    // Why the button cannot save (or start), said on its row: nothing when it can.
    const char* why = nullptr;
    if (!calibrationLengthValid) {
        why = "Measure/CalibrationNeedsLength";
    } else {
        std::lock_guard lock(pluginMutex);
        const float pixels = line_length(calibration.object);
        if (!calibration.active || calibration_result(pixels, calibration.enteredLength))
            why = nullptr;
        else if (!(pixels >= kShortestLine))
            why = "Measure/CalibrationLineTooShort";
        else if (pixels / calibration.enteredLength > std::numeric_limits<float>::max())
            why = "Measure/CalibrationLengthTooSmall";
        else
            why = "Measure/CalibrationLengthTooLarge";
    }
    calibrationButton->setEnabled(why == nullptr);
    calibrationButton->setLabelText(Localization::getString(why ? why : "Measure/Calibration"));
}

// ---- the overlay (pluginMutex held)

bool PluginMeasure::renderCalibration(ILiveView* liveView, const WorkspacePtr& workspace, kyrgx::Graphics& g)
{
    if (!calibration.active || calibration.workspace != workspace)
        return false;
    workspace->renderCalibrationObject(g, liveView ? liveView->uiRoot() : nullptr, calibration.object);
    if (const auto hint = workspace->calibrationHintLabel(g, liveView)) {
        hint->setPosition(8, 8);
        hint->draw(g);
    }
    return true;
}

} // namespace app
