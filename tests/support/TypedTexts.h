#pragma once

// One table of typed texts against every family of number fields, and the
// user's way of typing them: keystroke by keystroke over the selected text,
// then Return or Tab. Every family reads by one rule: a decimal comma is the
// point, text that is no number is framed red (with why in the tool tip) and
// applies nothing, an emptied field shows its value again, and a number out
// of range is brought into it where the field does so.
//
// The families, each holding the value in brackets:
//   grid float  the property grid's floating-point row, [0, 100]       (40)
//   grid int    its integer row, [0, 100] in steps of 1                (40)
//   grid hex    its hexadecimal row ("0x"), [0, 65535]                 (255)
//   exposure    the exposure row, [0.0001, 4] seconds, fractions a/b   (0.5)
//   dock index  the sequence settings dock's index, [0, 9999999]       (40)
//   tree float  the property tree's float editor, [0, 1000]            (345.6)
//   tree int    its integer editor, [0, 100] in steps of 10            (40)
//   tree hex    its hexadecimal editor ("0x"), [0, 65535]              (255)
//   measure     the calibration's pixels per unit, a number above 0    (100)

#include "support/WaitLimit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QWidget>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace quorel::test {

enum TypedFamily {
    kGridFloat,
    kGridInt,
    kGridHex,
    kExposure,
    kDockIndex,
    kTreeFloat,
    kTreeInt,
    kTreeHex,
    kMeasure,
    kTypedFamilies
};

inline const char* const kTypedFamilyNames[kTypedFamilies] = {"grid float", "grid int",   "grid hex",
                                                              "exposure",   "dock index", "tree float",
                                                              "tree int",   "tree hex",   "measure"};

// What a field does with a typed text once the edit ends.
struct TypedOutcome {
    enum Kind { Applies, Refused, Restores };
    Kind kind;
    double value; // what Applies applies
};

inline constexpr TypedOutcome applies(double value)
{
    return {TypedOutcome::Applies, value};
}
// Stays as typed, framed red, applies nothing.
inline constexpr TypedOutcome kNo{TypedOutcome::Refused, 0};
// Shows the value held again, applies nothing.
inline constexpr TypedOutcome kBack{TypedOutcome::Restores, 0};

struct TypedTextRow {
    const char* typed;
    std::array<TypedOutcome, kTypedFamilies> outcome; // in TypedFamily order
};

// clang-format off
inline const TypedTextRow kTypedTexts[] = {
    //                 grid float     grid int     grid hex          exposure          dock index   tree float      tree int     tree hex          measure
    {"1,5",          {applies(1.5),   kNo,         kNo,              applies(1.5),     kNo,         applies(1.5),   kNo,         kNo,              applies(1.5)}},
    {"1.5",          {applies(1.5),   kNo,         kNo,              applies(1.5),     kNo,         applies(1.5),   kNo,         kNo,              applies(1.5)}},
    {"2,5e-1",       {applies(0.25),  kNo,         kNo,              applies(0.25),    kNo,         applies(0.25),  kNo,         kNo,              applies(0.25)}},
    {"12abc",        {kNo,            kNo,         applies(65535),   kNo,              kNo,         kNo,            kNo,         applies(65535),   kNo}},
    {"0x10",         {kNo,            kNo,         applies(16),      kNo,              kNo,         kNo,            kNo,         applies(16),      kNo}},
    {"1e99",         {applies(100),   kNo,         applies(0x1e99),  applies(4),       kNo,         applies(1000),  kNo,         applies(0x1e99),  kNo}},
    {"1e999",        {kNo,            kNo,         applies(65535),   kNo,              kNo,         kNo,            kNo,         applies(65535),   kNo}},
    {"",             {kBack,          kBack,       kBack,            kBack,            kBack,       kBack,          kBack,       kBack,            kBack}},
    {"  7 ",         {applies(7),     applies(7),  applies(7),       applies(4),       applies(7),  applies(7),     applies(0),  applies(7),       applies(7)}},
    {"+2",           {applies(2),     applies(2),  applies(2),       applies(2),       applies(2),  applies(2),     applies(0),  applies(2),       applies(2)}},
    {"-3",           {applies(0),     applies(0),  applies(0),       applies(0.0001),  applies(0),  applies(0),     applies(0),  applies(0),       kNo}},
    {"-",            {kNo,            kNo,         kNo,              kNo,              kNo,         kNo,            kNo,         kNo,              kNo}},
    {"1/250",        {kNo,            kNo,         kNo,              applies(0.004),   kNo,         kNo,            kNo,         kNo,              kNo}},
    {"1/0",          {kNo,            kNo,         kNo,              kNo,              kNo,         kNo,            kNo,         kNo,              kNo}},
    {"1/2/3",        {kNo,            kNo,         kNo,              kNo,              kNo,         kNo,            kNo,         kNo,              kNo}},
    {"1,000.5",      {kNo,            kNo,         kNo,              kNo,              kNo,         kNo,            kNo,         kNo,              kNo}},
};
// clang-format on

