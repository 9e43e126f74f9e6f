/*
 * Reads a number typed into a field and sorts the text into one of four outcomes: nothing typed, a
 * beginning the user may still type on from, a number, or a refusal with its reason. Integers go
 * through read_typed_integer, decimals through read_typed_decimal, and fractions such as "3/4"
 * through read_typed_fraction, which reads both sides as integers. typed_refusal_key maps each
 * reason to its text key.
 */
#include "kyrgx/TypedNumber.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace app {

namespace {

using Decimal = TypedNumber<double>;
using Whole = TypedNumber<long long>;

template <typename T> TypedNumber<T> refused(TypedRefusal why)
{
    TypedNumber<T> reading;
    reading.kind = TypedNumber<T>::Kind::Refused;
    reading.why = why;
    return reading;
}

template <typename T> TypedNumber<T> partial()
{
    TypedNumber<T> reading;
    reading.kind = TypedNumber<T>::Kind::Partial;
    return reading;
}

template <typename T> TypedNumber<T> number(T value)
{
    TypedNumber<T> reading;
    reading.kind = TypedNumber<T>::Kind::Number;
    reading.value = value;
    return reading;
}

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// 99 lies above every accepted base (36 at most), so any character that is not a letter or digit
// is refused as a digit in every base.
int digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

// A number in fixed notation ("-1.5", ".5", "2."): what may stand before an
// exponent mark.
bool fixed_notation(std::string_view text)
{
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    bool digits = false;
    bool point = false;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits;
}

// The beginnings of a decimal number that the user may still type on to: a
// sign or a point alone, or a number whose exponent still lacks its digits.
bool partial_decimal(std::string_view text)
{
    // Worked cases: "1e-" loses its '-', ends in 'e', and "1" is fixed notation, so it is partial.
    // "e" leaves "", which has no digits, so it is not partial.
    if (text.empty() || text == "-" || text == "." || text == "-.")
        return true;
    if (text.back() == '-' || text.back() == '+')
        text.remove_suffix(1);
    if (text.empty() || (text.back() != 'e' && text.back() != 'E'))
        return false;
    text.remove_suffix(1);
    return fixed_notation(text);
}

} // namespace

TypedNumber<double> read_typed_decimal(std::string_view text)
{
    text = trimmed(text);
    // Blank text gives the default reading, which read_typed_fraction treats as nothing typed.
    if (text.empty())
        return {};
    std::string normal(text);
    for (char& c : normal)
        if (c == ',')
            c = '.'; // the decimal comma
    std::string_view rest = normal;
    // One leading '+' is dropped. A second sign after it, as in "+-1", is refused. "+" alone
    // leaves "", which partial_decimal takes as partial.
    if (rest.front() == '+') {
        rest.remove_prefix(1);
        if (!rest.empty() && (rest.front() == '+' || rest.front() == '-'))
            return refused<double>(TypedRefusal::NotANumber);
    }
    if (partial_decimal(rest))
        return partial<double>();
    // Digits, point, exponent and signs only: no "inf", "nan" or hexadecimal.
    for (char c : rest)
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+'))
            return refused<double>(TypedRefusal::NotANumber);
    double value = 0.0;
    const char* end = rest.data() + rest.size();
    // "1e999" is read to its end but cannot be held, so it gives OutOfReach. Text that from_chars
    // stops inside gives NotANumber.
    const auto [at, error] = std::from_chars(rest.data(), end, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range && at == end)
        return refused<double>(TypedRefusal::OutOfReach);
    if (error != std::errc() || at != end)
        return refused<double>(TypedRefusal::NotANumber);
    if (!std::isfinite(value))
        return refused<double>(TypedRefusal::OutOfReach);
    return number(value);
}

