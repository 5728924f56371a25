// The settings page in a headless toolkit over a fake core: the tab strip,
// the edit queue and the sections "Aufnahme" and "Allgemein". Controls are
// found through the test map the page writes each frame (TW_TEST_UIMAP).

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "support/core_parts.hpp"
#include "base/text.hpp"
#include "core/version.hpp"
#include "support/harness.hpp"
#include "support/settings_ui_fixture.hpp"
#include "support/ui_app_harness.hpp"
#include "ui/kit/kit.hpp"
#include "ui/pages/pages.hpp"
#include "ui/pages/settings_page.hpp"
#include "ui/pages/settings_rows.hpp"

namespace reelvane::ui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

video::MonitorInfo monitor(std::string name, std::uint32_t w, std::uint32_t h, bool primary) {
    video::MonitorInfo m;
    // native_size repeats the given size, so in these tests a monitor's two sizes never disagree.
    m.device_name = std::move(name);
    m.width = w;
    m.height = h;
    m.native_size = video::PixelSize{w, h};
    m.primary = primary;
    return m;
}

std::vector<QualityLevel> fake_levels(const Settings&) {
    // The numbers are fps, quality and max_height: applying the second level in
    // ChosenLevelAppliesItsValuesWithAToast stores 60, 17 and 1080. The settings argument is
    // ignored, so a caller may pass an empty one.
    return {{"Leistung", "Schont den PC", 60, 20, 720},
            {"Ausgewogen", "Gut und leicht", 60, 17, 1080},
            {"Qualität", "Das Beste", 60, 15, 0}};
}

// The core the page sees: two 1080p monitors, 16 GiB, a clip folder with a
// blank in its name on "/home", and calls recorded.
struct FakeSettingsCore {
    std::vector<video::MonitorInfo> monitors{monitor("DP-1", 1920, 1080, true), monitor("HDMI-1", 1280, 720, false)};
    std::uint64_t memory = 16ull << 30;
    fs::path clip_dir = "/home/mira/Videos/Meine Clips";
    std::vector<std::string> opened;
    std::function<void(const BenchmarkProgressRef&)> run = [](const BenchmarkProgressRef&) {};

    // The page's questions answered from the fields above, read at each call.
    void bind(test::UiServiceFakes& s) {
        // The lambdas hold this, so the object must stay where it is once bound. In return a test
        // may change a field after SetUp, as ResolutionRowHiddenOnA720Source does with monitors,
        // and the next question gets the new answer.
        s.monitors = [this] { return monitors; };
        s.quality_levels = fake_levels;
        s.total_memory = [this] { return memory; };
        // The wrapper looks up run when it is called, so a test can replace run after bind(),
        // provided it does so before the click that starts the benchmark.
        s.run_benchmark = [this](const BenchmarkProgressRef& p) { run(p); };
        s.clip_dir = [this]() -> PathResult { return clip_dir; };
        s.mount_point = [](const fs::path&) { return std::optional<std::string>("/home"); };
        s.shell_open = [this](std::string_view t) { opened.emplace_back(t); };
        s.update_host = [] { return std::string("updates.example"); };
    }
};

class SettingsPage : public test::SettingsUiFixture {
protected:
    void SetUp() override {
        // The fakes are bound first, so anything asked from start() onwards is answered by them.
        core.bind(h.services);
        start(ImVec2{1280, 2600});  // the whole section without scrolling
    }

    FakeSettingsCore core;
};

TEST_F(SettingsPage, TabClickDrawsOnlyTheNewSectionInThatFrame) {
    frame();
    EXPECT_TRUE(map().contains("Clip-Länge"));
    EXPECT_TRUE(map().contains("stab6"));
    const Rect tab = find("stab6");
    // Move, press and release go into separate frames. The section may change only in the release
    // frame, and the map read afterwards is the one written by that very frame, so a leftover of
    // the old section would show.
    h.ui.move_mouse(tab.center());
    frame();
    h.ui.mouse_down();
    frame();
    h.ui.mouse_up();
    frame();  // the click lands here
    EXPECT_EQ(app().settings_section, SettingsSection::General);
    const auto m = map();
    EXPECT_TRUE(m.contains("Speicherort"));
    EXPECT_TRUE(m.contains("Mit_dem_System_starten"));
    EXPECT_FALSE(m.contains("Clip-Länge"));
    EXPECT_FALSE(m.contains("Automatisch_beste_Qualität"));
    EXPECT_TRUE(applied.empty());  // the old section queued nothing
}

