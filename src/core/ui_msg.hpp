#pragma once
// The one reply of a worker thread to the window, sent on the channel whose
// sender the window handed it (then a repaint request). A reply sent after
// the window has gone is dropped.

#include <variant>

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

using UiMsg = std::variant<TrimDone, SoundImported>;

}  // namespace reelvane
