#include "core/settings_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/atomic_file.hpp"
#include "base/text.hpp"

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

Settings load_settings() {
    auto path = settings_path();
    if (!path) return normalize_settings(settings_default());
    return load_settings_from(*path, system_token_keys());
}

Status save_settings(const Settings& s) {
    auto path = settings_path();
    if (!path) return std::unexpected(path.error());
    return save_settings_to(*path, s, system_token_keys());
}

Settings load_settings_from(const std::filesystem::path& file, TokenKeyStore& keys) {
    const auto bytes = read_file_capped(file, kSettingsFileCap);
    if (!bytes) return normalize_settings(settings_default());
    // A member named twice: the later value counts.
    const json doc = json::parse(*bytes, nullptr, false);
    if (doc.is_discarded()) return normalize_settings(settings_default());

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
    if (plain_token && !conversion_failed) (void)save_settings_to(file, s, keys);
    return s;
}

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
