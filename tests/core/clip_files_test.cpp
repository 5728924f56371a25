// Clip files and their side files, under TZ=Europe/Berlin for the dates in
// clip names (both daylight-saving changes of 2024 fall into the cases).

#include <gtest/gtest.h>
#include <functional>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cmath>
#include <ctime>

#include "app/clip_folder.hpp"
#include "app/settings_store.hpp"
#include "core/clip_files.hpp"
#include "support/private_home.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;

// Sets access and modification time to whole seconds. The ASSERT leaves only this helper, not the
// calling test.
void set_mtime(const fs::path& p, std::time_t t) {
    const timeval times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimes(p.c_str(), times), 0);
}

class ClipFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
        // Comes before the folders and settings are made, so that whatever is looked up under the
        // home directory lands in the temporary root.
        test::use_private_home(root.path());
        fs::create_directories(clips);
        Settings s = settings_default();
        // Clip operations that take the settings accept files directly in this folder, so save_dir
        // has to be the same path that clip() writes to.
        s.save_dir = clips.string();
        settings.store(s);
    }

    // Puts a small text where a video would be. The tests pass in their own duration probe, so the
    // content matters only for its size.
    fs::path clip(const std::string& name, std::string_view bytes = "mp4") {
        const fs::path p = clips / name;
        test::write_text(p, bytes);
        return p;
    }

    // Declared before clips, whose initialiser uses it; members are built in declaration order.
    test::TempDir root{"reelvane-clips"};
    fs::path clips = root / "Videos/Reelvane";
    SettingsStore settings{settings_default()};
    int probes = 0;
    // Counts its calls in probes, so a test can tell a measured length from one read out of the
    // side file.
    DurationProbe probe_12_5 = [this](const fs::path&) -> std::optional<double> {
        ++probes;
        return 12.5;
    };
    DurationProbe probe_unknown = [](const fs::path&) -> std::optional<double> { return std::nullopt; };
};

TEST_F(ClipFiles, SideFilesAreNamedByTheWholeFileName) {
    const fs::path c = clips / "Fortnite 2024-05-01 10-00-00.mp4";
    const fs::path side = clips / ".tarnwick";
    EXPECT_EQ(clip_meta_path(c), side / "Fortnite 2024-05-01 10-00-00.mp4.json");
    EXPECT_EQ(clip_thumb_path(c), side / "Fortnite 2024-05-01 10-00-00.mp4.jpg");
    EXPECT_EQ(clip_side_path(c, SideFile::waveform), side / "Fortnite 2024-05-01 10-00-00.mp4.wave");
    EXPECT_TRUE(fs::is_directory(side)) << "created on demand";
    // Two clips that differ only in their extension keep apart.
    EXPECT_NE(clip_meta_path(clips / "a.mp4"), clip_meta_path(clips / "a.mkv"));
}

TEST_F(ClipFiles, SideFileMatchesTheGoldenJson) {
    const fs::path c = clip("Fortnite 2024-05-01 10-00-00.mp4");
    // Filled by position. 1714550400 is 2024-05-01 08:00 UTC, which is the 10-00-00 of the file
    // name in Berlin summer time.
    const Meta m{"Fortnite Clip", "fortnite", "Fortnite", 30.0, 1714550400, true, 0};
    ASSERT_TRUE(write_clip_meta(c, m));
    EXPECT_EQ(test::read_text(clip_meta_path(c)), test::read_text(fs::path(REELVANE_TEST_DATA) / "clips/meta_golden.json"));
    EXPECT_EQ(read_clip_meta(c), m);

    Meta odd = m;
    // Two thirds has no finite decimal form, so the exact comparison below passes only if enough
    // digits are written to give back the same double.
    odd.duration = 2.0 / 3.0;
    ASSERT_TRUE(write_clip_meta(c, odd));
    EXPECT_EQ(read_clip_meta(c).duration, 2.0 / 3.0) << "shortest form that reads back";

    // JSON has no NaN. The writer puts null in its place and the reader turns that null into 0
    // instead of rejecting the file.
    odd.duration = std::nan("");
    ASSERT_TRUE(write_clip_meta(c, odd));
    EXPECT_NE(test::read_text(clip_meta_path(c)).find("\"duration\": null,"), std::string::npos);
    Meta back = odd;
    // Only the duration changes on the way through the file. It has to be replaced here in any
    // case, since NaN is unequal even to itself.
    back.duration = 0;
    EXPECT_EQ(read_clip_meta(c), back) << "our own null must not wipe title and favourite";
}

