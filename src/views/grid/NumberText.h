#pragma once

#include <QString>

// Number texts and integer arithmetic of the property grid's editors,
// independent of the locale. Typed text is read by kyrgx/TypedNumber.h.
namespace app::QtView {

// The value in the base (2 to 36, lower-case letters) with a "-" in front of
// negative values in every base, so that the typed-text reader takes it back (Qt writes
// negative values in other bases than 10 as their 64-bit two's complement).
QString signedNumber(long long value, int base);

// The value limited to [lo, hi]; never undefined, also when lo > hi (then lo
// wins below lo and hi above hi).
template <typename T> T clampTo(T value, T lo, T hi)
{
    if (value < lo)
        return lo;
    if (hi < value)
        return hi;
    return value;
}

// value + steps × step limited to [lo, hi], without overflow on the whole
// 64-bit range.
long long steppedInteger(long long value, int steps, long long step, long long lo, long long hi);

// (value − lo) is a whole multiple of step (always true for step 0).
bool onStepGrid(long long value, long long lo, long long step);

// The value moved down onto the grid lo + k × step (unchanged for step 0).
long long snapDownToGrid(long long value, long long lo, long long step);

} // namespace app::QtView
