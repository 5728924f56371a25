// The clip library in a headless toolkit: the page with its cards, chips,
// sort menu and selection, the modal layer's delete confirmation and rename
// dialog, and the clip context menu, all over fake file operations.

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <fmt/format.h>

#include "app/clip_folder.hpp"
#include "core/clip_files.hpp"
#include "ui/pages/clip_context_menu.hpp"
#include "ui/pages/clip_list.hpp"
#include "ui/pages/clips_page.hpp"
#include "ui/library_services.hpp"
#include "ui/pages/modal_layer.hpp"
#include "support/recording_painter.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_app_harness.hpp"
#include "ui/kit/buttons.hpp"
#include "ui/pages/pages.hpp"

namespace reelvane::ui {
namespace {

using test::UiAppHarness;

// The harness's page window has 8 points of padding.
constexpr float kPad = 8;
// 1280 less 8 on both sides leaves 1264. The page body is drawn with this width and card_rect
// computes with it, so both must use the same constant or the clicks land beside the cards.
constexpr float kWidth = 1280 - 2 * kPad;
// The top of the grid depends on select_mode, so a test has to pass the mode the page is in. The
// value comes from the page's own layout function instead of a copied number.
float grid_top(bool select_mode) { return clips_body_rows(kPad, select_mode).grid_top; }

// Gives the place of card k in the first row only: x moves on by one card and one gap, y stays. k
// therefore has to be below the column count, and the clips before it must share one day group.
// The tests use 0 to 2.
Rect card_rect(std::size_t k, bool select_mode) {
    const ClipGridMetrics m = clip_grid_metrics(kWidth);
    const float x = kPad + static_cast<float>(k) * (m.card_width + kClipGridGap);
    return Rect::from_size({x, grid_top(select_mode)}, {m.card_width, m.row_height});
}

// Path, file name and title all derive from one name, which is moved into the title last because
// the two lines before still read it. The size is exactly 1 MB, so a text about two clips must say
// "2 MB".
ClipInfo make_clip(std::string name, std::string game_id = "desktop", std::string game = "Desktop") {
    ClipInfo c;
    c.path = "/clips/" + name + ".mp4";
    c.file_name = name + ".mp4";
    c.title = std::move(name);
    c.game_id = std::move(game_id);
    c.game = std::move(game);
    c.created = unix_now();  // one group: "Heute"
    c.size = 1048576;
    c.duration = 12;
    return c;
}

// Every test starts with three clips in the app and file operations that only take notes. Input
// goes through draw, click, right_click and press, which each run body() for one or more frames;
// the test then reads the app's state and the notes.
class ClipLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // The path is noted before the outcome is chosen, so `deleted` lists attempts, including
        // those that fail.
        h.services.delete_clip = [this](const std::string& path) -> Status {
            deleted.push_back(path);
            if (failing.count(path)) return std::unexpected(std::string("Datei ist belegt"));
            return {};
        };
        // The loop variable is a copy, so this changes nothing in the app's list. A test that
        // finds clips[1].fav set therefore proves that the app stored the returned clip.
        h.services.set_clip_favourite = [this](const std::string& path, bool fav) -> Result<ClipInfo> {
            calls.push_back(fmt::format("fav {} {}", path, fav));
            for (ClipInfo c : app().clips)
                if (c.path == path) {
                    c.fav = fav;
                    // Marking a favourite also ends its time limit; taking the mark away leaves
                    // `expires` as it is.
                    if (fav) c.expires = 0;
                    return c;
                }
            return std::unexpected(std::string("Clip nicht gefunden"));
        };
        // Like the favourite call it works on a copy and hands that back; the list changes only
        // when the app takes over the result.
        h.services.keep_clip = [this](const std::string& path) -> Result<ClipInfo> {
            calls.push_back("keep " + path);
            for (ClipInfo c : app().clips)
                if (c.path == path) {
                    c.expires = 0;
                    return c;
                }
            return std::unexpected(std::string("Clip nicht gefunden"));
        };
        h.services.show_in_folder = [this](const std::string& path) { calls.push_back("folder " + path); };
        h.services.save_clip = [this] { calls.push_back("save"); };
        // The title is stored exactly as it arrives, blanks included, so the trimmed title that a
        // test below expects has to come from the code under test. Renames are not noted in
        // `calls`.
        h.rename = [this](const std::string& path, std::string_view title) -> Result<ClipInfo> {
            for (ClipInfo c : app().clips)
                if (c.path == path) {
                    c.title = std::string(title);
                    return c;
                }
            return std::unexpected(std::string("Clip nicht gefunden"));
        };
        h.start();
        // Starting the app already starts a scan. Clearing the list lets tests compare `started`
        // with just the jobs they caused themselves.
        h.started.clear();
        // Set after the start, so these three are what the page shows. Two share the game "rl" and
        // the middle one does not, so a filter or search for that game hides exactly "zwei".
        app().clips = {make_clip("eins", "rl", "Rocket League"), make_clip("zwei", "cs2", "Counter-Strike 2"),
                       make_clip("drei", "rl", "Rocket League")};
    }