// The reading is all or nothing: one member of the wrong type or range makes the whole record
// invalid, so a good title "T" next to "created": -1 is not returned either. Absent members take
// their defaults and unknown ones are skipped, and both still count as clean.
TEST_F(ClipFiles, ReadingSideFiles) {
    const fs::path c = clip("x.mp4");
    const struct {
        const char* name;
        const char* file;
        Meta want;
        MetaReadState state;
    } cases[] = {
        {"only fav", R"({"fav": true})", {.fav = true}, MetaReadState::clean},
        {"unknown keys ignored", R"({"title": "T", "rating": 5, "created": 7})", {.title = "T", .created = 7},
         MetaReadState::clean},
        {"integer duration", R"({"duration": 30})", {.duration = 30}, MetaReadState::clean},
        {"not JSON", R"({"title": "T", "fav": tr)", {}, MetaReadState::invalid},
        {"a key named twice", R"({"title": "A", "title": "B"})", {}, MetaReadState::invalid},
        {"negative time", R"({"title": "T", "created": -1})", {}, MetaReadState::invalid},
        {"fraction for a time", R"({"title": "T", "expires": 1.5})", {}, MetaReadState::invalid},
        {"string for a switch", R"({"title": "T", "fav": "yes"})", {}, MetaReadState::invalid},
        {"string for the duration", R"({"duration": "30"})", {}, MetaReadState::invalid},
        {"not an object", R"(["T"])", {}, MetaReadState::invalid},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        test::write_text(clip_meta_path(c), k.file);
        const MetaRead r = read_clip_meta_checked(c);
        // For the invalid cases want is an empty Meta, which proves that no half-read values leak
        // out beside the state.
        EXPECT_EQ(r.meta, k.want);
        EXPECT_EQ(r.state, k.state);
    }
    fs::remove(clip_meta_path(c));
    // A missing file has its own state, apart from invalid, because build_clip_info may create the
    // first but must leave the second alone.
    EXPECT_EQ(read_clip_meta_checked(c).state, MetaReadState::missing);
}

// Entries in place of a side file that are not ours: never waited on,
// followed or read, and never written over by a read-back either.
TEST_F(ClipFiles, SideFilesThatAreNoFilesOfOurs) {
    const fs::path c = clip("x.mp4", "0123456789");
    const fs::path side = clip_meta_path(c);
    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(side.c_str(), 0600), 0); }},
        {"a link to a good side file",
         [&] {
             // The target holds a valid record, so only the refusal to follow the link can give an
             // empty Meta.
             test::write_text(root / "elsewhere.json", R"({"title": "T"})");
             fs::create_symlink(root / "elsewhere.json", side);
         }},
        {"a link loop", [&] { fs::create_symlink(side.filename(), side); }},
        {"a folder", [&] { fs::create_directory(side); }},
        {"a huge file",
         [&] {
             test::write_text(side, R"({"title": "T"})");
             // Grows the file to 2 MiB with zero bytes. The expected state is unreadable, not
             // invalid, so the size is refused before any parsing.
             fs::resize_file(side, 2u << 20);
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Clears the entry of the previous case, a folder included. For a link it removes the link
        // and not its target.
        fs::remove_all(side);
        k.make();
        // Nobody writes to the FIFO, so a plain blocking open for reading would hang the test
        // here.
        const MetaRead r = read_clip_meta_checked(c);
        EXPECT_EQ(r.state, MetaReadState::unreadable);
        EXPECT_EQ(r.meta, Meta{});
        // The probe knows a length, which would normally be stored in the side file. The last
        // check of the loop shows that this write is left out when the entry is unreadable.
        const auto info = build_clip_info(c, probe_12_5);
        ASSERT_TRUE(info.has_value()) << "the clip itself is still listed";
        EXPECT_EQ(info->title, "x");
        EXPECT_EQ(read_clip_meta_checked(c).state, MetaReadState::unreadable) << "left as it was";
    }
}

