#pragma once

#include <string_view>

// How every number field of the program reads the text the user typed: one
// rule, so that no field reads a text otherwise than another.
//
// - Blanks around the text are dropped. Nothing left is an empty field: it
//   applies nothing, and the field shows its value again.
// - A decimal comma reads as the decimal point ("1,5" is 1.5 whatever the
//   locale); there are no group separators, so "1,000.5" is no number.
// - An optional "+" or "-" comes first; decimal numbers may have an exponent
//   ("2.5e-3"); whole numbers are digits in the field's base only, so a
//   fraction ("1.5", "1,5") or an exponent ("1e3") is refused there.
// - Text that is no number ("12abc", "0x10" where no hexadecimal is read,
//   "nan") is refused with the reason why, and never read in part: no other
//   digits are taken from it.
// - A text that may still become a number as the user types on ("-", "1e",
//   "1/") is partial: not refused while it is typed, refused when committed.
namespace app {

// Why a field refuses a text.
enum class TypedRefusal {
    None,
    NotANumber,     // "12abc", "0x10" in a decimal field, "1/2/3"
    WholeNumbers,   // "1.5", "1,5" or "1e3" in a field of whole numbers
    OutOfReach,     // beyond what the field's type can hold ("1e999")
    DivisionByZero, // a fraction over 0 ("1/0")
    OutOfRange,     // a number outside the range of a field that refuses such
    NotAllowed,     // not one of the values a field that refuses others allows
    AboveZero,      // 0 or below in a field that needs a positive number
};

// What a field makes of a typed text.
template <typename T> struct TypedNumber {
    enum class Kind { Empty, Partial, Number, Refused };
    Kind kind = Kind::Empty;
    T value{};
    TypedRefusal why = TypedRefusal::None; // set for Refused

    bool empty() const { return kind == Kind::Empty; }
    bool partial() const { return kind == Kind::Partial; }
    bool number() const { return kind == Kind::Number; }
    bool refused() const { return kind == Kind::Refused; }
    // Why the text cannot be applied as it stands (a partial text is no number
    // yet); None for a number and for an empty text.
    TypedRefusal whyNotApplied() const
    {
        if (kind == Kind::Partial)
            return TypedRefusal::NotANumber;
        return kind == Kind::Refused ? why : TypedRefusal::None;
    }
};

// A finite decimal number in fixed or exponent notation (UTF-8 text).
TypedNumber<double> read_typed_decimal(std::string_view text);

// A signed 64-bit whole number in the base (2 to 36): digits and letters
// below the base, either case. Beyond the 64-bit range: OutOfReach.
TypedNumber<long long> read_typed_integer(std::string_view text, int base);

// A time: a decimal number, or a fraction a/b of two whole decimal numbers.
TypedNumber<double> read_typed_fraction(std::string_view text);

// The language key of the words that tell a refusal's reason; empty for None.
const char* typed_refusal_key(TypedRefusal why);

} // namespace app