    UiApp& app() { return h.app(); }
    // The order matters: the modal layer is drawn over the page, and the intents collected by both
    // are applied last. Without that last call a click would leave its request in app().intents
    // and the state would not change.
    std::function<void()> body() {
        return [this] {
            clips_page_body(app(), kWidth);
            modal_layer(app());
            apply_intents(app(), app().intents);  // as the frame does once it has drawn
        };
    }
    void draw() { h.ui.frame(body()); }
    void click(ImVec2 at) { h.ui.click(at, body()); }
    // ImGui finds clicks by comparing the button state between frames. The pointer therefore gets
    // a frame of its own to hover, then one with button 1 (the right one) down and one with it up
    // again.
    void right_click(ImVec2 at) {
        h.ui.move_mouse(at);
        draw();
        ImGui::GetIO().MouseDown[1] = true;
        draw();
        ImGui::GetIO().MouseDown[1] = false;
        draw();
    }
    void press(ImGuiKey key) {
        ImGuiIO& io = ImGui::GetIO();
        // KeysDown is indexed by the backend's key codes, so the ImGui key is translated through
        // KeyMap first.
        const int index = io.KeyMap[key];
        io.KeysDown[index] = true;
        draw();
        // The release needs its own frame; a key that stayed down would not count as newly pressed
        // the next time.
        io.KeysDown[index] = false;
        draw();
    }
    // The width of a button as the kit lays it out.
    float width_of(const StyledButton& b) {
        float w = 0;
        // Measuring needs a window to paint in, so each call spends a whole frame in which neither
        // the page nor the modal layer is drawn.
        h.ui.frame([&] {
            DrawListPainter p = window_painter();
            w = button_width(p, b);
        });
        return w;
    }
    // Buttons of the selection bar, from right - 10 leftwards, 8 apart.
    ImVec2 selection_button(std::size_t index) {
        // Listed from right to left: 0 is "Fertig", 1 "Löschen", 2 "Alle sichtbaren". The widths
        // are measured from these entries, so label, icon, height and kind have to match the real
        // bar.
        const StyledButton buttons[] = {{.label = "Fertig", .height = 32, .kind = ButtonKind::Ghost},
                                        {.label = "Löschen", .icon = "trash", .height = 32, .kind = ButtonKind::Primary},
                                        {.label = "Alle sichtbaren", .height = 32, .kind = ButtonKind::Ghost}};
        // Starts at 8 + 1264 - 10 = 1262 and steps left over each button before the wanted one, by
        // its width plus the gap of 8.
        float right = kPad + kWidth - 10;
        for (std::size_t i = 0; i < index; ++i) right -= width_of(buttons[i]) + 8;
        const float cy = clips_body_rows(kPad, true).selection_top + 26;
        return {right - width_of(buttons[index]) / 2, cy};
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& c : const_cast<ClipLibrary*>(this)->app().clips) out.push_back(c.path);
        return out;
    }

    UiAppHarness h;
    // Paths handed to the delete call, in order, whether or not it succeeded.
    std::vector<std::string> deleted;
    // Paths the delete call refuses. It is empty at first, so deletes succeed unless a test fills
    // it.
    std::set<std::string> failing;
    // One line per call of the other noted services, such as "keep /clips/eins.mp4"; comparing the
    // whole vector also catches a call made twice.
    std::vector<std::string> calls;
};

// ---- cards ----

TEST_F(ClipLibrary, StarClickMarksTheFavouriteWithoutOpeningTheClip) {
    draw();
    const Rect card = card_rect(1, false);
    // The star is centred 21 points in from the card's top right corner.
    click({card.max.x - 21, card.min.y + 21});
    EXPECT_EQ(calls, (std::vector<std::string>{"fav /clips/zwei.mp4 true"}));
    EXPECT_TRUE(app().clips[1].fav);
    EXPECT_EQ(app().page, Page::Clips);
    EXPECT_FALSE(app().open_clip_info);

    // The counterpart to the star: the same card opens when it is hit elsewhere, so the checks
    // above did not pass merely because the click missed the card.
    click(card.center());
    ASSERT_TRUE(app().open_clip_info) << "the card itself still opens";
    EXPECT_EQ(app().open_clip_info->path, "/clips/zwei.mp4");
    EXPECT_EQ(app().page, Page::Clip);
}

