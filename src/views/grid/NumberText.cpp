/*
 * Does the header's step arithmetic in the 128-bit Wide, where no sum or product of the 64-bit
 * inputs overflows, and narrows each result back to long long by clamping.
 */
#include "views/grid/NumberText.h"

#include <limits>

namespace app::QtView {

namespace {

// Wide enough for every sum and difference of two 64-bit values.
__extension__ typedef __int128 Wide;

// Remainder that takes b's sign: floorMod(-7, 3) is 2 where % gives -1.
Wide floorMod(Wide a, Wide b)
{
    const Wide r = a % b;
    return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

long long narrow(Wide v)
{
    constexpr Wide lo = std::numeric_limits<long long>::min();
    constexpr Wide hi = std::numeric_limits<long long>::max();
    return static_cast<long long>(v < lo ? lo : (v > hi ? hi : v));
}

} // namespace

QString signedNumber(long long value, int base)
{
    // Negating in unsigned arithmetic keeps the magnitude 2^63 of the lowest long long, which long
    // long itself cannot hold.
    const unsigned long long magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    const QString digits = QString::number(static_cast<qulonglong>(magnitude), base);
    return value < 0 ? '-' + digits : digits;
}

long long steppedInteger(long long value, int steps, long long step, long long lo, long long hi)
{
    const Wide next = Wide(value) + Wide(steps) * Wide(step);
    return narrow(clampTo<Wide>(next, lo, hi));
}

bool onStepGrid(long long value, long long lo, long long step)
{
    return step == 0 || floorMod(Wide(value) - Wide(lo), Wide(step)) == 0;
}

long long snapDownToGrid(long long value, long long lo, long long step)
{
    if (step == 0)
        return value;
    // Snapping always moves down: value 8, lo 1, step 3 or -3 gives 8 - 1 = 7.
    const Wide s = step < 0 ? -Wide(step) : Wide(step);
    return narrow(Wide(value) - floorMod(Wide(value) - Wide(lo), s));
}

} // namespace app::QtView
