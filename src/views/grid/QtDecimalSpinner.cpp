/*
 * Implements a spin box whose value is a slider position while its text is a string the owner
 * supplies plus a unit suffix. Steps move the clamped position and raise eventPositionChanged.
 * Typed text is checked on each keystroke and handed to the owner through eventTextChanged on
 * Return, Enter or focus loss. handedOver_ holds the last text sent so it is not sent twice, and
 * refusal_ skips redrawing an unchanged frame.
 */
#include "views/grid/QtDecimalSpinner.h"

#include "kyrgx/qt/TypedTextValidator.h"
#include "views/grid/GuardedCall.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTimer>
#include <algorithm>

namespace app::QtView {

QtDecimalSpinner::QtDecimalSpinner(QWidget* parent) : QAbstractSpinBox(parent)
{
    setKeyboardTracking(false);
    lineEdit()->setValidator(new TypedTextValidator(this));
    // Text that can never become a time is marked while it is typed.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        // Any new keystroke makes the next focus loss hand the text over again.
        handedOver_.reset();
        const TypedNumber<double> typed = read_typed_fraction(typed_utf8(timePart(text)));
        // The owner's own text is never marked, even where it would not read as a time.
        showRefused(typed.refused() && text != shownText() ? typed.why : TypedRefusal::None);
    });
}

void QtDecimalSpinner::setRange(int minimum, int maximum)
{
    minimum_ = minimum;
    // A reversed range collapses: setRange(10, 5) gives 10 to 10.
    maximum_ = std::max(minimum, maximum);
}

void QtDecimalSpinner::setSuffix(const QString& suffix)
{
    suffix_ = suffix;
    setValue(position_);
}

void QtDecimalSpinner::setValue(int position)
{
    position_ = position;
    handedOver_.reset();
    lineEdit()->setText(shownText());
    showRefused(TypedRefusal::None);
    // The layout is asked again only when the text needs another width than sizeHint last
    // reserved.
    if (textWidth() != hintWidth_)
        updateGeometry();
}

int QtDecimalSpinner::textWidth() const
{
    const QFontMetrics metrics(fontMetrics());
    int width = 0;
    // Two sample times and the current text, each with suffix and a trailing space; the widest
    // sets the width.
    for (const QString& time :
         {QStringLiteral("1/20000"), QStringLiteral("2.000000"), QString::fromStdWString(text_)})
        width = std::max(width, metrics.horizontalAdvance(time + suffix_ + QLatin1Char(' ')));
    return width + 2; // and the cursor
}

QSize QtDecimalSpinner::sizeHint() const
{
    ensurePolished();
    hintWidth_ = textWidth();
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const QSize text(hintWidth_, lineEdit()->sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, text, this);
}

QString QtDecimalSpinner::shownText() const
{
    return QString::fromStdWString(text_) + suffix_;
}

QString QtDecimalSpinner::timePart(const QString& text) const
{
    QString time = text.trimmed();
    const QString unit = suffix_.trimmed();
    // The unit is compared trimmed: " 1/250 s " with suffix " s" leaves "1/250".
    if (!unit.isEmpty() && time.endsWith(unit))
        time.chop(unit.size());
    return time.trimmed();
}

std::wstring QtDecimalSpinner::typedText() const
{
    return timePart(lineEdit()->text()).toStdWString();
}

void QtDecimalSpinner::showRefused(TypedRefusal why)
{
    if (why == refusal_)
        return;
    refusal_ = why;
    show_typed_refusal(this, why);
}

QValidator::State QtDecimalSpinner::validate(QString& input, int& /*pos*/) const
{
    const TypedNumber<double> typed = read_typed_fraction(typed_utf8(timePart(input)));
    if (typed.refused())
        return QValidator::Invalid;
    return typed.number() ? QValidator::Acceptable : QValidator::Intermediate;
}

void QtDecimalSpinner::stepBy(int steps)
{
    if (isReadOnly())
        return;
    // Computed in long long so steps times singleStep_ cannot overflow int; position 98, 5 steps,
    // maximum 100 gives 100.
    const long long next =
        std::clamp<long long>(position_ + static_cast<long long>(steps) * singleStep_, minimum_, maximum_);
    const bool moved = next != position_;
    position_ = static_cast<int>(next);
    if (moved)
        guardedCall("QtDecimalSpinner::stepBy()",
                    [this] { raise_event(eventPositionChanged, nullptr, position_); });
    // A step leaves whatever was typed: the time of the value shows again.
    handedOver_.reset();
    // Set after the event, so a text the owner stores while handling it is the one shown.
    lineEdit()->setText(shownText());
    showRefused(TypedRefusal::None);
}

QAbstractSpinBox::StepEnabled QtDecimalSpinner::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    StepEnabled enabled = StepNone;
    if (position_ > minimum_)
        enabled |= StepDownEnabled;
    if (position_ < maximum_)
        enabled |= StepUpEnabled;
    return enabled;
}

void QtDecimalSpinner::handOver(const std::wstring& typed)
{
    handedOver_ = typed;
    guardedCall("QtDecimalSpinner::handOver()", [&] { raise_event(eventTextChanged, nullptr, typed); });
}

void QtDecimalSpinner::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return and Enter hand the text over even when it is unchanged or was handed over before.
        if (!isReadOnly())
            handOver(typedText());
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // The edit is abandoned: the time of the value shows again.
        handedOver_.reset();
        lineEdit()->setText(shownText());
        showRefused(TypedRefusal::None);
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void QtDecimalSpinner::focusInEvent(QFocusEvent* event)
{
    QAbstractSpinBox::focusInEvent(event);
    // The time without its unit is selected, so that typing replaces it.
    QTimer::singleShot(0, this, [this] {
        const QString text = lineEdit()->text();
        const QString unit = suffix_;
        // With suffix " s" the text "1/250 s" gets characters 0 to 5 selected.
        const int end = !unit.isEmpty() && text.endsWith(unit) ? text.size() - unit.size() : text.size();
        lineEdit()->setSelection(0, end);
    });
}

void QtDecimalSpinner::focusOutEvent(QFocusEvent* event)
{
    // Read before the base class handles focus loss, so the text compared is the one the user
    // left.
    const std::wstring typed = typedText();
    QAbstractSpinBox::focusOutEvent(event);
    // Neither the owner's text nor the last text handed over is sent again.
    if (!isReadOnly() && typed != text_ && typed != handedOver_)
        handOver(typed);
}

} // namespace app::QtView
