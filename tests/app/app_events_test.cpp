// The event queue and the live settings: events reach a window only while
// one exists, every queued event asks for exactly one repaint, and the live
// settings read the file once.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app_events.hpp"
#include "app/settings_store.hpp"
#include "base/ui_context.hpp"
#include "core/settings_file.hpp"
#include "base/threads.hpp"
#include "support/private_home.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

class CountingWindow : public UiContext {
public:
    // Atomic because the last test pushes events from several threads at once.
    void request_repaint() override { repaints.fetch_add(1); }
    std::atomic<int> repaints{0};
};

class AppEventsTest : public ::testing::Test {
protected:
    // The private home makes settings_path() lead into the temporary directory. The window context
    // outlives a single test, so it is cleared here and again in TearDown.
    void SetUp() override {
        test::use_private_home(home.path());
        set_ui_context(nullptr);
    }
    void TearDown() override { set_ui_context(nullptr); }

    void push_event(AppEvent event) { events.push(std::move(event)); }
    std::vector<AppEvent> take_events() { return events.take(); }

    test::TempDir home{"reelvane-state"};
    AppEvents events;
};

TEST_F(AppEventsTest, EventsWithoutAWindowAreDropped) {
    auto window = std::make_shared<CountingWindow>();
    // The window object exists but is not yet stored as the context, and it is the stored context
    // that decides whether the event is kept.
    push_event(AppEvent::TempClipsDeleted{});
    EXPECT_FALSE(ui_present());
    EXPECT_TRUE(take_events().empty());

    set_ui_context(window);
    EXPECT_TRUE(ui_present());
    // Also shows that the dropped event is not made up for with a late repaint.
    EXPECT_EQ(window->repaints, 0) << "storing the context asks for nothing";
}

TEST_F(AppEventsTest, EachQueuedEventAsksForExactlyOneRepaint) {
    auto window = std::make_shared<CountingWindow>();
    set_ui_context(window);
    push_event(AppEvent::SaveFailed{"Der Replay-Puffer läuft gerade nicht."});
    // Checked after each push, so that a repaint put off and merged with the next one would fail
    // here.
    EXPECT_EQ(window->repaints, 1);
    push_event(AppEvent::GameChanged{std::nullopt});
    EXPECT_EQ(window->repaints, 2);

    auto events = take_events();
    // ASSERT rather than EXPECT, since the lines below index into the vector.
    ASSERT_EQ(events.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<AppEvent::SaveFailed>(events[0].kind));
    EXPECT_EQ(std::get<AppEvent::SaveFailed>(events[0].kind).text, "Der Replay-Puffer läuft gerade nicht.");
    EXPECT_TRUE(std::holds_alternative<AppEvent::GameChanged>(events[1].kind));
}

// One event is pushed before the context is cleared and one after it: the first must survive, the
// second must be dropped.
TEST_F(AppEventsTest, ClosingTheWindowKeepsQueuedEventsAndStopsRepaints) {
    auto window = std::make_shared<CountingWindow>();
    set_ui_context(window);
    push_event(AppEvent::IconsChanged{});
    set_ui_context(nullptr);
    request_repaint();
    push_event(AppEvent::UpdateAvailable{});
    // The 1 comes from the first push. The test's own shared_ptr keeps the window alive, so its
    // counter can still be read after the context is gone.
    EXPECT_EQ(window->repaints, 1);
    const auto events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<AppEvent::IconsChanged>(events[0].kind));
}

TEST_F(AppEventsTest, SettingsAreReadFromTheFileOnlyOnce) {
    const auto path = settings_path();
    ASSERT_TRUE(path.has_value());
    test::write_text(*path, R"({"fps": 90})");
    SettingsStore live;
    EXPECT_EQ(live.snapshot().fps, 90u);
    test::write_text(*path, R"({"fps": 120})");
    // The file now says 120, so 90 can only come from memory.
    EXPECT_EQ(live.snapshot().fps, 90u);

    Settings shown = settings_default();
    // Differs from both 90 and 120, so the snapshot below cannot match by way of an earlier value.
    shown.fps = 33;
    live.store(shown);
    EXPECT_EQ(live.snapshot(), shown);
    // Compares the exact text, so even a rewrite with the same fps but other formatting or more
    // fields would show.
    EXPECT_EQ(test::read_text(*path), R"({"fps": 120})") << "storing writes no file";
}

TEST_F(AppEventsTest, EventsFromManyThreadsAllArriveWithTheirRepaints) {
    auto window = std::make_shared<CountingWindow>();
    set_ui_context(window);
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::atomic<bool> done{false};
    // Needs no atomic: the drainer alone changes it until it is joined, and this thread adds to it
    // only after that.
    std::size_t taken = 0;
    // The window drains while the workers push, as it does once per frame.
    auto drainer = start_thread("fenster", [&] {
        while (!done.load()) taken += take_events().size();
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.push_back(start_thread("worker", [this] {
            for (int i = 0; i < kEach; ++i) push_event(AppEvent::Notice{"Titel", "Text", false});
        }));
    for (auto& w : workers) w.join();
    // Set once the workers have ended, so the drainer keeps competing with them for the queue the
    // whole time.
    done = true;
    drainer.join();
    // Fetches what was pushed after the drainer's last take. Without it the total could fall short
    // of 4 × 200 = 800.
    taken += take_events().size();
    EXPECT_EQ(taken, std::size_t{kThreads * kEach});
    // One repaint per event must hold even when pushes overlap or the queue is being emptied at
    // that moment.
    EXPECT_EQ(window->repaints, kThreads * kEach);
}

}  // namespace
}  // namespace reelvane
