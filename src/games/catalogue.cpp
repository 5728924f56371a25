/*
 * Turns folder names, launcher names and executable paths into game records.
 * folder_to_builtin_game looks in the fixed table, first by executable and then by name;
 * generic_game_info derives a record for any other name, with id, badge and colours computed from
 * the text. Both compare names in the form normalize_game_name produces. The tables are built on
 * first use and not changed afterwards, while the cache of derived records grows under its mutex.
 */
#include "games/catalogue.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>

#include "base/text.hpp"
#include "games/unicode_internal.hpp"

namespace reelvane {
namespace {

GameInfo info(const char* id, const char* name, const char* badge, const char* c1, const char* c2) {
    return GameInfo{id, name, badge, c1, c2};
}

// Matching compares the table's text unchanged with prepared input, so a new row needs its
// executable names in lower case and its keyword in the form normalize_game_name gives. A row
// without executables, such as Rob Run, is found only by name or keyword. The row count also
// appears in the other array types and must change with them.
const std::array<BuiltinGame, 26>& make_builtin_games() {
    // Never destroyed: detached threads may still match processes while the
    // process ends.
    static const auto* table = new std::array<BuiltinGame, 26>{{
        {info("fortnite", "Fortnite", "FN", "#a35bff", "#2fc6ff"), {"fortniteclient-win64-shipping.exe"}, ""},
        {info("roblox", "Roblox", "RB", "#ff3b3b", "#5f6b7a"), {"robloxplayerbeta.exe"}, ""},
        {info("robrun", "Rob Run", "RR", "#ffb020", "#2f6bff"), {}, "robrun"},
        {info("minecraft", "Minecraft", "MC", "#4fd16a", "#8b5a2b"), {"minecraft.windows.exe"}, ""},
        {info("valorant", "Valorant", "V", "#ff4655", "#6d5cff"), {"valorant-win64-shipping.exe"}, ""},
        {info("cs2", "Counter-Strike 2", "CS", "#f5a623", "#3a6ea5"), {"cs2.exe"}, ""},
        {info("lol", "League of Legends", "LoL", "#c89b3c", "#0a8f9c"), {"league of legends.exe"}, ""},
        {info("rl", "Rocket League", "RL", "#3d9bff", "#ff7a3d"), {"rocketleague.exe"}, ""},
        {info("apex", "Apex Legends", "AL", "#e0352f", "#5a2a2a"), {"r5apex.exe", "r5apex_dx12.exe"}, ""},
        {info("gta5", "GTA V", "GTA", "#57b847", "#f2a900"), {"gta5.exe", "gta5_enhanced.exe"}, "grandtheftautov"},
        {info("cod", "Call of Duty", "CoD", "#9ccf3a", "#3a3f47"), {"cod.exe", "modernwarfare.exe", "blackops6.exe"},
         "callofduty"},
        {info("overwatch", "Overwatch 2", "OW", "#f99e1a", "#405275"), {"overwatch.exe"}, ""},
        {info("r6", "Rainbow Six Siege", "R6", "#7aa7ff", "#2b3a55"),
         {"rainbowsix.exe", "rainbowsix_vulkan.exe", "rainbowsix_be.exe"}, "rainbowsixsiege"},
        {info("pubg", "PUBG", "PU", "#f2a900", "#4a3b1a"), {"tslgame.exe"}, ""},
        {info("dota2", "Dota 2", "D2", "#d0402b", "#3a1410"), {"dota2.exe"}, ""},
        {info("fallguys", "Fall Guys", "FG", "#ff5fc8", "#3fd2ff"), {"fallguys_client_game.exe"}, ""},
        {info("rust", "Rust", "RU", "#cd412b", "#4a3426"), {"rustclient.exe"}, ""},
        {info("marvelrivals", "Marvel Rivals", "MR", "#ffd23f", "#e4003a"), {"marvel-win64-shipping.exe"}, ""},
        {info("eafc", "EA Sports FC", "FC", "#20e070", "#0b4dff"), {"fc25.exe", "fc26.exe"}, ""},
        {info("amongus", "Among Us", "AU", "#e0262a", "#38fedb"), {"among us.exe"}, ""},
        {info("helldivers2", "Helldivers 2", "HD", "#ffe600", "#3b4252"), {"helldivers2.exe"}, ""},
        {info("dbd", "Dead by Daylight", "DbD", "#b31b1b", "#1a1a2e"), {"deadbydaylight-win64-shipping.exe"}, ""},
        {info("eldenring", "Elden Ring", "ER", "#d4af37", "#3b3426"), {"eldenring.exe"}, ""},
        {info("lethal", "Lethal Company", "LC", "#ff6b00", "#2b2b2b"), {"lethal company.exe"}, ""},
        {info("genshin", "Genshin Impact", "GI", "#6fc3df", "#e8c36a"), {"genshinimpact.exe"}, ""},
        {info("destiny2", "Destiny 2", "DS", "#8ab4f8", "#2a2f45"), {"destiny2.exe"}, ""},
    }};
    return *table;
}

const GameInfo& make_desktop_game() {
    static const auto* desktop = new GameInfo{"desktop", "Desktop", "PC", "#8a8f98", "#4a4f58"};
    return *desktop;
}

using games_internal::is_alphanumeric;
using games_internal::next_code_point;

// Maximal runs of alphanumeric characters, as byte ranges of text.
std::vector<std::string_view> alphanumeric_runs(std::string_view text) {
    // The runs are views into text, which the caller must keep alive while using them.
    std::vector<std::string_view> runs;
    std::size_t pos = 0;
    std::size_t run_start = std::string_view::npos;
    while (pos < text.size()) {
        // next_code_point moves pos past the character; at keeps its first byte, so a run ends
        // just before the separator.
        const std::size_t at = pos;
        const bool alnum = is_alphanumeric(next_code_point(text, pos));
        if (alnum && run_start == std::string_view::npos) run_start = at;
        if (!alnum && run_start != std::string_view::npos) {
            runs.push_back(text.substr(run_start, at - run_start));
            run_start = std::string_view::npos;
        }
    }
    // A run that reaches the end of the text has no separator to close it.
    if (run_start != std::string_view::npos) runs.push_back(text.substr(run_start));
    return runs;
}

// Cuts after a whole UTF-8 character instead of a byte. make_badge passes only runs, which are not
// empty.
std::string_view first_code_point(std::string_view text) {
    std::size_t pos = 0;
    next_code_point(text, pos);
    return text.substr(0, pos);
}

// Several words give the first character of up to three of them, a single word its first two
// characters: "Hollow Knight" becomes "HK", "Hades" becomes "HA". A name without letters or digits
// gives "?".
std::string make_badge(std::string_view name) {
    const auto runs = alphanumeric_runs(name);
    std::string badge;
    if (runs.size() >= 2) {
        for (std::size_t i = 0; i < runs.size() && i < 3; ++i) badge += first_code_point(runs[i]);
    } else if (!runs.empty()) {
        std::size_t pos = 0;
        for (int n = 0; n < 2 && pos < runs[0].size(); ++n) {
            const std::size_t at = pos;
            next_code_point(runs[0], pos);
            badge += runs[0].substr(at, pos - at);
        }
    }
    badge = to_upper(badge);
    return badge.empty() ? "?" : badge;
}

// The hash wraps at 32 bits, and the same key gives the same colours in every run. The 8 is the
// size of GENERIC_PALETTE and must follow it. For "a": 5381 × 33 = 177573, xor 97 leaves 4 in the
// low three bits, so index 4.
std::uint32_t palette_index(std::string_view key) {
    std::uint32_t hash = 5381;
    for (const char ch : key) hash = (hash * 33u) ^ static_cast<std::uint8_t>(ch);
    return hash % 8u;
}

// The row names in the two forms folder_to_builtin_game compares with.
struct RowNameForms {
    std::string normalized;
    std::vector<std::string> words;
};

// Entry i belongs to row i of the table. Computed once, so a lookup prepares only the folder name.
const std::array<RowNameForms, 26>& row_name_forms() {
    static const auto* forms = [] {
        auto* f = new std::array<RowNameForms, 26>;
        for (std::size_t i = 0; i < f->size(); ++i) {
            (*f)[i].normalized = normalize_game_name(make_builtin_games()[i].info.name);
            (*f)[i].words = name_words(make_builtin_games()[i].info.name);
        }
        return f;
    }();
    return *forms;
}

// Keyed by normalised name; the mutex must be held for every access to games. Entries are not
// removed, so the map grows with each new name.
struct GenericCache {
    std::mutex mutex;
    std::map<std::string, GameInfo, std::less<>> games;
};

GenericCache& generic_cache() {
    static auto* cache = new GenericCache;
    return *cache;
}

bool contains_any(std::string_view text, std::span<const std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

}  // namespace

// These references are for other files. The code here calls the functions instead, which also work
// before the references are initialised.
const std::array<BuiltinGame, 26>& BUILTIN_GAMES = make_builtin_games();
const GameInfo& DESKTOP_GAME = make_desktop_game();

std::optional<GameInfo> builtin_game_by_id(std::string_view id) {
    // The desktop record is not a row of the table, so the loop below would not find it.
    if (id == "desktop") return make_desktop_game();
    for (const auto& row : make_builtin_games())
        if (row.info.id == id) return row.info;
    return std::nullopt;
}

std::string normalize_game_name(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Works byte by byte: the bytes of a non-ASCII character fall in none of the ranges and
    // vanish, so "Pokémon" becomes "pokmon".
    for (const char ch : text) {
        if (ch >= 'A' && ch <= 'Z') out += static_cast<char>(ch - 'A' + 'a');
        else if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) out += ch;
    }
    return out;
}

std::vector<std::string> name_words(std::string_view text) {
    // Kept in a local because the runs point into it; they are copied into strings before it is
    // destroyed.
    const std::string lower = to_lower(text);
    std::vector<std::string> words;
    for (auto run : alphanumeric_runs(lower)) words.emplace_back(run);
    return words;
}

// "Hollow Knight" gets the key "hollowknight" and the id "s:hollowknight"; a later "HOLLOW-KNIGHT"
// has the same key and gets the first record back.
GameInfo generic_game_info(std::string_view name) {
    std::string key = normalize_game_name(name);
    auto& cache = generic_cache();
    // Held from the lookup to the insertion, so two threads with the same new name cannot each
    // create a record. Returning a copy keeps references into the map from leaving the lock.
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.games.find(key); it != cache.games.end()) return it->second;
    const auto& colors = GENERIC_PALETTE[palette_index(key)];
    GameInfo game{"s:" + key, trim_white_space(name), make_badge(name), std::string(colors.color1),
                  std::string(colors.color2)};
    cache.games.emplace(std::move(key), game);
    return game;
}