TEST_F(ClipLibrary, ShareButtonOfACardIsNoClickOnTheCard) {
    app().settings.server_url.clear();  // sharing without a server leads to the settings instead
    draw();
    const Rect card = card_rect(0, false);
    const float th = clip_grid_metrics(kWidth).thumb_height;
    // The strip under the thumbnail is 58 high (see the grid sizes in clip_list_test.cpp), so 29
    // is its vertical middle, and the button's centre lies 15 in from the right edge.
    click({card.max.x - 15, card.min.y + th + 29});
    EXPECT_FALSE(app().open_clip_info);
    // The toast proves that the button was hit. A click that missed everything would leave
    // open_clip_info empty too.
    ASSERT_TRUE(app().toast);
    EXPECT_EQ(app().toast->title, "Kein Server verbunden");
}

TEST_F(ClipLibrary, SecondaryClickOpensTheMenuAtThePointer) {
    draw();
    const Rect card = card_rect(2, false);
    right_click({card.min.x + 40, card.min.y + 50});
    ASSERT_TRUE(app().library_page.context_menu);
    // The menu remembers the clip by path and not by its place in the list, so a list that changes
    // meanwhile cannot make it point at another clip.
    EXPECT_EQ(app().library_page.context_menu->path, "/clips/drei.mp4");
    EXPECT_FLOAT_EQ(app().library_page.context_menu->x, card.min.x + 40);
    EXPECT_FLOAT_EQ(app().library_page.context_menu->y, card.min.y + 50);
    EXPECT_FALSE(app().open_clip_info);
}

// Scans can finish out of order; the list of the scan started last stays.
TEST_F(ClipLibrary, AnOlderScanThatFinishesLateIsDropped) {
    const std::uint64_t first = app().clip_scans_started + 1;  // the start-up scan came before
    // Two scans are now under way, numbered `first` and `first` + 1. Their results are sent in
    // reverse order below.
    app().start_clip_scan();
    app().start_clip_scan();
    ASSERT_EQ(app().clip_scans_started, first + 1);
    (void)app().ui_tx.try_send(ClipList{{make_clip("neu")}, first + 1});
    (void)app().ui_tx.try_send(ClipList{{make_clip("alt")}, first});
    // This runs the app's own frame, which takes in the queued lists; draw() would only run the
    // body. Both lists arrive in the same frame, the outdated one last, so simply keeping the last
    // arrival would show "alt".
    h.frame();
    ASSERT_EQ(app().clips.size(), 1u);
    EXPECT_EQ(app().clips[0].title, "neu");
    // A third scan shows that dropping a late list does not block the ones that follow.
    app().start_clip_scan();
    (void)app().ui_tx.try_send(ClipList{{make_clip("neuer"), make_clip("noch einer")}, first + 2});
    h.frame();
    EXPECT_EQ(app().clips.size(), 2u);
}

// ---- selection and sort ----

TEST_F(ClipLibrary, AllVisibleTwiceTogglesOnlyTheVisibleClips) {
    app().library_page.select_mode = true;
    app().library_page.game_filter = "rl";
    app().library_page.selected = {"/clips/zwei.mp4"};  // hidden by the filter
    draw();
    // Not all visible clips are selected yet, so this click adds "eins" and "drei" and leaves the
    // hidden "zwei" selected.
    click(selection_button(2));
    EXPECT_EQ(app().library_page.selected, (std::set<std::string>{"/clips/eins.mp4", "/clips/drei.mp4", "/clips/zwei.mp4"}));
    // Now all visible clips are selected, so the same button takes those two out again. The hidden
    // one stays, because the button works on the filtered list alone.
    click(selection_button(2));
    EXPECT_EQ(app().library_page.selected, (std::set<std::string>{"/clips/zwei.mp4"}));
}