TEST_F(SettingsPage, SectionsOutsideTheStripDrawRecording) {
    // The value 9 names no section of the strip. The page must fall back to Recording instead of
    // drawing nothing, while section_to_draw passes a real section such as Cloud through
    // unchanged.
    app().settings_section = static_cast<SettingsSection>(9);
    frame();
    EXPECT_TRUE(map().contains("Clip-Länge"));
    EXPECT_EQ(section_to_draw(static_cast<SettingsSection>(0)), SettingsSection::Recording);
    EXPECT_EQ(section_to_draw(SettingsSection::Cloud), SettingsSection::Cloud);
}

TEST_F(SettingsPage, RecordingChoicesSwitchAutomaticQualityOff) {
    // The selected segment ("Verlustfrei" at the default 15) still pushes its edit.
    const struct {
        const char* row;
        float dx;
        std::function<bool(const Settings&)> check;
    } cases[] = {
        {"Qualität#0", -10, [](const Settings& s) { return s.quality == 15; }},
        {"Bildrate#0", 10, [](const Settings& s) { return s.fps == 30; }},
        {"Auflösung#0", -10, [](const Settings& s) { return s.max_height == 720; }},
    };
    for (const auto& c : cases) {
        // Every round starts from fresh settings with the automatic quality on; otherwise the
        // first click would already have switched it off and the later rounds would prove nothing.
        Settings on = settings_default();
        on.auto_quality = true;
        app().settings = on;
        applied.clear();
        click(c.row, c.dx);
        // One click gives one applied record that holds both the new value and the cleared flag,
        // so the two can never be stored apart.
        ASSERT_EQ(applied.size(), 1u) << c.row;
        EXPECT_TRUE(c.check(applied[0])) << c.row;
        EXPECT_FALSE(applied[0].auto_quality) << c.row;
        EXPECT_FALSE(app().settings.auto_quality) << c.row;
    }
    // A plain value keeps the automatic quality.
    applied.clear();
    // The loop left the flag off, so it is set again to show that the clip length does not touch
    // it.
    app().settings.auto_quality = true;
    click("Clip-Länge#0", 10);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].clip_seconds, 15u);
    EXPECT_TRUE(applied[0].auto_quality);
}

TEST_F(SettingsPage, ResolutionRowHiddenOnA720Source) {
    // With 720 lines at the source the offered limit of 720 has nothing to reduce, so the row
    // goes.
    core.monitors = {monitor("DP-1", 1280, 720, true)};
    frame();
    EXPECT_FALSE(map().contains("Auflösung"));
    EXPECT_FALSE(map().contains("Monitor"));  // one monitor and none chosen
    // No connected monitor has this name. A stored choice keeps the row visible even with a single
    // monitor, so the user can still change it.
    app().settings.monitor = "DP-9";
    frame();
    EXPECT_TRUE(map().contains("Monitor"));
}

TEST_F(SettingsPage, RejectedEditLeavesItsToastAndTheNextStillApplies) {
    // The predicate sees the whole candidate settings. The first edit makes fps 30 and is refused,
    // but applied still records the attempt, hence two entries below. The second edit starts from
    // the kept settings with fps 60 and only adds 120 seconds.
    reject = [](const Settings& s) { return s.fps == 30; };
    SettingsEdits edits;
    edits.push_back([](Settings& s) { s.fps = 30; });
    edits.push_back([](Settings& s) { s.clip_seconds = 120; });
    h.ui.frame([&] { apply_settings_edits(app(), edits); });
    // The queue is emptied whether or not an edit was accepted, so a refused edit is not tried
    // again in the next frame.
    EXPECT_TRUE(edits.empty());
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_EQ(applied[1].fps, 60u);  // the rejected value did not stick
    EXPECT_EQ(app().settings.clip_seconds, 120u);
    EXPECT_EQ(app().settings.fps, 60u);
    ASSERT_TRUE(app().toast);
    EXPECT_EQ(app().toast->title, "Nicht gespeichert");
    EXPECT_EQ(app().toast->detail, "Datei schreibgeschützt");
    EXPECT_TRUE(app().toast->is_error);
}

TEST_F(SettingsPage, AutomaticQualityToggleIsInertWhileATestRuns) {
    // A record that exists and is not finished is what the page takes for a running test; no
    // worker thread is needed here.
    auto running = std::make_shared<BenchmarkProgress>();
    running->state.lock()->status = "Teste Ausgewogen …";
    app().benchmark = running;
    click("Automatisch_beste_Qualität#0");
    EXPECT_TRUE(applied.empty());
    // The pointer is compared, so a second run started by the click would be noticed even if its
    // state looked the same.
    EXPECT_EQ(app().benchmark, running);
    // The test button gave way to the progress area.
    EXPECT_EQ(find("Leistungstest_(ca._20_s)#0").width(), 220);
    // Progress comes from another thread and not from input, so the page has to ask for its own
    // repaint while a test runs.
    EXPECT_TRUE(h.shell.earliest_repaint && *h.shell.earliest_repaint <= 200ms);
}

