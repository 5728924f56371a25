/*
 * Checks the logic behind the clip library without any window: reading a folder into clip records,
 * short texts, day groups, filtering and sorting, and the figures and grid sizes. The scan tests
 * work on real files in a temporary folder, while the others build their records with clip(). The
 * current time is passed in as `now`, so results do not hang on the clock. Filtering, sorting and
 * grouping leave the list alone and hand on indices into it, which titles() turns back into
 * readable names. Tests about calendar days also need the BerlinTime fixture, since day borders
 * depend on the time zone.
 */
#include "ui/pages/clip_list.hpp"

#include <cmath>
#include <ctime>
#include <limits>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/clip_files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;

// Calendar tests read the local time zone: Berlin has a DST switch on
// 29 March 2026 (02:00 -> 03:00), which a day count by 86400 s gets wrong.
class BerlinTime : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set("TZ", "Europe/Berlin");
        // A changed TZ only counts once the C library has read it again, and not every conversion
        // function is bound to do that itself.
        tzset();
    }
    void TearDown() override { tzset(); }

    // Turns a Berlin wall-clock time into Unix seconds, so the tables can state dates as a user
    // sees them. std::tm counts years from 1900 and months from 0.
    static std::uint64_t local(int y, int mon, int d, int h, int min, int s = 0) {
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = mon - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = min;
        tm.tm_sec = s;
        // -1 lets mktime work out whether summer time applies. With 0 the June times would be
        // taken as winter time and come out an hour off.
        tm.tm_isdst = -1;
        return static_cast<std::uint64_t>(std::mktime(&tm));
    }

private:
    test::ScopedEnv env_;
};

// The path is built before the title is moved away. The defaults let each test name only the
// values it is about.
ClipInfo clip(std::string title, std::uint64_t created, std::uint64_t size = 0, double duration = 0,
              std::string game_id = "desktop", std::string game = "Desktop") {
    ClipInfo c;
    c.path = "/v/" + title + ".mp4";
    c.title = std::move(title);
    c.created = created;
    c.size = size;
    c.duration = duration;
    c.game_id = std::move(game_id);
    c.game = std::move(game);
    return c;
}

// Keeps the order of the indices, so comparing the result checks the sorting as well as the choice
// of clips.
std::vector<std::string> titles(std::span<const ClipInfo> clips, std::span<const std::size_t> indices) {
    std::vector<std::string> out;
    for (auto i : indices) out.push_back(clips[i].title);
    return out;
}

// ---- scan ----

