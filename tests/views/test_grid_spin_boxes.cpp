// The property grid's spin boxes: reading, validating, fixing up, stepping and
// committing 64-bit integers and doubles exactly and without the locale.
#include "GridTestSupport.h"
#include "kyrgx/qt/TypedTextValidator.h"
#include "views/grid/FormattingDoubleSpinBox.h"
#include "views/grid/PropIntSpinBox.h"

#include <climits>
#include <cmath>
#include <optional>
#include <type_traits>

using app::QtView::FormattingDoubleSpinBox;
using app::QtView::PropIntSpinBox;
using quorel::test::EventRecord;
using quorel::test::shown_text;
using quorel::test::type_over;

namespace {

// Describes one integer box for make_box. base and prefix default to decimal with no prefix. Cases
// whose allowed list is empty commit onto the step grid counted from min; with a list, a commit
// lands on one of its values.
struct IntBox {
    long long min;
    long long max;
    long long step;
    long long value;
    int base = 10;
    QString prefix;
    std::vector<long long> allowed;
};

std::unique_ptr<PropIntSpinBox> make_box(const IntBox& spec)
{
    // The allowed values and the base can only be given to the constructor. Range and step are set
    // before the value, so setValue is brought onto the range just set, not the box's default one.
    auto box = std::make_unique<PropIntSpinBox>(nullptr, spec.allowed, spec.base);
    box->setMinimum(spec.min);
    box->setMaximum(spec.max);
    box->setStep(spec.step);
    box->setPrefix(spec.prefix);
    box->setValue(spec.value);
    return box;
}

std::unique_ptr<FormattingDoubleSpinBox> make_box(double min, double max, double step, double value,
                                                  std::vector<double> allowed = {})
{
    // 0 and 5 are the notation and digit count that TextsOfValues also passes. With them,
    // 12.3456789 shows as "12.346".
    auto box = std::make_unique<FormattingDoubleSpinBox>(nullptr, std::move(allowed), 0, 5);
    box->setMinimum(min);
    box->setMaximum(max);
    box->setStep(step);
    box->setValue(value);
    return box;
}

// Types the text over the box's text and presses Return: the box stores and
// reports the committed value once, with itself as the sender.
template <typename Box, typename T> void expect_commit(Box& box, const QString& typed, T committed)
{
    // Records each raise of eventValueChanged with its arguments and its sender, so the count, the
    // value and the sender can be checked afterwards.
    EventRecord<T> changed;
    changed.watch(box.eventValueChanged);
    type_over(&box, typed);
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(box.value(), committed);
    // An ASSERT rather than an EXPECT, so that last() and front() below are never read from an
    // empty record.
    ASSERT_EQ(changed.count(), 1u);
    EXPECT_EQ(std::get<0>(changed.last()), committed);
    EXPECT_EQ(changed.senders.front(), &box);
}

// The text is taken by value because validate receives it by reference and may change it. The
// cursor position is simply left at 0.
QValidator::State validate(QAbstractSpinBox& box, QString text)
{
    int pos = 0;
    return box.validate(text, pos);
}

} // namespace

struct IntCommitCase {
    const char* name;
    IntBox box;
    QString typed;
    long long committed;
};

