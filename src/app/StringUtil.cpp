/*
 * Text and number helpers: splitting on a separator, a strict float check, and turning a float
 * into the double that prints as the float's shortest text.
 */
#include "app/StringUtil.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>

namespace app {

std::vector<std::string> split_string(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

bool is_float(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    float value = 0.0f;
    in >> std::noskipws >> value;
    // fail() catches text that is not a number or lies outside the float range; peek() reaching
    // end of input means no character is left over.
    return !in.fail() && in.peek() == std::char_traits<char>::eof();
}

double shortest_decimal(float value)
{
    const auto widened = static_cast<double>(value);
    char text[64];
    // Formatting the float, not the widened double, gives the shortest text that reads back as the
    // same float.
    const auto written = std::to_chars(text, text + sizeof text, value);
    if (written.ec != std::errc())
        return widened;
    double shortest = 0.0;
    const auto read = std::from_chars(text, written.ptr, shortest);
    if (read.ec != std::errc() || read.ptr != written.ptr || static_cast<float>(shortest) != value)
        return widened;
    return shortest;
}

bool is_single_precision(double value)
{
    return std::isfinite(value) && std::fabs(value) <= static_cast<double>(FLT_MAX) &&
           static_cast<double>(static_cast<float>(value)) == value;
}

} // namespace app