TEST(ClipScan, KeepsOnlyFinishedClipFilesAndLiveTempClips) {
    test::TempDir dir;
    // A fixed time, so that the expiry cases can sit exactly on the border and one second beside
    // it.
    const std::uint64_t now = 1'800'000'000;
    const auto touch = [&](const std::string& name, std::optional<Meta> meta = std::nullopt) {
        test::write_text(dir / name, "x");
        if (meta) {
            ASSERT_TRUE(write_clip_meta(dir / name, *meta));
        }
    };
    Meta base;
    base.duration = 4;
    // Each file gets its own creation time, which makes the newest-first order below unambiguous.
    const auto at = [&](std::uint64_t created) {
        Meta m = base;
        m.created = created;
        return m;
    };
    // Extensions match in any case, as "i.Mov" shows too. The ".part.mp4" ending of an unfinished
    // recording matches in lower case only: "b.part.mp4" is left out and "c.PART.MP4" is listed.
    touch("a.MP4", at(now - 10));
    touch("b.part.mp4", at(now - 9));
    touch("c.PART.MP4", at(now - 8));
    // Right names, wrong kinds: a folder and a link are left out, even though the link leads to a
    // real clip.
    fs::create_directory(dir / "d.mp4");
    fs::create_symlink(dir / "a.MP4", dir / "link.mp4");
    // Nothing stands before the extension here, so this is no clip name; ".avi" below is not among
    // the listed types.
    touch(".mp4", at(now - 7));
    touch("f.avi", at(now - 6));
    touch("g.webm", at(now - 5));
    touch("h.mkv", at(now - 4));
    touch("i.Mov", at(now - 3));
    touch("\xff\xfe.mp4", at(now - 2));
    Meta expired = at(now - 20);
    expired.expires = now;  // its time is up exactly now
    touch("temp-old.mp4", expired);
    // A favourite stays listed although its time ran out 100 seconds ago.
    Meta expired_fav = at(now - 21);
    expired_fav.expires = now - 100;
    expired_fav.fav = true;
    touch("temp-fav.mp4", expired_fav);
    Meta live = at(now - 22);
    // One second left is enough, while `expires` equal to `now` already counts as over.
    live.expires = now + 1;
    touch("temp-live.mp4", live);

    const auto clips = scan_clip_folder(dir.path(), now, [](const fs::path&) { return std::optional<double>(4); });

    std::vector<std::string> names;
    for (const auto& c : clips) names.push_back(c.file_name);
    // A name that is not UTF-8 is shown with replacement characters; its
    // path keeps the bytes, so playing, renaming and deleting still find it.
    const std::string replaced = "\uFFFD\uFFFD";
    EXPECT_EQ(names, (std::vector<std::string>{replaced + ".mp4", "i.Mov", "h.mkv", "g.webm", "c.PART.MP4", "a.MP4",
                                               "temp-fav.mp4", "temp-live.mp4"}))
        << "newest first";
    EXPECT_TRUE(fs::exists(dir / "temp-old.mp4")) << "an expired clip is left out, not deleted";
    ASSERT_FALSE(clips.empty());
    // Two bytes that are not valid UTF-8 become two replacement characters in the title, one for
    // each.
    EXPECT_EQ(clips.front().title, replaced);
    EXPECT_EQ(clips.front().path, (dir / "\xff\xfe.mp4").string());
    EXPECT_EQ(clips[1].path, (dir / "i.Mov").string());
}

// FIFOs and a link loop by clip and side-file names: the scan finishes (a
// blocking open would hang it for good) and lists every real clip.
TEST(ClipScan, FifosAndALinkLoopNeverHoldTheScan) {
    test::TempDir dir;
    test::ScopedEnv env;
    // Sends the app's data folder into the temporary one, so the log read below holds lines of
    // this scan alone.
    env.set("XDG_DATA_HOME", (dir / "data").string());
    const fs::path side = dir / ".tarnwick";
    fs::create_directories(side);
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) test::write_text(dir / name, "x");
    // Nothing ever writes to these FIFOs, so opening one for reading would wait forever. They
    // stand in for a clip, a side file and a preview picture.
    ASSERT_EQ(::mkfifo((dir / "fifo.mp4").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((side / "a.mp4.json").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((side / "b.mp4.jpg").c_str(), 0600), 0);
    // The link points to itself, so following it can only end in an error.
    fs::create_symlink("loop.mp4", dir / "loop.mp4");

    const auto clips = scan_clip_folder(dir.path(), 100, [](const fs::path&) { return std::optional<double>(4); });
    std::vector<std::string> names;
    for (const auto& c : clips) names.push_back(c.file_name);
    // These clips have no fixed creation times, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.mp4", "b.mp4", "c.mp4"}));
    // access() only asks whether the entry exists; opening the FIFO to check it would block the
    // test.
    EXPECT_EQ(::access((side / "a.mp4.json").c_str(), F_OK), 0) << "the FIFO is left alone";

    // Each entry that was passed over is named once in the log.
    const auto log = test::log_texts(dir / "data" / "app.tarnwick.desktop" / "recorder.log");
    const auto once = [&](const std::string& line) { return std::count(log.begin(), log.end(), line); };
    EXPECT_EQ(once("Datei übersprungen: " + (dir / "fifo.mp4").string() + " (keine gewöhnliche Datei)"), 1);
    EXPECT_EQ(once("Datei übersprungen: " + (dir / "loop.mp4").string() + " (symbolischer Link)"), 1);
    EXPECT_EQ(once("Datei übersprungen: " + (side / "a.mp4.json").string() + " (keine gewöhnliche Datei)"), 1);
    // Three lines are exactly the ones above, so the FIFO in place of the picture is passed over
    // without a line.
    EXPECT_EQ(log.size(), 3u) << "nothing else: the side folder itself is no clip";
}

TEST(ClipScan, SameCreationTimeKeepsDirectoryOrderAndMissingFolderGivesNothing) {
    test::TempDir dir;
    EXPECT_TRUE(scan_clip_folder(dir / "fehlt", 100, {}).empty());

    Meta m;
    m.created = 500;
    m.duration = 1;
    for (const char* name : {"x.mp4", "y.mp4", "z.mp4"}) {
        test::write_text(dir / name, "x");
        ASSERT_TRUE(write_clip_meta(dir / name, m));
    }
    std::vector<std::string> listed;
    // The regular-file check leaves out the folder that holds the side files.
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.is_regular_file()) listed.push_back(e.path().filename().string());
    std::vector<std::string> scanned;
    for (const auto& c : scan_clip_folder(dir.path(), 100, {})) scanned.push_back(c.file_name);
    // The order of a directory is up to the file system, so it is read and not written out as x,
    // y, z. With equal creation times only a stable sort gives the same order.
    EXPECT_EQ(scanned, listed);
}