TEST_F(SettingsPage, SwitchingAutomaticQualityOnStartsATest) {
    app().settings.auto_quality = false;
    // The counter is atomic because the run does not happen on the test's thread. The wait at the
    // end also covers finished, so the callback is through with this local before the test
    // returns.
    std::atomic<int> runs = 0;
    core.run = [&](const BenchmarkProgressRef&) { ++runs; };
    click("Automatisch_beste_Qualität#0");
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_TRUE(app().settings.auto_quality);
    ASSERT_TRUE(app().benchmark);
    EXPECT_TRUE(test::wait_until([&] { return runs == 1 && app().benchmark->state.lock()->finished; }, 10s));
}

TEST_F(SettingsPage, RunThatReturnsWithoutDoneEndsTheRunningState) {
    std::atomic<bool> entered = false;
    core.run = [&](const BenchmarkProgressRef& p) {
        // The starting text is already in the record when the run begins. The lock lives only for
        // this expression, so the page can take it while the run goes on.
        EXPECT_EQ(p->state.lock()->status, "Startet …");
        entered = true;
    };
    click("Leistungstest_(ca._20_s)#0");
    ASSERT_TRUE(app().benchmark);
    ASSERT_TRUE(test::wait_until([&] { return app().benchmark->state.lock()->finished; }, 10s));
    EXPECT_TRUE(entered);
    // The button's shape depends on finished and is decided while drawing, so the map needs a new
    // frame before its width is read.
    frame();
    EXPECT_LT(find("Leistungstest_(ca._20_s)#0").width(), 220);  // "Nochmal testen" again
}

TEST_F(SettingsPage, BenchmarkBodyMarksTheRecordOnEveryWayOut) {
    auto p = std::make_shared<BenchmarkProgress>();
    core.run = [](const BenchmarkProgressRef&) { throw std::runtime_error("Aufnahme brach ab"); };
    // The body is called directly on this thread, so the exception can be caught here. It must set
    // finished and still let the exception through; a record left unfinished would keep the page
    // in its running state.
    test::FakeUiServices services(h.services);
    EXPECT_THROW(settings_benchmark_body(p, services), std::runtime_error);
    EXPECT_TRUE(p->state.lock()->finished);
}

// A finished run of three levels: the middle one recommended and applied
// through its column's button.
TEST_F(SettingsPage, ChosenLevelAppliesItsValuesWithAToast) {
    auto done = std::make_shared<BenchmarkProgress>();
    {
        // The inner block releases the lock before frame(), since the page reads the same record
        // while drawing.
        auto s = done->state.lock();
        for (const auto& l : fake_levels({})) {
            BenchmarkResult r;
            r.level = l;
            r.width = 1920;
            r.height = 1080;
            r.fps = 60;
            s->results.push_back(r);
        }
        // An error text is what marks a level as failed; best is an index into results, so 1 means
        // the middle level.
        s->results[0].error = "Encoder fehlt";
        s->best = 1;
        s->finished = true;
    }
    app().benchmark = done;
    // The level brings 60, so a different value beforehand shows that the click wrote fps and did
    // not merely find it there.
    app().settings.fps = 30;
    frame();
    EXPECT_FALSE(map().contains("bench_apply0"));  // the failed level has no button
    click("bench_apply1");
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].fps, 60u);
    EXPECT_EQ(applied[0].quality, 17u);
    EXPECT_EQ(applied[0].max_height, 1080u);
    EXPECT_FALSE(applied[0].auto_quality);
    ASSERT_TRUE(app().toast);
    EXPECT_EQ(app().toast->title, "„Ausgewogen“ übernommen");
    EXPECT_EQ(app().toast->detail, "60 FPS, Qualität Hoch");
    // Whether a level is the active one is decided from the settings while drawing, so the button
    // goes only with this further frame.
    frame();
    EXPECT_FALSE(map().contains("bench_apply1"));  // now active
}

