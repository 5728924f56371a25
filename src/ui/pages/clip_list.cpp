/*
 * Finds the clips in the folder and prepares them for display. A worker scans the folder and sends
 * the list with its scan number to the window; the other functions then filter, sort, group and
 * format it. Filtering, sorting and grouping pass around indices, which are valid only for the
 * very span of clips they were made from. The current time is handed in as an argument, so that
 * results made with one value agree with each other.
 */
#include "ui/pages/clip_list.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "app/clip_folder.hpp"
#include "base/log.hpp"
#include "base/ui_context.hpp"
#include "base/numeric.hpp"
#include "base/text.hpp"
#include "base/threads.hpp"
#include "media/media_probe.hpp"
#include "platform/regular_file.hpp"
#include "ui/kit/style.hpp"

namespace reelvane {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kDay = 86400;

// clip_sort_label indexes this with the same number that clip_sort_from casts to ClipSort, so the
// order here has to follow the enum.
constexpr std::string_view kSortLabels[kClipSortCount] = {
    "Neueste zuerst", "Älteste zuerst", "Größte zuerst", "Längste zuerst", "Nach Spiel",
};

bool is_clip_extension(const fs::path& name) {
    const std::string ext = name.extension().string();  // "" for ".mp4" alone
    // Also turns away a name that ends in a bare dot, whose extension is just ".".
    if (ext.size() < 2) return false;
    const std::string lower = to_lower(std::string_view(ext).substr(1));
    return lower == "mp4" || lower == "mkv" || lower == "mov" || lower == "webm";
}

// A favourite stays listed past its expiry. For other temporary clips the second of the expiry
// already counts as over.
bool is_kept(const ClipInfo& clip, std::uint64_t now) { return clip.expires == 0 || clip.fav || now < clip.expires; }

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end.
    y -= m <= 2;
    // An era is 400 years. Subtracting 399 first makes the division round down for negative years.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1970-01-01 becomes year 1969 with era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
    // 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The calendar the window shows: 1 January of year 1 to the end of year 262143.
const std::int64_t kFirstDay = days_from_civil(1, 1, 1);
const std::int64_t kLastDay = days_from_civil(262143, 12, 31);

// C++ division rounds towards zero, which would put the last second before 1970 on day 0. Here -1
// / 86400 gives 0 with a remainder and unlike signs, so the result is -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

std::optional<std::tm> local_tm(std::int64_t s) {
    const std::int64_t day = floor_div(s, kDay);
    // Seconds outside the shown calendar are turned away before the C library sees them. The test
    // uses the UTC day.
    if (day < kFirstDay || day > kLastDay) return std::nullopt;
    const auto t = static_cast<std::time_t>(s);
    std::tm out{};
    if (!localtime_r(&t, &out)) return std::nullopt;
    return out;
}

// A plain cast could turn a huge value into a negative time. The largest value lies beyond
// kLastDay instead, so local_tm refuses it and unix_to_datetime falls back to now.
std::int64_t to_signed(std::uint64_t s) {
    return s > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(s);
}

// Numbers the local calendar date, so the difference of two results counts the midnights between
// them, whatever the hours or a clock change in between. tm_year starts at 1900 and tm_mon at 0.
std::int64_t local_day_number(const std::tm& tm) {
    return days_from_civil(std::int64_t(tm.tm_year) + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                           static_cast<unsigned>(tm.tm_mday));
}

std::string format_tm(const std::tm& tm, const char* format) {
    char buf[64];
    // strftime returns 0 when the text does not fit, which gives an empty string.
    const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

}  // namespace

// A folder that cannot be opened gives an empty list, not an error.
std::vector<ClipInfo> scan_clip_folder(const fs::path& folder, std::uint64_t now, const DurationProbe& probe) {
    std::vector<ClipInfo> clips;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return clips;
    // increment with an error code does not throw: a failure while reading on ends the scan and
    // keeps the clips found so far.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        std::error_code status_ec;
        // Does not follow links, so a link to a video is no regular file here and takes the branch
        // below.
        const fs::file_status status = fs::symlink_status(path, status_ec);
        if (status_ec) continue;
        const fs::path name = path.filename();
        const std::string text = name.string();
        if (!fs::is_regular_file(status)) {
            // A FIFO, a link or a folder under a clip's name: said once per
            // scan and never read (the check's open does not wait).
            if (is_clip_extension(name))
                if (auto refused = platform::open_regular_file(path, {.max_bytes = UINT64_MAX, .links = platform::Links::refuse});
                    !refused && !refused.error().missing())
                    log_line(platform::skipped_file_line(path, refused.error()));
            continue;
        }
        // A name that is not UTF-8 is listed all the same (shown with
        // replacement characters): leaving it out would hide a clip.
        if (!is_clip_extension(name) || text.ends_with(".part.mp4")) continue;
        auto info = build_clip_info(path, probe);
        // An expired clip is only left out of the list; its file is not touched here.
        if (!info || !is_kept(*info, now)) continue;
        clips.push_back(std::move(*info));
    }
    // Clips with the same time keep the order in which the folder listed them.
    std::stable_sort(clips.begin(), clips.end(),
                     [](const ClipInfo& a, const ClipInfo& b) { return a.created > b.created; });
    return clips;
}

