#include "core/settings_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/regular_file.hpp"

namespace reelvane {
namespace {

using nlohmann::json;

// Far above any real settings file; a larger one is not ours to parse.
constexpr std::size_t kSettingsFileCap = 4 * 1024 * 1024;
constexpr const char* kSealedTokenKey = "token_dpapi";
constexpr std::size_t kSettingsFieldCount = 45;
constexpr std::size_t kProfileFieldCount = 7;

// Calls f(name, field) for every field in declared order; the array form of
// the file and the serialiser both follow this order.
template <class S, class F>
void visit_settings(S& s, F&& f) {
    f("server_url", s.server_url);
    f("token", s.token);
    f("buffer_on", s.buffer_on);
    f("only_in_game", s.only_in_game);
    f("clip_seconds", s.clip_seconds);
    f("fps", s.fps);
    f("bitrate", s.bitrate);
    f("quality", s.quality);
    f("engine", s.engine);
    f("mic", s.mic);
    f("audio_output", s.audio_output);
    f("audio_input", s.audio_input);
    f("out_volume", s.out_volume);
    f("mic_volume", s.mic_volume);
    f("mic_denoise", s.mic_denoise);
    f("stretch", s.stretch);
    f("sound", s.sound);
    f("overlay", s.overlay);
    f("overlay_pos", s.overlay_pos);
    f("sound_name", s.sound_name);
    f("sound_volume", s.sound_volume);
    f("sound_file", s.sound_file);
    f("save_dir", s.save_dir);
    f("hotkey_clip", s.hotkey_clip);
    f("hotkey_toggle", s.hotkey_toggle);
    f("hotkey_temp", s.hotkey_temp);
    f("autostart", s.autostart);
    f("start_minimized", s.start_minimized);
    f("monitor", s.monitor);
    f("facecam", s.facecam);
    f("cam_device", s.cam_device);
    f("cam_pos", s.cam_pos);
    f("cam_size", s.cam_size);
    f("cam_shape", s.cam_shape);
    f("input_overlay", s.input_overlay);
    f("input_pos", s.input_pos);
    f("input_style", s.input_style);
    f("cam_style", s.cam_style);
    f("audio_tracks", s.audio_tracks);
    f("capture_game", s.capture_game);
    f("max_height", s.max_height);
    f("auto_quality", s.auto_quality);
    f("buffer_ram", s.buffer_ram);
    f("auto_key", s.auto_key);
    f("profiles", s.profiles);
}

// Strict conversion: a value of the wrong JSON type fails the whole record.
bool read_value(const json& j, std::string& out) {
    if (!j.is_string()) return false;
    out = j.get<std::string>();
    return true;
}

bool read_value(const json& j, bool& out) {
    if (!j.is_boolean()) return false;
    out = j.get<bool>();
    return true;
}

bool read_value(const json& j, std::uint32_t& out) {
    constexpr auto max = std::numeric_limits<std::uint32_t>::max();
    if (j.is_number_unsigned()) {
        const auto v = j.get<std::uint64_t>();
        if (v > max) return false;
        out = static_cast<std::uint32_t>(v);
        return true;
    }
    if (j.is_number_integer()) {  // only "-0" reaches here as a non-negative value
        const auto v = j.get<std::int64_t>();
        if (v < 0 || static_cast<std::uint64_t>(v) > max) return false;
        out = static_cast<std::uint32_t>(v);
        return true;
    }
    return false;
}

bool read_value(const json& j, GameProfile& out);
bool read_value(const json& j, std::map<std::string, GameProfile>& out);

// An object of the named fields, or an array of them in declared order;
// missing fields keep the value they have (the defaults).
template <class Record, class Visit>
bool read_record(const json& j, Record& out, std::size_t field_count, Visit visit) {
    bool ok = true;
    if (j.is_object()) {
        visit(out, [&](const char* name, auto& field) {
            if (!ok) return;
            const auto it = j.find(name);
            if (it != j.end()) ok = read_value(*it, field);
        });
        return ok;
    }
    if (j.is_array()) {
        if (j.size() > field_count) return false;
        std::size_t index = 0;
        visit(out, [&](const char*, auto& field) {
            if (ok && index < j.size()) ok = read_value(j[index], field);
            ++index;
        });
        return ok;
    }
    return false;
}

bool read_value(const json& j, GameProfile& out) {
    return read_record(j, out, kProfileFieldCount, [](GameProfile& p, auto&& f) { visit_game_profile(p, f); });
}

bool read_value(const json& j, std::map<std::string, GameProfile>& out) {
    if (!j.is_object()) return false;
    std::map<std::string, GameProfile> profiles;
    for (const auto& [id, value] : j.items()) {
        GameProfile p = default_game_profile();
        if (!read_value(value, p)) return false;
        profiles[id] = p;
    }
    out = std::move(profiles);
    return true;
}

std::optional<Settings> settings_from_json(const json& j) {
    Settings s = settings_default();
    if (!read_record(j, s, kSettingsFieldCount, [](Settings& r, auto&& f) { visit_settings(r, f); })) return std::nullopt;
    return s;
}

json to_json_value(const std::string& v) { return v; }
json to_json_value(bool v) { return v; }
json to_json_value(std::uint32_t v) { return v; }
json to_json_value(const GameProfile& p) {
    json o = json::object();
    visit_game_profile(p, [&](const char* name, const auto& field) { o[name] = to_json_value(field); });
    return o;
}
json to_json_value(const std::map<std::string, GameProfile>& profiles) {
    json o = json::object();
    for (const auto& [id, p] : profiles) o[id] = to_json_value(p);
    return o;
}

std::string to_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0x0f]);
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> from_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = hex_digit(text[i]);
        const int lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

