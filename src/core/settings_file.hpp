#pragma once
// "settings.json" in "app.tarnwick.desktop" below the roaming application-data
// folder. Loading never fails: whatever is wrong with the file, the program
// starts with usable settings. The token is stored only sealed, as
// "token_dpapi"; a file that still holds a plain "token" is rewritten at once.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.hpp"
#include "base/folders.hpp"
#include "core/settings.hpp"
#include "platform/token_seal.hpp"

namespace reelvane {

// Creates the folder (0700).
PathResult settings_path();

// "settings.json.unreadable-<local time>" beside the settings file.
std::string unreadable_settings_name(std::time_t when);

// Said once in the log and once as a notice when the file could not be used.
inline constexpr std::string_view kSettingsUnreadableTitle = "Einstellungen nicht lesbar";
inline constexpr std::string_view kSettingsUnreadableText =
    "Einstellungen nicht lesbar – es gelten die Standardwerte; die Datei bleibt unverändert";

// Who asks for a save. Only a change the user made on purpose (in the
// window) may replace a settings file that failed to load.
enum class SettingsChange : std::uint8_t { automatic, deliberate };

// A load: the settings, and why a file that exists could not be used
// (empty when it loaded or does not exist).
struct SettingsLoad {
    Settings settings;
    std::string unreadable;
};
SettingsLoad load_settings_checked(const std::filesystem::path& file, TokenKeyStore& keys);

// The same on a given file and key store.
Settings load_settings_from(const std::filesystem::path& file, TokenKeyStore& keys);
Status save_settings_to(const std::filesystem::path& file, const Settings& s, TokenKeyStore& keys);

// One settings file and what its last load found. A file that exists but
// could not be used is never written over by an automatic save: the save is
// refused with a log line, and the program goes on with the settings it
// holds. The first deliberate save keeps the unusable file beside as
// "settings.json.unreadable-<time>", then writes the new one.
class SettingsFileStore {
public:
    using Log = std::function<void(std::string_view)>;
    using Clock = std::function<std::time_t()>;
    using Locate = std::function<PathResult()>;  // where the file is now (the home may change in tests)
    SettingsFileStore(Locate locate, TokenKeyStore& keys, Log log, Clock clock = {});

    Settings load();
    // Writes s as it is: callers normalise first. A refused save succeeds.
    Status save(const Settings& s, SettingsChange why);
    // Why the last load could not use the file, while that file is still in place.
    std::optional<std::string> unreadable() const;

private:
    Locate locate_;
    TokenKeyStore& keys_;
    Log log_;
    Clock clock_;
    mutable std::mutex mutex_;
    std::optional<std::string> unreadable_;  // guarded by mutex_
};

// The program's own store: settings_path(), the system key store, the log.
SettingsFileStore& program_settings_store();

Settings load_settings();
Status save_settings(const Settings& s, SettingsChange why);

}  // namespace reelvane
