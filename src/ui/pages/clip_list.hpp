#pragma once
// The data side of the clip library: the scan of the clip folder, the game
// filter, the search and the five sort orders over the window's clip list,
// the day groups, the short texts of times, lengths and sizes, and the
// metrics of the card grid. Everything but the scan is plain computation on
// the UI thread over indices into the list; times come in as arguments, so
// the local time zone is the only outside input.

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "base/folders.hpp"
#include "base/thread_group.hpp"
#include "core/clip_files.hpp"
#include "core/clip_info.hpp"
#include "core/game_info.hpp"
#include "app/ui_msg.hpp"

namespace reelvane {

// ---- scan ----

// The clips of one folder (not recursive), newest first: regular files
// only (no folders, no symbolic links, nothing whose attributes cannot be
// read), names that are valid UTF-8 (a display path of any other name would
// not reach the file again), extension "mp4", "mkv", "mov" or "webm" in any
// case, not an unfinished write ("*.part.mp4", case-sensitive), and not a
// temporary clip whose time is up unless it is a favourite (deleting it is
// the clean-up's job). A folder that cannot be listed gives no clips.
std::vector<ClipInfo> scan_clip_folder(const std::filesystem::path& folder, std::uint64_t now,
                                       const DurationProbe& probe);

// Worker body: one scan of the clip folder (none: an empty list), answered
// with one ClipList carrying the scan's number, then a repaint request. A
// closed channel is ignored.
void clip_scan_thread(Sender<UiMsg> tx, std::uint64_t scan, const PathResult& folder);
// Starts clip_scan_thread as one of the workers.
void start_clip_scan_worker(ThreadGroup& workers, Sender<UiMsg> tx, std::uint64_t scan, PathResult folder);

// ---- filter, search and sort ----

enum class ClipSort : std::uint8_t { Newest = 0, Oldest = 1, Largest = 2, Longest = 3, ByGame = 4 };
inline constexpr std::size_t kClipSortCount = 5;

// The sort menu's labels in value order.
std::span<const std::string_view> clip_sort_labels();
// The label of a stored sort value; none outside 0..4.
std::optional<std::string_view> clip_sort_label(std::uint32_t sort);
// A stored value outside 0..4 sorts like Newest.
ClipSort clip_sort_from(std::uint32_t sort);

// The library's game filter as the window stores it: none = all clips,
// kFavouritesFilter = favourites only, anything else = exactly that game id.
inline constexpr std::string_view kFavouritesFilter = "fav";
using GameFilter = std::optional<std::string>;
bool passes_game_filter(const ClipInfo& clip, const GameFilter& filter);

// The display name for a game id (the window's find_game); asked only for
// clips without a game name of their own.
using GameNameOf = std::function<std::string(std::string_view game_id)>;

// Indices of the clips that pass the game filter and the search, in list
// order. The search ignores case (Unicode) and looks in "{title} {game}".
std::vector<std::size_t> visible_clip_filter(std::span<const ClipInfo> clips, const GameFilter& filter,
                                             std::string_view search, const GameNameOf& game_name);
// Stable: clips that compare equal keep their order in `indices`.
void sort_clip_indices(std::span<const ClipInfo> clips, std::vector<std::size_t>& indices, ClipSort sort);
// The filter, then the sort.
std::vector<std::size_t> visible_clip_indices(std::span<const ClipInfo> clips, const GameFilter& filter,
                                              std::string_view search, std::uint32_t sort, const GameNameOf& game_name);

// ---- day groups and times ----

enum class DateGroup : std::uint8_t { Today, Yesterday, ThisWeek, Older };
std::string_view date_group_text(DateGroup group);  // "Heute", "Gestern", "Diese Woche", "Älter"

// Local date and time of a Unix time; a time outside the calendar gives `now`'s.
std::tm unix_to_datetime(std::int64_t unix_seconds, std::int64_t now);
// By local calendar days from the clip's day to today: 0 or a future day
// "Heute", 1 "Gestern", below 7 "Diese Woche", else "Älter".
DateGroup date_group_of(std::uint64_t unix_seconds, std::uint64_t now);
std::string_view date_group_label(std::uint64_t unix_seconds, std::uint64_t now);
// "Heute, 14:05", "Gestern, 09:30", else "03.02., 18:44".
std::string clip_time_text(std::uint64_t unix_seconds, std::uint64_t now);

// A group of the library's grid: its heading and the clips in it, in order.
struct ClipGroup {
    std::string_view label;
    std::vector<std::size_t> indices;
};
// Largest, Longest and ByGame give one group ("Nach Größe", "Nach Länge",
// "Nach Spiel"); Newest and Oldest group by day, groups in the order of
// their first clip. No visible clips, no groups.
std::vector<ClipGroup> clip_groups(std::span<const ClipInfo> clips, std::span<const std::size_t> visible,
                                   std::uint32_t sort, std::uint64_t now);

// ---- short texts ----

// "m:ss" of the rounded seconds (negative and NaN count as 0); minutes are
// not wrapped into hours.
std::string format_duration(double seconds);
// "1024 KB", "1 MB", "1,50 GB" (binary units, decimal comma).
std::string format_byte_size(std::uint64_t bytes);
// Exactly `decimals` digits after the point, the point written as a comma.
std::string format_decimal_comma(double value, int decimals);

// The pill of a temporary clip: "TEMP · 7 min" below an hour left (at
// least 1), else "TEMP · 2 h" (hours rounded); an expired one reads 1 min.
std::string temp_pill_text(std::uint64_t expires, std::uint64_t now);

// ---- library figures ----

// The hero card's clip: the first favourite, else the first clip; none
// without clips.
std::optional<std::size_t> featured_clip_index(std::span<const ClipInfo> clips);
// Clips created less than seven days before now (later ones included).
std::size_t clips_in_last_week(std::span<const ClipInfo> clips, std::uint64_t now);
// Clips per local calendar day, six days ago first and today last.
std::array<std::uint32_t, 7> clips_per_day_last_week(std::span<const ClipInfo> clips, std::uint64_t now);
std::uint64_t total_clip_size(std::span<const ClipInfo> clips);

// The games of the list, in order, each with its number of clips; a game
// without clips only when it is listed or the current game.
std::vector<std::pair<GameInfo, std::uint64_t>> games_with_clip_counts(std::span<const GameInfo> games,
                                                                       std::span<const ClipInfo> clips,
                                                                       std::span<const std::string> listed_ids,
                                                                       std::optional<std::string_view> current_id);

// ---- card grid ----

struct ClipGridMetrics {
    std::size_t columns = 1;
    float card_width = 0;    // points
    float thumb_height = 0;  // the 16:9 picture on top of the card
    float row_height = 0;    // picture plus title and meta line
};
inline constexpr float kClipGridGap = 16.0f;  // between columns and between rows
// For the width available to the grid; never fewer than one column.
ClipGridMetrics clip_grid_metrics(float width);

}  // namespace reelvane
