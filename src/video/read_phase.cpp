#include "video/read_phase.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace reelvane::video {
namespace {

// About the last 32 changes count.
constexpr double kSmoothing = 1.0 / 32;
constexpr unsigned kWarmUp = 32;
// A source whose changes scatter over the slot (one that draws faster than
// the recording, or at no steady rate) is read at the slots' starts: for it
// no point of the slot is better than another. It counts as steady from the
// first figure on and stops being steady below the second, so that a source
// near the limit does not move the read point back and forth.
constexpr double kSteady = 0.6;
constexpr double kUnsteady = 0.3;
// The read point follows a steady source in steps of at least this much (in
// slots), not with every change.
constexpr double kStep = 1.0 / 16;
// The latest read point: a read that starts a little late still lies in its
// slot, and the picture gets the time stamp of the slot it was meant for.
constexpr double kLatestRead = 0.75;

// The distance of two points of the slot, in slots, round the slot's end.
double apart(double a, double b) {
    const double d = std::abs(a - b);
    return std::min(d, 1.0 - d);
}

}  // namespace

ReadPhase::ReadPhase(std::uint32_t fps) : fps_(std::max<std::uint32_t>(fps, 1)), slot_ns_(1e9 / fps_) {}

void ReadPhase::note_change(std::chrono::nanoseconds since_origin) {
    double turn = std::fmod(static_cast<double>(since_origin.count()) / slot_ns_, 1.0);
    if (turn < 0) turn += 1.0;
    const double angle = 2 * std::numbers::pi * turn;
    if (seen_ == 0) {
        x_ = std::cos(angle);
        y_ = std::sin(angle);
    } else {
        x_ += (std::cos(angle) - x_) * kSmoothing;
        y_ += (std::sin(angle) - y_) * kSmoothing;
    }
    if (++seen_ < kWarmUp) return;
    const double steadiness = std::hypot(x_, y_);
    if (steadiness < kUnsteady) read_ = 0;
    if (steadiness < kSteady) return;

    double mean = std::atan2(y_, x_) / (2 * std::numbers::pi);
    if (mean < 0) mean += 1.0;
    double wanted = std::fmod(mean + 0.5, 1.0);
    if (wanted > kLatestRead) {
        // Of the latest point and the start, the farther from the changes;
        // both lie 3/8 of a slot off or more, so the one in use stays unless
        // the other is clearly farther.
        wanted = apart(kLatestRead, mean) >= apart(0.0, mean) ? kLatestRead : 0.0;
        if (apart(read_, mean) + kStep > apart(wanted, mean)) wanted = read_;
    }
    if (apart(wanted, read_) >= kStep) read_ = wanted;
}

std::chrono::nanoseconds ReadPhase::offset() const {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(read_ * slot_ns_));
}

}  // namespace reelvane::video
