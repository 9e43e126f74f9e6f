#pragma once

#include "kyrgx/TypedNumber.h"
#include "views/IViewBase.h"

#include <QAbstractSpinBox>
#include <QString>
#include <optional>
#include <string>

namespace app::QtView {

// The spin box of the exposure row. Its position is the row's slider position
// (0 to 100), so arrows, wheel and buttons move one slider tick; its text is
// whatever the owner writes (setText), followed by the suffix. A time typed
// by the user is handed to the owner through eventTextChanged on Return or
// Enter, or when the box loses the focus with a text other than the shown one.
//
// Typed text follows the rule of every number field (kyrgx/TypedNumber.h):
// every keystroke arrives, a decimal comma reads as the point, and the time
// may also be a fraction a/b. A text that is no time is refused by the owner
// through showRefused: it stays as typed, framed red with the reason in its
// tool tip, until Escape, a step or the owner's next value.
class QtDecimalSpinner : public QAbstractSpinBox {
public:
    explicit QtDecimalSpinner(QWidget* parent);

    // The text shown for the current value (without the suffix).
    void setText(const std::wstring& text) { text_ = text; }
    const std::wstring& text() const { return text_; }
    void setPosition(int position) { position_ = position; }
    int position() const { return position_; }

    // The range and single step of the position, and the unit after the time.
    void setRange(int minimum, int maximum);
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    void setSingleStep(int step) { singleStep_ = step; }
    int singleStep() const { return singleStep_; }
    // The unit shows at once after the owner's text.
    void setSuffix(const QString& suffix);
    const QString& suffix() const { return suffix_; }

    // The position, and setValue stores it and shows the owner's text with
    // the suffix, clearing a refusal. Raises nothing.
    int value() const { return position_; }
    void setValue(int position);

    // The typed text without the suffix, trimmed.
    std::wstring typedText() const;

    // Frames the typed text as refused (with the reason), or clears that.
    void showRefused(TypedRefusal why);
    bool showsRefusedText() const { return refusal_ != TypedRefusal::None; }
    TypedRefusal refusal() const { return refusal_; }

    QValidator::State validate(QString& input, int& pos) const override;
    void stepBy(int steps) override;
    // Room for the time shown and for the longest of the usual ones.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // A time the user typed, with a null sender.
    EventList<std::wstring> eventTextChanged;
    // A new position from the arrows, the wheel or the buttons.
    EventList<int> eventPositionChanged;

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString shownText() const;
    int textWidth() const;
    // The typed time without the suffix.
    QString timePart(const QString& text) const;
    void handOver(const std::wstring& typed);

    std::wstring text_;
    int position_ = 0;
    int minimum_ = 0;
    int maximum_ = 99;
    int singleStep_ = 1;
    QString suffix_;
    mutable int hintWidth_ = 0; // the text width sizeHint made room for
    // The text last handed over, so that leaving the box does not hand the
    // same refused text over a second time.
    std::optional<std::wstring> handedOver_;
    TypedRefusal refusal_ = TypedRefusal::None;
};

} // namespace app::QtView
