// The game-profiles page and its editor: the search and its order, the
// texts, the "läuft" marks and the setters alone; then the page in a
// headless toolkit over the fake core, clicked through the test map it
// writes each frame (TW_TEST_UIMAP) and read through a recording painter.

#include <gtest/gtest.h>

#include <map>

#include <fmt/format.h>

#include "base/text.hpp"
#include "support/recording_painter.hpp"
#include "support/settings_ui_fixture.hpp"
#include "ui/pages/profile_editor.hpp"
#include "ui/pages/profiles_page.hpp"
#include "ui/pages/settings_rows.hpp"
#include "ui/state/ui_app.hpp"

namespace reelvane::ui {
namespace {

using test::Drawn;
using test::RecordingPainter;

// The tests tell games apart by id and name; the other three values are the same for every game
// made here.
GameInfo game(std::string id, std::string name) { return {std::move(id), std::move(name), "G", "#7c5cff", "#2b1d52"}; }

// Keeps the order of the list, so one comparison of ids checks both which games were chosen and
// how they were sorted.
std::vector<std::string> ids_of(const std::vector<GameInfo>& games) {
    std::vector<std::string> out;
    for (const auto& g : games) out.push_back(g.id);
    return out;
}

// ---- search and order ----

// A detected game, two installed, three others, and an installed game that
// has a profile already (never a candidate).
struct SearchTable {
    // The order is deliberately neither alphabetical nor grouped by installed games, so a function
    // that sorts can be told from one that keeps the list's order.
    std::vector<GameInfo> games{game("tac", "Tactics Arena"),  game("cs2", "Counter-Strike 2"), game("rl", "Rocket League"),
                                game("s:ökosim", "Ökosim"),    game("mc", "Minecraft"),        game("phys", "physics lab"),
                                game("val", "Valorant")};
    std::vector<std::string> installed{"rl", "mc", "val"};
    std::string detected = "cs2";
    // "val" is installed and has a profile, so its absence from the results can only come from the
    // profile.
    Settings settings = [] {
        Settings s = settings_default();
        s.profiles["val"] = GameProfile{};
        return s;
    }();
};

// An empty search offers the detected and installed games only; typed text opens the whole list.
// For "e" the detected "cs2" leads, "mc" and "rl" follow as installed ones by name, and "tac"
// comes last although it stands first in the table. Ids match only as a whole, names by any part.
TEST(ProfileSearch, FilterAndOrderOverATable) {
    const SearchTable t;
    const struct {
        const char* search;
        std::vector<std::string> want;
    } cases[] = {
        {"", {"cs2", "mc", "rl"}},                 // detected, then installed by name; "val" has a profile
        {"cs", {"phys", "tac"}},                   // names holding "cs", by lower-cased name; "cs2" is no name match
        {"CS", {"phys", "tac"}},                   // the typed text is lower-cased
        {"rl", {"rl"}},                            // an exact id
        {"RL", {"rl"}},
        {"ph", {"phys"}},                          // the name, not the id prefix "ph" of "phys"
        {"ta", {"tac"}},                           // "tactics arena"; "tac" is no exact id match here
        {"s:ök", {}},                              // an id prefix never matches
        {"ö", {"s:ökosim"}},                       // Unicode lower case of "Ökosim"
        {"Ö", {"s:ökosim"}},
        {"s:ökosim", {"s:ökosim"}},
        {"e", {"cs2", "mc", "rl", "tac"}},         // detected, installed, others
        {"val", {}},                               // has a profile
        {"zelda", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        EXPECT_EQ(ids_of(profile_candidates(t.games, t.settings, c.search, t.installed, t.detected)), c.want);
    }
    // Without a detection "cs2" drops out, because it is not among the installed games and nothing
    // was typed.
    EXPECT_EQ(ids_of(profile_candidates(t.games, t.settings, "", t.installed, std::nullopt)),
              (std::vector<std::string>{"mc", "rl"}))
        << "nothing detected: the installed ones";
}

// profile_candidates puts "cs2" first for the same query "e"; the filter alone leaves the games as
// the table lists them, so the ranking is a separate step.
TEST(ProfileSearch, FilterKeepsListOrderAndTakesALowerCasedQuery) {
    const SearchTable t;
    EXPECT_EQ(ids_of(profile_search_filter(t.games, t.settings, "e", t.installed, t.detected)),
              (std::vector<std::string>{"tac", "cs2", "rl", "mc"}));
    // The id is "rl" and names are compared in lower case, so a capital query finds nothing here.
    // The caller has to lower-case it first, as the table above shows profile_candidates doing for
    // "RL".
    EXPECT_TRUE(profile_search_filter(t.games, t.settings, "RL", t.installed, t.detected).empty())
        << "the filter compares with the query as given";
}

TEST(ProfileSearch, TextsAroundTheRows) {
    // The number is what remains after eight shown rows: 12 - 8 = 4. With exactly eight nothing is
    // left over, so there is no line.
    EXPECT_EQ(more_candidates_text(12), std::optional<std::string>("… und 4 weitere – Suche genauer eingeben"));
    EXPECT_EQ(more_candidates_text(9), std::optional<std::string>("… und 1 weitere – Suche genauer eingeben"));
    EXPECT_EQ(more_candidates_text(8), std::nullopt);
    EXPECT_EQ(more_candidates_text(0), std::nullopt);

    // Every installed game has a profile and nothing is typed.
    SearchTable t;
    // "cs2" needs a profile too: as the detected game it would otherwise still be offered,
    // although it is not installed.
    for (const auto& id : t.installed) t.settings.profiles[id] = GameProfile{};
    t.settings.profiles["cs2"] = GameProfile{};
    ASSERT_TRUE(profile_candidates(t.games, t.settings, "", t.installed, t.detected).empty());
    EXPECT_EQ(no_candidates_text(""), "Alle deine Spiele haben schon ein Profil.");
    EXPECT_EQ(no_candidates_text("zelda"), "Kein Spiel gefunden. Läuft es gerade, erkennt Reelvane es automatisch.");

    const std::vector<std::string> installed{"rl"};
    EXPECT_EQ(candidate_subtitle("cs2", "cs2", installed), "läuft gerade · Profil anlegen");
    EXPECT_EQ(candidate_subtitle("rl", "cs2", installed), "installiert · Profil anlegen");
    // A game that is both running and installed is described as running; the detection is the
    // stronger statement.
    EXPECT_EQ(candidate_subtitle("rl", "rl", installed), "läuft gerade · Profil anlegen");
    EXPECT_EQ(candidate_subtitle("tac", std::nullopt, installed), "Profil anlegen");
}

// ---- rows ----

TEST(ProfileRows, RunningMarkGoesToWhatTheRecorderApplies) {
    Settings with_profile = settings_default();
    with_profile.profiles["cs2"] = GameProfile{};
    const Settings without = settings_default();
    // Standard is marked when recording runs and the detected game has no profile, or when nothing
    // is detected. The game's own check takes no settings, which is why the second case is true
    // for both functions.
    const struct {
        const char* name;
        const Settings* settings;
        std::optional<std::string_view> detected;
        bool recording;
        bool standard, game_row;
    } cases[] = {
        {"detected game with a profile: its row", &with_profile, "cs2", true, false, true},
        {"detected game without a profile: Standard", &without, "cs2", true, true, true},
        {"nothing detected while recording: Standard", &with_profile, std::nullopt, true, true, false},
        {"not recording: no mark", &with_profile, "cs2", false, false, false},
        {"not recording, nothing detected: no mark", &without, std::nullopt, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(standard_row_running(*c.settings, c.detected, c.recording), c.standard);
        EXPECT_EQ(profile_row_running("cs2", c.detected, c.recording), c.game_row);
    }
    // Recording alone is not enough: the row's id has to be the detected one.
    EXPECT_FALSE(profile_row_running("mc", "cs2", true));
}

TEST(ProfileRows, SummariesAndTitles) {
    const Settings d = settings_default();
    EXPECT_EQ(global_profile_summary(d), "60 FPS · Monitor · 1 Tonspur");
    EXPECT_EQ(standard_row_subtitle(d), "60 FPS · Monitor · 1 Tonspur · alle Spiele ohne Profil");
    // All three parts of the summary change together here, so each is seen to follow its own
    // field: the rate, the capture source and the number of tracks.
    Settings s = d;
    s.fps = 144;
    s.capture_game = true;
    s.audio_tracks = true;
    EXPECT_EQ(global_profile_summary(s), "144 FPS · Nur Spiel · 3 Tonspuren");

    const std::vector<GameInfo> games{game("mc", "Minecraft")};
    EXPECT_EQ(profile_editor_title(games, std::nullopt), "Standard (alle Spiele ohne eigenes Profil)");
    EXPECT_EQ(profile_editor_title(games, "mc"), "Profil: Minecraft");
    // The id is data. "%s" must not be read as a format, and "##" must not cut the title the way
    // ImGui hides the rest of a label after it.
    EXPECT_EQ(profile_editor_title(games, "s:%s ##x"), "Profil: s:%s ##x") << "an unknown game under its id";
}

// ---- editor ----

TEST(ProfileEditorTexts, ChoicesAndHints) {
    // A value between the presets has no index, rather than that of the nearest one, so the editor
    // can show that no option is chosen. OffPresetValuesSelectNoOption checks this on the page.
    EXPECT_EQ(profile_choice_index(kProfileQualities, 18), std::nullopt);
    EXPECT_EQ(profile_choice_index(kProfileQualities, 17), std::optional<std::size_t>(1));
    EXPECT_EQ(profile_choice_index(kProfileClipSeconds, 45), std::nullopt);
    EXPECT_EQ(profile_choice_index(kProfileClipSeconds, 120), std::optional<std::size_t>(3));

    const std::string off = audio_tracks_hint(false);
    // Only the end is compared, since the note in brackets is what the switched-off microphone
    // adds. The text for a working microphone is compared in full.
    EXPECT_TRUE(off.ends_with("ideal zum Schneiden (Mikrofon ist gerade aus – dann gibt es nur eine Spur).")) << off;
    EXPECT_EQ(audio_tracks_hint(true),
              "Getrennt: Spur 1 Spiel + Mikro, Spur 2 nur Spiel, Spur 3 nur Mikro – ideal zum Schneiden.");

    // The two forms cannot collide: a game's salt carries the prefix "prof-", so even a game with
    // the id "std" would get "prof-std".
    EXPECT_EQ(profile_fps_salt(std::string("cs2")), "prof-cs2");
    EXPECT_EQ(profile_fps_salt(std::nullopt), "std");
}

// The settings' seven global fields set from a profile, written out here
// on their own so the test does not lean on the code under test.
void set_globals(Settings& s, const GameProfile& g) {
    // The order matches GameProfile's own fields, which the tests fill by position: rate, quality,
    // clip seconds, capture, tracks, input overlay, facecam.
    s.fps = g.fps;
    s.quality = g.quality;
    s.clip_seconds = g.clip_seconds;
    s.capture_game = g.capture_game;
    s.audio_tracks = g.audio_tracks;
    s.input_overlay = g.input_overlay;
    s.facecam = g.facecam;
}

TEST(ProfileSetter, EachControlChangesOnlyItsFieldOfItsTarget) {
    Settings base = settings_default();
    // The globals and "mc" hold different rates, qualities and lengths, so an edit that starts
    // from the wrong target shows up. "zz" is a bystander that no case may touch.
    const GameProfile globals{60, 15, 30, false, false, false, false};
    set_globals(base, globals);
    const GameProfile mc{144, 17, 60, true, true, true, false};
    base.profiles["mc"] = mc;
    base.profiles["zz"] = GameProfile{30, 20, 15, false, false, false, true};

    using Change = GameProfile (*)(GameProfile);
    const struct {
        const char* name;
        ProfileControl control;
        ProfileValue value;
        Change change;
    } cases[] = {
        {"Bildrate", ProfileControl::Fps, std::uint32_t{120}, [](GameProfile g) { g.fps = 120; return g; }},
        {"Qualität", ProfileControl::Quality, std::uint32_t{20}, [](GameProfile g) { g.quality = 20; return g; }},
        {"Clip-Länge", ProfileControl::ClipSeconds, std::uint32_t{300}, [](GameProfile g) { g.clip_seconds = 300; return g; }},
        {"Was aufgenommen wird", ProfileControl::CaptureGame, true, [](GameProfile g) { g.capture_game = true; return g; }},
        {"Tonspuren", ProfileControl::AudioTracks, false, [](GameProfile g) { g.audio_tracks = false; return g; }},
        {"Tastatur & Maus", ProfileControl::InputOverlay, {}, [](GameProfile g) { g.input_overlay = !g.input_overlay; return g; }},
        {"Facecam", ProfileControl::Facecam, {}, [](GameProfile g) { g.facecam = !g.facecam; return g; }},
    };
    // Each control runs against three targets, each on a fresh copy of `base`. Whole settings are
    // compared, so a stray write to any other field or profile fails the case as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Settings s = base;
            // The setter is built first and then called on the settings it is to change; building
            // it alone has no effect.
            profile_or_global_setter("mc", c.control, c.value)(s);
            Settings want = base;
            want.profiles["mc"] = c.change(mc);
            EXPECT_EQ(s, want) << "an existing profile: only its field";
        }
        {
            Settings s = base;
            // A profile may vanish between the click and the moment its edit is applied. Looking
            // it up with operator[] would bring it back with default values, which this comparison
            // would catch.
            s.profiles.erase("mc");
            const Settings before = s;
            profile_or_global_setter("mc", c.control, c.value)(s);
            EXPECT_EQ(s, before) << "a removed profile: nothing changes, nothing is re-created";
        }
        {
            Settings s = base;
            // No id means Standard. Both profiles have to stay as they are, although "mc" has the
            // same seven fields.
            profile_or_global_setter(std::nullopt, c.control, c.value)(s);
            Settings want = base;
            set_globals(want, c.change(globals));
            EXPECT_EQ(s, want) << "Standard: only the global field, never a profile";
        }
    }
}

TEST(ProfileSetter, SwitchesNegateOncePerApplyAndWrongKindsChangeNothing) {
    Settings s = settings_default();
    s.profiles["mc"] = GameProfile{};
    // A switch carries no target value. It negates what it finds when it is applied, not what was
    // there when the setter was made, so calling the same one twice ends at the start.
    auto flip = profile_or_global_setter("mc", ProfileControl::Facecam);
    flip(s);
    EXPECT_TRUE(s.profiles["mc"].facecam);
    flip(s);
    EXPECT_FALSE(s.profiles["mc"].facecam) << "each apply flips once";

    const Settings before = s;
    // Three mismatches: a bool for a number, a number for a bool, and no value where one is
    // needed. None is converted, so the 1 does not count as true.
    profile_or_global_setter(std::nullopt, ProfileControl::Fps, true)(s);
    profile_or_global_setter("mc", ProfileControl::CaptureGame, std::uint32_t{1})(s);
    profile_or_global_setter("mc", ProfileControl::Quality, {})(s);
    EXPECT_EQ(s, before);
}

// ---- the page over the fake core ----

class ProfilesPage : public test::SettingsUiFixture {
protected:
    // The data directory is set before start(), so the window never runs with the user's own. With
    // no game selected and an empty search, the page opens on Standard and offers "mc" and "rl";
    // "cs2" is known but not installed.
    void SetUp() override {
        env.set("XDG_DATA_HOME", (dir.path() / "data").string());  // no game icons cached: their tiles
        start(ImVec2{1280, 2000});  // the whole page without scrolling
        app().games = {game("mc", "Minecraft"), game("rl", "Rocket League"), game("cs2", "Counter-Strike 2")};
        app().installed_game_ids = {"mc", "rl"};
    }

