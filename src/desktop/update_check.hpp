#pragma once
// The update check: the manifest on the maker's update server, the version
// comparison, the preset of the program's HTTP clients, and the background
// loop that stores a found update and raises a tray balloon.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/update_info.hpp"
#include "core/update_build.hpp"
#include "platform/http.hpp"

namespace reelvane {

// The manifest's key for this build's platform.
inline constexpr std::string_view kUpdatePlatformKey = "linux-x86_64";

using Version = std::vector<std::uint64_t>;

// " v0.6.16 " → [0, 6, 16]: white space trimmed, every leading lower-case
// "v" dropped, split at "." and "-", each part a decimal number with an
// optional "+" (anything else, empty or too large counts as 0).
Version parse_version(std::string_view text);
// <0, 0 or >0 after the shorter one is padded with zeros.
int compare_versions(const Version& a, const Version& b);

struct Platform {
    std::string url;        // the installer's download address
    std::string signature;  // base64 of its minisign signature file
};

struct Manifest {
    std::string version;
    std::string notes;  // empty when absent
    std::map<std::string, Platform> platforms;
};

// None for anything but a manifest: not JSON, trailing bytes, a key twice,
// "version" or "platforms" missing, wrong types.
std::optional<Manifest> parse_manifest(std::string_view body);

struct UpdateCheck {
    struct NoUpdate {};
    struct Failed {
        std::string text;
    };
    struct Available {
        UpdateInfo info;
    };
    std::variant<NoUpdate, Failed, Available> result;
};

// The decision on a read manifest against the running version.
UpdateCheck evaluate_manifest(const Manifest& manifest, std::string_view local_version);

// The update client: the preset, following redirects as download hosts do.
platform::HttpClientOptions update_http_client();

struct UpdateSource {
    std::string endpoint;
    platform::HttpClientOptions http;
};
// This build's manifest address with update_http_client().
UpdateSource update_source();

UpdateCheck check_for_update(const UpdateSource& source);
UpdateCheck check_for_update_blocking();

struct TrayBalloon {
    std::string title;
    std::string text;
};

// What the loop does with one check's result. `last_seen` is the loop's
// own memory of the last version it announced; updated here.
struct UpdateLoopStep {
    std::optional<UpdateInfo> pending;   // onto the update board, then the UpdateAvailable event
    std::optional<TrayBalloon> balloon;  // only for a version not seen before, and only without a window
};
UpdateLoopStep update_loop_step(std::optional<std::string>& last_seen, const UpdateCheck& check, bool window_present);

}  // namespace reelvane
