#pragma once
// Telling tones apart in captured or decoded sound: the Goertzel filter.

#include <cmath>
#include <numbers>
#include <vector>

namespace reelvane::test {

// Power of one frequency in the left channel of interleaved stereo at 48 kHz
// (a sine of amplitude a gives about a² / 4).
inline double goertzel(const std::vector<float>& stereo, double hz) {
    const double coeff = 2 * std::cos(2 * std::numbers::pi * hz / 48000.0);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < stereo.size(); i += 2) {
        const double s = stereo[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double n = static_cast<double>(stereo.size() / 2);
    return n > 0 ? (s1 * s1 + s2 * s2 - coeff * s1 * s2) / (n * n) : 0.0;
}

}  // namespace reelvane::test
