#pragma once

#include <string>
#include <vector>

namespace app {

// Every separator ends a piece and the text after the last separator is always
// a piece: "a,b" gives {"a", "b"}, "a,b," gives {"a", "b", ""}, "" gives {""}.
std::vector<std::string> split_string(const std::string& text, char separator);

// True when the whole text reads as a float, without skipping white space and
// independent of the locale: "1.5" and "-2e3" are numbers; " 1.5", "1.5 ",
// "1.5x", "" and values out of the float range are not.
bool is_float(const std::string& text);

// The number to write for a single-precision value: the one whose shortest
// decimal text (the form JSON writers print a double in) is the shortest text
// that reads back as the same float, so 0.9f is written 0.9, not as its widened
// double 0.8999999761581421. Should that text not read back as the value, the
// widened value itself.
double shortest_decimal(float value);

// True when the double holds a single-precision value exactly (finite, in the
// float range, nothing lost by narrowing), as a float widened on its way does.
bool is_single_precision(double value);

} // namespace app