TEST_F(ClipFiles, ClipWithoutSideFile) {
    const fs::path c = clip("Valorant 2024-05-01 10-00-00.mp4", "0123456789");
    // Differs on purpose from the date in the name: with no side file, created comes from the
    // modification time.
    set_mtime(c, 1700000000);
    const auto info = build_clip_info(c, probe_12_5);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->path, c.string());
    EXPECT_EQ(info->file_name, "Valorant 2024-05-01 10-00-00.mp4");
    // Title, game id and game are fallbacks for display. They do not reach the side file, as the
    // comparison with a Meta holding only a duration shows further down.
    EXPECT_EQ(info->title, "Valorant 2024-05-01 10-00-00");
    EXPECT_EQ(info->game_id, "desktop");
    EXPECT_EQ(info->game, "Desktop");
    EXPECT_EQ(info->thumbnail, std::nullopt);
    EXPECT_EQ(info->size, 10u);
    EXPECT_EQ(info->created, 1700000000u);
    EXPECT_EQ(info->duration, 12.5);
    // The measured length is kept, with an empty title.
    EXPECT_EQ(read_clip_meta(c), (Meta{.duration = 12.5}));
    ASSERT_TRUE(build_clip_info(c, probe_12_5));
    // The first call measured and stored 12.5, and the second took it from the side file, so the
    // counter stays at 1.
    EXPECT_EQ(probes, 1) << "measured once";

    test::write_text(clip_thumb_path(c), "jpg");
    // The thumbnail is looked up again on each call: the same clip had none before the jpg was
    // written.
    EXPECT_EQ(build_clip_info(c, probe_12_5)->thumbnail, clip_thumb_path(c).string());
}

TEST_F(ClipFiles, MissingClipAndUnknownLength) {
    EXPECT_EQ(build_clip_info(clips / "nope.mp4", probe_12_5), std::nullopt);
    const fs::path c = clip("b.mp4");
    // An unknown length is reported as 0, but that 0 is not stored as if it had been measured.
    EXPECT_EQ(build_clip_info(c, probe_unknown)->duration, 0);
    EXPECT_FALSE(fs::exists(clip_meta_path(c))) << "nothing to store";
}

// A side file that does not parse now (a half-written file of an older
// version, a disk error) may still be the only copy of a title.
TEST_F(ClipFiles, TornSideFileIsNeverWrittenBack) {
    const fs::path c = clip("Rust 2024-05-01 10-00-00 (gekürzt).mp4");
    // Cut off in the middle of a key. Two things would call for a write here: the length is
    // missing, and the stored time is far from the date in the name of a trimmed clip. Neither may
    // happen, or the readable remains of the title would be lost.
    const std::string torn = R"({"title": "Mein bester Clip", "fav": true, "created": 1999999999, "dura)";
    test::write_text(clip_meta_path(c), torn);
    const auto info = build_clip_info(c, probe_12_5);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->duration, 12.5);
    EXPECT_EQ(test::read_text(clip_meta_path(c)), torn);
}

TEST_F(ClipFiles, TrimmedCopyTakesTheDateInItsName) {
    const fs::path trimmed = clip("Fortnite 2024-05-01 10-00-00 (gekürzt).mp4");
    // The copy was saved just now while its name carries the recording date of the original, so
    // the stored time is far off and the name wins.
    ASSERT_TRUE(write_clip_meta(trimmed, {.title = "Kurz", .duration = 5, .created = unix_now()}));
    EXPECT_EQ(build_clip_info(trimmed, probe_12_5)->created, 1714550400u);
    EXPECT_EQ(read_clip_meta(trimmed).created, 1714550400u) << "written back";
    EXPECT_EQ(read_clip_meta(trimmed).title, "Kurz");

    const fs::path plain = clip("Fortnite 2024-05-01 10-00-00.mp4");
    const std::uint64_t now = unix_now();
    ASSERT_TRUE(write_clip_meta(plain, {.duration = 5, .created = now}));
    // The same distance between name and stored time changes nothing here: only a name with the
    // "(gekürzt)" mark is corrected.
    EXPECT_EQ(build_clip_info(plain, probe_12_5)->created, now);

    // Within two minutes of the name's date the saved time stays.
    ASSERT_TRUE(write_clip_meta(trimmed, {.duration = 5, .created = 1714550400 + 120}));
    // Exactly 120 seconds still counts as within the limit, so the stored value is returned
    // unchanged.
    EXPECT_EQ(build_clip_info(trimmed, probe_12_5)->created, 1714550400u + 120);
}