TEST_F(SettingsPage, MinimisedStartIsInertWithoutAutostart) {
    app().settings_section = SettingsSection::General;
    app().settings.autostart = false;
    // The row is drawn but must take no edit while autostart is off. Switching autostart on brings
    // it to life without leaving the section.
    click("Minimiert_starten#0");
    EXPECT_TRUE(applied.empty());
    click("Mit_dem_System_starten#0");
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_TRUE(app().settings.autostart);
    // The old value is read first, so the check holds whatever the default is.
    const bool minimised = app().settings.start_minimized;
    click("Minimiert_starten#0");
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_EQ(app().settings.start_minimized, !minimised);
}

TEST_F(SettingsPage, TwoUpdateClicksStartTwoChecks) {
    app().settings_section = SettingsSection::General;
    frame();
    EXPECT_TRUE(map().contains("Version_" + std::string(PROGRAM_VERSION) + "#0"));
    // Entries written while the app started are dropped, so that the count below covers the two
    // clicks alone.
    h.started.clear();
    click("Version_" + std::string(PROGRAM_VERSION) + "#0");
    // The first check has not reported back at this point, and the second click must still start
    // one of its own.
    click("Version_" + std::string(PROGRAM_VERSION) + "#0");
    EXPECT_EQ(std::count(h.started.begin(), h.started.end(), "update check requested"), 2);
    EXPECT_EQ(app().update_status, "Suche nach Updates …");
}

TEST_F(SettingsPage, FolderButtonsOpenAndChange) {
    app().settings_section = SettingsSection::General;
    h.started.clear();
    click("Speicherort#1");  // "Öffnen", left of "Ändern"
    ASSERT_EQ(core.opened.size(), 1u);
    // The whole path arrives as one string, blank included.
    EXPECT_EQ(core.opened[0], "/home/mira/Videos/Meine Clips");
    // Controls in a row are numbered from the right, so #0 is "Ändern". It only opens the folder
    // dialog; nothing is stored by the click.
    click("Speicherort#0");
    EXPECT_EQ(app().file_dialog_kind, FileDialogKind::Folder);
}

// Every character of the page's own texts can be drawn: the literals of its
// sources against the atlas's regular and semi fonts.
TEST(SettingsPageGlyphs, EveryCodePointOfThePageTextsIsInTheAtlas) {
    // The toolkit has to exist first, because the fonts asked for below belong to its atlas.
    test::HeadlessUi ui;
    const fs::path src = fs::path(REELVANE_SOURCE_DIR) / "src" / "ui" / "pages";
    std::set<char32_t> points;
    // A source file with page texts that is not in this list goes unchecked, so a new one has to
    // be added here. A renamed one fails the ASSERT instead of being skipped.
    for (const char* file : {"settings_page.cpp", "settings_recording.cpp", "settings_general.cpp", "settings_cloud.cpp",
                             "settings_texts.cpp", "settings_texts.hpp", "settings_sound.cpp", "settings_feedback.cpp",
                             "settings_feedback.hpp", "settings_hotkeys.cpp", "settings_in_clip.cpp"}) {
        std::ifstream in(src / file);
        ASSERT_TRUE(in) << file;
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        bool inside = false;
        for (std::size_t i = 0; i < s.size(); ++i) {
            // A quote flips between inside and outside a literal, unless a backslash or an
            // apostrophe precedes it: \" belongs to the text, and '"' is a character literal. The
            // tests for i == 0 keep the look back within the string.
            if (s[i] == '"' && (i == 0 || s[i - 1] != '\\') && (i == 0 || s[i - 1] != '\'')) {
                inside = !inside;
                continue;
            }
            // ASCII is passed over, so only characters such as "Ä" or "…" are collected.
            if (!inside || static_cast<unsigned char>(s[i]) < 0x80) continue;
            unsigned int c = 0;
            const int n = ImTextCharFromUtf8(&c, s.c_str() + i, s.c_str() + s.size());
            points.insert(c);
            // The loop adds one itself, so the step is one less than the length: "✓" has three
            // bytes, i moves on by two here and by one in the loop.
            i += n - 1;
        }
    }
    // An empty or wrongly scanned set would let the loops below pass without testing anything;
    // this known character shows that the scan found the texts.
    ASSERT_TRUE(points.contains(U'✓'));
    for (const FontId f : {font_id(13.5f, FontWeight::Semi), font_id(12.0f, FontWeight::Regular),
                           font_id(16.0f, FontWeight::Black)}) {
        // The lookup without fallback gives null for a missing character, where the ordinary one
        // would hand back a replacement glyph and hide the gap.
        ImFont* font = kit_font(f);
        for (const char32_t c : points)
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                << fmt::format("U+{:04X} in family {}", static_cast<unsigned>(c), static_cast<int>(f.family));
    }
}

}  // namespace
}  // namespace reelvane::ui
