// The exposure row: snapping slider positions to customary times, the
// photographer's notation, and typed times applied 100 ms after Return.
#include "GridTestSupport.h"
#include "kyrgx/qt/TypedTextValidator.h"
#include "support/LogCapture.h"
#include "support/WaitLimit.h"
#include "views/grid/ExposureParameter.h"
#include "views/grid/QtDecimalSpinner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QSlider>
#include <cmath>
#include <limits>

using namespace app::QtView;
using quorel::test::EventRecord;
using quorel::test::LogCapture;
using quorel::test::shown_text;
using quorel::test::type_over;

namespace {

// Builds a row over [min, max] holding value, with step 0.001 and no parent. A nonzero scale is
// set on the slider and setup is then run again with the same arguments, so the row is set up
// under that scale: 0.004 in [0.0001, 4] sits at slider position 0 without a scale and at 35 with
// scale 1.
std::unique_ptr<ExposureParameter> exposure_row(double min, double max, double value, int scale = 0,
                                                bool locked = false, bool readOnly = false)
{
    auto row = std::make_unique<ExposureParameter>(min, max, value, 0.001, locked, readOnly, nullptr);
    if (scale != 0) {
        row->setSliderScale(scale);
        row->setup(min, max, value, 0.001, locked, readOnly);
    }
    return row;
}

// Runs the event loop past the row's 100 ms delay, and on (up to the wait
// limit on a busy machine) until the expected outcome is there.
template <typename Done> void settle(Done done)
{
    // The shared wait limit in milliseconds, the longest a settle may run while its outcome is
    // still missing.
    constexpr qint64 kLimitMs = std::chrono::milliseconds(quorel::test::kWaitLimit).count();
    QElapsedTimer timer;
    timer.start();
    // The loop always runs at least 150 ms, past the row's 100 ms delay, so a case that expects
    // nothing to change still lets a late change show up. After that it stops as soon as done()
    // holds or the limit passes. Each turn handles events for at most 10 ms.
    while (timer.elapsed() < 150 || (!done() && timer.elapsed() < kLimitMs))
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// With a condition that always holds, this waits just the 150 ms minimum.
void settle()
{
    settle([] { return true; });
}

// The reciprocal in single precision, the precision the row reports, so exact comparisons against
// times such as 1/60 compare float with float.
float recip(int n)
{
    return 1.0f / static_cast<float>(n);
}

// Counted by exact text in the captured log, so it must match the row's warning character for
// character or every count reads zero.
constexpr const char* kParseWarning = "Failed to parse string: spinBox_->eventTextChanged.";

} // namespace

TEST(ExposureParameter, SliderPositionsSnapToTheNearestCustomaryTime)
{
    struct Case {
        const char* name;
        double min, max;
        int position;
        float value;
    };
    const Case cases[] = {
        {"[0, 4] a quarter of the way", 0, 4, 25, 1.0f},
        {"[0, 4] 0.12 is close to 1/8", 0, 4, 3, recip(8)},
        {"[0, 4] 0.2 is near nothing", 0, 4, 5, 0.2f},
        {"[0, 4] zero takes the shortest time, not a chain up the table", 0, 4, 0, recip(20000)},
        {"[0.00002, 30] the bottom stays short", 0.00002, 30, 0, recip(20000)},
        {"[0.00002, 30] one tick up is 1/4", 0.00002, 30, 1, recip(4)},
        {"[0.00002, 30] 0.9 is close to 1", 0.00002, 30, 3, 1.0f},
        {"[0.00002, 30] 1.5 is near nothing", 0.00002, 30, 5, 1.500019f},
        {"[0.00005, 0.05] the bottom is 1/20000", 0.00005, 0.05, 0, recip(20000)},
        {"[0.00005, 0.05] the top is 1/20", 0.00005, 0.05, 100, recip(20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting in the middle of the range ensures that setting the position is a real change
        // and raises exactly one event.
        auto row = exposure_row(c.min, c.max, (c.min + c.max) / 2);
        EventRecord<float> changed;
        changed.watch(row->eventValueChanged);
        row->slider()->setValue(c.position);
        EXPECT_FLOAT_EQ(static_cast<float>(row->value()), c.value);
        // The value survives a round trip through float unchanged, so the row holds it in single
        // precision even though value() returns a double.
        EXPECT_EQ(row->value(), static_cast<double>(static_cast<float>(row->value()))); // single precision
        ASSERT_EQ(changed.count(), 1u);
        EXPECT_FLOAT_EQ(std::get<0>(changed.last()), c.value);
        // Snapping moves the value but not the slider: position 3 in [0, 4] stays 3 although the
        // value becomes 1/8.
        EXPECT_EQ(row->slider()->value(), c.position);
    }
}

TEST(ExposureParameter, ShortTimesStayWithinReachOfTheArrows)
{
    // One arrow step from the bottom of [0.00002, 30] reaches 1/4 and one step
    // back returns to 1/20000: the ends of the slider are different times.
    auto row = exposure_row(0.00002, 30, 0.00002);
    QTest::keyClick(row->spinBox(), Qt::Key_Up);
    EXPECT_FLOAT_EQ(static_cast<float>(row->value()), 0.25f);
    QTest::keyClick(row->spinBox(), Qt::Key_Down);
    EXPECT_FLOAT_EQ(static_cast<float>(row->value()), recip(20000));
    // Back at the bottom, the slider is at 0 and the text uses the reciprocal notation followed by
    // the unit suffix.
    EXPECT_EQ(row->slider()->value(), 0);
    EXPECT_EQ(shown_text(row->spinBox()), "1/20000 sec");
}

TEST(ExposureParameter, FormatsTimesAsPhotographersWriteThem)
{
    struct Case {
        double value;
        std::wstring text;
    };
    const Case cases[] = {
        {0.004f, L"1/250"},  {0.001, L"1/1000"}, {0.0333, L"1/30"}, {0.2, L"1/5"},      {1.0 / 60, L"1/60"},
        {0.25, L"0.250000"}, {2, L"2.000000"},   {0, L"0.000000"},  {-1, L"-1.000000"},
    };
    // Near-reciprocals are written as 1/n: 0.0333 comes out as 1/30. Quarter seconds, whole
    // seconds, zero and negatives are written with six decimals.
    for (const Case& c : cases)
        EXPECT_EQ(ExposureParameter::formatExposure(c.value), c.text) << c.value;
    // Far beyond the 64-bit range, the reciprocal is still written out.
    const std::wstring tiny = ExposureParameter::formatExposure(1e-30);
    // The text "1/" plus 30 more characters is longer than any 64-bit integer's 20 digits, so the
    // denominator is not written through an integer.
    EXPECT_EQ(tiny.substr(0, 2), L"1/");
    EXPECT_EQ(tiny.size(), 32u);
}

TEST(ExposureParameter, ShowsTheValueAndItsSliderPosition)
{
    auto linear = exposure_row(0.0001, 4, 0.004f);
    EXPECT_EQ(shown_text(linear->spinBox()), "1/250 sec");
    EXPECT_EQ(linear->slider()->value(), 0);
    auto logarithmic = exposure_row(0.0001, 4, 0.004f, 1);
    EXPECT_EQ(logarithmic->slider()->value(), 35);
    // The spinner's numeric value follows the slider position, not the time; only its text shows
    // the time.
    EXPECT_EQ(logarithmic->spinBox()->value(), 35);

    linear->setUnit(L"ms");
    // Only the suffix changes; the time keeps its notation.
    EXPECT_EQ(shown_text(linear->spinBox()), "1/250 ms");
}

// One typed text and what the row shows, holds and reports once Return has been pressed and the
// delay has passed.
struct TypedCase {
    const char* typed;
    float value;   // what the row holds 100 ms after Return
    int events;    // how many it raised
    int warnings;  // how many parse warnings it logged
    QString shown; // the spinner's text then
    bool red;      // framed as refused
};

TEST(ExposureParameter, TypedTimesApplyAHundredMillisecondsAfterReturn)
{
    // "10" is brought down to the maximum, 4. "1/250" equals the value already held, so nothing is
    // raised. Empty text puts the held time back. "1/0" is refused without a warning. The other
    // refused texts log one parse warning each. A comma is read as a decimal point.
    const TypedCase cases[] = {
        {"1/60", recip(60), 1, 0, "1/60 sec", false},
        {"0.5", 0.5f, 1, 0, "0.500000 sec", false},
        {"0,5", 0.5f, 1, 0, "0.500000 sec", false},
        {"1e-3", 0.001f, 1, 0, "1/1000 sec", false},
        {"10", 4.0f, 1, 0, "4.000000 sec", false},
        {"1/250", 0.004f, 0, 0, "1/250 sec", false},
        {"", 0.004f, 0, 0, "1/250 sec", false},
        {"1/0", 0.004f, 0, 0, "1/0", true},
        {"1/", 0.004f, 0, 1, "1/", true},
        {"1e", 0.004f, 0, 1, "1e", true},
        {"1/2/3", 0.004f, 0, 1, "1/2/3", true},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.typed);
        auto row = exposure_row(0.0001, 4, 0.004f);
        EventRecord<float> changed;
        changed.watch(row->eventValueChanged);
        LogCapture log;
        type_over(row->spinBox(), c.typed);
        EXPECT_EQ(shown_text(row->spinBox()), c.typed); // every keystroke arrived
        QTest::keyClick(row->spinBox(), Qt::Key_Return);
        EXPECT_EQ(changed.count(), 0u); // not yet
        // Waiting for both the count and the text keeps a busy machine from ending the wait
        // between the two updates.
        settle([&] {
            return changed.count() == static_cast<size_t>(c.events) && shown_text(row->spinBox()) == c.shown;
        });
        EXPECT_EQ(static_cast<float>(row->value()), c.value);
        EXPECT_EQ(changed.count(), static_cast<size_t>(c.events));
        EXPECT_EQ(log.count(spdlog::level::warn, kParseWarning), c.warnings);
        EXPECT_EQ(shown_text(row->spinBox()), c.shown);
        // The refused flag and the red frame in the style sheet always go together.
        EXPECT_EQ(row->spinBox()->showsRefusedText(), c.red);
        EXPECT_EQ(row->spinBox()->styleSheet().contains("#ff0000"), c.red);
    }
}

TEST(ExposureParameter, TextsHandedOverAreReadWithoutExceptions)
{
    struct Case {
        std::wstring text;
        float value;
        int warnings;
    };
    // Numbers out of range are brought into it; no part of a text that is no
    // time is read ("1/2/3" is not 1).
    const Case cases[] = {
        {L"99999999999/1", 4.0f, 0},
        {L"1/99999999999", 0.0001f, 0},
        {L"1e99", 4.0f, 0},
        {L"1e999", 0.004f, 1},
        {L"nan", 0.004f, 1},
        {L"inf", 0.004f, 1},
        {L"+0.5", 0.5f, 0},
        {L"-1/2", 0.0001f, 0},
        {L"1/2/3", 0.004f, 1},
        {L"0,5", 0.5f, 0},
        {L"/5", 0.004f, 1},
        {L"1,5/2", 0.004f, 1},
        {L"99999999999999999999/1", 0.004f, 1},
    };
    for (const Case& c : cases) {
        auto row = exposure_row(0.0001, 4, 0.004f);
        LogCapture log;
        // The parse may apply through the same delay, so the value is read only after settling.
        EXPECT_NO_THROW(row->parseExposureText(c.text));
        // When the expected value is the one already held, the wait ends at the 150 ms minimum.
        settle([&] { return static_cast<float>(row->value()) == c.value; });
        EXPECT_EQ(static_cast<float>(row->value()), c.value) << app::wide_to_utf8(c.text);
        EXPECT_EQ(log.count(spdlog::level::warn, kParseWarning), c.warnings) << app::wide_to_utf8(c.text);
    }
}

// Every keystroke arrives; text that can never become a time is framed red
// as it is typed, with the reason in the tool tip.
TEST(ExposureParameter, TypedTextIsKeptAndTextThatIsNoTimeIsMarked)
{
    using W = app::TypedRefusal;
    // Fractions must be made of whole numbers, so "1,5/2" is refused for that reason, while "0,5"
    // alone is a valid decimal.
    const std::pair<QString, W> cases[] = {{"0,5", W::None},           {"1/6", W::None},
                                           {"1/6x0", W::NotANumber},   {"abc", W::NotANumber},
                                           {"1//2", W::NotANumber},    {"2/3/4", W::NotANumber},
                                           {"1/0", W::DivisionByZero}, {"1,5/2", W::WholeNumbers}};
    for (const auto& [typed, why] : cases) {
        SCOPED_TRACE(typed.toStdString());
        auto row = exposure_row(0.0001, 4, 0.004f);
        type_over(row->spinBox(), typed);
        EXPECT_EQ(shown_text(row->spinBox()), typed);
        EXPECT_EQ(row->spinBox()->refusal(), why);
        // The tool tip comes from the refusal, so an accepted text gets the text for None.
        EXPECT_EQ(row->spinBox()->toolTip(), app::typed_refusal_text(why));
        // Escape puts the time of the value back.
        QTest::keyClick(row->spinBox(), Qt::Key_Escape);
        EXPECT_EQ(shown_text(row->spinBox()), "1/250 sec");
        EXPECT_FALSE(row->spinBox()->showsRefusedText());
    }
}

TEST(ExposureParameter, TypingBeforeTheSuffixWorks)
{
    // The focus coming to the box selects the time but not the suffix; the
    // time typed over it is read without the suffix.
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* row = new ExposureParameter(0.0001, 4, 0.004f, 0.001, false, false, &window);
    layout->addWidget(row);
    window.show();
    // Without an active window, focus and key events would not reach the spinner.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, quorel::test::kWaitLimitMs));
    // The tab focus reason makes the focus select the text the way tabbing does. The selection can
    // arrive a turn of the event loop later, which is why the settle below waits for it.
    row->spinBox()->setFocus(Qt::TabFocusReason);
    QLineEdit* edit = row->spinBox()->findChild<QLineEdit*>();
    settle([&] { return edit->selectedText() == "1/250"; });
    ASSERT_EQ(edit->selectedText(), "1/250");
    QTest::keyClicks(row->spinBox(), "1/60");
    // The typed time replaced only the selection, so the suffix is still there.
    EXPECT_EQ(shown_text(row->spinBox()), "1/60 sec");
    QTest::keyClick(row->spinBox(), Qt::Key_Return);
    settle([&] { return static_cast<float>(row->value()) == recip(60); });
    EXPECT_FLOAT_EQ(static_cast<float>(row->value()), recip(60));
}

TEST(ExposureParameter, LeavingTheBoxAppliesAnEditedTimeOnly)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* row = new ExposureParameter(0.0001, 4, 0.004f, 0.001, false, false, &window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(row);
    layout->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, quorel::test::kWaitLimitMs));
    EventRecord<float> changed;
    changed.watch(row->eventValueChanged);

