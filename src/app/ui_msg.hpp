#pragma once
// The one reply of a worker thread to the window, sent on the channel whose
// sender the window handed it (then a repaint request). A reply sent after
// the window has gone is dropped.
//
// The payloads are the plain records of the modules that do the work (the
// cloud client, the update check); only their headers are needed here.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/clip_info.hpp"
#include "base/errors.hpp"
#include "core/settings.hpp"
#include "desktop/cloud.hpp"
#include "desktop/cloud_upload.hpp"
#include "desktop/update_check.hpp"

namespace reelvane {

// A finished scan of the clip folder.
struct ClipList {
    std::vector<ClipInfo> clips;
    std::uint64_t scan = 0;  // the scan's number: a list older than the one shown is dropped
};

// The cloud account; quiet: a background refresh that shows no error and no toast.
struct AccountReceived {
    Result<Account> account;
    bool quiet = false;
};

struct RemoteClips {
    Result<std::vector<RemoteClip>> clips;
};

struct RemoteDeleted {
    Status result;
};

struct Uploaded {
    Result<UploadResult> result;
};

// The clip a trim export made, or why it failed.
struct TrimDone {
    Result<ClipInfo> clip;
};

// Device names as the sound server lists them; a default is empty when unknown.
struct AudioDevices {
    std::vector<std::string> outputs;
    std::vector<std::string> inputs;
    std::string default_output;
    std::string default_input;
};

// requested: the user asked for this check (its "no update" and its error are shown).
struct UpdateChecked {
    UpdateCheck check;
    bool requested = false;
};

struct UpdateInstallFailed {
    std::string text;
};

// The stored settings after a sound import, or why it failed.
struct SoundImported {
    Result<Settings> settings;
};

// Camera display names in the system's order; empty when there is none.
struct Cameras {
    std::vector<std::string> names;
};

using UiMsg = std::variant<ClipList, AccountReceived, RemoteClips, RemoteDeleted, Uploaded, TrimDone, AudioDevices,
                           UpdateChecked, UpdateInstallFailed, SoundImported, Cameras>;

}  // namespace reelvane