    void draw() override {
        // The painter collects shapes until it is cleared, so without this the text searches and
        // counts would also find those of earlier frames.
        p.clear();
        draw_profiles_page(app(), p, kPageWidth);
        // Edits pushed while drawing take effect only here, after the page is on the painter. A
        // click's own frame therefore still shows the old state, and tests that look at the new
        // picture draw one more frame.
        apply_intents(app(), app().intents);  // as the frame does once the page has drawn
        ui_map_flush();
    }
    // A click on a text the painter drew in a fresh frame.
    void click_text(std::string_view text) {
        // The text's place can have moved since the last frame, so the click goes by a new one. If
        // the text is missing, the assertion leaves only this helper; the test is marked failed
        // but runs on.
        frame();
        const Drawn* d = p.find_text(text);
        ASSERT_NE(d, nullptr) << "no text " << text;
        click_at(d->rect.center());
    }
    // The title is drawn in capitals, which is why the prefixes are too. The fallback is a text no
    // title equals, so a missing title fails with a readable message.
    std::string editor_title() const {
        for (const auto& t : p.texts())
            if (t.starts_with("PROFIL: ") || t.starts_with("STANDARD (")) return t;
        return "(none)";
    }
    const Drawn* card_border() const {
        // The corner radius of 16 is what picks out the editor card among the stroked rectangles;
        // the first match is taken. A changed radius makes this return null.
        for (const Drawn* d : p.of_kind(Drawn::RectStroke))
            if (d->radius == 16) return d;
        return nullptr;
    }
    // Cells drawn as chosen in the editor's segmented controls.
    std::size_t highlighted_cells() const {
        std::size_t n = 0;
        // A chosen cell is recognised by its fill alone, violet at 22 %, so the count covers all
        // the segmented controls at once.
        for (const Drawn* d : p.of_kind(Drawn::RectFilled))
            if (d->color == color_alpha(palette::kViolet, 0.22f)) ++n;
        return n;
    }