TEST_F(ClipLibrary, FilteredOutSelectedClipIsCountedAndDeleted) {
    app().library_page.select_mode = true;
    app().library_page.selected = {"/clips/zwei.mp4", "/clips/eins.mp4"};
    app().library_page.search = "rocket";  // hides "zwei"
    draw();
    click(selection_button(1));
    ASSERT_TRUE(app().pending_confirm);
    // Count and size come from the whole selection, not from what the search leaves visible: 2 x
    // 1048576 bytes are 2 MB.
    EXPECT_EQ(app().pending_confirm->text, "2 Clips (2 MB) wirklich löschen? Die Dateien werden entfernt.");
    EXPECT_EQ(app().pending_confirm->paths, (std::vector<std::string>{"/clips/eins.mp4", "/clips/zwei.mp4"}));
    press(ImGuiKey_Enter);
    EXPECT_EQ(deleted, (std::vector<std::string>{"/clips/eins.mp4", "/clips/zwei.mp4"}));
    EXPECT_TRUE(app().library_page.selected.empty());
    ASSERT_TRUE(app().toast);
    EXPECT_EQ(app().toast->title, "2 Clips gelöscht");
    // One scan after the whole batch, not one for each deleted file.
    EXPECT_EQ(h.started, (std::vector<std::string>{"clip scan"}));
}

TEST_F(ClipLibrary, SelectionSwitchKeepsTheSelectionOnAndEmptiesItOff) {
    // The controls get their state by reference, so plain locals stand in for the app and show
    // directly what a click changed.
    bool mode = false;
    std::uint32_t sort = 0;
    std::set<std::string> selected{"/clips/eins.mp4"};
    const auto controls = [&] {
        DrawListPainter p = window_painter();
        library_toolbar_controls(p, {}, sort, mode, selected);
    };
    h.ui.frame(controls);
    // The switch is the leftmost control, so a point 20 right of and 16 below the window's padding
    // hits it in both states.
    h.ui.click({kPad + 20, kPad + 16}, controls);
    EXPECT_TRUE(mode);
    EXPECT_EQ(selected.size(), 1u) << "turning it on keeps the selection";
    h.ui.click({kPad + 20, kPad + 16}, controls);
    EXPECT_FALSE(mode);
    EXPECT_TRUE(selected.empty());
}

TEST_F(ClipLibrary, UnknownSortValueShowsAnEmptyMenuTextAndSortsNewestFirst) {
    const auto closed_text = [&](std::uint32_t value) {
        test::RecordingPainter p;
        h.ui.frame([&] { sort_menu(p, value); });
        const auto texts = p.texts();
        return texts.empty() ? std::string("(nichts)") : texts.front();
    };
    EXPECT_EQ(closed_text(3), "Längste zuerst");
    EXPECT_EQ(closed_text(7), "");

    app().library_page.sort = 7;
    // 100 seconds less put the first clip behind the other two. The result {1, 2, 0} thus shows a
    // real newest-first sort; an unsorted list would give {0, 1, 2}.
    app().clips[0].created -= 100;
    EXPECT_EQ(visible_clip_indices(app()), (std::vector<std::size_t>{1, 2, 0}));
}

TEST_F(ClipLibrary, ChoosingFromTheSortMenuRepairsAnUnknownValue) {
    std::uint32_t sort = 7;
    bool changed = false;
    const auto menu = [&] {
        test::RecordingPainter p;
        // sort_menu stands on the left of || so that it runs in each frame; the other way round it
        // would no longer be drawn once `changed` is true. The flag keeps a change reported in
        // just one of the frames.
        changed = sort_menu(p, sort) || changed;
    };
    h.ui.frame(menu);
    h.ui.click({kPad + 40, kPad + 16}, menu);  // opens the list below the box
    h.ui.frame(menu);
    h.ui.frame(menu);  // the list has found its place and size
    ImGuiWindow* popup = nullptr;
    // The list is a window of its own whose place the test cannot know beforehand, so it is looked
    // up in ImGui's window list. Active leaves out popups not shown in this frame.
    for (ImGuiWindow* w : h.ui.context()->Windows)
        if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) popup = w;
    ASSERT_TRUE(popup) << "the list is open";
    // The middle of the five rows: the third entry, "Größte zuerst".
    h.ui.click({popup->Pos.x + 30, popup->Pos.y + popup->WindowPadding.y + popup->ContentSize.y / 2}, menu);
    EXPECT_EQ(sort, 2u);
    EXPECT_TRUE(changed);
}

// ---- delete confirmation ----

