// The property spin boxes: texts of values, typed text through validate,
// fixup and commit, steps, Escape and keypad Enter.

#include "dialogs/FormattingDoubleSpinBox.h"
#include "dialogs/PropIntSpinBox.h"
#include "kyrgx/qt/TypedTextValidator.h"

#include <QLineEdit>
#include <QTest>
#include <climits>
#include <gtest/gtest.h>
#include <optional>

using namespace vsx::ui_util;

namespace {

// Records what a spin box fires.
template <typename T> struct Fired {
    explicit Fired(SpinBoxBase<T>& spin)
    {
        // Each recorder adds its own handler after any already present, so the values arrive in
        // firing order and the view pointer is ignored; the handler keeps this recorder's address,
        // so every test builds it after the spin box and uses it only while both exist.
        spin.valueChangedEvent.push_back([this](app::IViewBase*, T value) { values.push_back(value); });
    }
    std::vector<T> values;
};

// Types the text over what the field shows and presses Return.
template <typename T> void type_and_commit(SpinBoxBase<T>& spin, const QString& text)
{
    // Setting the text replaces everything shown in one step, so Return commits the whole string
    // at once; the keystroke test further down types character by character instead.
    spin.lineEdit()->setText(text);
    QTest::keyClick(&spin, Qt::Key_Return);
}

struct IntSetup {
    // Fields are filled in declaration order, so the cases give only the leading ones they change:
    // {5, 100, 5, 40} means a range of 5 to 100, a step of 5 and a start value of 40.
    long long minimum = 0, maximum = 100, step = 10, value = 0;
    // When this list is not empty, a committed value becomes the largest listed value not above
    // the typed one, or the smallest listed value when the typed one is below them all.
    std::vector<long long> valid;
    int base = 10;
    QString prefix, suffix;
};

std::unique_ptr<PropIntSpinBox> int_spin(const IntSetup& s)
{
    auto spin = std::make_unique<PropIntSpinBox>(nullptr, s.valid, s.base);
    spin->minimum = s.minimum;
    spin->maximum = s.maximum;
    spin->step = s.step;
    spin->prefix = s.prefix;
    spin->suffix = s.suffix;
    // The range, step and affixes are set before the start value so that the first text already
    // carries the prefix and suffix.
    spin->setValueAndText(s.value);
    return spin;
}

TEST(PropertySpinBoxes, TypedIntegersAreFixedUpOntoRangeGridAndValidValues)
{
    struct Case {
        const char* what;
        IntSetup setup;
        QString typed;
        std::optional<long long> committed; // empty: nothing fired
        QString shown;
    } const cases[] = {
        {"empty shows the value again", {5, 100, 5, 40}, "", std::nullopt, "40"},
        {"a decimal comma makes a fraction", {0, 100, 10, 40}, "1,5", std::nullopt, "1,5"},
        {"a sign before the number", {0, 100, 10, 40}, "+70", 70, "70"},
        {"between grid points", {0, 100, 10, 0}, "43", 40, "40"},
        {"above the maximum, onto the grid", {0, 95, 10, 0}, "200", 90, "90"},
        {"below the minimum", {-20, 100, 10, 0}, "-75", -20, "-20"},
        {"on the grid", {0, 100, 10, 0}, " 70 ", 70, "70"},
        {"the same value fires nothing", {0, 100, 10, 40}, "43", std::nullopt, "40"},
        {"junk is never committed", {0, 100, 10, 40}, "4x", std::nullopt, "4x"},
        {"hexadecimal with prefix", {0, 65535, 1, 0, {}, 16, "0x"}, "0xabc", 2748, "0xABC"},
        {"a bare unit after one space", {0, 100, 10, 0, {}, 10, "", "ms"}, "30 ms", 30, "30 ms"},
        {"valid values: the largest not above", {1, 8, 1, 1, {1, 2, 4, 8}}, "3", 2, "2"},
        {"valid values: below them all", {0, 8, 1, 4, {1, 2, 4, 8}}, "0", 1, "1"},
        // (2^64 - 1) mod 7 is 1: the last grid point lies one below the maximum.
        {"full range",
         {LLONG_MIN, LLONG_MAX, 7, 0},
         "9223372036854775807",
         LLONG_MAX - 1,
         "9223372036854775806"},
        {"a sign alone is not committed", {-50, 50, 1, 3}, "-", std::nullopt, "-"},
    };
    // Each case builds a fresh spin box and recorder, so nothing committed in one case affects the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto spin = int_spin(c.setup);
        Fired<long long> fired(*spin);
        type_and_commit(*spin, c.typed);
        // A commit must fire exactly once, and the box's own value must equal what it fired; "43"
        // from 40 snaps back to 40 and so fires nothing.
        if (c.committed) {
            ASSERT_EQ(fired.values.size(), 1u);
            EXPECT_EQ(fired.values[0], *c.committed);
            EXPECT_EQ(spin->value, *c.committed);
        } else {
            EXPECT_TRUE(fired.values.empty());
        }
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(spin->lineEdit()->text(), c.shown);
        }
    }
}