// Typed text, then Return: what the box stores and reports.
TEST(PropIntSpinBox, ReturnCommitsTheTypedValueOntoRangeAndStep)
{
    // Worked case: with min 0 and step 5 the grid runs 0, 5, 10, 15, …, so "12" lands on 10. Each
    // allowed-value case commits onto the list even where the range is wider, e.g. -3 on -10..100
    // still gives 1.
    const IntCommitCase cases[] = {
        {"below the step grid snaps down", {0, 100, 5, 50}, "12", 10},
        {"above max clamps", {0, 100, 5, 50}, "150", 100},
        {"hexadecimal after the prefix", {0, 1000, 1, 0, 16, "0x"}, "0x1f", 31},
        {"hexadecimal without the prefix", {0, 1000, 1, 0, 16, "0x"}, "ff", 255},
        {"the smallest 64-bit value", {LLONG_MIN, LLONG_MAX, 1, 0}, "-9223372036854775808", LLONG_MIN},
        {"the largest 64-bit value", {LLONG_MIN, LLONG_MAX, 1, 0}, "9223372036854775807", LLONG_MAX},
        // (max - min) is 2^64 - 1 here: odd, so max itself is off the grid of step 2.
        {"step grid over the whole range",
         {LLONG_MIN, LLONG_MAX, 2, 0},
         "9223372036854775807",
         LLONG_MAX - 1},
        {"allowed values take the largest not above", {0, 100, 1, 1, 10, "", {1, 5, 9}}, "7", 5},
        {"below every allowed value takes the first", {-10, 100, 1, 5, 10, "", {1, 5, 9}}, "-3", 1},
    };
    for (const IntCommitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The box is a temporary unique_ptr that lives to the end of this full-expression, so it
        // outlives the whole expect_commit call.
        expect_commit(*make_box(c.box), c.typed, c.committed);
    }
}

struct ValidateCase {
    const char* text;
    QValidator::State state;
};

TEST(PropIntSpinBox, ValidateRefusesWhatCanNeverBecomeANumber)
{
    // The grid is counted from -100 in steps of 5 (…, -5, 0, 5, 10, …), so 1 and 12 are off it.
    auto box = make_box(IntBox{-100, 100, 5, 0});
    // Acceptable means in range and on the grid. Intermediate covers text that a commit can still
    // bring into range: off-grid ("12", "+1"), out of range ("150"), or unfinished ("", "-").
    // Invalid covers text that can never be a base-10 64-bit integer; the two long numbers are one
    // past LLONG_MAX and one past LLONG_MIN.
    const ValidateCase cases[] = {
        {"10", QValidator::Acceptable},
        {" 10 ", QValidator::Acceptable},
        {"12", QValidator::Intermediate},
        {"150", QValidator::Intermediate},
        {"", QValidator::Intermediate},
        {"-", QValidator::Intermediate},
        {"+10", QValidator::Acceptable},
        {"+1", QValidator::Intermediate},
        {"1,5", QValidator::Invalid},
        {"1.5", QValidator::Invalid},
        {"1e3", QValidator::Invalid},
        {"0x10", QValidator::Invalid},
        {"9223372036854775808", QValidator::Invalid},
        {"-9223372036854775809", QValidator::Invalid},
    };
    for (const ValidateCase& c : cases)
        EXPECT_EQ(validate(*box, c.text), c.state) << c.text;

    auto hex = make_box(IntBox{0, 1000, 1, 0, 16, "0x"});
    EXPECT_EQ(validate(*hex, "0x1f"), QValidator::Acceptable);
    EXPECT_EQ(validate(*hex, "0x"), QValidator::Intermediate);
    // 'G' is no hexadecimal digit, so no further keystroke can make this text a number.
    EXPECT_EQ(validate(*hex, "0x1G"), QValidator::Invalid);
}