// Sends a list even when the folder is an error, an empty one then, so that the scan is still
// answered under its number.
void clip_scan_thread(Sender<UiMsg> tx, std::uint64_t scan, const PathResult& folder) {
    std::vector<ClipInfo> clips;
    if (folder) clips = scan_clip_folder(*folder, unix_now(), media_duration);
    (void)tx.try_send(ClipList{std::move(clips), scan});
    // Asked for after the send, so that the frame it brings about can find the message.
    request_repaint();
}

void start_clip_scan_worker(ThreadGroup& workers, Sender<UiMsg> tx, std::uint64_t scan, PathResult folder) {
    // The task owns the sender and the folder, as it may outlive this call. It ignores the stop
    // token, so a scan that has begun runs to its end.
    workers.start("clip-suche", [tx = std::move(tx), scan, folder = std::move(folder)](std::stop_token) mutable {
        clip_scan_thread(std::move(tx), scan, folder);
    });
}

std::span<const std::string_view> clip_sort_labels() { return kSortLabels; }

// An unknown number has no label, whereas clip_sort_from treats it as newest first.
std::optional<std::string_view> clip_sort_label(std::uint32_t sort) {
    if (sort >= kClipSortCount) return std::nullopt;
    return kSortLabels[sort];
}

ClipSort clip_sort_from(std::uint32_t sort) {
    return sort < kClipSortCount ? static_cast<ClipSort>(sort) : ClipSort::Newest;
}

bool passes_game_filter(const ClipInfo& clip, const GameFilter& filter) {
    if (!filter) return true;
    // The favourites share the filter's string with the game ids, so this value must be tested
    // before it is compared as an id.
    if (*filter == kFavouritesFilter) return clip.fav;
    return clip.game_id == *filter;
}

// Returns the indices in list order. The search is one piece of text looked for in "title game"
// without regard to case: "ace ro" finds the title "Ace" of the game "Rocket", across the space.
// game_name may be empty and is asked only for clips without a game name of their own.
std::vector<std::size_t> visible_clip_filter(std::span<const ClipInfo> clips, const GameFilter& filter,
                                             std::string_view search, const GameNameOf& game_name) {
    std::vector<std::size_t> out;
    const std::string needle = search.empty() ? std::string() : to_lower(search);
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const ClipInfo& clip = clips[i];
        if (!passes_game_filter(clip, filter)) continue;
        if (!needle.empty()) {
            std::string game = clip.game;
            if (game.empty() && game_name) game = game_name(clip.game_id);
            if (to_lower(fmt::format("{} {}", clip.title, game)).find(needle) == std::string::npos) continue;
        }
        out.push_back(i);
    }
    return out;
}

// Only the indices move. The sorts are stable, so equal clips keep the order they came in.
void sort_clip_indices(std::span<const ClipInfo> clips, std::vector<std::size_t>& indices, ClipSort sort) {
    switch (sort) {
        case ClipSort::Newest:
            std::stable_sort(indices.begin(), indices.end(),
                             [&](std::size_t a, std::size_t b) { return clips[a].created > clips[b].created; });
            break;
        case ClipSort::Oldest:
            std::stable_sort(indices.begin(), indices.end(),
                             [&](std::size_t a, std::size_t b) { return clips[a].created < clips[b].created; });
            break;
        case ClipSort::Largest:
            std::stable_sort(indices.begin(), indices.end(),
                             [&](std::size_t a, std::size_t b) { return clips[a].size > clips[b].size; });
            break;
        case ClipSort::Longest:
            std::stable_sort(indices.begin(), indices.end(),
                             [&](std::size_t a, std::size_t b) { return clips[a].duration > clips[b].duration; });
            break;
        case ClipSort::ByGame:
            std::stable_sort(indices.begin(), indices.end(), ui::clip_order_by_game(clips));
            break;
    }
}