    // Focus passing through without typing changes nothing.
    row->spinBox()->setFocus();
    other->setFocus();
    settle();
    // Focus entering and leaving without an edit raises nothing, even after the delay has passed.
    EXPECT_EQ(changed.count(), 0u);

    // A time typed, then a cursor key, then the focus leaves: it still applies.
    row->spinBox()->setFocus();
    type_over(row->spinBox(), "1/60");
    // A cursor key after typing leaves the edit pending, and the focus leaving then applies it.
    QTest::keyClick(row->spinBox(), Qt::Key_Left);
    other->setFocus();
    settle([&] { return changed.count() == 1u; });
    ASSERT_EQ(changed.count(), 1u);
    EXPECT_FLOAT_EQ(static_cast<float>(row->value()), recip(60));
    EXPECT_EQ(shown_text(row->spinBox()), "1/60 sec");
}

TEST(ExposureParameter, SetValueAndSetupRules)
{
    auto row = exposure_row(0.0001, 4, 0.004f);
    std::vector<std::pair<float, QString>> seen; // value, spinner text when reported
    row->eventValueChanged.push_back([&](app::IViewBase* sender, float v) {
        // The row reports with a null sender.
        EXPECT_EQ(sender, nullptr);
        seen.emplace_back(v, shown_text(row->spinBox()));
    });
    // Setting the value already held, or NaN, raises nothing.
    row->setValue(0.004);
    row->setValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(seen.empty());
    row->setValue(1.0 / 30);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(recip(30), QString("1/30 sec"))); // widgets first, then the event
    // 9 is clamped to 4 and reported. 12 then clamps to the same 4, so it raises no second event.
    row->setValue(9);
    EXPECT_EQ(row->value(), 4.0);
    row->setValue(12);
    EXPECT_EQ(seen.size(), 2u);

    // setup never raises an event. Read-only disables the spinner and removes its buttons but
    // leaves the slider usable; locked disables both.
    row->setup(0.0001, 4, 0.5, 0.001, false, true);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_TRUE(row->spinBox()->isReadOnly());
    EXPECT_FALSE(row->spinBox()->isEnabled());
    EXPECT_EQ(row->spinBox()->buttonSymbols(), QAbstractSpinBox::NoButtons);
    EXPECT_TRUE(row->slider()->isEnabled());
    row->setup(0.0001, 4, 0.5, 0.001, true, false);
    EXPECT_FALSE(row->slider()->isEnabled());
    EXPECT_FALSE(row->spinBox()->isEnabled());
}