TEST(PropertySpinBoxes, ValidationStates)
{
    auto spin = int_spin({0, 100, 10, 0, {}, 10, "", "ms"});
    struct Case {
        QString text;
        QValidator::State state;
    } const cases[] = {{"", QValidator::Intermediate},    {"abc", QValidator::Invalid},
                       {"40 ms", QValidator::Acceptable}, {"43", QValidator::Intermediate},
                       {"110", QValidator::Intermediate}, {"-", QValidator::Intermediate},
                       {"4-", QValidator::Invalid}};
    for (const Case& c : cases) {
        QString text = c.text;
        // The cursor position is passed by reference; every case starts it at zero.
        int pos = 0;
        EXPECT_EQ(spin->validate(text, pos), c.state) << c.text.toStdString();
    }
    // As in the other uses: no parent, no valid values, notation 0 and precision 3.
    FormattingDoubleSpinBox floats(nullptr, {}, 0, 3);
    floats.maximum = 1e9;
    // Not-a-number, infinities, "1e999" (which overflows a double), a grouping comma and letters
    // are all Invalid, not Intermediate.
    for (const char* text : {"nan", "inf", "-inf", "1e999", "1,000.5", "x"}) {
        QString input = text;
        int pos = 0;
        EXPECT_EQ(floats.validate(input, pos), QValidator::Invalid) << text;
    }
    struct Typed {
        QString text;
        QValidator::State state;
    } const typing[] = {{"1.235E+01", QValidator::Acceptable},
                        {"1,5", QValidator::Acceptable},
                        {"1.2E", QValidator::Intermediate},
                        {"-", QValidator::Intermediate},
                        {".", QValidator::Intermediate}};
    for (const Typed& t : typing) {
        QString input = t.text;
        int pos = 0;
        EXPECT_EQ(floats.validate(input, pos), t.state) << t.text.toStdString();
    }
}

TEST(PropertySpinBoxes, TextsOfFloatValues)
{
    struct Case {
        int notation, precision;
        double value;
        QString suffix;
        QString text;
    } const cases[] = {
        {0, 3, 1234.56, "", "1235"},     {0, 3, 12.3456, "", "12.3"}, {2, 3, 12.3456, "", "1.235E+01"},
        {0, 3, 12.5, " ms", "12.5  ms"}, {0, 3, -5000, "", "-5000"},  {0, 2, 0.00125, "", "0.0013"},
    };
    // Notation 0 with precision 3 keeps three significant digits (12.3456 gives "12.3") but never
    // rounds away whole digits (1234.56 gives "1235"); notation 2 gives one digit, three decimals
    // and a signed two-digit exponent; the float suffix " ms" is appended after a space, giving
    // two spaces.
    for (const Case& c : cases) {
        FormattingDoubleSpinBox spin(nullptr, {}, c.notation, c.precision);
        spin.suffix = c.suffix;
        EXPECT_EQ(spin.textFromValue(c.value), c.text) << c.value;
    }
    // The integer box writes hexadecimal digits in upper case after the prefix (2748 gives
    // "0xABC"), and a bare unit suffix after one space.
    PropIntSpinBox hex(nullptr, {}, 16);
    hex.prefix = "0x";
    EXPECT_EQ(hex.textFromValue(2748), "0xABC");
    PropIntSpinBox unit(nullptr, {}, 10);
    unit.suffix = "ms";
    EXPECT_EQ(unit.textFromValue(40), "40 ms");
}