// What the user types arrives keystroke by keystroke, whatever the box: text
// that is no number stays as typed, framed red with why in its tool tip, and
// is not applied, so no other digits are read from it ("1e99" is never 199,
// "1,5" never 15). A decimal comma is the point; a number outside the range is
// still brought into it; an emptied box shows its value again.
TEST(SpinBoxes, TypedTextThatIsNoNumberStaysAsTypedFramedRedAndUnapplied)
{
    struct Case {
        QString typed;
        // Holds the value a Return commits, compared as a double, so that one Case type serves
        // both box kinds.
        std::optional<double> applied; // empty: nothing applied
        app::TypedRefusal why = app::TypedRefusal::None;
    };
    // A generic lambda so that the same checks run on the integer and the double box. `before` is
    // the value make_box set, which the box must still hold when nothing is applied.
    const auto check = [](auto& box, const Case& c, double before) {
        SCOPED_TRACE(c.typed.toStdString());
        using Value = std::decay_t<decltype(box.value())>;
        EventRecord<Value> changed;
        changed.watch(box.eventValueChanged);
        type_over(&box, c.typed);
        QTest::keyClick(&box, Qt::Key_Return);
        // A commit raises exactly once. A refused or emptied text raises nothing.
        EXPECT_EQ(changed.count(), c.applied ? 1u : 0u);
        EXPECT_EQ(static_cast<double>(box.value()), c.applied ? *c.applied : before);
        EXPECT_EQ(box.refusal(), c.why);
        // The red frame is detected by the colour in the style sheet. The tool tip must be the
        // text of the very refusal recorded.
        EXPECT_EQ(box.styleSheet().contains("#ff0000"), c.why != app::TypedRefusal::None);
        EXPECT_EQ(box.toolTip(), app::typed_refusal_text(c.why));
        // Refused text stays exactly as typed. Text that was neither refused nor applied (the
        // emptied box) shows the box's own text of its value again.
        if (c.why != app::TypedRefusal::None) {
            EXPECT_EQ(shown_text(&box), c.typed);
        } else if (!c.applied) {
            EXPECT_EQ(shown_text(&box), box.textFromValue(box.value()));
        }
    };
    using W = app::TypedRefusal;
    // Range -100..100, step 5: "150" clamps to 100, and "-35" is on the grid. Twenty digits exceed
    // 64 bits and count as out of reach, not as text that is no number.
    const Case integers[] = {{"1e99", {}, W::WholeNumbers},
                             {"1,5", {}, W::WholeNumbers},
                             {"12a", {}, W::NotANumber},
                             {"99999999999999999999", {}, W::OutOfReach},
                             {"-", {}, W::NotANumber},
                             {"", {}},
                             {"+10", 10},
                             {"150", 100},
                             {"-35", -35}};
    for (const Case& c : integers) {
        auto box = make_box(IntBox{-100, 100, 5, 0});
        check(*box, c, 0);
    }
    // A fresh box for each case, so a refusal left on one box cannot carry into the next check.
    for (const Case& c : {Case{"0x1G", {}, W::NotANumber}, Case{"0x1f", 31}}) {
        auto hex = make_box(IntBox{0, 1000, 1, 0, 16, "0x"});
        check(*hex, c, 0);
    }
    // Range -10..10, step 1: "1,5" commits 1.5 unchanged, so the plain double box does not snap to
    // its step. "25" clamps to 10. "1e999" exceeds a double. "1e", which validate calls
    // Intermediate, is refused once Return is pressed.
    const Case doubles[] = {{"1a", {}, W::NotANumber},
                            {"1e", {}, W::NotANumber},
                            {"1e999", {}, W::OutOfReach},
                            {"1,5", 1.5},
                            {"-2,5e-3", -2.5e-3},
                            {"+1", 1},
                            {"25", 10},
                            {"", {}}};
    for (const Case& c : doubles) {
        auto box = make_box(-10, 10, 1, 0);
        check(*box, c, 0);
    }

    // Marked while it is typed; Escape, a step or the owner's value clears it.
    auto box = make_box(IntBox{-100, 100, 5, 0});
    type_over(box.get(), "1e");
    EXPECT_TRUE(box->showsRefusedText());
    QTest::keyClick(box.get(), Qt::Key_Escape);
    EXPECT_FALSE(box->showsRefusedText());
    EXPECT_TRUE(box->toolTip().isEmpty());
    EXPECT_EQ(shown_text(box.get()), "0");
    type_over(box.get(), "1e99");
    QTest::keyClick(box.get(), Qt::Key_Return);
    // The refused "1e99" left the value at 0, so one step of 5 gives 5 and clears the mark.
    box->stepBy(1);
    EXPECT_FALSE(box->showsRefusedText());
    EXPECT_EQ(box->value(), 5);
    type_over(box.get(), "1e99");
    QTest::keyClick(box.get(), Qt::Key_Return);
    box->setValue(20);
    EXPECT_FALSE(box->showsRefusedText());
    EXPECT_EQ(shown_text(box.get()), "20");
}