// ---- short texts ----

TEST(ShortTexts, DurationsSizesAndDecimalCommas) {
    // Seconds are rounded to the nearest: 59.5 becomes 60 and shows as 1:00. Minutes do not turn
    // into hours: 3725 = 62 x 60 + 5. Negative values and NaN show as zero.
    const struct {
        double in;
        const char* want;
    } durations[] = {
        {59.5, "1:00"}, {-3, "0:00"}, {3725, "62:05"}, {0.4, "0:00"},
        {std::nan(""), "0:00"}, {-std::numeric_limits<double>::infinity(), "0:00"},
    };
    for (const auto& c : durations) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(format_duration(c.in), c.want);
    }
    EXPECT_EQ(format_duration(std::numeric_limits<double>::infinity()),
              format_duration(static_cast<double>(std::numeric_limits<std::uint64_t>::max())))
        << "saturates instead of wrapping";

    // The unit is chosen from the exact size before rounding, so one byte below 1 MB still reads
    // "1024 KB" and not "1 MB". Only GB carries decimals: 1610612736 / 1073741824 = 1.5.
    const struct {
        std::uint64_t in;
        const char* want;
    } sizes[] = {
        {0, "0 KB"},          {1048575, "1024 KB"}, {1048576, "1 MB"},
        {1073741823, "1024 MB"}, {1073741824, "1,00 GB"}, {1610612736, "1,50 GB"},
    };
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(format_byte_size(c.in), c.want);
    }
    EXPECT_EQ(format_decimal_comma(1234.5678, 2), "1234,57");
    EXPECT_EQ(format_decimal_comma(2.5, 0), "2");  // round half to even, as printing does
}