TEST(ExposureParameter, RangesFromZeroAndReversedRangesStayFinite)
{
    auto zero = exposure_row(0, 4, 0, 1);
    EventRecord<float> changed;
    changed.watch(zero->eventValueChanged);
    // With a range from zero and scale 1, every slider position from 0 to 100 must give a finite
    // time; position 100 is the maximum, 4.
    for (int p : {0, 1, 50, 100})
        zero->slider()->setValue(p);
    // Each recorded call is a one-element tuple holding the reported float.
    for (const auto& [v] : changed.calls)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(shown_text(zero->spinBox()), "4.000000 sec");
    zero->setValue(0);
    EXPECT_EQ(shown_text(zero->spinBox()), "0.000000 sec");

    // A range whose minimum lies above its maximum must still give a finite value at any slider
    // position.
    auto reversed = exposure_row(4, 0.001, 1);
    reversed->slider()->setValue(60);
    EXPECT_TRUE(std::isfinite(reversed->value()));
}

TEST(ExposureParameter, TheSpinnerHasRoomForTheTimeItShows)
{
    // Cut to its last characters, "1/100 sec" reads as "/100 sec".
    for (const double value : {1.0 / 20000, 0.004, 2.0, 123456.0}) {
        auto row = exposure_row(0.00001, 200000, value);
        QtDecimalSpinner* spinner = row->spinBox();
        const QString shown = shown_text(spinner);
        // Both hints must be strictly wider than the shown text, from the shortest time to a
        // six-digit one, so no characters are cut off.
        EXPECT_GT(spinner->sizeHint().width(), spinner->fontMetrics().horizontalAdvance(shown)) << value;
        EXPECT_GT(spinner->minimumSizeHint().width(), spinner->fontMetrics().horizontalAdvance(shown))
            << value;
    }
}
