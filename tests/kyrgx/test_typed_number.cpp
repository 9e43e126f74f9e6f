// How every number field reads typed text: the decimal comma, blanks, signs,
// the beginnings of a number still being typed, the limits of the types and
// the reason given for each refusal.

#include "kyrgx/TypedNumber.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>

using app::TypedRefusal;

namespace {

// The four outcomes a typed text can have.
enum Kind { Empty, Partial, Number, Refused };

// Checked in this order: a text that is neither empty nor partial and holds no number counts as
// Refused.
template <typename T> Kind kind_of(const app::TypedNumber<T>& typed)
{
    if (typed.empty())
        return Empty;
    if (typed.partial())
        return Partial;
    return typed.number() ? Number : Refused;
}

struct Case {
    const char* text;
    Kind kind;
    double value = 0;                      // for Number
    TypedRefusal why = TypedRefusal::None; // for Refused
};

// The reason is compared for every case, so Empty, Partial and Number rows all demand
// TypedRefusal::None.
template <typename T> void expect(const app::TypedNumber<T>& typed, const Case& c)
{
    EXPECT_EQ(kind_of(typed), c.kind);
    if (c.kind == Number) {
        // Compared exactly after widening to double, so each expected value must match the parsed
        // one bit for bit.
        EXPECT_EQ(static_cast<double>(typed.value), c.value);
    }
    EXPECT_EQ(typed.why, c.why);
}

} // namespace

TEST(TypedNumber, DecimalNumbers)
{
    // A comma is the decimal mark, so "1,000" reads as 1. A lone sign, mark or exponent letter is
    // Partial. 1e308 still fits a double, while 1e999 is past its range and is OutOfReach.
    const Case cases[] = {
        {"1,5", Number, 1.5},
        {" \t-2,5e-1 ", Number, -0.25},
        {"+.5", Number, 0.5},
        {"2.", Number, 2},
        {",5", Number, 0.5},
        // Three digits after the comma are decimals too, never a group of
        // thousands.
        {"0,125", Number, 0.125},
        {"1,250", Number, 1.25},
        {"-12,345", Number, -12.345},
        {"1,000", Number, 1},
        {"1e308", Number, 1e308},
        {"", Empty},
        {"   ", Empty},
        {"-", Partial},
        {"+", Partial},
        {",", Partial},
        {"-.", Partial},
        {"1e", Partial},
        {"2,5E-", Partial},
        {"1,000.5", Refused, 0, TypedRefusal::NotANumber},
        {"1.5.3", Refused, 0, TypedRefusal::NotANumber},
        {"1 5", Refused, 0, TypedRefusal::NotANumber},
        {"+-1", Refused, 0, TypedRefusal::NotANumber},
        {"--1", Refused, 0, TypedRefusal::NotANumber},
        {"12abc", Refused, 0, TypedRefusal::NotANumber},
        {"0x10", Refused, 0, TypedRefusal::NotANumber},
        {"nan", Refused, 0, TypedRefusal::NotANumber},
        {"inf", Refused, 0, TypedRefusal::NotANumber},
        {"1e-e", Refused, 0, TypedRefusal::NotANumber},
        {"1e999", Refused, 0, TypedRefusal::OutOfReach},
        {"-1e999", Refused, 0, TypedRefusal::OutOfReach},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        expect(app::read_typed_decimal(c.text), c);
    }
}

