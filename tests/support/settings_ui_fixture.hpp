#pragma once
// A test of the settings pages in the window's application object without
// a window: the test map written to a file of the test's folder, a core
// whose apply records each Settings it is given and refuses when the test
// says so, and clicks on the ids of the map, either through the page alone
// (draw() in a toolkit frame, then its intents carried out) or through the whole window (the harness's
// frame).

#include <concepts>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/settings.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_app_harness.hpp"
#include "support/ui_map.hpp"

namespace reelvane::test {

// Whether the core refuses an apply: never (the start), always (true), or
// for the settings a predicate picks.
class ApplyRefusal {
public:
    ApplyRefusal& operator=(bool always) {
        if (always)
            pick_ = [](const Settings&) { return true; };
        else
            pick_ = nullptr;
        return *this;
    }
    template <std::predicate<const Settings&> Pick>
    ApplyRefusal& operator=(Pick pick) {
        pick_ = std::move(pick);
        return *this;
    }
    bool operator()(const Settings& s) const { return pick_ && pick_(s); }

private:
    std::function<bool(const Settings&)> pick_;
};

class SettingsUiFixture : public ::testing::Test {
protected:
    static constexpr float kPageWidth = 1000;

    SettingsUiFixture();

    // Builds the app and makes its toolkit context the current one; the
    // display gets that size when one is given.
    void start(std::optional<ImVec2> display = std::nullopt);
    ui::UiApp& app() { return h.app(); }

    std::filesystem::path map_file() const { return dir.path() / "uimap.txt"; }
    UiMap map() const { return read_ui_map(map_file()); }
    // A test failure and an empty rectangle when the id is not in the map.
    ui::Rect find(const std::string& id) const { return ui_map_rect(map_file(), id); }

    // The page alone: draw() (the settings page by default) in a frame of
    // the toolkit's window "page", then the test map written.
    virtual void draw();
    // What the app does after a frame's drawing: the intents carried out.
    void draw_and_apply();
    void frame();
    void click_at(ImVec2 at);
    // A click on the id's rectangle as a fresh frame draws it, dx points
    // from its left edge (from its right edge when negative, the centre
    // when 0). A missing id is a fatal failure of the click.
    void click(const std::string& id, float dx = 0);

    // The whole window: the id's rectangle after one frame of the app, and
    // a click there after which the pointer leaves the controls.
    ui::Rect find_after_window_frame(const std::string& id);
    void click_in_window(ImVec2 at);

    TempDir dir;
    ScopedEnv env;
    UiAppHarness h;
    std::vector<Settings> applied;  // every Settings the core was asked to apply, refused ones too
    ApplyRefusal reject;
    std::string refusal_text = "Datei schreibgeschützt";
};

}  // namespace reelvane::test
