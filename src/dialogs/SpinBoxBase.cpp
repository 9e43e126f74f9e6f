/*
 * Implements the spin box shared by the integer and float feature fields. parse strips prefix and
 * suffix and reads the text as a number, validate grades it against validValues or the range and
 * grid, fixup snaps it, and commit, run on editingFinished, applies it; commit and stepBy raise
 * valueChangedEvent only when the value changes. stepBy walks validValues or steps by step,
 * clamped either way.
 */
#include "dialogs/SpinBoxBase.h"

#include "device/CallbackGuard.h"
#include "dialogs/EditKeys.h"
#include "kyrgx/qt/TypedTextValidator.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <type_traits>

namespace vsx::ui_util {

namespace {

// value + steps x step, clamped to [minimum, maximum], without overflow.
double stepped(double value, int steps, double step, double minimum, double maximum)
{
    // max(minimum, maximum) keeps clamp's range valid if maximum is below minimum. Example: 8 plus
    // 3 steps of 2 in [0, 10] gives 14, clamped to 10.
    return std::clamp(value + steps * step, minimum, std::max(minimum, maximum));
}

long long stepped(long long value, int steps, long long step, long long minimum, long long maximum)
{
    __extension__ using Wide = __int128;
    // In 128 bits: 9e18 plus 2 steps of 1e18 is 1.1e19, beyond long long, and clamps to the
    // maximum instead of wrapping.
    const Wide target = Wide(value) + Wide(steps) * Wide(step);
    return static_cast<long long>(std::clamp<Wide>(target, minimum, std::max(minimum, maximum)));
}

} // namespace

template <typename T>
SpinBoxBase<T>::SpinBoxBase(QWidget* parent, std::vector<T> validValues)
    : QAbstractSpinBox(parent), validValues(std::move(validValues))
{
    // Sorted for the binary searches in fixup and stepBy.
    std::sort(this->validValues.begin(), this->validValues.end());
    lineEdit()->setValidator(new app::TypedTextValidator(this));
    connect(this, &QAbstractSpinBox::editingFinished, this,
            [this] { guard_callback("SpinBoxBase::commit", [this] { commit(); }); });
    // Text that can never become a number is framed red while it is typed.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        const app::TypedNumber<T> typed = parse(text);
        showRefused(typed.refused() ? typed.why : app::TypedRefusal::None);
    });
}

template <typename T> void SpinBoxBase<T>::setValueAndText(T newValue)
{
    value = newValue;
    const QString special = specialValueText();
    // At the minimum a set special value text replaces the number.
    lineEdit()->setText(!special.isEmpty() && value == minimum ? special : textFromValue(value));
    showRefused(app::TypedRefusal::None);
}

template <typename T> void SpinBoxBase<T>::showRefused(app::TypedRefusal why)
{
    // Only a change of state restyles the field.
    if (why == refusal_)
        return;
    refusal_ = why;
    // The look of every field that refuses its text.
    app::show_typed_refusal(this, why);
}

template <typename T> app::TypedNumber<T> SpinBoxBase<T>::parse(const QString& text) const
{
    QString rest = text.trimmed();
    if (!prefix.isEmpty() && rest.startsWith(prefix))
        rest.remove(0, prefix.size());
    if (!suffix.isEmpty() && rest.endsWith(suffix))
        rest.chop(suffix.size());
    const std::string typed = app::typed_utf8(rest);
    if constexpr (std::is_integral_v<T>)
        return app::read_typed_integer(typed, base);
    else
        return app::read_typed_decimal(typed);
}

template <typename T> QValidator::State SpinBoxBase<T>::validate(QString& input, int&) const
{
    const app::TypedNumber<T> typed = parse(input);
    if (typed.refused())
        return QValidator::Invalid;
    if (!typed.number())
        return QValidator::Intermediate; // empty, or the start of a number
    const T parsed = typed.value;
    // A non-empty list replaces the range and grid tests: only its members are Acceptable.
    if (!validValues.empty())
        return std::find(validValues.begin(), validValues.end(), parsed) != validValues.end()
                   ? QValidator::Acceptable
                   : QValidator::Intermediate;
    if (parsed < minimum || parsed > maximum || !isOnGrid(parsed))
        return QValidator::Intermediate;
    return QValidator::Acceptable;
}