TEST(PropertySpinBoxes, FloatsSnapToValidValuesAndStepAlongThem)
{
    FormattingDoubleSpinBox spin(nullptr, {2, 0.5, 1}, 0, 3);
    spin.minimum = 0.5;
    spin.maximum = 2;
    spin.setValueAndText(2);
    Fired<double> fired(spin);
    // The valid values are given unordered; 1.7 snaps down to 1, the largest valid value not above
    // it.
    type_and_commit(spin, "1.7");
    EXPECT_EQ(fired.values, std::vector<double>{1});
    spin.stepBy(1);
    EXPECT_EQ(fired.values, (std::vector<double>{1, 2}));
    EXPECT_EQ(spin.stepEnabled(), QAbstractSpinBox::StepDownEnabled);
    spin.stepBy(1); // no step past the last valid value
    // Five steps down from 2 pass 1 and stop at 0.5, the smallest valid value, firing once.
    spin.stepBy(-5);
    EXPECT_EQ(fired.values, (std::vector<double>{1, 2, 0.5}));
}

TEST(PropertySpinBoxes, StepsStayInTheRangeAndFireOnlyOnChange)
{
    auto spin = int_spin({0, 100, 10, 40});
    Fired<long long> fired(*spin);
    // From 40 with step 10, two steps give 60 and ten more would reach 160, which is clamped to
    // 100.
    spin->stepBy(2);
    spin->stepBy(10);
    EXPECT_EQ(fired.values, (std::vector<long long>{60, 100}));
    spin->stepBy(1); // at the maximum: nothing
    EXPECT_EQ(fired.values.size(), 2u);
    EXPECT_EQ(spin->stepEnabled(), QAbstractSpinBox::StepDownEnabled);
    auto wide = int_spin({LLONG_MIN, LLONG_MAX, LLONG_MAX / 2, LLONG_MAX - 5});
    Fired<long long> wideFired(*wide);
    // Three steps of LLONG_MAX / 2 from LLONG_MAX - 5, and a thousand steps down, would overflow;
    // the results stop at the range ends instead of wrapping.
    wide->stepBy(3);
    wide->stepBy(-1000);
    EXPECT_EQ(wideFired.values, (std::vector<long long>{LLONG_MAX, LLONG_MIN}));
    // A read-only box neither steps nor commits typed text, so the count stays at two.
    spin->setReadOnly(true);
    spin->stepBy(-1);
    type_and_commit(*spin, "0");
    EXPECT_EQ(fired.values.size(), 2u);
}