TEST_F(ClipLibrary, EnterConfirmsASingleDeleteAndEscapeNeverDeletes) {
    app().pending_confirm = ConfirmDialog{"Wirklich löschen?", "„eins“ wirklich löschen? Die Datei wird entfernt.",
                                          {"/clips/eins.mp4"}, false};
    // Esc is sent through the app's full frame here and not through press(), because the
    // cancelling under test happens there and not in body().
    h.frame_with_key(UiAppHarness::key_of(ImGuiKey_Escape));
    EXPECT_FALSE(app().pending_confirm) << "the frame's Esc cancels the box";
    EXPECT_TRUE(deleted.empty());

    // The second half starts on the clip's own page, so that the check for Page::Clips below shows
    // that a delete leads back to the library.
    app().page = Page::Clip;
    app().pending_confirm = ConfirmDialog{"Wirklich löschen?", "x", {"/clips/eins.mp4"}, false};
    draw();
    press(ImGuiKey_Enter);
    EXPECT_EQ(deleted, (std::vector<std::string>{"/clips/eins.mp4"}));
    EXPECT_FALSE(app().pending_confirm);
    ASSERT_TRUE(app().toast);
    EXPECT_EQ(app().toast->title, "Clip gelöscht");
    EXPECT_EQ(app().page, Page::Clips);
    EXPECT_EQ(h.started, (std::vector<std::string>{"clip scan"}));
}

TEST_F(ClipLibrary, ClickInsideTheBoxKeepsItAndOutsideCancels) {
    app().pending_confirm = ConfirmDialog{"Wirklich löschen?", "x", {"/clips/eins.mp4"}, false};
    draw();
    // The 420 x 200 box sits centred on the 1280 x 800 screen.
    click({460, 330});
    EXPECT_TRUE(app().pending_confirm);
    // The box spans x 430 to 850 and y 300 to 500. The click before was 30 points inside its
    // corner; this one is clear of it on both axes.
    click({100, 100});
    EXPECT_FALSE(app().pending_confirm);
    EXPECT_TRUE(deleted.empty());
}

TEST_F(ClipLibrary, SingleDeleteFailureShowsTheCoreText) {
    failing = {"/clips/eins.mp4"};
    app().pending_confirm = ConfirmDialog{"Wirklich löschen?", "x", {"/clips/eins.mp4"}, false};
    draw();
    press(ImGuiKey_Enter);
    ASSERT_TRUE(app().toast);
    EXPECT_EQ(app().toast->title, "Löschen fehlgeschlagen");
    // For a single clip the error text of the delete call reaches the user unchanged as the
    // toast's detail.
    EXPECT_EQ(app().toast->detail, "Datei ist belegt");
    EXPECT_TRUE(app().toast->is_error);
}

TEST_F(ClipLibrary, TwoDeletesWithOneFailureCountBothAndClearTheSelection) {
    failing = {"/clips/zwei.mp4"};
    app().library_page.select_mode = true;
    app().library_page.selected = {"/clips/eins.mp4", "/clips/zwei.mp4"};
    // Opens the confirmation directly, without the selection bar, which has its own test above.
    confirm_delete_selected(app());
    ASSERT_TRUE(app().pending_confirm);
    draw();
    const StyledButton del{.label = "Löschen", .icon = "trash", .height = 38, .kind = ButtonKind::Primary};
    // The confirm button ends 24 before the box's right edge (850), 62 above its bottom (500).
    click({850 - 24 - width_of(del) / 2, 500 - 62 + 19});
    // Both paths appear although the second delete failed, because the attempt is noted first.
    EXPECT_EQ(deleted, (std::vector<std::string>{"/clips/eins.mp4", "/clips/zwei.mp4"}));
    ASSERT_TRUE(app().toast);
    EXPECT_EQ(app().toast->title, "1 gelöscht, 1 fehlgeschlagen");
    // With several clips the detail is a general hint; the error text "Datei ist belegt" appears
    // only for a single delete.
    EXPECT_EQ(app().toast->detail, "Clip evtl. gerade geöffnet?");
    EXPECT_TRUE(app().toast->is_error);
    // The clip that could not be deleted is dropped from the selection as well.
    EXPECT_TRUE(app().library_page.selected.empty());
}

// ---- rename dialog ----

TEST_F(ClipLibrary, RenameToBlanksSavesNothingAndShowsNoToast) {
    app().rename = RenameDialog{"/clips/eins.mp4", "   "};
    draw();
    draw();  // the field has taken the focus
    press(ImGuiKey_Enter);
    // Trimming leaves nothing of the three blanks. The dialog closes all the same, but no job
    // starts and the old title stays.
    EXPECT_FALSE(app().rename);
    EXPECT_TRUE(h.started.empty()) << "no rename";
    EXPECT_FALSE(app().toast);
    EXPECT_EQ(app().clips[0].title, "eins");
}