// Trailing slashes are dropped first, so "/games/rust/" gives "rust" and "/" gives empty text. The
// result points into path.
std::string_view path_file_name(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..") return {};
    return name;
}

std::optional<GameInfo> folder_to_builtin_game(std::string_view folder, std::string_view exe_lower) {
    // An executable match in any row goes before every name match, as a folder can be named
    // freely.
    if (const auto file = path_file_name(exe_lower); !file.empty()) {
        const std::string lname = to_lower(file);
        for (const auto& row : make_builtin_games())
            if (std::find(row.exe_names.begin(), row.exe_names.end(), lname) != row.exe_names.end()) return row.info;
    }
    const std::string nfolder = normalize_game_name(folder);
    if (nfolder.empty()) return std::nullopt;
    const auto fwords = name_words(folder);
    const auto& forms = row_name_forms();
    const auto& rows = make_builtin_games();
    // A row gets all three name tests before the next row is tried, so a looser match in an early
    // row beats an exact one in a later row.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const auto& rwords = forms[i].words;
        if (nfolder == forms[i].normalized) return row.info;
        // Compares whole words from the start: "Rust Staging" matches Rust, "Rustler" does not. An
        // empty word list would match everything, hence the first test.
        if (!rwords.empty() && fwords.size() >= rwords.size() &&
            std::equal(rwords.begin(), rwords.end(), fwords.begin()))
            return row.info;
        // Finds long forms the row name does not cover: "Grand Theft Auto V Legacy" contains
        // "grandtheftautov". An empty keyword would be found in every folder name and has to be
        // skipped.
        if (!row.keyword.empty() && nfolder.find(row.keyword) != std::string::npos) return row.info;
    }
    return std::nullopt;
}

bool is_blocked_game_folder(std::string_view name) {
    // Normalising removes spaces and case, so "Steam VR" is caught by "steamvr".
    return contains_any(normalize_game_name(name), BLOCKED_FOLDER_WORDS);
}

bool is_non_game_exe(std::string_view file_name) {
    // Only lower-cased, not normalised: "eac_" could never match once the underscore was stripped.
    return contains_any(to_lower(file_name), NON_GAME_EXE_WORDS);
}

}  // namespace reelvane
