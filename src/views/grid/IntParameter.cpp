/*
 * Runs the 64-bit integer row. Depending on the representation code it builds a slider, a spin box
 * or a read-only text field, and keeps each of them showing value_. setup stores the numbers and
 * refresh pushes them into the editors without raising anything. setValue clamps the value,
 * updates every editor under signal blockers, and raises eventValueChanged only when the value
 * differs. The slider spans kTicks positions mapped in double arithmetic onto min_ to max_, with
 * one extra position at each end. A one-position move counts as an arrow key and steps the spin
 * box instead.
 */
#include "views/grid/IntParameter.h"
#include "views/grid/RowLayout.h"

#include "views/grid/NumberText.h"
#include "views/grid/PropIntSpinBox.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace app::QtView {

namespace {

// Index 0 is the lowest byte. The shift works on the unsigned bits, so a negative value is not
// sign-filled; for 0x1234, index 1 gives 0x12, which is 18.
int byteOf(long long value, int index)
{
    return static_cast<int>((static_cast<unsigned long long>(value) >> (8 * index)) & 0xff);
}

} // namespace

IntParameter::IntParameter(long long min, long long max, long long value, long long step,
                           std::vector<long long> allowedValues, int representation, bool locked,
                           bool readOnly, QWidget* parent)
    : PropertyGridParameterBase<QWidget>(parent), min_(min), max_(max), value_(value),
      allowedValues_(std::move(allowedValues)), representation_(representation)
{
    // Code 2 (a boolean feature) is edited like a plain number.
    const bool withSlider = (representation <= 2 && representation >= 0) && !readOnly;
    if (withSlider) {
        slider_ = new QSlider(Qt::Horizontal, this);
        connect(slider_, &QSlider::valueChanged, this, [this](int p) {
            guardedCall("IntParameter::onSliderValueChanged()", [&] { onSliderValueChanged(p); });
        });
    }
    if (representation >= 0 && representation <= 4) {
        // The spin box works in base 16 for code 4 and in base 10 for the other codes.
        spinBox_ = new PropIntSpinBox(this, allowedValues_, representation == 4 ? 16 : 10);
        if (representation == 4)
            spinBox_->setPrefix("0x");
        spinBox_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // A range beyond 32-bit int needs room for longer numbers, so the spin box gets 170 pixels
        // instead of 80.
        const bool wide = min < INT_MIN || max > INT_MAX;
        spinBox_->setMinimumWidth(wide ? 170 : 80);
        spinBox_->setKeyboardTracking(false);
        // Spin box edits go through setValue, which clamps the value and moves the slider to
        // match.
        spinBox_->eventValueChanged.push_back([this](IViewBase*, long long v) { setValue(v); });
    }
    if (representation == 5 || representation == 6) {
        textField_ = new QLineEdit(this);
        // Typed addresses are not taken over, so the field never invites typing.
        textField_->setReadOnly(true);
    }
    // The editors must exist before setup, because refresh configures whichever of them were
    // built.
    setup(min, max, value, step, locked, readOnly);

    makeRowLayout(this, {{slider_, 1}, {spinBox_, 0}, {textField_, 0}});
    installEventFilters();
}

void IntParameter::refuseUnfitText()
{
    if (spinBox_)
        spinBox_->setRefusesUnfitText(true);
}

int IntParameter::positionOf(long long v) const
{
    // An empty or inverted range pins the slider at the bottom.
    if (max_ <= min_)
        return sliderMin_;
    // With min 0, max 1000 and 100'000'000 ticks, a value of 250 gives c = 100'000 × 250 =
    // 25'000'000.
    const double c = double(ticks_) / (double(max_) - double(min_)) * (double(v) - double(min_));
    // Written as !(c > …), the test also sends a NaN to the bottom.
    if (!(c > sliderMin_))
        return sliderMin_;
    if (c >= sliderMax_)
        return sliderMax_;
    return static_cast<int>(c);
}

void IntParameter::setup(long long min, long long max, long long value, long long step, bool locked,
                         bool readOnly)
{
    min_ = min;
    max_ = max;
    value_ = value;
    step_ = step;
    refresh(locked, readOnly);
}

