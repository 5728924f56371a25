#pragma once
// One running recording as its holders see it: ask it whether it is still
// healthy, cut a clip out of its buffer, stop it. The native recorder is
// one; tests drive the supervisor with their own.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/errors.hpp"

namespace reelvane {

// What the status line shows of a recording's sound sources.
struct AudioStatusView {
    std::string device;             // the opened output device; empty while none is open
    std::string error;              // why none could be opened
    bool device_not_found = false;  // the chosen device was missing, the default plays
    std::uint32_t reconnects = 0;

    friend bool operator==(const AudioStatusView&, const AudioStatusView&) = default;
};

// One running recording, shared by the supervisor and any save in progress.
// Dropping the last reference stops it.
class Recording {
public:
    virtual ~Recording() = default;
    // The capture description that the recording reported at its start.
    virtual std::string description() const = 0;
    // May record a last error (a hung picture loop) and log it.
    virtual bool is_healthy() = 0;
    virtual std::string last_error() const = 0;
    // Returns within a few seconds; a second call returns at once.
    virtual void stop() = 0;
    // requested_at: the key press as 100-ns units since 1601 (UTC); none = up to the newest picture.
    // The clip is written beside `target` first and moved onto it; never over an existing file.
    virtual Result<double> save_clip(std::uint32_t seconds, std::optional<std::uint64_t> requested_at,
                                     const std::filesystem::path& target) = 0;
    virtual std::uint64_t buffered_seconds() = 0;
    virtual AudioStatusView audio_status() = 0;
};

using RecordingRef = std::shared_ptr<Recording>;

}  // namespace reelvane
