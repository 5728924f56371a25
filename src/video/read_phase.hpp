#pragma once
// Where in its frame slots a recorded source changes, and the point of each
// slot at which the paced capture reads it.
//
// The rule is a read at each slot's start. A source that changes once a slot
// close to that point (a game drawing at the recording's rate, in an unlucky
// phase to the recording's clock) then lands a little early or a little late
// at random: two changes fall between two reads and none between the next
// two, and a picture is lost each time. A steady source is therefore read
// about half a slot away from where its changes come, and never in the last
// quarter of a slot, so that a read that starts a little late still lies in
// its slot.

#include <chrono>
#include <cstdint>

namespace reelvane::video {

class ReadPhase {
public:
    explicit ReadPhase(std::uint32_t fps);

    std::uint32_t fps() const { return fps_; }
    // A change of the source seen `since_origin` after the first slot began
    // (taken modulo the slot's length: where in its slot the change came).
    void note_change(std::chrono::nanoseconds since_origin);
    // How long after a slot's start its picture is read: up to three quarters of a slot.
    std::chrono::nanoseconds offset() const;

private:
    std::uint32_t fps_;
    double slot_ns_;
    // The changes' mean position in the slot as a smoothed unit vector on the
    // circle of one slot: its length tells how steady the position is.
    double x_ = 0;
    double y_ = 0;
    unsigned seen_ = 0;
    double read_ = 0;  // the read point, in slots after the start
};

}  // namespace reelvane::video