void IntParameter::refresh(bool locked, bool readOnly)
{
    if (slider_) {
        const QSignalBlocker blocker(slider_);
        // One position beyond each end, so that a single step there registers.
        slider_->setRange(sliderMin_ - 1, sliderMax_ + 1);
        slider_->setSingleStep(1);
        // A page step is one hundredth of the ticks, which is 1'000'000 positions.
        slider_->setPageStep(ticks_ / 100);
        // lastPosition_ is kept so that onSliderValueChanged can tell a one-position move from a
        // drag.
        lastPosition_ = positionOf(value_);
        slider_->setValue(lastPosition_);
        slider_->setEnabled(!locked);
    }
    if (spinBox_)
        spinBox_->configure(min_, max_, value_, step_, locked, readOnly);
    if (textField_) {
        const QSignalBlocker blocker(textField_);
        textField_->setText(representationText(value_, representation_));
    }
}

void IntParameter::onSliderValueChanged(int p)
{
    // Suppose the slider goes from 25'000'000 to 25'000'001. The mapping would move the value by a
    // hundred-millionth of the range, so the spin box value moves by step_ instead. A drag that
    // lands exactly one position away is handled the same way.
    if (std::abs(p - lastPosition_) == 1 && spinBox_) {
        // An arrow key: exactly one step from the shown value.
        const long long v = spinBox_->value();
        // steppedInteger is bounded only by the long long limits; setValue then clamps the result
        // to min_ and max_.
        const long long moved = p > lastPosition_ ? steppedInteger(v, 1, step_, LLONG_MIN, LLONG_MAX)
                                                  : steppedInteger(v, -1, step_, LLONG_MIN, LLONG_MAX);
        spinBox_->setValue(moved);
        setValue(spinBox_->value());
        return;
    }
    // The two extra end positions fold back onto the ends here.
    p = clampTo(p, sliderMin_, sliderMax_);
    // This is the inverse of positionOf: position 25'000'000 over 0 to 1000 gives 250.
    const double v = (double(max_) - double(min_)) / ticks_ * p + double(min_);
    // The ends are compared in double, so an out-of-range double is never converted to long long.
    if (v >= double(max_))
        setValue(max_);
    else if (v <= double(min_))
        setValue(min_);
    else // between the ends a dragged value lands on the step grid, like a typed one
        setValue(snapDownToGrid(static_cast<long long>(v), min_, step_));
}

void IntParameter::setValue(long long v)
{
    // The editors are refreshed even when the value does not change, so a clamped edit shows
    // value_ again.
    v = clampTo(v, min_, max_);
    if (slider_) {
        const QSignalBlocker blocker(slider_);
        lastPosition_ = positionOf(v);
        slider_->setValue(lastPosition_);
    }
    if (spinBox_) {
        const QSignalBlocker blocker(spinBox_);
        spinBox_->setValue(v);
    }
    if (textField_) {
        const QSignalBlocker blocker(textField_);
        textField_->setText(representationText(v, representation_));
    }
    // The value is reported only when it changes, and not while the row's signals are blocked.
    if (v == value_)
        return;
    value_ = v;
    if (!signalsBlocked())
        raise_event(eventValueChanged, nullptr, v);
}

QString IntParameter::representationText(long long value, int representation)
{
    switch (representation) {
    case 2:
        // Any nonzero value reads as "True".
        return value != 0 ? "True" : "False";
    case 4:
        return "0x" + signedNumber(value, 16);
    case 5:
        return QString("%1.%2.%3.%4")
            .arg(byteOf(value, 3))
            .arg(byteOf(value, 2))
            .arg(byteOf(value, 1))
            .arg(byteOf(value, 0));
    case 6:
        return macText(value);
    default:
        return QString::number(static_cast<qlonglong>(value));
    }
}

QString IntParameter::macText(long long value)
{
    // Six bytes go highest first, each as two lower-case hexadecimal digits, and the two highest
    // bytes are ignored; 0x0A0B0C0D0E0F gives "0a:0b:0c:0d:0e:0f".
    QString text;
    for (int index = 5; index >= 0; --index) {
        if (!text.isEmpty())
            text += ':';
        text += QString("%1").arg(byteOf(value, index), 2, 16, QChar('0'));
    }
    return text;
}

} // namespace app::QtView