// A box that refuses unfit text (the ROI panel's rows): every keystroke
// arrives, and a text that is not a whole number within the range stays as
// typed, framed red, and is not applied: "1e99" is never read as 199. A
// text that fits is applied on the step grid; an emptied box shows its value
// again; Escape and a step clear the frame.
TEST(PropIntSpinBox, ARefusingBoxKeepsUnfitTextAsTypedFramedRedAndUnapplied)
{
    using W = app::TypedRefusal;
    // Range 16..320, step 8, value 120. Unlike the plain box, out-of-range text ("400", "-8") is
    // refused, not clamped. The grid from 16 runs …, 64, 72, …, so "67" lands on 64, and 320 (16 +
    // 38 × 8) is on it. Surrounding spaces are ignored.
    const struct {
        QString typed;
        bool applied;
        long long value;
        W why;
    } cases[] = {
        {"1e99", false, 120, W::WholeNumbers},
        {"99999999999999999999", false, 120, W::OutOfReach},
        {"400", false, 120, W::OutOfRange},
        {"-8", false, 120, W::OutOfRange},
        {"12.5", false, 120, W::WholeNumbers},
        {"12,5", false, 120, W::WholeNumbers},
        {"0x20", false, 120, W::NotANumber},
        {"", false, 120, W::None},
        {"64", true, 64, W::None},
        {"67", true, 64, W::None},
        {" 320 ", true, 320, W::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        auto box = make_box(IntBox{16, 320, 8, 120});
        // Switched on before any typing, since the refusing behaviour decides how the Return below
        // is handled.
        box->setRefusesUnfitText(true);
        EventRecord<long long> changed;
        changed.watch(box->eventValueChanged);
        type_over(box.get(), c.typed);
        QTest::keyClick(box.get(), Qt::Key_Return);
        EXPECT_EQ(box->value(), c.value);
        EXPECT_EQ(changed.count(), c.applied ? 1u : 0u);
        EXPECT_EQ(box->refusal(), c.why);
        EXPECT_EQ(box->styleSheet().contains("#ff0000"), c.why != W::None);
        if (c.why != W::None) {
            EXPECT_EQ(shown_text(box.get()), c.typed);
        } else {
            // Without a refusal, the shown text is the plain decimal of the stored value; for ""
            // that is 120 again.
            EXPECT_EQ(shown_text(box.get()), QString::number(c.value));
        }
    }

    auto box = make_box(IntBox{16, 320, 8, 120});
    box->setRefusesUnfitText(true);
    type_over(box.get(), "1e9");
    EXPECT_TRUE(box->showsRefusedText()) << "marked while it is typed";
    QTest::keyClick(box.get(), Qt::Key_Escape);
    EXPECT_FALSE(box->showsRefusedText());
    EXPECT_EQ(shown_text(box.get()), "120");
    type_over(box.get(), "1e9");
    QTest::keyClick(box.get(), Qt::Key_Return);
    box->stepBy(1);
    EXPECT_FALSE(box->showsRefusedText());
    // 120 was kept through the refused "1e9", so one step of 8 gives 128.
    EXPECT_EQ(box->value(), 128);
    EXPECT_EQ(shown_text(box.get()), "128");
}

TEST(FormattingDoubleSpinBox, ValidateReadsWithoutTheLocaleAndTheCommaAsThePoint)
{
    // "1e4" is 10000, beyond the 2000 maximum, so it stays Intermediate. Because the comma counts
    // as the point, "1,000.5" would have two points and is Invalid. Incomplete exponents are
    // Intermediate, while "1e400" overflows a double and is Invalid.
    auto box = make_box(-2000, 2000, 1, 0);
    const ValidateCase cases[] = {
        {"1.5", QValidator::Acceptable},     {"1e3", QValidator::Acceptable},
        {"-2.5E-3", QValidator::Acceptable}, {".5", QValidator::Acceptable},
        {"1,5", QValidator::Acceptable},     {"+1", QValidator::Acceptable},
        {"1e4", QValidator::Intermediate},   {"", QValidator::Intermediate},
        {"-", QValidator::Intermediate},     {".", QValidator::Intermediate},
        {"1e", QValidator::Intermediate},    {"2.5e-", QValidator::Intermediate},
        {"1,000.5", QValidator::Invalid},    {"1.5,3", QValidator::Invalid},
        {"nan", QValidator::Invalid},        {"inf", QValidator::Invalid},
        {"1e400", QValidator::Invalid},      {"1e-e", QValidator::Invalid},
        {"0x10", QValidator::Invalid},       {"+-1", QValidator::Invalid},
    };
    for (const ValidateCase& c : cases)
        EXPECT_EQ(validate(*box, c.text), c.state) << c.text;
}

TEST(FormattingDoubleSpinBox, TypingKeepsEveryKeystrokeOfANumber)
{
    auto box = make_box(-10, 10, 1, 0);
    // A sign, a leading point and an exponent typed in order all arrive.
    for (const QString typed : {"-2.5e-3", ".5", "1e-3"}) {
        // Each text is typed key by key; every prefix along the way, such as "-", "-2." or
        // "-2.5e-", must survive the validator for the whole text to arrive.
        type_over(box.get(), typed);
        EXPECT_EQ(shown_text(box.get()), typed) << typed.toStdString();
        EXPECT_FALSE(box->showsRefusedText()) << typed.toStdString();
    }
    type_over(box.get(), "-2.5e-3");
    QTest::keyClick(box.get(), Qt::Key_Return);
    // A near-equality check because -2.5e-3 has no exact binary value.
    EXPECT_DOUBLE_EQ(box->value(), -2.5e-3);
}

struct DoubleCommitCase {
    const char* name;
    std::vector<double> allowed;
    QString typed;
    double committed;
};

TEST(FormattingDoubleSpinBox, ReturnCommitsOntoTheAllowedValues)
{
    // Box 0..5000, value 3. With allowed values {0.5, 1, 2}, a commit takes the largest value not
    // above the typed one, and anything below 0.5 takes 0.5. Without a list, only the range
    // applies, so 12345 clamps to 5000.
    const DoubleCommitCase cases[] = {
        {"between two allowed values", {0.5, 1, 2}, "1.5", 1.0},
        {"below every allowed value", {0.5, 1, 2}, "0.1", 0.5},
        {"an allowed value", {0.5, 1, 2}, "2", 2.0},
        {"exponent notation", {}, "1e3", 1000.0},
        {"clamped to max", {}, "12345", 5000.0},
    };
    for (const DoubleCommitCase& c : cases) {
        SCOPED_TRACE(c.name);
        expect_commit(*make_box(0, 5000, 1, 3, c.allowed), c.typed, c.committed);
    }
}

TEST(SpinBoxes, StepsStopAtTheEndsAndRaiseOnlyForAChange)
{
    // Steps move through the allowed values: Up from 1 gives 2, another step stays at the last
    // value 2, and -5 from 2 stops at the first value 0.5. Only the two changes are raised.
    auto allowed = make_box(0, 10, 1, 1, {0.5, 1, 2});
    EventRecord<double> changed;
    changed.watch(allowed->eventValueChanged);
    QTest::keyClick(allowed.get(), Qt::Key_Up);
    EXPECT_EQ(allowed->value(), 2.0);
    allowed->stepBy(1);
    EXPECT_EQ(allowed->value(), 2.0);
    allowed->stepBy(-5);
    EXPECT_EQ(allowed->value(), 0.5);
    ASSERT_EQ(changed.count(), 2u);

    // 98.5 + 1 = 99.5 lies beyond the maximum, so Up clamps to 99. Later steps at the maximum
    // change nothing and raise nothing.
    auto plain = make_box(0, 99, 1, 98.5);
    EventRecord<double> plainChanged;
    plainChanged.watch(plain->eventValueChanged);
    QTest::keyClick(plain.get(), Qt::Key_Up);
    EXPECT_EQ(plain->value(), 99.0);
    QTest::keyClick(plain.get(), Qt::Key_Up);
    plain->stepBy(1);
    ASSERT_EQ(plainChanged.count(), 1u);
    EXPECT_EQ(std::get<0>(plainChanged.last()), 99.0);
    EXPECT_EQ(shown_text(plain.get()), "99");
}

struct IntStepCase {
    IntBox box;
    int steps;
    long long expected;
};

TEST(PropIntSpinBox, StepsAreExactAndNeverOverflow)
{
    // Each case would overflow with plain arithmetic: LLONG_MAX - 3 + 10, three steps past
    // LLONG_MAX, or 1000 × LLONG_MAX. The results clamp to the range ends instead. The last case
    // goes two steps of 5 down from 50, to 40.
    const IntStepCase cases[] = {
        {{LLONG_MIN, LLONG_MAX, 1, LLONG_MAX - 1}, 1, LLONG_MAX},
        {{LLONG_MIN, LLONG_MAX, 1, LLONG_MAX}, 3, LLONG_MAX},
        {{LLONG_MIN, LLONG_MAX, 10, LLONG_MAX - 3}, 1, LLONG_MAX},
        {{LLONG_MIN, LLONG_MAX, 1, LLONG_MIN + 1}, -3, LLONG_MIN},
        {{LLONG_MIN, LLONG_MAX, LLONG_MAX, 0}, 1000, LLONG_MAX},
        {{LLONG_MIN, LLONG_MAX, LLONG_MAX, 0}, -1000, LLONG_MIN},
        {{0, 1'000'000'000'000LL, 1, 999'999'999'999LL}, 1, 1'000'000'000'000LL},
        {{0, 100, 5, 50}, -2, 40},
    };
    for (const IntStepCase& c : cases) {
        auto box = make_box(c.box);
        box->stepBy(c.steps);
        EXPECT_EQ(box->value(), c.expected) << c.box.value << " + " << c.steps << " x " << c.box.step;
    }
}

TEST(SpinBoxes, StepEnabledFollowsTheEnds)
{
    using Steps = QAbstractSpinBox::StepEnabled;
    struct Case {
        long long min, max, value;
        Steps enabled;
    };
    const Case cases[] = {
        {0, 10, 5, QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled},
        {0, 10, 0, QAbstractSpinBox::StepUpEnabled},
        {0, 10, 10, QAbstractSpinBox::StepDownEnabled},
        {7, 7, 7, QAbstractSpinBox::StepNone},
    };
    // A fresh box for each key, so Up and Down are each checked from the same starting value. Only
    // an enabled direction may raise; with min equal to max, neither does.
    for (const Case& c : cases) {
        for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Down}) {
            auto box = make_box(IntBox{c.min, c.max, 1, c.value});
            EventRecord<long long> changed;
            changed.watch(box->eventValueChanged);
            QTest::keyClick(box.get(), key);
            const auto needed =
                key == Qt::Key_Up ? QAbstractSpinBox::StepUpEnabled : QAbstractSpinBox::StepDownEnabled;
            EXPECT_EQ(changed.count(), (c.enabled & needed) ? 1u : 0u)
                << c.value << (key == Qt::Key_Up ? " up" : " down");
        }
    }
}

TEST(SpinBoxes, EscapeAbandonsKeypadEnterCommitsAndTheUnchangedValueRaisesNothing)
{
    auto box = make_box(IntBox{0, 100, 1, 42});
    EventRecord<long long> changed;
    changed.watch(box->eventValueChanged);

    type_over(box.get(), "17");
    QTest::keyClick(box.get(), Qt::Key_Escape);
    // Escape drops the typed "17" and shows the stored 42 again.
    EXPECT_EQ(shown_text(box.get()), "42");
    EXPECT_EQ(box->value(), 42);

    type_over(box.get(), "17");
    QTest::keyClick(box.get(), Qt::Key_Enter, Qt::KeypadModifier);
    // The keypad's Enter commits just as Return does: one raise, value 17.
    EXPECT_EQ(box->value(), 17);

    type_over(box.get(), "0017");
    QTest::keyClick(box.get(), Qt::Key_Return);
    // "0017" reads as 17, the value already stored, so no second raise. The shown text is
    // rewritten to "17".
    EXPECT_EQ(changed.count(), 1u);
    EXPECT_EQ(shown_text(box.get()), "17");
}

TEST(SpinBoxes, ReadOnlyBoxIgnoresStepsAndCommits)
{
    auto box = make_box(IntBox{0, 100, 1, 42});
    box->setReadOnly(true);
    EventRecord<long long> changed;
    changed.watch(box->eventValueChanged);
    box->stepBy(3);
    // The text is set on the inner line edit directly, bypassing the keystrokes that read-only
    // would block, so commitText itself must refuse it.
    box->findChild<QLineEdit*>()->setText("7");
    box->commitText();
    EXPECT_EQ(box->value(), 42);
    EXPECT_EQ(changed.count(), 0u);
}

TEST(SpinBoxes, LeavingAnUntouchedRoundedTextKeepsTheExactValue)
{
    // The box shows five significant digits; passing through it (focus loss
    // emits editingFinished) must not store the rounded number.
    auto box = make_box(0, 100, 1, 12.3456789);
    EventRecord<double> changed;
    changed.watch(box->eventValueChanged);
    EXPECT_EQ(shown_text(box.get()), "12.346");
    // Emitted directly, as a loss of focus would. The shown "12.346" must not replace the stored
    // 12.3456789.
    emit box->editingFinished();
    EXPECT_EQ(box->value(), 12.3456789);
    EXPECT_EQ(changed.count(), 0u);
}

TEST(SpinBoxes, SubscriberFailureStaysInsideTheBox)
{
    auto box = make_box(IntBox{0, 100, 1, 1});
    // The throwing subscriber is called on every raise, for the step and for the commit alike.
    box->eventValueChanged.push_back(
        [](app::IViewBase*, long long) { throw std::runtime_error("camera gone"); });
    EXPECT_NO_THROW(QTest::keyClick(box.get(), Qt::Key_Up));
    type_over(box.get(), "50");
    EXPECT_NO_THROW(QTest::keyClick(box.get(), Qt::Key_Return));
    // The exception did not stop the commit: the typed 50 is stored.
    EXPECT_EQ(box->value(), 50);
}

TEST(SpinBoxes, TextsOfValues)
{
    struct DoubleText {
        double value;
        int notation;
        QString suffix;
        QString text;
    };
    // Notation 0 gives five significant digits. It switches to exponent form for 0.0000123456 but
    // rounds 123456.7 to a whole number. Notation 2 always uses exponent form with five decimals.
    // A suffix follows after a space.
    const DoubleText doubles[] = {
        {12.5, 0, "", "12.5"},         {0.0000123456, 0, "", "1.2346E-05"}, {123456.7, 0, "", "123457"},
        {-123456.7, 0, "", "-123457"}, {99999.4, 0, "", "99999"},           {12.5, 2, "", "1.25000E+01"},
        {2.5, 0, "dB", "2.5 dB"},
    };
    for (const DoubleText& c : doubles) {
        FormattingDoubleSpinBox box(nullptr, {}, c.notation, 5);
        box.setSuffix(c.suffix);
        EXPECT_EQ(box.textFromValue(c.value), c.text) << c.value;
    }
    struct IntText {
        long long value;
        int base;
        QString prefix;
        QString suffix;
        QString text;
    };
    // Digits above 9 are upper case, up to Z for 35 in base 36. A negative number has its sign
    // before the prefix-less digits. LLONG_MIN, whose magnitude exceeds LLONG_MAX, must still
    // print in full.
    const IntText ints[] = {
        {255, 16, "0x", "", "0xFF"},
        {-26, 16, "", "", "-1A"},
        {LLONG_MIN, 10, "", "", "-9223372036854775808"},
        {5, 10, "", "px", "5 px"},
        {5, 2, "", "", "101"},
        {35, 36, "", "", "Z"},
    };
    for (const IntText& c : ints) {
        PropIntSpinBox box(nullptr, {}, c.base);
        box.setPrefix(c.prefix);
        box.setSuffix(c.suffix);
        EXPECT_EQ(box.textFromValue(c.value), c.text) << c.value;
        // What the box shows, it reads back.
        const auto parsed = box.parse(c.text);
        EXPECT_TRUE(parsed.number());
        EXPECT_EQ(parsed.value, c.value);
    }
}