TEST_F(ClipFiles, DatesInClipNames) {
    // A date is a window of 19 characters searched from the left, read as Berlin time. On
    // 2024-03-31 the clock jumps from 02:00 to 03:00, so 02:30 does not exist and the search goes
    // on; 03:30 is 01:30 UTC, 1711848600. On 2024-10-27 02:30 comes twice, and the earlier one,
    // 00:30 UTC, gives 1729989000. 1969-12-31 23:00 lies two hours before the epoch and is raised
    // to 0, as the result is unsigned.
    const struct {
        const char* name;
        const char* file;
        std::optional<std::uint64_t> want;
    } cases[] = {
        {"summer time", "Fortnite 2024-05-01 10-00-00.mp4", 1714550400},
        {"winter time", "Clip 2024-01-15 12-30-45.mp4", 1705318245},
        {"shorter than a date", "2024-05-01 10-00", std::nullopt},
        {"no date", "Mein Clip vom Freitag.mp4", std::nullopt},
        {"the leftmost of two", "2024-05-01 10-00-00 2024-06-01 10-00-00", 1714550400},
        {"an impossible date is passed over", "2024-13-01 10-00-00 2024-05-01 10-00-00", 1714550400},
        {"30 February", "2024-02-30 10-00-00", std::nullopt},
        {"skipped hour", "Rust 2024-03-31 02-30-00.mp4", std::nullopt},
        {"skipped hour, then a valid date", "2024-03-31 02-30-00 2024-03-31 03-30-00", 1711848600},
        {"doubled hour gives the earlier instant", "2024-10-27 02-30-00", 1729989000},
        {"after the doubled hour", "2024-10-27 03-30-00", 1729996200},
        {"before 1970", "1969-12-31 23-00-00", 0},
        {"letters around it", "Äpfel & Öl 2024-05-01 10-00-00 (gekürzt)", 1714550400},
        {"a letter inside the window", "2024-05-01 10-0ä-00", std::nullopt},
        {"single-digit fields", "2024-5-1 10-00-00.mp4xyz", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_clip_name_date(c.file), c.want);
    }
}

TEST_F(ClipFiles, SetTitleAndFavourite) {
    const fs::path c = clip("Temp 2024-05-01 10-00-00.mp4");
    // The expiry is one day, 86400 seconds, after created.
    ASSERT_TRUE(write_clip_meta(c, {.title = "Temp Temp-Clip", .duration = 8, .created = 1714550400, .expires = 1714636800}));

    // Surrounding blanks and tabs are trimmed off. FavChoice::keep leaves the favourite flag
    // alone, and with it the expiry.
    auto renamed = set_clip_meta(settings, c, "  Ace im Finale \t", FavChoice::keep, probe_12_5);
    ASSERT_TRUE(renamed.has_value()) << renamed.error();
    EXPECT_EQ(renamed->title, "Ace im Finale");
    EXPECT_EQ(renamed->expires, 1714636800u);
    EXPECT_FALSE(renamed->fav);

    // No title means leave it as it is, unlike an empty title, which clears it. Turning the
    // favourite on also sets the expiry to 0.
    auto fav = set_clip_meta(settings, c, std::nullopt, FavChoice::on, probe_12_5);
    ASSERT_TRUE(fav.has_value()) << fav.error();
    EXPECT_TRUE(fav->fav);
    EXPECT_EQ(fav->expires, 0u) << "a favourite is never cleaned up";
    EXPECT_EQ(fav->title, "Ace im Finale");

    // A blank title is trimmed to an empty one. The returned info then falls back to the file name
    // without its extension.
    auto cleared = set_clip_meta(settings, c, " ", FavChoice::off, probe_12_5);
    ASSERT_TRUE(cleared.has_value());
    EXPECT_EQ(cleared->title, "Temp 2024-05-01 10-00-00") << "an empty title shows the stem";
    EXPECT_FALSE(cleared->fav);
    // The stored length outlives all three changes; the probe would have given 12.5.
    EXPECT_EQ(read_clip_meta(c).duration, 8);

    EXPECT_EQ(set_clip_meta(settings, clips / "weg.mp4", "x", FavChoice::keep, probe_12_5).error(), "Clip nicht gefunden");
}

