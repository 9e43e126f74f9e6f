#pragma once

#include "kyrgx/TypedNumber.h"
#include "views/IViewBase.h"

#include <QAbstractSpinBox>
#include <QString>
#include <vector>

namespace app::QtView {

// A spin box over an exact value of T (double or long long): texts are parsed
// and formatted without the locale, the value may be limited to a sorted list
// of allowed values, and a new value is reported through eventValueChanged only
// when the user steps it or finishes an edit. The owner shows the value it
// accepts through setValue; the box itself never raises on setValue.
//
// Every keystroke arrives, and a typed text is read by the rule of every
// number field (kyrgx/TypedNumber.h): a decimal comma reads as the point. A
// committed number outside the range is brought into it; a text that is no
// number ("12abc", "1,5" in an integer box) stays as typed, framed red with
// the reason in its tool tip, and is not applied, so no other digits are read
// from it; an emptied box shows its value again and applies nothing.
template <typename T> class SpinBoxBase : public QAbstractSpinBox, public IViewBase {
public:
    // The result of reading a text: empty, partial, a number, or refused.
    using Parsed = TypedNumber<T>;

    SpinBoxBase(QWidget* parent, std::vector<T> allowedValues);

    // Stores v as given (no clamping) and shows its text. Raises nothing.
    void setValue(T v);
    T value() const { return value_; }

    T minimum() const { return min_; }
    T maximum() const { return max_; }
    T step() const { return step_; }
    const QString& prefix() const { return prefix_; }
    const QString& suffix() const { return suffix_; }
    const std::vector<T>& allowedValues() const { return allowedValues_; }
    int base() const { return base_; }

    // The owner's settings; the text follows at the next setValue.
    void setMinimum(T v) { min_ = v; }
    void setMaximum(T v) { max_ = v; }
    void setStep(T v) { step_ = v; }
    void setPrefix(const QString& prefix) { prefix_ = prefix; }
    void setSuffix(const QString& suffix) { suffix_ = suffix; }

    // The text of a value: prefix, number, then one blank and the suffix.
    virtual QString textFromValue(T v) const = 0;

    // What a row shows: range, value and step (1 where allowed values rule),
    // read-only and disabled when locked or read-only, no buttons when
    // read-only. Raises nothing.
    void configure(T min, T max, T value, T step, bool locked, bool readOnly);

    // Reads a text as the box does: prefix and suffix dropped, then by the
    // rule of every number field, in the box's base for integers.
    Parsed parse(const QString& text) const;

    // Takes over the typed text (Return, keypad Enter, focus loss).
    void commitText();

    // From now on a typed number that is not a value the box can take (one
    // within its range, or one of its allowed values) is refused like text
    // that is no number: it stays as typed, framed red, and is not applied.
    // Otherwise a number outside the range is brought into it.
    void setRefusesUnfitText(bool refuses);
    // Whether the text shown is framed as refused, and why.
    bool showsRefusedText() const { return refusal_ != TypedRefusal::None; }
    TypedRefusal refusal() const { return refusal_; }

    QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;
    void stepBy(int steps) override;

    EventList<T> eventValueChanged;

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

    int base_ = 10;

private:
    QString numberPart(const QString& text) const;
    void stepValue(int steps);
    void changeValue(T v);
    // Why a number is not a value the box can take as it is (outside the
    // range, or none of the allowed values); None when it is.
    TypedRefusal unfit(T v) const;
    // Why the box refuses a text as it is typed: text that is no number, and
    // in a box that refuses unfit text a number it cannot take. None for a
    // text that is, or may still become, a value.
    TypedRefusal refusalWhileTyping(const QString& text) const;
    void showRefused(TypedRefusal why);

    T value_ = 0;
    T min_ = 0;
    T max_ = 99;
    T step_ = 1;
    QString prefix_;
    QString suffix_;
    std::vector<T> allowedValues_;
    bool refusesUnfitText_ = false;
    TypedRefusal refusal_ = TypedRefusal::None;
};

extern template class SpinBoxBase<double>;
extern template class SpinBoxBase<long long>;

} // namespace app::QtView