TEST_F(ClipLibrary, RenameUpdatesTheOpenClip) {
    // With the clip open, its title is held in three places: the list, open_clip_info and the clip
    // page's edit field. The rename has to reach all of them.
    app().open_clip(app().clips[0]);
    const StyledButton save{.label = "Speichern", .icon = "check", .height = 38, .kind = ButtonKind::Image};
    // Measured before the dialog exists, since measuring uses a frame without the modal layer.
    const float save_w = width_of(save);
    app().rename = RenameDialog{"/clips/eins.mp4", "  Neuer Titel "};
    draw();
    draw();  // the field has taken the focus
    // The 440 x 214 box: right edge 860, bottom 507.
    click({860 - 24 - save_w / 2, 507 - 62 + 19});
    EXPECT_FALSE(app().rename);
    EXPECT_EQ(app().clips[0].title, "Neuer Titel");
    ASSERT_TRUE(app().open_clip_info);
    EXPECT_EQ(app().open_clip_info->title, "Neuer Titel");
    EXPECT_EQ(app().clip_page.title_edit, "Neuer Titel");
    ASSERT_TRUE(app().toast);
    EXPECT_EQ(app().toast->title, "Umbenannt");
    EXPECT_EQ(app().toast->detail, "Neuer Titel");
}

TEST_F(ClipLibrary, RenameEscapeAndOutsideClickCancel) {
    // The new text differs from "eins", so a save that slipped through on cancel would show in the
    // title.
    app().rename = RenameDialog{"/clips/eins.mp4", "Anders"};
    draw();
    press(ImGuiKey_Escape);
    EXPECT_FALSE(app().rename);
    app().rename = RenameDialog{"/clips/eins.mp4", "Anders"};
    draw();
    draw();
    // The box spans x 420 to 860 and y 293 to 507, so this point is well outside.
    click({50, 50});
    EXPECT_FALSE(app().rename);
    EXPECT_TRUE(h.started.empty());
    EXPECT_EQ(app().clips[0].title, "eins");
}

// ---- context menu ----

TEST(ClipMenuBox, OpensUpwardsAndLeftNearTheCorner) {
    const Rect screen{{0, 0}, {1280, 800}};
    const Rect six = clip_menu_box({1270, 790}, 6, screen);
    // The menu is 208 wide. To the right of 1270 it would leave the screen, so its right edge goes
    // to the pointer: 1270 - 208 = 1062.
    EXPECT_EQ(six.min.x, 1062);
    // Likewise upwards, with the lower edge at the pointer: 790 - 237 = 553.
    EXPECT_EQ(six.min.y, 553);
    // Six rows of 36 make 216; 6 of padding above and below and 9 for the separator make 237. A
    // seventh row adds 36 and gives 273.
    EXPECT_EQ(six.height(), 237);
    EXPECT_EQ(clip_menu_box({1270, 790}, 7, screen).height(), 273);
    EXPECT_EQ(clip_menu_box({-40, 100}, 6, screen).min.x, 8) << "never closer than 8 to the left";
    EXPECT_EQ(clip_menu_box({420, 600}, 6, screen).min.y, 363) << "upwards from (420, 600)";
    // 100 + 237 = 337 fits below the pointer, so the menu opens downwards as usual.
    EXPECT_EQ(clip_menu_box({420, 100}, 6, screen).min.y, 100);
    // 200 + 237 is too much for 300, and upwards the top would be at -37, so it is held at 8 and
    // the lower part may run over the pointer.
    EXPECT_EQ(clip_menu_box({420, 200}, 6, Rect{{0, 0}, {1280, 300}}).min.y, 8) << "a short screen keeps the top";
}

TEST(ClipMenuItems, TemporaryClipsAndFavourites) {
    ClipInfo c = make_clip("x");
    std::vector<std::string> labels;
    for (const auto& item : clip_menu_items(c)) labels.emplace_back(item.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Abspielen", "Umbenennen", "Link erstellen", "Favorit",
                                                "Im Ordner zeigen", "Löschen"}));
    // A value other than 0 makes the clip temporary, even one long past as here: the item list is
    // built without looking at the clock. "Behalten" goes in at index 1 and moves the later items
    // down by one.
    c.expires = 5;
    c.fav = true;
    const auto items = clip_menu_items(c);
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[1].label, "Behalten (nicht löschen)");
    EXPECT_EQ(items[4].label, "Kein Favorit mehr");
    EXPECT_EQ(items[4].icon, "star-fill");
    EXPECT_TRUE(items.back().danger);
}