    RecordingPainter p;
};

TEST_F(ProfilesPage, CandidateClickAddsTheGlobalValuesSelectsAndEmptiesTheSearch) {
    // Values unlike the defaults show that the new profile copies the global settings and does not
    // start from a plain GameProfile.
    app().settings.fps = 120;
    app().settings.quality = 17;
    app().settings.clip_seconds = 60;
    app().settings.capture_game = true;
    app().settings.input_overlay = true;
    // In capitals, so the page's search has to ignore case to find Minecraft.
    app().profiles_page.search = "MINE";
    frame();
    EXPECT_NE(p.find_text("Minecraft"), nullptr);
    EXPECT_FALSE(map().contains("profile_candidate1")) << "only Minecraft matches";
    click("profile_candidate0");

    ASSERT_EQ(applied.size(), 1u);
    ASSERT_TRUE(app().settings.profiles.contains("mc"));
    // By position: 120 FPS, quality 17, 60 seconds, game only, one track, input overlay on,
    // facecam off. The tracks and the facecam were left at their global values.
    EXPECT_EQ(app().settings.profiles.at("mc"), (GameProfile{120, 17, 60, true, false, true, false}));
    EXPECT_EQ(app().profiles_page.selected, std::optional<std::string>("mc"));
    EXPECT_EQ(app().profiles_page.search, "");
    EXPECT_EQ(editor_title(), "STANDARD (ALLE SPIELE OHNE EIGENES PROFIL)") << "the click's frame drew Standard";

    // Only this frame is drawn with the new selection, so the title, the violet border and the
    // delete button appear now.
    frame();
    EXPECT_EQ(editor_title(), "PROFIL: MINECRAFT");
    ASSERT_NE(card_border(), nullptr);
    EXPECT_EQ(card_border()->color, color_alpha(palette::kViolet, 0.35f));
    EXPECT_TRUE(map().contains("profile_delete"));
    EXPECT_NE(p.find_text("120 FPS · Nur Spiel · 1 Tonspur"), nullptr) << "the new row's summary";
}

TEST_F(ProfilesPage, FailedAddToastsAndTheSelectionIsClearedNextFrame) {
    // Refuses only settings that contain the new profile, so just the add fails.
    reject = [](const Settings& s) { return s.profiles.contains("mc"); };
    click("profile_candidate0");  // empty search: the installed games, Minecraft first
    // The attempt is recorded even though it was refused; the window's own settings stay without
    // the profile.
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_TRUE(app().settings.profiles.empty());
    ASSERT_TRUE(app().toast);
    EXPECT_EQ(app().toast->title, "Nicht gespeichert");
    EXPECT_EQ(app().toast->detail, "Datei schreibgeschützt");
    // The selection is set without waiting for the result of the save. It is the next frame that
    // finds no such profile and goes back to Standard.
    EXPECT_EQ(app().profiles_page.selected, std::optional<std::string>("mc")) << "points to the missing profile";
    frame();
    EXPECT_EQ(app().profiles_page.selected, std::nullopt);
    EXPECT_EQ(editor_title(), "STANDARD (ALLE SPIELE OHNE EIGENES PROFIL)");
    EXPECT_EQ(card_border()->color, white_veil(17));
}

TEST_F(ProfilesPage, DeleteRemovesTheProfileAndSelectsStandardInTheSameFrame) {
    app().settings.profiles["mc"] = GameProfile{};
    // A second profile shows that the delete removes the selected one and not the whole list.
    app().settings.profiles["rl"] = GameProfile{};
    app().profiles_page.selected = "mc";
    click("profile_delete");
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_FALSE(app().settings.profiles.contains("mc"));
    EXPECT_TRUE(app().settings.profiles.contains("rl"));
    // Checked before another frame is drawn, so this cannot be the fallback for a vanished
    // selection that FailedAddToastsAndTheSelectionIsClearedNextFrame relies on.
    EXPECT_EQ(app().profiles_page.selected, std::nullopt);
    frame();
    EXPECT_FALSE(map().contains("profile_delete")) << "Standard has no delete button";
    EXPECT_NE(p.find_text("Minecraft"), nullptr) << "a candidate again";
}

TEST_F(ProfilesPage, CustomRateOfOneGameDoesNotOpenItForStandard) {
    app().settings.profiles["mc"] = GameProfile{};
    app().profiles_page.selected = "mc";
    frame();
    // The width of the closed control is the measure for the rest of the test. The open one adds a
    // gap of 6 and a field of 96.
    const float closed = find("profile_Bildrate").width();
    click_text("Eigene …");
    frame();
    EXPECT_EQ(find("profile_Bildrate").width(), closed + 6 + 96) << "the number field stands right of the cells";
    EXPECT_TRUE(applied.empty()) << "opening the field writes nothing";

    // Going to Standard and back shows that the open field is remembered for each target on its
    // own: Standard stays closed, and the game's is open again without another click on "Eigene
    // …".
    click("profile_standard");
    EXPECT_EQ(app().profiles_page.selected, std::nullopt);
    frame();
    EXPECT_EQ(find("profile_Bildrate").width(), closed);
    click("profile_row0");
    frame();
    EXPECT_EQ(find("profile_Bildrate").width(), closed + 6 + 96) << "kept for the game";
}

TEST_F(ProfilesPage, SwitchFlipsTheProfileOncePerClick) {
    app().settings.profiles["mc"] = GameProfile{};
    app().profiles_page.selected = "mc";
    // The map's id is the row's label with underscores for spaces, and "#0" is the row's first
    // control.
    click("Tastatur_&_Maus_im_Clip#0");
    EXPECT_TRUE(app().settings.profiles.at("mc").input_overlay);
    EXPECT_FALSE(app().settings.input_overlay);
    click("Tastatur_&_Maus_im_Clip#0");
    EXPECT_FALSE(app().settings.profiles.at("mc").input_overlay);
    // Two clicks, two edits. A switch that reacted in more than one frame of a click would flip
    // back and leave more entries here.
    EXPECT_EQ(applied.size(), 2u);
}

TEST_F(ProfilesPage, StandardEditsTheGlobalValuesOnly) {
    app().settings.profiles["mc"] = GameProfile{};
    // A copy taken before the clicks, so the last check compares all profiles and not just one
    // field.
    const auto profiles = app().settings.profiles;
    click_text("Nur das Spiel");
    EXPECT_TRUE(app().settings.capture_game);
    // The label is in minutes, the stored value in seconds: 5 min is 300.
    click_text("5 min");
    EXPECT_EQ(app().settings.clip_seconds, 300u);
    EXPECT_EQ(app().settings.profiles, profiles);
}

TEST_F(ProfilesPage, OffPresetValuesSelectNoOption) {
    // 18 and 45 lie between the presets, while 60 FPS is one of them. The page has to show such
    // values without rounding or changing them.
    app().settings.profiles["mc"] = GameProfile{60, 18, 45, false, false, false, false};
    app().profiles_page.selected = "mc";
    frame();
    // The rate (60), the capture and the tracks choices; none of quality and clip length.
    EXPECT_EQ(highlighted_cells(), 3u);
    // Picking a preset replaces the odd value with 17, and the quality gains its highlighted cell:
    // three become four. The clip length of 45 still has none.
    click_text("Hoch");
    EXPECT_EQ(app().settings.profiles.at("mc").quality, 17u);
    frame();
    EXPECT_EQ(highlighted_cells(), 4u);
}

TEST_F(ProfilesPage, TwelveCandidatesGiveEightRows) {
    app().games.clear();
    app().installed_game_ids.clear();
    for (int i = 0; i < 12; ++i) {
        // The zero padding makes the order by name the same as by number. Without it "Spiel 10"
        // would sort before "Spiel 2", and the first eight rows would be other games.
        app().games.push_back(game(fmt::format("g{:02}", i), fmt::format("Spiel {:02}", i)));
        app().installed_game_ids.push_back(fmt::format("g{:02}", i));
    }
    frame();
    const auto m = map();
    // Rows count from 0, so the eighth and last is number 7.
    EXPECT_TRUE(m.contains("profile_candidate7"));
    EXPECT_FALSE(m.contains("profile_candidate8"));
    EXPECT_NE(p.find_text("Spiel 07"), nullptr);
    EXPECT_EQ(p.find_text("Spiel 08"), nullptr);
}

// The order comes from the ids, not from the names shown: "mc" is drawn as Minecraft but sorted by
// its id. Capitals come before small letters in bytes, so "Zulu" leads. Ids without a known game
// are shown as they are, with "%s" and "##" untouched.
TEST_F(ProfilesPage, UnknownIdsAreListedAsDataInByteOrder) {
    app().settings.profiles["s:%s ##geheim"] = GameProfile{144, 15, 30, true, true, false, false};
    app().settings.profiles["mc"] = GameProfile{};
    app().settings.profiles["Zulu"] = GameProfile{};
    frame();
    const auto rows = map();
    ASSERT_TRUE(rows.contains("profile_row2"));
    // Byte order: "Zulu" < "mc" < "s:…".
    EXPECT_LT(rows.at("profile_row0").min.y, rows.at("profile_row1").min.y);
    const Drawn* zulu = p.find_text("Zulu");
    const Drawn* mc = p.find_text("Minecraft");
    const Drawn* unknown = p.find_text("s:%s ##geheim");
    ASSERT_TRUE(zulu && mc && unknown);
    EXPECT_LT(zulu->rect.min.y, mc->rect.min.y);
    EXPECT_LT(mc->rect.min.y, unknown->rect.min.y);
    EXPECT_NE(p.find_text("144 FPS · Nur Spiel · 3 Tonspuren"), nullptr);

    click("profile_row2");
    // The whole id has to survive the click. Cut at "##", it would name no profile, and the next
    // frame would fall back to Standard.
    EXPECT_EQ(app().profiles_page.selected, std::optional<std::string>("s:%s ##geheim"));
    frame();
    EXPECT_EQ(editor_title(), "PROFIL: S:%S ##GEHEIM");
}

TEST_F(ProfilesPage, SelectionOfAVanishedProfileFallsBackToStandard) {
    app().profiles_page.selected = "mc";  // removed by another change
    frame();
    EXPECT_EQ(app().profiles_page.selected, std::nullopt);
    EXPECT_EQ(editor_title(), "STANDARD (ALLE SPIELE OHNE EIGENES PROFIL)");
    // The fallback changes the page's selection only; drawing must not save settings on its own.
    EXPECT_TRUE(applied.empty());
}

TEST_F(ProfilesPage, RunningMarkOnTheDetectedGamesRow) {
    app().settings.profiles["cs2"] = GameProfile{};
    // The mark needs both the detected game and a running recorder; the page takes them from the
    // window's state.
    app().current_game = game("cs2", "Counter-Strike 2");
    app().status.running = true;
    frame();
    // Compares the whole text, so the subtitle "läuft gerade · Profil anlegen" of a candidate does
    // not count as a mark. It reads the painter anew on each call and so follows the latest frame.
    const auto marks = [&] {
        std::vector<float> ys;
        for (const auto& s : p.shapes)
            if (s.kind == Drawn::Text && s.text == "läuft") ys.push_back(s.rect.center().y);
        return ys;
    };
    ASSERT_EQ(marks().size(), 1u);
    const Rect row = find("profile_row0");
    EXPECT_TRUE(marks()[0] > row.min.y && marks()[0] < row.max.y) << "on the game's row, not on Standard";
    // With its profile gone the game is recorded under Standard, so the one mark moves there. The
    // game itself becomes a candidate again, offered as running although it is not installed.
    app().settings.profiles.clear();
    frame();
    ASSERT_EQ(marks().size(), 1u);
    const Rect standard = find("profile_standard");
    EXPECT_TRUE(marks()[0] > standard.min.y && marks()[0] < standard.max.y);
    EXPECT_NE(p.find_text("läuft gerade · Profil anlegen"), nullptr);
}

}  // namespace
}  // namespace reelvane::ui