Status create_private_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return {};
    return std::unexpected(os_error_text(errno));
}

}  // namespace

PathResult settings_path() {
    auto base = roaming_app_data_dir();
    if (!base) return base;
    const auto dir = *base / kAppFolderName;
    // A second try covers a parent that another process created meanwhile.
    auto made = create_private_dir(dir);
    if (!made) made = create_private_dir(dir);
    if (!made) return std::unexpected(made.error());
    return dir / "settings.json";
}

std::string unreadable_settings_name(std::time_t when) {
    std::tm local{};
    char stamp[32] = "0";
    if (localtime_r(&when, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &local);
    return fmt::format("settings.json.unreadable-{}", stamp);
}

SettingsLoad load_settings_checked(const std::filesystem::path& file, TokenKeyStore& keys) {
    // Only we write this file, never as a link: anything else in its place
    // (a FIFO, a link, a huge file) is not read and counts as unusable.
    const auto bytes = platform::read_regular_file(file, {.max_bytes = kSettingsFileCap, .links = platform::Links::refuse});
    if (!bytes) {
        if (bytes.error().missing()) return {normalize_settings(settings_default()), {}};
        return {normalize_settings(settings_default()), bytes.error().text};
    }
    // A member named twice: the later value counts.
    const json doc = json::parse(*bytes, nullptr, false);
    if (doc.is_discarded()) return {normalize_settings(settings_default()), "kein gültiges JSON"};

    std::optional<std::string> sealed_text;
    bool plain_token = false;
    if (doc.is_object()) {
        if (auto it = doc.find(kSealedTokenKey); it != doc.end() && it->is_string()) sealed_text = it->get<std::string>();
        if (auto it = doc.find("token"); it != doc.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            plain_token = true;
    }

    auto converted = settings_from_json(doc);
    const bool conversion_failed = !converted;
    Settings s = converted ? std::move(*converted) : settings_default();

    if (sealed_text) {
        if (auto sealed = from_hex(*sealed_text)) {
            auto opened = open_token(*sealed, keys);
            if (opened) {
                s.token = is_valid_utf8(*opened) ? std::move(*opened) : std::string();
            } else if (opened.error() == OpenFailure::key_unavailable && s.token.empty()) {
                // Locked keyring: keep the stored token for the next save.
                s.token_sealed = *sealed_text;
            }
        }
    }

    s = normalize_settings(std::move(s));
    // Never replace the user's file with defaults: a failed conversion leaves
    // the file as it is, plain token included, until the user saves.
    if (conversion_failed) return {std::move(s), "Werte passen nicht zu den Einstellungen"};
    if (plain_token) (void)save_settings_to(file, s, keys);
    return {std::move(s), {}};
}

Settings load_settings_from(const std::filesystem::path& file, TokenKeyStore& keys) {
    return load_settings_checked(file, keys).settings;
}

SettingsFileStore::SettingsFileStore(Locate locate, TokenKeyStore& keys, Log log, Clock clock)
    : locate_(std::move(locate)), keys_(keys), log_(std::move(log)), clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return std::time(nullptr); };
}

