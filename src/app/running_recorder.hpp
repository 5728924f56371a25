#pragma once
// The running recording as the app-wide state holds it. The record itself
// (configuration, label, start time, audio state, the recorder handle) belongs
// to the recorder supervisor, which defines `struct RunningRecorder`; the core
// only keeps the slot, so that it need not know the recorder.

#include <memory>

namespace reelvane {

struct RunningRecorder;

// Empty while no recording runs. Stopping takes the content out under the
// recorder lock; a save in progress may still hold the recorder handle itself.
using RecorderSlot = std::shared_ptr<RunningRecorder>;

}  // namespace reelvane