std::vector<std::size_t> visible_clip_indices(std::span<const ClipInfo> clips, const GameFilter& filter,
                                              std::string_view search, std::uint32_t sort, const GameNameOf& game_name) {
    auto indices = visible_clip_filter(clips, filter, search, game_name);
    sort_clip_indices(clips, indices, clip_sort_from(sort));
    return indices;
}

std::string_view date_group_text(DateGroup group) {
    switch (group) {
        case DateGroup::Today: return "Heute";
        case DateGroup::Yesterday: return "Gestern";
        case DateGroup::ThisWeek: return "Diese Woche";
        case DateGroup::Older: break;
    }
    return "Älter";
}

// A time that cannot be shown is replaced by now, and by an all-zero tm if that fails too.
std::tm unix_to_datetime(std::int64_t unix_seconds, std::int64_t now) {
    if (auto tm = local_tm(unix_seconds)) return *tm;
    if (auto tm = local_tm(now)) return *tm;
    return std::tm{};
}

// Counts calendar days, not hours: a clip from 23:50 is "Gestern" at 00:10. A time in the future
// gives a negative difference and counts as today. "Diese Woche" means two to six days back, not
// the calendar week.
DateGroup date_group_of(std::uint64_t unix_seconds, std::uint64_t now) {
    const std::int64_t n = to_signed(now);
    const std::int64_t d = local_day_number(unix_to_datetime(n, n)) - local_day_number(unix_to_datetime(to_signed(unix_seconds), n));
    if (d < 1) return DateGroup::Today;
    if (d == 1) return DateGroup::Yesterday;
    if (d < 7) return DateGroup::ThisWeek;
    return DateGroup::Older;
}

std::string_view date_group_label(std::uint64_t unix_seconds, std::uint64_t now) {
    return date_group_text(date_group_of(unix_seconds, now));
}

// The two nearest groups are named in place of the date, as in "Gestern, 23:50"; anything older
// gets day and month without the year.
std::string clip_time_text(std::uint64_t unix_seconds, std::uint64_t now) {
    const std::tm tm = unix_to_datetime(to_signed(unix_seconds), to_signed(now));
    const DateGroup group = date_group_of(unix_seconds, now);
    if (group == DateGroup::Today || group == DateGroup::Yesterday)
        return fmt::format("{}, {}", date_group_text(group), format_tm(tm, "%H:%M"));
    return format_tm(tm, "%d.%m., %H:%M");
}

// Sorting by size, length or game gives one group with all the clips, as dates would not be in
// order there. Otherwise the groups stand in the order of their first clip, so newest first starts
// with the latest group and oldest first with the earliest; groups without clips do not appear.
std::vector<ClipGroup> clip_groups(std::span<const ClipInfo> clips, std::span<const std::size_t> visible,
                                   std::uint32_t sort, std::uint64_t now) {
    std::vector<ClipGroup> groups;
    if (visible.empty()) return groups;
    const ClipSort order = clip_sort_from(sort);
    if (order == ClipSort::Largest || order == ClipSort::Longest || order == ClipSort::ByGame) {
        const std::string_view label = order == ClipSort::Largest  ? "Nach Größe"
                                       : order == ClipSort::Longest ? "Nach Länge"
                                                                    : "Nach Spiel";
        groups.push_back({label, {visible.begin(), visible.end()}});
        return groups;
    }
    for (const std::size_t i : visible) {
        const std::string_view label = date_group_label(clips[i].created, now);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const ClipGroup& g) { return g.label == label; });
        if (it == groups.end()) it = groups.insert(groups.end(), ClipGroup{label, {}});
        it->indices.push_back(i);
    }
    return groups;
}

std::string format_duration(double seconds) {
    // Rounded before it is split, so 59.6 becomes 60 and reads "1:00", not "0:60". Hours are not
    // split off: 3725 reads "62:05".
    const auto s = saturating_round<std::uint64_t>(std::max(seconds, 0.0));  // NaN stays NaN here and becomes 0
    return fmt::format("{}:{:02}", s / 60, s % 60);
}