TEST_F(ClipLibrary, KeepingATemporaryClipLeavesSixItems) {
    app().clips[0].expires = unix_now() + 3600;
    app().library_page.context_menu = ClipContextMenu{"/clips/eins.mp4", 100, 100};
    draw();
    EXPECT_EQ(clip_menu_items(app().clips[0]).size(), 7u);
    // Row centre: menu top 100, padding 6, one row of 36 and half a row of 18 give y = 160.
    click({100 + 60, 100 + 6 + 36 + 18});  // the second item
    EXPECT_EQ(calls, (std::vector<std::string>{"keep /clips/eins.mp4"}));
    EXPECT_FALSE(app().library_page.context_menu);
    EXPECT_EQ(app().clips[0].expires, 0u);
    ASSERT_TRUE(app().toast);
    EXPECT_EQ(app().toast->title, "Clip wird behalten");
    EXPECT_EQ(app().toast->detail, "Er wird nicht mehr automatisch gelöscht");
    // With `expires` back at 0 the menu falls from seven items to six, so "Umbenennen" moves up to
    // the row just clicked.
    EXPECT_EQ(clip_menu_items(app().clips[0]).size(), 6u);
}

TEST_F(ClipLibrary, MenuItemsRunTheirActions) {
    const auto item_y = [](std::size_t index) { return 100 + 6 + 36.0f * static_cast<float>(index) + 18; };
    // A choice closes the menu, so it is opened anew each time. `extra` moves the click down for
    // items below the separator.
    const auto choose = [&](std::size_t index, float extra = 0) {
        app().library_page.context_menu = ClipContextMenu{"/clips/zwei.mp4", 100, 100};
        draw();
        click({160, item_y(index) + extra});
        EXPECT_FALSE(app().library_page.context_menu);
    };
    choose(1);
    ASSERT_TRUE(app().rename);
    EXPECT_EQ(app().rename->title, "zwei");
    // The rename dialog is modal; left open, it would lie over the menu for the next choice.
    app().rename.reset();
    // "zwei" is not temporary, so there are six items: 3 is the favourite, 4 the folder, 5 the
    // delete. Marking the favourite changes a label but no position.
    choose(3);
    choose(4);
    choose(5, 9);  // "Löschen" lies below the separator
    EXPECT_EQ(calls, (std::vector<std::string>{"fav /clips/zwei.mp4 true", "folder /clips/zwei.mp4"}));
    ASSERT_TRUE(app().pending_confirm);
    EXPECT_EQ(app().pending_confirm->text, "„zwei“ wirklich löschen? Die Datei wird entfernt.");
    // Deleting from the menu only opens the single-clip confirmation; `calls` shows that nothing
    // else ran.
    EXPECT_FALSE(app().pending_confirm->many);
}

TEST_F(ClipLibrary, DeletedClipClosesItsMenuInTheNextFrame) {
    app().library_page.context_menu = ClipContextMenu{"/clips/zwei.mp4", 100, 100};
    draw();
    EXPECT_TRUE(app().library_page.context_menu);
    app().clips.erase(app().clips.begin() + 1);
    // The clip is looked up by its path in each frame. As it is no longer found, the menu closes
    // and the other two clips are not mistaken for it.
    draw();
    EXPECT_FALSE(app().library_page.context_menu);
}

TEST_F(ClipLibrary, EscapeOrAClickOutsideClosesTheMenu) {
    app().library_page.context_menu = ClipContextMenu{"/clips/zwei.mp4", 100, 100};
    draw();
    press(ImGuiKey_Escape);
    EXPECT_FALSE(app().library_page.context_menu);
    app().library_page.context_menu = ClipContextMenu{"/clips/zwei.mp4", 100, 100};
    draw();
    // A secondary click on empty space closes the menu, and no new one may open in its place.
    right_click({700, 700});
    EXPECT_FALSE(app().library_page.context_menu);
    EXPECT_TRUE(calls.empty());
}

