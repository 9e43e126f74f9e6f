// Calibration in the measure plug-in: a line placed across the middle of the
// current camera's image is dragged over a feature of known length, and its
// pixels per entered length become the selected magnification's dots per
// unit; the calibration rows of the microscope dialog; the line and its hint
// in the overlay.

#include "measure/PluginMeasure.h"

#include "app/Localization.h"
#include "app/StringUtil.h"
#include "app/Utf8.h"
#include "device/VideoDeviceController.h"
#include "kyrgx/Label.h"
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
#include <locale>
#include <optional>
#include <spdlog/spdlog.h>
#include <sstream>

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

// The text as a usable number, read in the C locale; none for anything else
// (no white space, no "nan" or "inf", nothing beyond the float range, no 0,
// nothing below it and no figure so small that only a subnormal holds it).
std::optional<float> usable_number(const std::string& text)
{
    if (!is_float(text))
        return std::nullopt;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    float value = 0.0f;
    in >> std::noskipws >> value;
    if (in.fail() || !usable(value))
        return std::nullopt;
    return value;
}

// The dots-per-unit field reads its first comma as a decimal point.
std::optional<float> dots_per_unit_figure(const std::wstring& text)
{
    std::string figure = wide_to_utf8(text);
    const size_t comma = figure.find(',');
    if (comma != std::string::npos)
        figure[comma] = '.';
    return usable_number(figure);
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
    const std::optional<float> length = usable_number(wide_to_utf8(text));
    {
        std::lock_guard lock(pluginMutex);
        if (!lengthEdit)
            lengthEdit = calibration.enteredLength;
        calibration.enteredLength = length ? *length : *lengthEdit;
    }
    calibrationLengthValid = length.has_value();
    if (lengthField)
        lengthField->setValid(calibrationLengthValid);
    updateCalibrationButton();
}

void PluginMeasure::onCalibrationLengthEdited(const std::wstring& text)
{
    if (!lengthEdit)
        return; // the user typed nothing since the program last set the field
    lengthEdit.reset();
    if (!usable_number(wide_to_utf8(text)))
        showCalibrationLength();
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
            lengthField->setValid(true);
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
    const std::optional<float> value = dots_per_unit_figure(text);
    const WorkspacePtr workspace = currentWorkspace();
    const auto magnification = workspace ? workspace->selectedConfiguration() : nullptr;
    if (magnification) {
        std::lock_guard lock(pluginMutex);
        if (!dotsPerUnitEdit || dotsPerUnitEdit->magnification.lock() != magnification)
            dotsPerUnitEdit = DotsPerUnitEdit{magnification, magnification->dotsPerUnitParameter->value()};
        // A refused text leaves the calibration the edit began with, not
        // whatever figure its first characters made on the way.
        magnification->dotsPerUnitParameter->setValue(value ? static_cast<double>(*value)
                                                            : dotsPerUnitEdit->value);
    }
    if (dotsPerUnitField)
        dotsPerUnitField->setValid(value.has_value());
}

void PluginMeasure::onDotsPerUnitEdited(const std::wstring& text)
{
    if (!dotsPerUnitEdit)
        return; // the user typed nothing since the program last set the field
    dotsPerUnitEdit.reset();
    if (dots_per_unit_figure(text))
        return;
    const WorkspacePtr workspace = currentWorkspace();
    if (const auto magnification = workspace ? workspace->selectedConfiguration() : nullptr)
        showDotsPerUnit(magnification->dotsPerUnit());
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
        dotsPerUnitField->setValid(true);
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
