#pragma once
// Saturating conversions from floating point. NaN becomes 0, values beyond
// the target's range (infinities included) become its limits.

#include <cmath>
#include <concepts>
#include <limits>

namespace reelvane {

template <std::integral To, std::floating_point From>
constexpr To saturating_cast(From value) {
    if (std::isnan(value)) return To{0};
    constexpr auto lo = std::numeric_limits<To>::min();
    constexpr auto hi = std::numeric_limits<To>::max();
    // Compare in long double so that hi converts without rounding past it.
    const long double v = static_cast<long double>(value);
    if (v <= static_cast<long double>(lo)) return lo;
    if (v >= static_cast<long double>(hi)) return hi;
    return static_cast<To>(v);  // truncates toward zero
}

// The same after rounding to the nearest integer (halves away from zero).
template <std::integral To, std::floating_point From>
constexpr To saturating_round(From value) {
    return saturating_cast<To>(std::round(value));
}

}  // namespace reelvane