template <typename T> void SpinBoxBase<T>::fixup(QString& input) const
{
    const app::TypedNumber<T> typed = parse(input);
    if (typed.empty()) {
        input = textFromValue(value); // an emptied field shows its value again
        return;
    }
    if (!typed.number())
        return;
    // Example with validValues {1, 5, 10} and range [0, 20]: 7 gives 5, 25 clamps to 20 and gives
    // 10, 0 gives 1.
    T parsed = std::clamp(typed.value, minimum, std::max(minimum, maximum));
    if (!validValues.empty()) {
        // The largest valid value not above it; the first when below them all.
        auto above = std::upper_bound(validValues.begin(), validValues.end(), parsed);
        parsed = above == validValues.begin() ? validValues.front() : *(above - 1);
    } else {
        parsed = onGrid(parsed);
    }
    input = textFromValue(parsed);
}

template <typename T> void SpinBoxBase<T>::commit()
{
    if (isReadOnly())
        return;
    QString text = lineEdit()->text();
    const app::TypedNumber<T> typed = parse(text);
    if (typed.empty()) {
        // Nothing typed commits nothing: the field shows its value again.
        setValueAndText(value);
        return;
    }
    if (!typed.number()) {
        // Text that is no number is never committed: it stays as typed,
        // framed red, until a number, a step, Escape or the camera replaces it.
        showRefused(typed.whyNotApplied());
        return;
    }
    int pos = 0;
    // A number that is not Acceptable commits in its fixed-up form: with validValues {1, 5, 10}
    // and a range holding 7, typed 7 commits 5.
    if (validate(text, pos) != QValidator::Acceptable)
        fixup(text);
    const app::TypedNumber<T> fixed = parse(text);
    if (!fixed.number())
        return;
    const T parsed = fixed.value;
    showRefused(app::TypedRefusal::None);
    // The text is rewritten from the value even when it is unchanged, so the field shows the
    // formatted form.
    lineEdit()->setText(textFromValue(parsed));
    if (parsed == value)
        return;
    value = parsed;
    app::raise_event(valueChangedEvent, this, value);
}

template <typename T> void SpinBoxBase<T>::stepBy(int steps)
{
    guard_callback("SpinBoxBase::stepBy", [&] {
        if (isReadOnly() || steps == 0)
            return;
        T next = value;
        if (validValues.empty()) {
            next = stepped(value, steps, step, minimum, maximum);
        } else {
            // value need not be in the list: lower_bound finds the first entry not below it,
            // capped at the last. With {1, 5, 10} and value 7, a step down gives 5 and a step up
            // gives 10.
            auto from = std::lower_bound(validValues.begin(), validValues.end(), value);
            auto position = std::min<std::ptrdiff_t>(from - validValues.begin(),
                                                     static_cast<std::ptrdiff_t>(validValues.size()) - 1);
            position = std::clamp<std::ptrdiff_t>(position + steps, 0,
                                                  static_cast<std::ptrdiff_t>(validValues.size()) - 1);
            next = validValues[static_cast<size_t>(position)];
        }
        if (next == value)
            return;
        value = next;
        app::raise_event(valueChangedEvent, this, value);
    });
}

template <typename T> QAbstractSpinBox::StepEnabled SpinBoxBase<T>::stepEnabled() const
{
    StepEnabled enabled = StepUpEnabled | StepDownEnabled;
    // An arrow toward a bound the value already holds is disabled.
    if (value == minimum)
        enabled &= ~StepDownEnabled;
    if (value == maximum)
        enabled &= ~StepUpEnabled;
    return enabled;
}

template <typename T> void SpinBoxBase<T>::keyPressEvent(QKeyEvent* event)
{
    // When handle_edit_keys takes the key it either commits through editingFinished or puts the
    // value back in the text; other keys go to Qt.
    if (!handle_edit_keys(
            event, [this] { emit editingFinished(); }, [this] { setValueAndText(value); }))
        QAbstractSpinBox::keyPressEvent(event);
}

template <typename T> void SpinBoxBase<T>::focusInEvent(QFocusEvent* event)
{
    QAbstractSpinBox::focusInEvent(event);
    // Deferred to the event loop so the selection comes after focus handling ends, and typing
    // replaces the whole number.
    QTimer::singleShot(0, this, [this] { selectAll(); });
}

// The two types the boxes use; the members are defined only in this file.
template class SpinBoxBase<double>;
template class SpinBoxBase<long long>;

} // namespace vsx::ui_util
