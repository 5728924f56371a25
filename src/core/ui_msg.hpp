#pragma once
// The one reply of a worker thread to the window, sent on the channel whose
// sender the window handed it (then a repaint request). A reply sent after
// the window has gone is dropped.

#include <string>
#include <variant>
#include <vector>

#include "core/clip_info.hpp"
#include "core/errors.hpp"
#include "core/settings.hpp"

namespace reelvane {

// The clip a trim export made, or why it failed.
struct TrimDone {
    Result<ClipInfo> clip;
};

// The stored settings after a sound import, or why it failed.
struct SoundImported {
    Result<Settings> settings;
};

// The names of the cameras for the facecam choice, in list order.
struct Cameras {
    std::vector<std::string> names;
};

using UiMsg = std::variant<TrimDone, SoundImported, Cameras>;

}  // namespace reelvane
