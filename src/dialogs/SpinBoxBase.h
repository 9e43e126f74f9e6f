#pragma once

#include "kyrgx/TypedNumber.h"
#include "views/IViewBase.h"

#include <QAbstractSpinBox>
#include <QString>
#include <vector>

namespace vsx::ui_util {

// A spin box that keeps its own value and range and never talks to the
// camera: it reports a committed new value through valueChangedEvent, and
// the editor that owns it writes the value and then sets value and text from
// what the camera reports. T is double or long long.
//
// Typed text is read by the rule of every number field (kyrgx/TypedNumber.h:
// a decimal comma reads as the point) and follows validate, fixup and commit:
// a number outside the range or between grid points is fixed up onto them,
// the start of a number ("-", "1e") is Intermediate, and text that is no
// number is Invalid and never committed. Every keystroke arrives all the same,
// so that no other digits are read from the text ("1e99" is never 199): text
// that is no number stays as typed, framed red with the reason in its tool
// tip, and is not committed. An emptied field shows its value again and
// commits nothing.
template <typename T> class SpinBoxBase : public QAbstractSpinBox, public app::IViewBase {
public:
    SpinBoxBase(QWidget* parent, std::vector<T> validValues);

    // The text of a value: prefix, number, and the suffix after a space.
    virtual QString textFromValue(T value) const = 0;

    // Stores the value and shows its text (the special-value text while one
    // is set and the value is the minimum); fires nothing.
    void setValueAndText(T newValue);

    // The field the text is typed into.
    using QAbstractSpinBox::lineEdit;
    // Whether the text shown is framed as refused, and why.
    bool showsRefusedText() const { return refusal_ != app::TypedRefusal::None; }
    app::TypedRefusal refusal() const { return refusal_; }

    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    void stepBy(int steps) override;
    // Both directions, except down at the minimum and up at the maximum.
    StepEnabled stepEnabled() const override;

    T value{0};
    T minimum{0};
    T maximum{99};
    T step{1};
    QString prefix;
    QString suffix;
    std::vector<T> validValues; // sorted; empty: any value of the range
    int base = 10;              // of the integer text
    app::EventList<T> valueChangedEvent;

protected:
    // Moves a value inside the range down onto the step grid (integers only).
    virtual T onGrid(T candidate) const { return candidate; }
    // Whether a value inside the range lies on the step grid.
    virtual bool isOnGrid(T) const { return true; }

    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    // The number between prefix and suffix, read by the rule of every number
    // field (in the base for integers).
    app::TypedNumber<T> parse(const QString& text) const;
    void commit();
    void showRefused(app::TypedRefusal why);

    app::TypedRefusal refusal_ = app::TypedRefusal::None;
};

extern template class SpinBoxBase<double>;
extern template class SpinBoxBase<long long>;

} // namespace vsx::ui_util