// One field as the table drives it.
struct TypedField {
    std::shared_ptr<QWidget> window; // holds the field and a second one that Tab moves to
    QWidget* input = nullptr;        // what the user types into
    // The values applied since the field was made (for fields that apply as
    // they are typed: the value in use, when it is not the one held before).
    std::function<std::vector<double>()> applied;
    // Whether the field is framed red.
    std::function<bool()> framedRed;
    // The applied values are compared at single precision (the exposure row).
    bool single = false;
    // The field applies what it takes this long after the edit ends.
    bool delayed = false;
};

enum class TypedEnd { Return, Tab };

inline QLineEdit* typed_line_edit(QWidget* input)
{
    if (auto* edit = qobject_cast<QLineEdit*>(input))
        return edit;
    return input->findChild<QLineEdit*>();
}

// Runs the event loop until the condition holds, for at most the wait limit.
template <typename Done> bool typed_wait_for(Done done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < std::chrono::milliseconds(kWaitLimit).count())
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Types every text of the table into a new field of the family (make gives
// it) and ends the edit with Return, and again with Tab, comparing what the
// field applied, shows and marks with the family's column. A field that
// applies late (delayed) is given one more edit afterwards, "3" and Return,
// and nothing may come before it but what the row applies.
template <typename Make> void drive_typed_texts(TypedFamily family, Make make)
{
    for (const TypedTextRow& row : kTypedTexts) {
        for (const TypedEnd end : {TypedEnd::Return, TypedEnd::Tab}) {
            const TypedOutcome& expected = row.outcome[family];
            SCOPED_TRACE(std::string(kTypedFamilyNames[family]) + ": \"" + row.typed + "\" then " +
                         (end == TypedEnd::Return ? "Return" : "Tab"));
            TypedField field = make();
            QLineEdit* edit = typed_line_edit(field.input);
            ASSERT_NE(edit, nullptr);
            field.window->show();
            QApplication::setActiveWindow(field.window.get());
            ASSERT_TRUE(QTest::qWaitForWindowActive(field.window.get(), quorel::test::kWaitLimitMs));
            field.input->setFocus();
            ASSERT_TRUE(typed_wait_for([&] { return field.input->hasFocus() || edit->hasFocus(); }));
            const QString held = edit->text();

            edit->selectAll();
            QTest::keyClick(field.input, Qt::Key_Backspace);
            QTest::keyClicks(field.input, QString::fromUtf8(row.typed));
            EXPECT_EQ(edit->text().toStdString(), row.typed) << "every keystroke arrives";
            if (end == TypedEnd::Return) {
                QTest::keyClick(field.input, Qt::Key_Return);
            } else {
                QTest::keyClick(field.input, Qt::Key_Tab);
                EXPECT_FALSE(field.input->hasFocus() || edit->hasFocus()) << "Tab moved on";
            }

            const auto same = [&](double a, double b) {
                return field.single ? static_cast<float>(a) == static_cast<float>(b) : a == b;
            };
            if (expected.kind == TypedOutcome::Applies) {
                typed_wait_for([&] { return !field.applied().empty(); });
                const std::vector<double> applied = field.applied();
                ASSERT_EQ(applied.size(), 1u);
                EXPECT_TRUE(same(applied[0], expected.value)) << applied[0] << " applied";
                EXPECT_FALSE(field.framedRed());
                continue;
            }
            EXPECT_EQ(field.framedRed(), expected.kind == TypedOutcome::Refused);
            EXPECT_EQ(edit->text(),
                      expected.kind == TypedOutcome::Refused ? QString::fromUtf8(row.typed) : held);
            if (field.delayed) {
                // Whatever the row's edit set going comes before the next one.
                field.input->setFocus();
                edit->selectAll();
                QTest::keyClicks(field.input, "3");
                QTest::keyClick(field.input, Qt::Key_Return);
                typed_wait_for([&] { return !field.applied().empty(); });
            }
            const std::vector<double> applied = field.applied();
            if (field.delayed) {
                ASSERT_EQ(applied.size(), 1u) << "nothing but the later edit applies";
                EXPECT_TRUE(same(applied[0], 3));
            } else {
                EXPECT_TRUE(applied.empty()) << applied.size() << " applied";
            }
        }
    }
}

} // namespace quorel::test