Settings SettingsFileStore::load() {
    const PathResult file = locate_();
    if (!file) return normalize_settings(settings_default());
    SettingsLoad loaded = load_settings_checked(*file, keys_);
    std::lock_guard lock(mutex_);
    if (loaded.unreadable.empty()) unreadable_.reset();
    else unreadable_ = fmt::format("{}: {}", file->string(), loaded.unreadable);
    return std::move(loaded.settings);
}

std::optional<std::string> SettingsFileStore::unreadable() const {
    std::lock_guard lock(mutex_);
    return unreadable_;
}

Status SettingsFileStore::save(const Settings& s, SettingsChange why) {
    const PathResult file = locate_();
    if (!file) return std::unexpected(file.error());
    std::lock_guard lock(mutex_);
    if (unreadable_) {
        if (why == SettingsChange::automatic) {
            log_(fmt::format("Einstellungen nicht gespeichert: {} ist nicht lesbar und bleibt unverändert", file->string()));
            return {};
        }
        // The user changed a setting: the old file goes beside, never away.
        const std::time_t now = clock_();
        const std::string name = unreadable_settings_name(now);
        std::filesystem::path kept = file->parent_path() / name;
        auto moved = rename_no_replace(*file, kept);
        for (unsigned n = 2; !moved && moved.error() == std::errc::file_exists && n < 1000; ++n) {
            kept = file->parent_path() / fmt::format("{}-{}", name, n);
            moved = rename_no_replace(*file, kept);
        }
        if (!moved && moved.error() != std::errc::no_such_file_or_directory)
            return std::unexpected(fmt::format("Unlesbare Einstellungen nicht aufbewahrt: {}", os_error_text(moved.error())));
        if (moved) log_(fmt::format("Unlesbare Einstellungen aufbewahrt als {}", kept.string()));
        unreadable_.reset();
    }
    return save_settings_to(*file, s, keys_);
}

SettingsFileStore& program_settings_store() {
    // Never destroyed: detached threads may save until the process ends.
    static auto* store = new SettingsFileStore(settings_path, system_token_keys(), [](std::string_view line) { log_line(line); });
    return *store;
}

Settings load_settings() { return program_settings_store().load(); }

Status save_settings(const Settings& s, SettingsChange why) { return program_settings_store().save(s, why); }

Status save_settings_to(const std::filesystem::path& file, const Settings& s, TokenKeyStore& keys) {
    json doc = json::object();
    visit_settings(s, [&](const char* name, const auto& field) { doc[name] = to_json_value(field); });
    doc.erase("token");
    if (!s.token.empty()) {
        auto sealed = seal_token(s.token, keys);
        if (!sealed) return std::unexpected(std::string("Token konnte nicht verschlüsselt werden"));
        doc[kSealedTokenKey] = to_hex(*sealed);
    } else if (!s.token_sealed.empty()) {
        doc[kSealedTokenKey] = s.token_sealed;
    }
    std::string text;
    try {
        text = doc.dump(2);
    } catch (const json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    return write_file_atomic(file, text, 0600);
}

}  // namespace reelvane
