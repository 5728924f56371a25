#pragma once
// The program's fixed knowledge of games: the built-in table of well-known
// games, the desktop pseudo game, the record of any other game derived from
// its name, and the word lists of folders and executables that are never
// games. Everything here is pure except the process-wide cache behind
// generic_game_info, which has its own lock.
//
// The tables are heap objects that are never destroyed, so detached threads
// may use them while the process ends; they are not for use in static
// initialisers of other files.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game_info.hpp"

namespace reelvane {

struct BuiltinGame {
    GameInfo info;
    std::vector<std::string> exe_names;  // lower case, matched exactly
    std::string keyword;                 // lower-case letters and digits, may be empty
};

struct ColorPair {
    std::string_view color1;
    std::string_view color2;
};

// In this order; the first matching row wins everywhere.
extern const std::array<BuiltinGame, 26>& BUILTIN_GAMES;
// Stands for "no game"; not part of BUILTIN_GAMES.
extern const GameInfo& DESKTOP_GAME;

inline constexpr std::array<ColorPair, 8> GENERIC_PALETTE{{
    {"#7c5cff", "#2fc6ff"},
    {"#ff4fa3", "#7c5cff"},
    {"#34d399", "#2563eb"},
    {"#f59e0b", "#ef4444"},
    {"#38bdf8", "#a855f7"},
    {"#f472b6", "#fb923c"},
    {"#22d3ee", "#10b981"},
    {"#e879f9", "#6366f1"},
}};

// Matched as substrings of normalize_game_name(folder).
inline constexpr std::array<std::string_view, 16> BLOCKED_FOLDER_WORDS{
    "steamworks",      "redistributable", "wallpaperengine", "steamvr",     "proton",   "steamlinuxruntime",
    "crosshairx",      "soundpad",        "losslessscaling", "dedicatedserver", "sdk",  "obsstudio",
    "spacewar",        "sourcefilmmaker", "blender",         "unrealengine",
};

// Matched as substrings of the lower-cased executable file name.
inline constexpr std::array<std::string_view, 23> NON_GAME_EXE_WORDS{
    "crash",    "report",  "helper",  "setup",           "unins",    "redist", "dxsetup", "easyanticheat",
    "battleye", "beservice", "eac_",  "updater",         "webhelper", "cef",   "overlay", "install",
    "launcherpatcher", "vcredist", "dotnet", "prereq",   "benchmark", "config", "settings",
};

// "desktop" gives DESKTOP_GAME; otherwise the row with exactly this id.
std::optional<GameInfo> builtin_game_by_id(std::string_view id);

// Only ASCII letters and digits, lower-cased: "Counter-Strike 2" -> "counterstrike2".
std::string normalize_game_name(std::string_view text);

// Lower-cased (full Unicode), cut at every character that is neither
// alphabetic nor numeric; no empty words.
std::vector<std::string> name_words(std::string_view text);

// The record of a game outside the table. The first spelling of a normalised
// name wins for the rest of the process.
GameInfo generic_game_info(std::string_view name);

// The built-in game a folder or launcher name (and, optionally, a lower-cased
// executable path, may be empty) stands for.
std::optional<GameInfo> folder_to_builtin_game(std::string_view folder, std::string_view exe_lower);

bool is_blocked_game_folder(std::string_view name);
bool is_non_game_exe(std::string_view file_name);

// The last component of a "/"-separated path, or empty text when there is none.
std::string_view path_file_name(std::string_view path);

}  // namespace reelvane
