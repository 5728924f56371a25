#pragma once
// The name of the Roblox place being played: the id comes from the Roblox
// client's newest player log (followed incrementally), the name from Roblox's
// public web API, asked once per place id. A failed look-up is retried after
// 30 s, then after twice the previous wait, up to 30 minutes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.hpp"
#include "platform/http.hpp"

namespace reelvane {

namespace fs = std::filesystem;

struct RobloxLookupBackoff {
    std::chrono::steady_clock::time_point next_try{};
    std::chrono::seconds delay{0};  // the wait that led to next_try
};

struct RobloxPlaceState {
    std::optional<fs::path> log_path;             // the log read last
    std::map<std::uint64_t, std::string> place_names;
    std::uint64_t log_offset = 0;                 // bytes of log_path consumed, always after a line feed
    std::uint64_t place_id = 0;                   // of the last join line read; 0 = none
    bool lookup_running = false;
    std::map<std::uint64_t, RobloxLookupBackoff> backoff;  // place ids whose look-up failed
};

// The one process-wide record; lock `mutex` around every use of `state`.
struct SharedRobloxPlace {
    std::mutex mutex;
    RobloxPlaceState state;
};
SharedRobloxPlace& roblox_place_state();

// The Roblox client's log folder inside the Wine prefix; none without a home.
std::optional<fs::path> roblox_log_dir();
bool is_roblox_player_log(std::string_view file_name);

// Reads what the newest player log gained since the last call (the caller
// holds the lock).
void roblox_place_from_logs(RobloxPlaceState& state);
void roblox_place_from_logs(RobloxPlaceState& state, const fs::path& log_dir);

// The place id of one log line, if it is a join line.
std::optional<std::uint64_t> roblox_join_place_id(std::string_view line);

// Cleaned for use in a file name: brackets and what they hold dropped,
// symbols to blanks, blanks collapsed, at most 100 bytes.
std::string clean_place_name(std::string_view raw);

// The program's client preset, https only (redirects too), 10 s to connect
// and 20 s for a whole request.
platform::HttpClientOptions roblox_http_options();

struct RobloxEndpoints {
    std::string universes = "https://apis.roblox.com";
    std::string games = "https://games.roblox.com";
    platform::HttpClientOptions http = roblox_http_options();
};

Result<std::string> roblox_place_name(std::uint64_t place_id, const RobloxEndpoints& endpoints = {});

// Whether the game-watch loop should start a look-up now (lock held).
bool roblox_lookup_due(const RobloxPlaceState& state, std::chrono::steady_clock::time_point now);

// The body of the look-up thread: the web requests without the lock, then
// the outcome stored under it (a failure logged and backed off).
void roblox_lookup_thread(std::uint64_t place_id);
void roblox_lookup_run(SharedRobloxPlace& shared, std::uint64_t place_id, const RobloxEndpoints& endpoints,
                       const std::function<std::chrono::steady_clock::time_point()>& now,
                       const std::function<void(std::string_view)>& log);

inline constexpr std::chrono::seconds kRobloxFirstRetry{30};
inline constexpr std::chrono::seconds kRobloxLongestRetry{1800};

}  // namespace reelvane