// Typed keystroke by keystroke, text that is no number arrives whole and
// is refused visibly: it stays as typed, framed red with why in its tool tip,
// and nothing reaches the camera ("1e99" is never written as 199, "1,5" never
// 15). Escape, a number or the camera's value clears the frame.
TEST(PropertySpinBoxes, TypedTextThatIsNoNumberStaysFramedRedAndIsNotCommitted)
{
    const struct {
        QString typed;
        std::optional<long long> committed;
    } cases[] = {{"1e99", std::nullopt}, {"1.5", std::nullopt}, {"4x", std::nullopt},
                 {"-", std::nullopt},    {"199", 100},          {"70", 70}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        auto spin = int_spin({0, 100, 10, 40});
        Fired<long long> fired(*spin);
        // Selecting all makes the first keystroke replace the shown "40".
        spin->lineEdit()->selectAll();
        QTest::keyClicks(spin.get(), c.typed);
        QTest::keyClick(spin.get(), Qt::Key_Return);
        // "199" is committed as 100, clamped to the maximum; "1.5" is refused because an integer
        // box takes no fraction.
        EXPECT_EQ(fired.values,
                  c.committed ? std::vector<long long>{*c.committed} : std::vector<long long>{});
        EXPECT_EQ(spin->showsRefusedText(), !c.committed);
        EXPECT_EQ(spin->styleSheet().contains("#ff0000"), !c.committed);
        if (!c.committed) {
            EXPECT_EQ(spin->lineEdit()->text(), c.typed);
        }
    }
    FormattingDoubleSpinBox floats(nullptr, {}, 0, 3);
    floats.maximum = 1e9;
    floats.setValueAndText(2);
    Fired<double> fired(floats);
    floats.lineEdit()->selectAll();
    QTest::keyClicks(&floats, "1,5x");
    // The refusal is marked as soon as the text stops being a number, before Return.
    EXPECT_TRUE(floats.showsRefusedText()) << "marked while it is typed";
    EXPECT_EQ(floats.toolTip(), app::typed_refusal_text(app::TypedRefusal::NotANumber));
    QTest::keyClick(&floats, Qt::Key_Return);
    EXPECT_EQ(floats.lineEdit()->text(), "1,5x");
    EXPECT_TRUE(fired.values.empty());
    // Escape drops the refused text, shows the value 2 again and clears the mark without firing.
    QTest::keyClick(&floats, Qt::Key_Escape);
    EXPECT_FALSE(floats.showsRefusedText());
    EXPECT_EQ(floats.lineEdit()->text(), "2");
    floats.lineEdit()->selectAll();
    QTest::keyClicks(&floats, "1e999");
    QTest::keyClick(&floats, Qt::Key_Return);
    EXPECT_TRUE(floats.showsRefusedText());
    // Setting a value from outside clears both the mark and its tool tip and fires nothing.
    floats.setValueAndText(3);
    EXPECT_FALSE(floats.showsRefusedText());
    EXPECT_TRUE(floats.toolTip().isEmpty());
    EXPECT_TRUE(fired.values.empty());
    // The decimal comma is the point.
    floats.lineEdit()->selectAll();
    QTest::keyClicks(&floats, "1,5");
    EXPECT_FALSE(floats.showsRefusedText());
    QTest::keyClick(&floats, Qt::Key_Return);
    EXPECT_EQ(fired.values, std::vector<double>{1.5});
}

TEST(PropertySpinBoxes, EscapeRestoresAndKeypadEnterCommits)
{
    auto spin = int_spin({0, 100, 10, 40});
    Fired<long long> fired(*spin);
    spin->lineEdit()->setText("77");
    // Escape restores the text of the current value 40 and discards the typed 77 without a commit.
    QTest::keyClick(spin.get(), Qt::Key_Escape);
    EXPECT_EQ(spin->lineEdit()->text(), "40");
    EXPECT_TRUE(fired.values.empty());
    spin->lineEdit()->setText("20");
    // Enter from the keypad carries the keypad modifier and commits just as Return does.
    QTest::keyClick(spin.get(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(fired.values, std::vector<long long>{20});
    // The error text stands for the minimum until the special text is cleared.
    spin->setSpecialValueText("<Error>");
    // Zero is the minimum, so while the special text is set it is shown instead of the number.
    spin->setValueAndText(0);
    EXPECT_EQ(spin->lineEdit()->text(), "<Error>");
    spin->setSpecialValueText(QString());
    spin->setValueAndText(0);
    EXPECT_EQ(spin->lineEdit()->text(), "0");
}

} // namespace
