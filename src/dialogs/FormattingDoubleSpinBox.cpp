/*
 * Turns float feature values into spin box text: format_float_number picks scientific, fixed or
 * 'G' form, and textFromValue formats in the C locale with the prefix and a spaced suffix.
 */
#include "dialogs/FormattingDoubleSpinBox.h"

#include <cmath>

namespace vsx::ui_util {

QString format_float_number(double value, int notation, int precision, const QLocale& locale)
{
    if (notation == 2)
        return locale.toString(value, 'E', precision);
    // By magnitude, so that large negative values are not shown in exponents.
    if (std::fabs(value) >= std::pow(10.0, precision))
        return locale.toString(value, 'f', 0);
    return locale.toString(value, 'G', precision);
}

FormattingDoubleSpinBox::FormattingDoubleSpinBox(QWidget* parent, std::vector<double> validValues,
                                                 int notation, int precision)
    : SpinBoxBase<double>(parent, std::move(validValues)), notation(notation), precision(precision)
{
}

QString FormattingDoubleSpinBox::textFromValue(double x) const
{
    QString text = prefix + format_float_number(x, notation, precision, QLocale::c());
    if (!suffix.isEmpty())
        text += QLatin1Char(' ') + suffix;
    return text;
}

} // namespace vsx::ui_util