TypedNumber<long long> read_typed_integer(std::string_view text, int base)
{
    text = trimmed(text);
    if (text.empty())
        return {};
    if (base < 2 || base > 36)
        return refused<long long>(TypedRefusal::NotANumber);
    std::string_view digits = text;
    const bool negative = digits.front() == '-';
    if (digits.front() == '-' || digits.front() == '+')
        digits.remove_prefix(1);
    // A sign alone ("-", "+") is partial: digits may still follow.
    if (digits.empty())
        return partial<long long>();
    // The magnitude may reach 2^63 for the smallest value.
    __extension__ using Wide = __int128;
    // The limit is 2^63, so "-9223372036854775808" reaches exactly the smallest long long. Once
    // the magnitude passes the limit, accumulation stops, so __int128 cannot overflow. The loop
    // still checks later characters, so "99999999999999999999x" is refused as no number, not as
    // out of reach.
    constexpr Wide limit = Wide(std::numeric_limits<long long>::max()) + 1;
    Wide magnitude = 0;
    bool reachable = true;
    for (char c : digits) {
        const int digit = digit_value(c);
        // In base 10, "1.5" hits '.', reads as a decimal number and is refused with WholeNumbers.
        // "abc" is not a decimal either, so it is refused with NotANumber.
        if (digit >= base) {
            // A decimal number that is no whole number ("1.5", "1,5", "1e3")
            // is told apart from text that is no number at all.
            const Decimal decimal = read_typed_decimal(text);
            const bool numeral = decimal.number() || decimal.partial() ||
                                 (decimal.refused() && decimal.why == TypedRefusal::OutOfReach);
            return refused<long long>(numeral ? TypedRefusal::WholeNumbers : TypedRefusal::NotANumber);
        }
        if (reachable) {
            magnitude = magnitude * base + digit;
            reachable = magnitude <= limit;
        }
    }
    const Wide value = negative ? -magnitude : magnitude;
    // "9223372036854775808" has magnitude 2^63, which is reachable but above the largest positive
    // long long, so it is refused with OutOfReach.
    if (!reachable || value > std::numeric_limits<long long>::max())
        return refused<long long>(TypedRefusal::OutOfReach);
    return number(static_cast<long long>(value));
}

TypedNumber<double> read_typed_fraction(std::string_view text)
{
    text = trimmed(text);
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos)
        return read_typed_decimal(text);
    if (text.find('/', slash + 1) != std::string_view::npos)
        return refused<double>(TypedRefusal::NotANumber);
    const Whole above = read_typed_integer(text.substr(0, slash), 10);
    const Whole below = read_typed_integer(text.substr(slash + 1), 10);
    // "1.5/2" passes on the numerator's WholeNumbers refusal. "/2" (empty numerator) and "-/2"
    // (partial numerator) give NotANumber.
    if (!above.number()) {
        const bool told = above.refused() && above.why != TypedRefusal::NotANumber;
        return refused<double>(told ? above.why : TypedRefusal::NotANumber);
    }
    if (below.empty() || below.partial())
        return partial<double>(); // "1/", "1/-": the denominator is still typed
    if (below.refused())
        return refused<double>(below.why);
    if (below.value == 0)
        return refused<double>(TypedRefusal::DivisionByZero);
    // "1/4" gives 0.25. "-3/2" gives -1.5.
    return number(static_cast<double>(above.value) / static_cast<double>(below.value));
}

const char* typed_refusal_key(TypedRefusal why)
{
    switch (why) {
    case TypedRefusal::None:
        return "";
    case TypedRefusal::NotANumber:
        return "Fields/Refused/NotANumber";
    case TypedRefusal::WholeNumbers:
        return "Fields/Refused/WholeNumbers";
    case TypedRefusal::OutOfReach:
        return "Fields/Refused/OutOfReach";
    case TypedRefusal::DivisionByZero:
        return "Fields/Refused/DivisionByZero";
    case TypedRefusal::OutOfRange:
        return "Fields/Refused/OutOfRange";
    case TypedRefusal::NotAllowed:
        return "Fields/Refused/NotAllowed";
    case TypedRefusal::AboveZero:
        return "Fields/Refused/AboveZero";
    }
    return "";
}

} // namespace app