TEST(TypedNumber, WholeNumbersInABase)
{
    struct BaseCase {
        int base;
        Case c;
    };
    // The long long limits read back exactly, and one past either is OutOfReach. A fraction or
    // exponent gives WholeNumbers even when, like 1e999, it is also too large, so that reason wins
    // over the range. In base 16, "1e99" is four digits, 0x1e99, not an exponent.
    const BaseCase cases[] = {
        {10, {" 7 ", Number, 7}},
        {10, {"+2", Number, 2}},
        {10, {"-9223372036854775808", Number, static_cast<double>(LLONG_MIN)}},
        {10, {"9223372036854775807", Number, static_cast<double>(LLONG_MAX)}},
        {10, {"9223372036854775808", Refused, 0, TypedRefusal::OutOfReach}},
        {10, {"-9223372036854775809", Refused, 0, TypedRefusal::OutOfReach}},
        {10, {"99999999999999999999999999999999999999999", Refused, 0, TypedRefusal::OutOfReach}},
        {10, {"-", Partial}},
        {10, {"", Empty}},
        // A fraction, also with a decimal comma, or an exponent: a number,
        // but no whole one.
        {10, {"1,5", Refused, 0, TypedRefusal::WholeNumbers}},
        {10, {"1,", Refused, 0, TypedRefusal::WholeNumbers}},
        {10, {"1,000", Refused, 0, TypedRefusal::WholeNumbers}},
        {10, {"1.5", Refused, 0, TypedRefusal::WholeNumbers}},
        {10, {"1e3", Refused, 0, TypedRefusal::WholeNumbers}},
        {10, {"1e999", Refused, 0, TypedRefusal::WholeNumbers}},
        {10, {"12abc", Refused, 0, TypedRefusal::NotANumber}},
        {10, {"0x10", Refused, 0, TypedRefusal::NotANumber}},
        {10, {"+-1", Refused, 0, TypedRefusal::NotANumber}},
        {16, {"1f", Number, 31}},
        {16, {"-1A", Number, -26}},
        {16, {"1e99", Number, 0x1e99}},
        {16, {"1g", Refused, 0, TypedRefusal::NotANumber}},
        {16, {"1,5", Refused, 0, TypedRefusal::WholeNumbers}},
        {36, {"z", Number, 35}},
    };
    for (const BaseCase& b : cases) {
        SCOPED_TRACE(std::string("\"") + b.c.text + "\" in base " + std::to_string(b.base));
        expect(app::read_typed_integer(b.c.text, b.base), b.c);
    }
}

TEST(TypedNumber, TimesAsDecimalsOrFractions)
{
    // A plain decimal is accepted alone, and the sign may sit on either side of the slash. A
    // fraction needs whole numbers on both sides of exactly one slash, and a zero denominator gets
    // its own reason.
    const Case cases[] = {
        {"1/250", Number, 1.0 / 250},
        {" 1 / 4 ", Number, 0.25},
        {"-1/2", Number, -0.5},
        {"1/-2", Number, -0.5},
        {"0,5", Number, 0.5},
        {"0,125", Number, 0.125},
        {"1e-3", Number, 0.001},
        {"1/", Partial},
        {"1/-", Partial},
        {"1e", Partial},
        {"", Empty},
        {"1/0", Refused, 0, TypedRefusal::DivisionByZero},
        {"/5", Refused, 0, TypedRefusal::NotANumber},
        {"-/5", Refused, 0, TypedRefusal::NotANumber},
        {"1/2/3", Refused, 0, TypedRefusal::NotANumber},
        {"1//2", Refused, 0, TypedRefusal::NotANumber},
        {"1,5/2", Refused, 0, TypedRefusal::WholeNumbers},
        {"1/2,5", Refused, 0, TypedRefusal::WholeNumbers},
        {"1/x", Refused, 0, TypedRefusal::NotANumber},
        {"99999999999999999999/1", Refused, 0, TypedRefusal::OutOfReach},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        expect(app::read_typed_fraction(c.text), c);
    }
}

// A partial text is not applied and gives NotANumber. Empty and complete texts give None, and a
// refused text gives its own reason.
TEST(TypedNumber, AnUnfinishedTextIsNotAppliedForNoNumberYet)
{
    EXPECT_EQ(app::read_typed_decimal("1e").whyNotApplied(), TypedRefusal::NotANumber);
    EXPECT_EQ(app::read_typed_fraction("1/").whyNotApplied(), TypedRefusal::NotANumber);
    EXPECT_EQ(app::read_typed_decimal("").whyNotApplied(), TypedRefusal::None);
    EXPECT_EQ(app::read_typed_decimal("1").whyNotApplied(), TypedRefusal::None);
    EXPECT_EQ(app::read_typed_integer("1.5", 10).whyNotApplied(), TypedRefusal::WholeNumbers);
}