// A side file that exists but is not valid JSON still holds what the user
// set; keeping the clip must not write defaults over it.
class CorruptSideFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The real keep_clip runs here, against the settings stored below: they are read when the
        // call happens, not when the lambda is made.
        h.services.keep_clip = [this](const std::string& path) { return keep_clip(h.core.settings, path, {}); };
        h.start();
        Settings s = settings_default();
        s.save_dir = dir.path().string();
        h.core.settings.store(s);
        clip = dir / "temp.mp4";
        test::write_text(clip, "x");
        std::filesystem::create_directories(clip_meta_path(clip).parent_path());
        test::write_text(clip_meta_path(clip), kBroken);
        auto info = build_clip_info(clip, {});
        // A damaged side file must not hide the clip: the info is still built from the video file.
        ASSERT_TRUE(info);
        // It also has to be other than 0 for the menu to offer "Behalten" at all.
        info->expires = 99;  // as the last good read showed it
        h.app().clips = {*info};
    }

    // The closing brace is absent, so the values are readable to a person but a JSON parser
    // rejects the whole text.
    static constexpr const char* kBroken = R"({"title": "Mein Titel", "fav": true, "expires": 99)";
    // Declared before the harness and so destroyed after it: the app is gone before its folder is.
    test::TempDir dir;
    UiAppHarness h;
    std::filesystem::path clip;
};

TEST_F(CorruptSideFile, KeepFailsAndLeavesTheFileAlone) {
    h.app().library_page.context_menu = ClipContextMenu{clip.string(), 100, 100};
    const auto body = [this] {
        modal_layer(h.app());
        apply_intents(h.app(), h.app().intents);
    };
    h.ui.frame(body);
    // The second row of a menu opened at (100, 100), as worked out above: 100 + 6 + 36 + 18 = 160.
    h.ui.click({160, 160}, body);  // "Behalten (nicht löschen)"
    ASSERT_TRUE(h.app().toast);
    EXPECT_EQ(h.app().toast->title, "Nicht gespeichert");
    EXPECT_EQ(h.app().toast->detail, "Die Infodatei des Clips ist beschädigt");
    // Compared as raw text, so even a rewrite with the same values would be noticed.
    EXPECT_EQ(test::read_text(clip_meta_path(clip)), kBroken);
    EXPECT_EQ(h.app().clips[0].expires, 99u) << "the list is unchanged";
}

// The scan listed a clip, then something put a folder with contents in its
// place: the real delete fails, says so, and touches no side file.
TEST(ClipReplacedByAFolder, RealDeleteFailsWithTheSystemText) {
    test::TempDir dir;
    UiAppHarness h;
    // The real delete_clip on real files, as the error text of the system is what this test is
    // about.
    h.services.delete_clip = [&h](const std::string& path) { return delete_clip(h.core.settings, path); };
    UiApp& app = h.start();
    Settings s = settings_default();
    s.save_dir = dir.path().string();
    h.core.settings.store(s);
    const auto clip = dir / "weg.mp4";
    test::write_text(clip, "x");
    Meta m;
    // The scan below is given no function that reads a duration from the video, so the side file
    // supplies it.
    m.duration = 3;
    ASSERT_TRUE(write_clip_meta(clip, m));
    app.clips = scan_clip_folder(dir.path(), unix_now(), {});
    ASSERT_EQ(app.clips.size(), 1u);
    std::filesystem::remove(clip);
    // Writing below the old path turns "weg.mp4" into a folder that is not empty, which an
    // ordinary remove refuses.
    test::write_text(clip / "inhalt.txt", "bleibt");

    app.pending_confirm = ConfirmDialog{"Wirklich löschen?", "x", {clip.string()}, false};
    const auto body = [&] {
        modal_layer(app);
        apply_intents(app, app.intents);
    };
    h.ui.frame(body);
    ImGuiIO& io = ImGui::GetIO();
    // Without the fixture's press() the key is held and released by hand. The frame before has
    // already shown the box that Enter confirms.
    io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = true;
    h.ui.frame(body);
    io.KeysDown[io.KeyMap[ImGuiKey_Enter]] = false;
    ASSERT_TRUE(app.toast);
    EXPECT_EQ(app.toast->title, "Löschen fehlgeschlagen");
    // Only the marker is checked, because the wording and number of the error depend on the
    // system.
    EXPECT_NE(app.toast->detail.find("(os error"), std::string::npos) << app.toast->detail;
    EXPECT_TRUE(std::filesystem::exists(clip / "inhalt.txt"));
    // The side file may go only after the video itself is gone; here the delete failed first, so
    // it has to survive.
    EXPECT_TRUE(std::filesystem::exists(clip_meta_path(clip)));
}

}  // namespace
}  // namespace reelvane::ui
