// The app-wide state: events reach a window only while one exists, every
// queued event asks for exactly one repaint, and the settings slot reads the
// file once.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "core/settings_file.hpp"
#include "base/threads.hpp"
#include "support/private_home.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

class CountingWindow : public UiContext {
public:
    void request_repaint() override { repaints.fetch_add(1); }
    std::atomic<int> repaints{0};
};

class AppStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::use_private_home(home.path());
        set_ui_context(nullptr);
        app_state().events.lock()->clear();
        app_state().settings.replace(std::nullopt);
    }
    void TearDown() override { set_ui_context(nullptr); }

    std::vector<AppEvent> take_events() { return std::exchange(*app_state().events.lock(), {}); }

    test::TempDir home{"reelvane-state"};
};

TEST_F(AppStateTest, IsOneRecord) { EXPECT_EQ(&app_state(), &app_state()); }

TEST_F(AppStateTest, EventsWithoutAWindowAreDropped) {
    auto window = std::make_shared<CountingWindow>();
    push_event(AppEvent::TempClipsDeleted{});
    EXPECT_FALSE(ui_present());
    EXPECT_TRUE(take_events().empty());

    set_ui_context(window);
    EXPECT_TRUE(ui_present());
    EXPECT_EQ(window->repaints, 0) << "storing the context asks for nothing";
}

TEST_F(AppStateTest, EachQueuedEventAsksForExactlyOneRepaint) {
    auto window = std::make_shared<CountingWindow>();
    set_ui_context(window);
    push_event(AppEvent::SaveFailed{"Der Replay-Puffer läuft gerade nicht."});
    EXPECT_EQ(window->repaints, 1);
    push_event(AppEvent::GameChanged{std::nullopt});
    EXPECT_EQ(window->repaints, 2);

    auto events = take_events();
    ASSERT_EQ(events.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<AppEvent::SaveFailed>(events[0].kind));
    EXPECT_EQ(std::get<AppEvent::SaveFailed>(events[0].kind).text, "Der Replay-Puffer läuft gerade nicht.");
    EXPECT_TRUE(std::holds_alternative<AppEvent::GameChanged>(events[1].kind));
}

TEST_F(AppStateTest, ClosingTheWindowKeepsQueuedEventsAndStopsRepaints) {
    auto window = std::make_shared<CountingWindow>();
    set_ui_context(window);
    push_event(AppEvent::IconsChanged{});
    set_ui_context(nullptr);
    request_repaint();
    push_event(AppEvent::UpdateAvailable{});
    EXPECT_EQ(window->repaints, 1);
    const auto events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<AppEvent::IconsChanged>(events[0].kind));
}

TEST_F(AppStateTest, SettingsAreReadFromTheFileOnlyOnce) {
    const auto path = settings_path();
    ASSERT_TRUE(path.has_value());
    test::write_text(*path, R"({"fps": 90})");
    EXPECT_EQ(settings_snapshot().fps, 90u);
    test::write_text(*path, R"({"fps": 120})");
    EXPECT_EQ(settings_snapshot().fps, 90u);

    Settings shown = settings_default();
    shown.fps = 33;
    store_settings(shown);
    EXPECT_EQ(settings_snapshot(), shown);
    EXPECT_EQ(test::read_text(*path), R"({"fps": 120})") << "storing writes no file";
}

TEST_F(AppStateTest, EventsFromManyThreadsAllArriveWithTheirRepaints) {
    auto window = std::make_shared<CountingWindow>();
    set_ui_context(window);
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::atomic<bool> done{false};
    std::size_t taken = 0;
    // The window drains while the workers push, as it does once per frame.
    auto drainer = start_thread("fenster", [&] {
        while (!done.load()) taken += take_events().size();
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.push_back(start_thread("worker", [] {
            for (int i = 0; i < kEach; ++i) push_event(AppEvent::Notice{"Titel", "Text", false});
        }));
    for (auto& w : workers) w.join();
    done = true;
    drainer.join();
    taken += take_events().size();
    EXPECT_EQ(taken, std::size_t{kThreads * kEach});
    EXPECT_EQ(window->repaints, kThreads * kEach);
}

}  // namespace
}  // namespace reelvane
