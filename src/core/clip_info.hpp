#pragma once
// A clip's side file (Meta) and its entry in the library (ClipInfo).

#include <cstdint>
#include <optional>
#include <string>

namespace reelvane {

// The JSON side file; members are written in this order.
struct Meta {
    std::string title;           // empty = show the file stem
    std::string game_id;         // "desktop" for the desktop
    std::string game;            // display name of that game
    double duration = 0;         // seconds; 0 = unknown
    std::uint64_t created = 0;   // Unix seconds of the save; 0 = unknown
    bool fav = false;
    std::uint64_t expires = 0;   // Unix seconds after which the clean-up deletes it; 0 = never

    friend bool operator==(const Meta&, const Meta&) = default;
};

struct ClipInfo {
    std::string path;                      // as the caller passed it, bytes kept (a name need not be UTF-8)
    std::string file_name;                 // with extension; shown, so invalid UTF-8 is replaced
    std::string title;                     // Meta::title, else the file stem
    std::string game_id;                   // Meta::game_id, else "desktop"
    std::string game;                      // Meta::game, else "Desktop"
    std::optional<std::string> thumbnail;  // the thumbnail side file, when it exists
    std::uint64_t size = 0;                // bytes
    std::uint64_t created = 0;             // Meta::created, else the file's modification time
    double duration = 0;                   // seconds
    std::uint64_t expires = 0;
    bool fav = false;

    friend bool operator==(const ClipInfo&, const ClipInfo&) = default;
};

}  // namespace reelvane
