// The whole window (chrome, scroll areas, pages) in a headless toolkit, read
// from its test map: at the smallest window size no two painted texts or
// buttons lie on each other on any page (a button's own label aside), and
// the clip grid keeps its columns when the page grows a scroll bar.

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <fstream>
#include <set>

#include <fmt/format.h>

#include "core/clip_files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_app_harness.hpp"
#include "support/ui_map.hpp"
#include "ui/window_shell.hpp"

namespace reelvane::ui {
namespace {

using test::UiAppHarness;

// The clip exists only as data: the path is put together from the name and nothing here writes a
// file to it. The creation time is the current time, so the clips a test makes in a row belong to
// the same moment.
ClipInfo make_clip(std::string name, std::string game_id, std::string game, double duration) {
    ClipInfo c;
    c.path = "/clips/" + name + ".mp4";
    c.file_name = name + ".mp4";
    // The name is moved only here, after the path and the file name have been built from it; moved
    // earlier, both would be built from a moved-from string.
    c.title = std::move(name);
    c.game_id = std::move(game_id);
    c.game = std::move(game);
    c.created = unix_now();
    c.size = 48u << 20;
    c.duration = duration;
    return c;
}

// One painted item read back from the test map. The id's prefix is what tells a button from a
// text, and clash() depends on that difference.
struct TextBox {
    std::string id;  // "text#…" or "button#…"
    Rect box;
    bool button() const { return id.starts_with("button#"); }
};

// Boxes overlap when they share more than a sliver: a subtitle sits 2
// points into its title's line box by design.
constexpr float kSliver = 3;

bool overlap(const Rect& a, const Rect& b) {
    // The width of the shared strip, negative when the boxes lie apart. Boxes spanning 0 to 10 and
    // 8 to 20 share 2, which is within the sliver; 0 to 10 and 5 to 20 share 5, which is not. Both
    // directions must exceed the sliver, so boxes that merely touch along an edge do not count.
    const float w = std::min(a.max.x, b.max.x) - std::max(a.min.x, b.min.x);
    const float h = std::min(a.max.y, b.max.y) - std::max(a.min.y, b.min.y);
    return w > kSliver && h > kSliver;
}

bool inside(const Rect& inner, const Rect& outer) {
    // Each side may stick out by up to 1 point, so a label from 9.5 still counts as inside a
    // button that starts at 10.
    return inner.min.x >= outer.min.x - 1 && inner.min.y >= outer.min.y - 1 && inner.max.x <= outer.max.x + 1 &&
           inner.max.y <= outer.max.y + 1;
}

// Two boxes in each other's way: not a text that is a button's own label or key cap.
bool clash(const TextBox& a, const TextBox& b) {
    if (!overlap(a.box, b.box)) return false;
    // With one text and one button, only a text that reaches beyond the button is a clash. Which
    // of the two comes first makes no difference.
    if (a.button() != b.button()) {
        const TextBox& text = a.button() ? b : a;
        const TextBox& button = a.button() ? a : b;
        return !inside(text.box, button.box);
    }
    // Two texts or two buttons have no such excuse, even when one lies wholly inside the other.
    return true;
}

class WindowLayout : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("TW_TEST_UIMAP", map_file().string());
        Settings s = settings_default();
        s.profiles["robrun"] = GameProfile{};
        s.server_url = "https://clips.example";
        s.token = "geheim";
        h.core.settings.store(s);
        h.core.status.publish(RecorderStatus{.engine_label = "Bildschirm 1920×1080",
                                             .resolution_label = "1920×1080 → 1280×720",
                                             .audio_note = "Spiel + Mikro",
                                             .buffered_seconds = 12,
                                             .clip_seconds = 30,
                                             .fps = 60,
                                             .running = true});
        h.core.update.set_pending(UpdateInfo{"9.9.9", "0.6.16", "Schneller speichern", "", ""});
        // Started last, so that the map path, settings, recorder status and pending update are all
        // in place before the first frame.
        h.start();
    }

    void fill_window_data() {
        // The first clip has the longest title and is also the one the layout test opens for the
        // clip page.
        app().clips = {make_clip("Sprung über die Schlucht im letzten Moment", "minecraft", "Minecraft", 30),
                       make_clip("Bogen", "valorant", "Valorant", 75),
                       make_clip("Turm", "minecraft", "Minecraft", 12)};
        app().account = Account{"mira", 5368709120, 10737418240};
        // One shared clip names its game and the other leaves it empty, so the page is laid out
        // with both.
        app().remote_clips = std::vector<RemoteClip>{
            {"r1", "Sprung über die Schlucht", "Minecraft", 3 << 20, 1700000000, "https://s.example/v/r1"},
            {"r2", "Bogen", "", 5 << 20, 1700000000, "https://s.example/v/r2"}};
        app().audio_devices = AudioDevices{{"Lautsprecher (USB)"}, {"Headset-Mikrofon"}, "Lautsprecher (USB)",
                                           "Headset-Mikrofon"};
        app().cameras = std::vector<std::string>{"Integrierte Kamera"};
    }

    UiApp& app() { return h.app(); }
    std::filesystem::path map_file() const { return dir.path() / "uimap.txt"; }

    void frames(int n) {
        for (int i = 0; i < n; ++i) h.frame();
    }