std::string format_decimal_comma(double value, int decimals) {
    // Without the L option fmt writes a point whatever the locale, so replacing it is enough.
    std::string text = fmt::format("{:.{}f}", value, std::max(decimals, 0));
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

// The unit is chosen from the exact byte count, before rounding: 1610612736 gives "1,50 GB", but
// 1048575 is still below the MB limit and reads "1024 KB".
std::string format_byte_size(std::uint64_t bytes) {
    const double n = static_cast<double>(bytes);
    if (bytes >= 1073741824ULL) return fmt::format("{} GB", format_decimal_comma(n / 1073741824.0, 2));
    if (bytes >= 1048576ULL) return fmt::format("{} MB", format_decimal_comma(n / 1048576.0, 0));
    return fmt::format("{} KB", format_decimal_comma(n / 1024.0, 0));
}

std::string temp_pill_text(std::uint64_t expires, std::uint64_t now) {
    // The comparison keeps the unsigned subtraction from wrapping once the expiry has passed.
    const std::uint64_t remaining = expires > now ? expires - now : 0;
    if (remaining < 3600) return fmt::format("TEMP · {} min", std::max<std::uint64_t>(remaining / 60, 1));
    // Minutes are cut off and shown as at least 1, hours are rounded: 3599 s gives 59 min, 5399 s
    // gives 1 h and 5400 s gives 2 h.
    return fmt::format("TEMP · {} h", (remaining + 1800) / 3600);
}

// The first favourite in list order, otherwise the first clip.
std::optional<std::size_t> featured_clip_index(std::span<const ClipInfo> clips) {
    if (clips.empty()) return std::nullopt;
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (clips[i].fav) return i;
    return 0;
}

std::size_t clips_in_last_week(std::span<const ClipInfo> clips, std::uint64_t now) {
    return static_cast<std::size_t>(std::count_if(clips.begin(), clips.end(), [now](const ClipInfo& c) {
        // The first test counts times in the future as recent and keeps the subtraction from
        // wrapping. The week is seven times 24 hours here, not calendar days as in
        // clips_per_day_last_week.
        return c.created >= now || now - c.created < 7 * static_cast<std::uint64_t>(kDay);
    }));
}

std::array<std::uint32_t, 7> clips_per_day_last_week(std::span<const ClipInfo> clips, std::uint64_t now) {
    std::array<std::uint32_t, 7> counts{};
    const std::int64_t n = to_signed(now);
    const std::int64_t today = local_day_number(unix_to_datetime(n, n));
    for (const ClipInfo& c : clips) {
        const std::int64_t day = local_day_number(unix_to_datetime(to_signed(c.created), n));
        const std::int64_t back = today - day;
        // Slot 6 is today and slot 0 six days ago, so a clip from yesterday adds to slot 5. Later
        // days are left out, but a time that cannot be shown counts as today through the fallback
        // to now.
        if (back >= 0 && back < 7) ++counts[static_cast<std::size_t>(6 - back)];
    }
    return counts;
}

std::uint64_t total_clip_size(std::span<const ClipInfo> clips) {
    std::uint64_t sum = 0;
    for (const ClipInfo& c : clips) sum += c.size;
    return sum;
}

// Keeps the order of games. A game appears when it has clips, is listed or is the current one, so
// its count may be 0; clips whose id matches no game are not counted.
std::vector<std::pair<GameInfo, std::uint64_t>> games_with_clip_counts(std::span<const GameInfo> games,
                                                                       std::span<const ClipInfo> clips,
                                                                       std::span<const std::string> listed_ids,
                                                                       std::optional<std::string_view> current_id) {
    std::vector<std::pair<GameInfo, std::uint64_t>> out;
    for (const GameInfo& game : games) {
        const auto count = static_cast<std::uint64_t>(
            std::count_if(clips.begin(), clips.end(), [&](const ClipInfo& c) { return c.game_id == game.id; }));
        const bool listed = std::find(listed_ids.begin(), listed_ids.end(), game.id) != listed_ids.end();
        if (count > 0 || listed || (current_id && *current_id == game.id)) out.emplace_back(game, count);
    }
    return out;
}

ClipGridMetrics clip_grid_metrics(float width) {
    ClipGridMetrics m;
    // Adding one gap gives each card a gap of its own, so 246 is the smallest card plus its gap: a
    // sum of 1000 makes four columns. Narrow areas still get one column, which also keeps n from
    // being zero below.
    m.columns = std::max<std::size_t>(1, saturating_cast<std::size_t>(std::floor((width + kClipGridGap) / 246.0f)));
    const float n = static_cast<float>(m.columns);
    // The cards and the gaps between them fill the width exactly. A card 240 wide has a picture
    // 135 high and a row of 193.
    m.card_width = (width - kClipGridGap * (n - 1.0f)) / n;
    m.thumb_height = m.card_width * 9.0f / 16.0f;
    m.row_height = m.thumb_height + 58.0f;
    return m;
}

}  // namespace reelvane