TEST_F(ClipFiles, ConfinementToTheClipFolder) {
    const fs::path inside = clip("a.mp4");
    fs::create_directories(clips / "sub");
    test::write_text(clips / "sub/b.mp4", "x");
    // "Reelvane2" begins with the folder's own path, so a comparison of plain string prefixes
    // would let its files through.
    const fs::path sibling = clips.parent_path() / "Reelvane2";
    fs::create_directories(sibling);
    test::write_text(sibling / "c.mp4", "x");
    test::write_text(root / "outside.mp4", "x");
    // The two links separate where a path stands from where it leads: link.mp4 stands in the
    // folder and leads out, link-in.mp4 does the opposite. The target decides, so the first is
    // refused and the second accepted.
    fs::create_symlink(root / "outside.mp4", clips / "link.mp4");
    fs::create_symlink(clips / "a.mp4", root / "link-in.mp4");

    const struct {
        const char* name;
        fs::path path;
        // On success this is the resolved path, not the one passed in: "sub/../a.mp4" and
        // link-in.mp4 both give the path of a.mp4.
        Result<std::string> want;
    } cases[] = {
        {"a clip of the folder", inside, inside.string()},
        {"dots that end in the folder", clips / "sub/../a.mp4", inside.string()},
        {"a link from outside to a clip", root / "link-in.mp4", inside.string()},
        {"a sub-folder", clips / "sub/b.mp4", std::unexpected("Clip liegt nicht im Clip-Ordner")},
        {"a link that leads outside", clips / "link.mp4", std::unexpected("Clip liegt nicht im Clip-Ordner")},
        {"a sibling whose name starts like the folder", sibling / "c.mp4", std::unexpected("Clip liegt nicht im Clip-Ordner")},
        {"the folder itself", clips, std::unexpected("Clip liegt nicht im Clip-Ordner")},
        {"a missing file", clips / "weg.mp4", std::unexpected("Clip nicht gefunden")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolve_clip_path(settings, c.path), c.want);
    }
    // The functions that change files have to apply the same confinement themselves; the sibling's
    // file must still be there afterwards.
    EXPECT_EQ(delete_clip(settings, sibling / "c.mp4").error(), "Clip liegt nicht im Clip-Ordner");
    EXPECT_TRUE(fs::exists(sibling / "c.mp4"));
    EXPECT_EQ(set_clip_meta(settings, clips / "link.mp4", "x", FavChoice::on, probe_12_5).error(), "Clip liegt nicht im Clip-Ordner");
    // A refused change must not leave a side file behind either.
    EXPECT_FALSE(fs::exists(clip_meta_path(clips / "link.mp4")));
}

TEST_F(ClipFiles, DeletingAClipTakesItsSideFiles) {
    const fs::path c = clip("d.mp4");
    for (auto kind : {SideFile::meta, SideFile::thumbnail, SideFile::waveform}) test::write_text(clip_side_path(c, kind), "x");
    // Its side file d.mp4.mp4.json starts with "d.mp4" too, so a deletion by name prefix would
    // take it along. Only exact side names may go.
    const fs::path other = clip("d.mp4.mp4");
    test::write_text(clip_meta_path(other), "{}");

    ASSERT_TRUE(delete_clip(settings, c));
    EXPECT_FALSE(fs::exists(c));
    for (auto kind : {SideFile::meta, SideFile::thumbnail, SideFile::waveform}) EXPECT_FALSE(fs::exists(clip_side_path(c, kind)));
    EXPECT_TRUE(fs::exists(clip_meta_path(other)));

    // Side files of a missing one are no error.
    const fs::path bare = clip("e.mp4");
    EXPECT_TRUE(delete_clip_files(bare));
}

TEST_F(ClipFiles, ClipThatCannotBeDeletedKeepsItsSideFiles) {
    // A folder under a clip's name: unlink refuses it as it would a busy file.
    const fs::path c = clips / "f.mp4";
    // The side files are made for this folder as for a clip, so that the failed unlink has
    // something to spare.
    fs::create_directories(c);
    test::write_text(clip_meta_path(c), "{}");
    test::write_text(clip_thumb_path(c), "jpg");
    auto r = delete_clip_files(c);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("Löschen fehlgeschlagen: ")) << r.error();
    EXPECT_TRUE(r.error().ends_with(")")) << "the system's text with its code";
    // The clip has to go first and the side files only after it succeeded. In the other order a
    // failed deletion would leave a clip without its title and favourite mark.
    EXPECT_TRUE(fs::exists(clip_meta_path(c)));
    EXPECT_TRUE(fs::exists(clip_thumb_path(c)));
}

}  // namespace
}  // namespace reelvane