    std::vector<TextBox> texts() const {
        std::vector<TextBox> out;
        std::ifstream in(map_file());
        std::string id;
        float x, y, w, h;
        // An entry is an id and four numbers split at whitespace: left, top, width and height.
        // Reading stops at the first entry that does not fit, and a map that cannot be opened
        // gives an empty list. The local h hides the harness of the same name in here.
        while (in >> id >> x >> y >> w >> h)
            if (id.starts_with("text#") || id.starts_with("button#")) out.push_back({id, Rect::from_size({x, y}, {w, h})});
        return out;
    }

    // Every pair of painted texts and buttons of the frame on screen that lie on each other.
    std::vector<std::string> overlapping_texts() const {
        // The map is read once, so all pairs come from the same frame. The inner loop starts after
        // i, which compares each pair once: 12 items make 66 comparisons.
        const auto all = texts();
        std::vector<std::string> found;
        for (std::size_t i = 0; i < all.size(); ++i)
            for (std::size_t j = i + 1; j < all.size(); ++j)
                if (clash(all[i], all[j]))
                    found.push_back(fmt::format("{} [{} {} {} {}] / {} [{} {} {} {}]", all[i].id, all[i].box.min.x,
                                                all[i].box.min.y, all[i].box.width(), all[i].box.height(), all[j].id,
                                                all[j].box.min.x, all[j].box.min.y, all[j].box.width(),
                                                all[j].box.height()));
        return found;
    }

    // Members are destroyed in reverse order, so the harness goes first, while the variable and
    // the directory its map is written to still exist.
    test::TempDir dir;
    test::ScopedEnv env;
    UiAppHarness h;
};

TEST_F(WindowLayout, EveryPageAtTheSmallestWindowSizeKeepsItsTextsApart) {
    const WindowOptions options = main_window_options(false);
    // GetIO() works on the current context, so the harness's context has to be selected before the
    // display size is set.
    ImGui::SetCurrentContext(h.ui.context());
    ImGui::GetIO().DisplaySize = {options.min_width, options.min_height};
    fill_window_data();

    const struct {
        const char* name;
        Page page;
        // Pages outside the settings leave this out and get the default.
        SettingsSection section = SettingsSection::Recording;
    } kPages[] = {
        {"Clips", Page::Clips},
        {"Aufnahme", Page::Record},
        {"Geteilt", Page::Shared},
        {"Spielprofile", Page::Profiles},
        {"Einstellungen: Aufnahme", Page::Settings, SettingsSection::Recording},
        {"Einstellungen: Ton", Page::Settings, SettingsSection::Sound},
        {"Einstellungen: Rückmeldung", Page::Settings, SettingsSection::Feedback},
        {"Einstellungen: Tastenkürzel", Page::Settings, SettingsSection::Hotkeys},
        {"Einstellungen: Im Clip", Page::Settings, SettingsSection::InClip},
        {"Einstellungen: Cloud", Page::Settings, SettingsSection::Cloud},
        {"Einstellungen: Allgemein", Page::Settings, SettingsSection::General},
        {"Clip", Page::Clip},
    };
    for (const auto& page : kPages) {
        SCOPED_TRACE(page.name);
        // The clip page needs a clip to show, so it is reached by opening one instead of by plain
        // navigation.
        if (page.page == Page::Clip)
            app().open_clip(app().clips.front());
        else
            app().navigate(page.page);
        app().settings_section = page.section;
        frames(3);  // the scroll areas learn their contents' size
        // Without this an empty or unreadable map would pass, since no texts means no overlaps. It
        // ends the whole test, while an overlap found below still lets the remaining pages be
        // checked.
        ASSERT_GT(texts().size(), 10u) << "the page painted its texts into the map";
        const auto overlapping = overlapping_texts();
        std::string listed;
        for (const auto& pair : overlapping) listed += pair + "\n";
        EXPECT_TRUE(overlapping.empty()) << listed;
    }
}

// Five clips of today at the window's normal size: the page scrolls, and
// the bar takes its width from the frame's margin, not from the grid.
TEST_F(WindowLayout, TheClipGridKeepsFourColumnsWithAScrollBar) {
    const WindowOptions options = main_window_options(false);
    ImGui::SetCurrentContext(h.ui.context());
    ImGui::GetIO().DisplaySize = {options.width, options.height};
    // Five is one more than a full row of four, so the last card has to start a second row.
    for (int i = 0; i < 5; ++i) app().clips.push_back(make_clip(fmt::format("Clip {}", i), "minecraft", "Minecraft", 20));
    app().navigate(Page::Clips);
    frames(3);

    ImGuiWindow* scroll = nullptr;
    // ImGui builds a child window's name from its parent's name and its own id, so the id is
    // searched for inside the name rather than compared with all of it.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(w->Name).find("s-clips") != std::string_view::npos) scroll = w;
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(scroll->ScrollbarY) << "five clips make the page scroll";

    const test::UiMap m = test::read_ui_map(map_file());
    // The sets merge equal coordinates: five cards in four columns leave four left edges and two
    // top edges. With three columns there would still be two rows, so it is the column count that
    // shows a grid narrowed by the bar.
    std::set<float> columns, rows;
    for (const auto& [id, r] : m)
        if (id.starts_with("card:")) {
            columns.insert(r.min.x);
            rows.insert(r.min.y);
        }
    EXPECT_EQ(columns.size(), 4u);
    EXPECT_EQ(rows.size(), 2u);
}

}  // namespace
}  // namespace reelvane::ui