TEST(ShortTexts, TempPillWithoutUnsignedWrap) {
    const std::uint64_t now = 1'000'000;
    // Minutes are rounded down but never shown below 1: 3599 / 60 gives 59. From one hour on,
    // hours are rounded to the nearest: 5399 s is just under 1.5 and gives 1, 5400 s gives 2.
    const struct {
        std::uint64_t left;
        const char* want;
    } cases[] = {
        {59, "TEMP · 1 min"},   {0, "TEMP · 1 min"},   {3599, "TEMP · 59 min"},
        {3600, "TEMP · 1 h"},   {5399, "TEMP · 1 h"},  {5400, "TEMP · 2 h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        EXPECT_EQ(temp_pill_text(now + c.left, now), c.want);
    }
    // `expires` lies before `now`; a plain unsigned subtraction would wrap to an enormous number
    // of hours.
    EXPECT_EQ(temp_pill_text(now - 500, now), "TEMP · 1 min") << "expired while shown";
}

// ---- day groups ----

TEST_F(BerlinTime, DayGroupsCountCalendarDays) {
    // One minute past midnight, where elapsed time and calendar days differ most. 3 June 23:59 is
    // only six days and two minutes ago, yet seven calendar days, so it is "Älter". Times ahead of
    // `now` count as today.
    const std::uint64_t now = local(2026, 6, 10, 0, 1);
    const struct {
        const char* name;
        std::uint64_t created;
        const char* group;
        const char* time_text;
    } cases[] = {
        {"two minutes ago, yesterday", local(2026, 6, 9, 23, 59), "Gestern", "Gestern, 23:59"},
        {"a minute ago", local(2026, 6, 10, 0, 0), "Heute", "Heute, 00:00"},
        {"tomorrow", local(2026, 6, 11, 9, 30), "Heute", "Heute, 09:30"},
        {"two days", local(2026, 6, 8, 23, 59), "Diese Woche", "08.06., 23:59"},
        {"six days", local(2026, 6, 4, 12, 0), "Diese Woche", "04.06., 12:00"},
        {"seven days", local(2026, 6, 3, 23, 59), "Älter", "03.06., 23:59"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(date_group_label(c.created, now), c.group);
        EXPECT_EQ(clip_time_text(c.created, now), c.time_text);
    }
}

TEST_F(BerlinTime, DayGroupsAcrossTheClockChange) {
    // 23 hours after midnight of 29 March is already the next day.
    const std::uint64_t now = local(2026, 3, 30, 0, 30);
    // The clock change makes that day 23 hours long, so only 22 hours and 45 minutes lie between
    // the two times.
    EXPECT_EQ(date_group_label(local(2026, 3, 29, 0, 45), now), "Gestern");
    // Six days and 30 minutes have passed, which a division by 86400 would turn into 6 and so
    // "Diese Woche". By the calendar it is seven days.
    EXPECT_EQ(date_group_label(local(2026, 3, 23, 23, 0), now), "Älter");
    EXPECT_EQ(date_group_label(local(2026, 3, 24, 0, 10), now), "Diese Woche");
}

TEST_F(BerlinTime, TimesOutsideTheCalendarShowNow) {
    const std::uint64_t now = local(2026, 6, 10, 8, 15);
    // No calendar can show this second, so the text falls back to `now` instead of failing or
    // printing a nonsense date.
    EXPECT_EQ(clip_time_text(std::numeric_limits<std::uint64_t>::max(), now), "Heute, 08:15");
    // The second argument is the fallback. The year for the first would not fit into tm_year.
    const std::tm tm = unix_to_datetime(std::numeric_limits<std::int64_t>::min(), static_cast<std::int64_t>(now));
    EXPECT_EQ(tm.tm_year + 1900, 2026);
    EXPECT_EQ(tm.tm_hour, 8);
}

TEST_F(BerlinTime, WeekFiguresWithoutWrap) {
    const std::uint64_t now = local(2026, 6, 10, 10, 0);
    const std::vector<ClipInfo> clips = {
        clip("tomorrow", now + 86400), clip("today", local(2026, 6, 10, 0, 5)),
        clip("yesterday", local(2026, 6, 9, 23, 0)), clip("six days", local(2026, 6, 4, 0, 1)),
        clip("just seven days", now - 7 * 86400), clip("old", 1000),
    };
    // This figure counts by elapsed seconds: exactly 7 x 86400 is already too old, and a time in
    // the future counts as recent.
    EXPECT_EQ(clips_in_last_week(clips, now), 4u) << "tomorrow, today, yesterday, six days";
    // Oldest day first: index 0 is six days ago, 5 is yesterday, 6 is today. The sum is 3 and not
    // 4, because this count goes by calendar day and has no slot for tomorrow.
    const std::array<std::uint32_t, 7> per_day{1, 0, 0, 0, 0, 1, 1};  // tomorrow is no day of this week
    EXPECT_EQ(clips_per_day_last_week(clips, now), per_day);
}

TEST_F(BerlinTime, GroupsFollowTheSortOrder) {
    const std::uint64_t now = local(2026, 6, 10, 12, 0);
    const std::vector<ClipInfo> clips = {
        clip("t1", local(2026, 6, 10, 11, 0)), clip("old", local(2026, 1, 1, 11, 0)),
        clip("t2", local(2026, 6, 10, 9, 0)), clip("y", local(2026, 6, 9, 9, 0)),
    };
    const std::vector<std::size_t> all{0, 1, 2, 3};
    // Groups appear in the order in which their label is first met, not in calendar order. "t2"
    // joins the "Heute" group opened by "t1" although an old clip lies between them.
    auto by_day = clip_groups(clips, all, 0, now);
    ASSERT_EQ(by_day.size(), 3u);
    EXPECT_EQ(by_day[0].label, "Heute");
    EXPECT_EQ(by_day[0].indices, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(by_day[1].label, "Älter");
    EXPECT_EQ(by_day[2].label, "Gestern");

    // Days mean nothing when sorting by size, length or game, so all clips share one group named
    // after the sort.
    for (const auto& [sort, label] : {std::pair{2u, "Nach Größe"}, {3u, "Nach Länge"}, {4u, "Nach Spiel"}}) {
        auto one = clip_groups(clips, all, sort, now);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].label, label);
        EXPECT_EQ(one[0].indices.size(), 4u);
    }
    EXPECT_EQ(clip_groups(clips, all, 7, now).size(), 3u) << "an unknown sort groups like Newest";
    EXPECT_TRUE(clip_groups(clips, {}, 0, now).empty());
}

// ---- filter, search, sort ----

TEST(VisibleClips, FiveStableSorts) {
    // In list order (newest first); ties everywhere so that stability shows.
    const std::vector<ClipInfo> clips = {
        clip("n1", 300, 10, 5, "b", "beta"),  clip("n2", 300, 20, 5, "a", "Alpha"),
        clip("n3", 200, 20, 9, "b", "Beta"),  clip("n4", 100, 10, 9, "a", "alpha"),
    };
    // Ties keep list order in both directions: oldest first gives n4, n3, n1, n2 and not the list
    // reversed. Sorting by game ignores case, so "Alpha" and "alpha" tie, and so do "beta" and
    // "Beta".
    const struct {
        std::uint32_t sort;
        std::vector<std::string> want;
    } cases[] = {
        {0, {"n1", "n2", "n3", "n4"}}, {1, {"n4", "n3", "n1", "n2"}}, {2, {"n2", "n3", "n1", "n4"}},
        {3, {"n3", "n4", "n1", "n2"}}, {4, {"n2", "n4", "n1", "n3"}}, {7, {"n1", "n2", "n3", "n4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sort);
        EXPECT_EQ(titles(clips, visible_clip_indices(clips, std::nullopt, "", c.sort, {})), c.want);
    }
}

TEST(VisibleClips, GameFilterAndSearch) {
    std::vector<ClipInfo> clips = {
        clip("Sieg", 5, 0, 0, "rl", "Rocket League"), clip("Ärger im Spiel", 4, 0, 0, "cs2", "Counter-Strike 2"),
        clip("Runde", 3, 0, 0, "rl", "Rocket League"), clip("Ohne Namen", 2, 0, 0, "s:mystery", ""),
        clip("Lieblingsclip", 1, 0, 0, "desktop", "Desktop"),
    };
    clips[4].fav = true;
    // Supplies a name for a clip whose own game text is empty. The "?" for other ids would spoil
    // the "ROCKET" case if the lookup were used for clips that have a name.
    const GameNameOf names = [](std::string_view id) { return id == "s:mystery" ? "Geheimspiel" : "?"; };
    // The filter has three forms: none for all clips, the favourites constant, or a game id that
    // must match in full. The search runs on what the filter leaves.
    const struct {
        const char* name;
        GameFilter filter;
        const char* search;
        std::vector<std::string> want;
    } cases[] = {
        {"all", std::nullopt, "", {"Sieg", "Ärger im Spiel", "Runde", "Ohne Namen", "Lieblingsclip"}},
        {"favourites", std::string(kFavouritesFilter), "", {"Lieblingsclip"}},
        {"one game", std::string("rl"), "", {"Sieg", "Runde"}},
        {"game id is exact", std::string("r"), "", {}},
        {"part of a game name finds every clip of it", std::nullopt, "ROCKET", {"Sieg", "Runde"}},
        {"Unicode case", std::nullopt, "äRGER", {"Ärger im Spiel"}},
        {"name of a clip without its own", std::nullopt, "geheim", {"Ohne Namen"}},
        {"search inside the filter", std::string("rl"), "sieg", {"Sieg"}},
        {"title and game joined by a blank", std::nullopt, "runde rocket", {"Runde"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(titles(clips, visible_clip_indices(clips, c.filter, c.search, 0, names)), c.want);
    }
}

TEST(SortMenu, LabelsAndOutOfRangeValues) {
    ASSERT_EQ(clip_sort_labels().size(), 5u);
    EXPECT_EQ(clip_sort_labels()[1], "Älteste zuerst");
    EXPECT_EQ(clip_sort_label(4), "Nach Spiel");
    // The label of an unknown value is absent, while the sort itself falls back to Newest. The
    // closed menu and the list order rely on these two different answers.
    EXPECT_FALSE(clip_sort_label(7));
    EXPECT_EQ(clip_sort_from(7), ClipSort::Newest);
}

// ---- figures ----

TEST(LibraryFigures, FeaturedClipAndGameCounts) {
    std::vector<ClipInfo> clips = {clip("a", 3, 1, 0, "rl"), clip("b", 2, 2, 0, "cs2"), clip("c", 1, 4, 0, "rl")};
    EXPECT_EQ(featured_clip_index(clips), 0u) << "newest without favourite";
    clips[2].fav = true;
    // A favourite goes before any newer clip that is not one, here the oldest of the three.
    EXPECT_EQ(featured_clip_index(clips), 2u);
    EXPECT_FALSE(featured_clip_index({}));
    // Sizes 1, 2 and 4 add up to 7; a clip left out or counted twice would give another sum.
    EXPECT_EQ(total_clip_size(clips), 7u);

    const std::vector<GameInfo> games = {{"cs2", "CS2", "", "", ""}, {"val", "Valorant", "", "", ""},
                                         {"rl", "RL", "", "", ""}, {"lol", "LoL", "", "", ""},
                                         {"fn", "Fortnite", "", "", ""}};
    const std::vector<std::string> listed{"lol"};
    // A game stays if it has clips, is in `listed`, or is the one passed last. "val" is none of
    // these and drops out; "lol" and "fn" stay with a count of 0. The order is that of `games`.
    const auto counts = games_with_clip_counts(games, clips, listed, std::string_view("fn"));
    std::vector<std::pair<std::string, std::uint64_t>> got;
    for (const auto& [g, n] : counts) got.emplace_back(g.id, n);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::uint64_t>>{{"cs2", 1}, {"rl", 2}, {"lol", 0}, {"fn", 0}}));
}

TEST(ClipGrid, ColumnsAndCardSizes) {
    const auto wide = clip_grid_metrics(1000);
    // Five cards of at least 230 with four gaps of 16 would need 1214, so four fit. Each gets
    // (1000 - 3 x 16) / 4 = 238; the 16:9 thumbnail is 238 x 9 / 16 = 133.875 high, and the text
    // strip adds 58.
    EXPECT_EQ(wide.columns, 4u);
    EXPECT_FLOAT_EQ(wide.card_width, 238.0f);
    EXPECT_FLOAT_EQ(wide.thumb_height, 133.875f);
    EXPECT_FLOAT_EQ(wide.row_height, 191.875f);
    EXPECT_EQ(clip_grid_metrics(229).columns, 1u);
    // Exactly two cards of 230 and one gap of 16; a single point less drops to one column.
    EXPECT_EQ(clip_grid_metrics(476).columns, 2u);
    EXPECT_EQ(clip_grid_metrics(475).columns, 1u);
    // Negative and NaN widths still give one column, so code that divides by the column count
    // never meets a zero.
    EXPECT_EQ(clip_grid_metrics(-50).columns, 1u);
    EXPECT_EQ(clip_grid_metrics(std::nanf("")).columns, 1u);
}

}  // namespace
}  // namespace reelvane
