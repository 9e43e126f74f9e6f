/*
 * Runs the exposure-time row: a slider of 101 positions and a spinner that uses the same
 * positions, both tied to one value_ held at float precision. A slider move, a spinner step and
 * typed text all lead to a new value_. The widget that did not cause the change is then updated
 * under a QSignalBlocker, and eventValueChanged is raised. The base class maps positions to
 * seconds through valueToSlider and sliderToValue; snapValue pulls a time onto the nearest entry
 * of exposureSnapTable. Typed text is parsed at once but applied by a 100 ms single-shot timer.
 */
#include "views/grid/ExposureParameter.h"
#include "views/grid/RowLayout.h"

#include "app/Utf8.h"
#include "kyrgx/TypedNumber.h"
#include "views/grid/NumberText.h"
#include "views/grid/QtDecimalSpinner.h"

#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <cmath>
#include <spdlog/spdlog.h>

namespace app::QtView {

const std::array<float, 17> exposureSnapTable = {
    1.0f / 20000, 1.0f / 10000, 1.0f / 4000, 1.0f / 2000, 1.0f / 1000, 1.0f / 500,
    1.0f / 250,   1.0f / 120,   1.0f / 60,   1.0f / 30,   1.0f / 15,   1.0f / 8,
    1.0f / 4,     1.0f / 2,     1.0f,        2.0f,        4.0f};

namespace {

// The value is rounded through float, so a stored value compares equal to the float that the event
// carries; 0.1, for example, becomes 0.100000001490116.
double toSingle(double v)
{
    return static_cast<double>(static_cast<float>(v));
}

} // namespace

ExposureParameter::ExposureParameter(double min, double max, double value, double step, bool locked,
                                     bool readOnly, QWidget* parent)
    : FloatParamBase(min, max, value, {}), PropertyGridParameterBase<QWidget>(parent)
{
    slider_ = new QSlider(Qt::Horizontal, this);
    // Positions run from 0 to 100. The spinner is given the same range, so one position p serves
    // both widgets.
    slider_->setRange(0, 100);
    slider_->setValue(valueToSlider(value));
    connect(slider_, &QSlider::valueChanged, this,
            [this](int p) { guardedCall("ExposureParameter::onSliderMoved()", [&] { onSliderMoved(p); }); });
    spinBox_ = new QtDecimalSpinner(this);
    spinBox_->setMinimumWidth(80);
    spinBox_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    spinBox_->eventTextChanged.push_back(
        [this](IViewBase*, const std::wstring& text) { parseExposureText(text); });
    spinBox_->eventPositionChanged.push_back([this](IViewBase*, int p) {
        guardedCall("ExposureParameter::onSpinnerValueChanged()", [&] { onSpinnerValueChanged(p); });
    });
    // setup configures both widgets, so it must run after both exist.
    setup(min, max, value, step, locked, readOnly);

    makeRowLayout(this, {{slider_, 1}, {spinBox_, 0}});
    installEventFilters();
}

void ExposureParameter::setup(double min, double max, double value, double step, bool locked, bool readOnly)
{
    FloatParamBase::setup(min, max, value, step, locked, readOnly);
    // The position is taken from value_ as the base stored it, not from the argument.
    const int p = valueToSlider(value_);
    {
        // The blocker keeps setup from raising a value change through the slider handler.
        const QSignalBlocker blocker(slider_);
        slider_->setRange(0, 100);
        slider_->setValue(p);
        slider_->setEnabled(!locked);
    }
    const QSignalBlocker blocker(spinBox_);
    spinBox_->setSingleStep(1);
    spinBox_->setRange(0, 100);
    spinBox_->setSuffix(" sec");
    showInSpinner(value_, p);
    spinBox_->setReadOnly(locked || readOnly);
    spinBox_->setEnabled(!locked && !readOnly);
    spinBox_->setButtonSymbols(readOnly ? QAbstractSpinBox::NoButtons : QAbstractSpinBox::UpDownArrows);
}

void ExposureParameter::showInSpinner(double v, int p)
{
    const QSignalBlocker blocker(spinBox_);
    // Text, position and value are all set while blocked, so the spinner's own change events do
    // not call back into this class.
    spinBox_->setText(formatExposure(v));
    spinBox_->setPosition(p);
    // Also refreshes the shown text when the position stays.
    spinBox_->setValue(p);
}

void ExposureParameter::setValue(double v)
{
    // Any comparison with NaN is false, so without this return a NaN would pass the equality check
    // below and be stored.
    if (std::isnan(v))
        return;
    v = toSingle(clampTo(v, min_, max_));
    // Rounding to float comes before this comparison, so a change smaller than float precision
    // raises nothing.
    if (v == value_)
        return;
    const int p = valueToSlider(v);
    value_ = v;
    {
        const QSignalBlocker blocker(slider_);
        slider_->setValue(p);
    }
    showInSpinner(v, p);
    // Only this path respects blockSignals on the row; the slider and spinner handlers always
    // raise.
    if (!signalsBlocked())
        raise_event(eventValueChanged, nullptr, static_cast<float>(v));
}

double ExposureParameter::positionValue(int p)
{
    // The slider and the spinner share this mapping, so the same position gives the same time from
    // either one.
    return toSingle(clampTo(sliderToValue(p), min_, max_));
}

void ExposureParameter::onSliderMoved(int p)
{
    const double v = positionValue(p);
    if (v == value_)
        return;
    value_ = v;
    showInSpinner(v, p);
    raise_event(eventValueChanged, nullptr, static_cast<float>(v));
}

void ExposureParameter::onSpinnerValueChanged(int p)
{
    const double v = positionValue(p);
    if (v == value_)
        return;
    // The slider is moved under a blocker, so this move does not run onSliderMoved a second time.
    showInSpinner(v, p);
    value_ = v;
    {
        const QSignalBlocker blocker(slider_);
        slider_->setValue(p);
    }
    raise_event(eventValueChanged, nullptr, static_cast<float>(v));
}

double ExposureParameter::snapValue(double x)
{
    // Half the width of one slider tick. Only the entry nearest to x snaps: a
    // chain from entry to entry would carry short times far up the table and
    // out of reach of slider and arrows.
    const float tolerance =
        (static_cast<float>(max_) - static_cast<float>(min_)) / static_cast<float>(2 * ticks_);
    // Suppose the range is 0 to 4 s and ticks_ is 100. The tolerance is then 0.02 s, so 0.03 snaps
    // to 1/30. A time of 0.1 is 0.025 from 1/8 and 0.033 from 1/15, both farther than 0.02, so it
    // stays.
    const float target = static_cast<float>(x);
    const float* nearest = nullptr;
    // Starting at the tolerance means an entry must be strictly nearer than half a tick. On a tie
    // the earlier, shorter entry is kept.
    float nearestDistance = tolerance;
    for (const float& entry : exposureSnapTable) {
        const float distance = std::fabs(entry - target);
        if (distance < nearestDistance) {
            nearest = &entry;
            nearestDistance = distance;
        }
    }
    // When no entry is near enough, x comes back unchanged and is not rounded to float.
    return nearest ? static_cast<double>(*nearest) : x;
}

void ExposureParameter::setSingleStep(int s)
{
    // Slider and spinner take the same step, so an arrow key moves both alike.
    slider_->setSingleStep(s);
    spinBox_->setSingleStep(s);
}

void ExposureParameter::setUnit(const std::wstring& unit)
{
    spinBox_->setSuffix(" " + QString::fromStdWString(unit));
}

void ExposureParameter::scheduleRepaint()
{
    // The repaint is deferred to the next pass of the event loop; the parent is repainted as well,
    // when there is one.
    QTimer::singleShot(0, this, [this] {
        repaint();
        if (QWidget* parent = parentWidget())
            parent->repaint();
    });
}

// For example, 0.004 gives 1/0.004 + 0.5 = 250.5, truncated to "1/250". Values from 0.25 up, such
// as 2, give "2.000000".
std::wstring ExposureParameter::formatExposure(double v)
{
    // Times of zero and below have no reciprocal: they keep the fixed form.
    if (v > 0.0 && v < 0.25)
        return L"1/" + QString::number(std::trunc(1.0 / v + 0.5), 'f', 0).toStdWString();
    return QString::number(v, 'f', 6).toStdWString();
}

void ExposureParameter::parseExposureText(const std::wstring& text)
{
    // The text is converted to UTF-8 and read as a decimal or an a/b fraction.
    const TypedNumber<double> typed = read_typed_fraction(wide_to_utf8(text));
    if (typed.empty()) {
        // Nothing typed applies nothing: the time of the value shows again.
        showInSpinner(value_, spinBox_->position());
        return;
    }
    if (!typed.number()) {
        // Kept as typed, framed red with the reason, and not applied.
        if (typed.why != TypedRefusal::DivisionByZero)
            spdlog::warn("Failed to parse string: spinBox_->eventTextChanged.");
        spinBox_->showRefused(typed.whyNotApplied());
        return;
    }
    const double v = typed.value; // brought into the range by setValue
    // v is captured by value. Because the timer is bound to this widget as its context, it does
    // not fire once the widget is gone.
    QTimer::singleShot(100, this, [this, v] {
        guardedCall("ExposureParameter::setValue()", [&] {
            setValue(v);
            // A time equal to the current one changes nothing, but the spinner
            // shows it in its own form again.
            showInSpinner(value_, spinBox_->position());
        });
    });
}

} // namespace app::QtView
