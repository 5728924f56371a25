// The buffer hotkey: buffer_on flipped through the apply of settings, and
// the notice only for an applied switch with notices on.

#include "app/buffer_toggle.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace reelvane {
namespace {

// Live settings changed inside the apply, with a switch to fail.
struct FakeApply final : SettingsApply {
    Result<Settings> apply(Settings next, SettingsChange) override {
        // Returns before live is touched, so a failed apply leaves the old settings in force.
        if (fail) return std::unexpected(std::string("Speichern fehlgeschlagen"));
        live = std::move(next);
        return live;
    }
    // The edit works on a copy and goes through apply(), so the fail switch covers this path too
    // and a refused edit never reaches live.
    Result<Settings> apply_with(const std::function<void(Settings&)>& edit) override {
        Settings next = live;
        edit(next);
        return apply(std::move(next), SettingsChange::automatic);
    }
    Settings live;
    bool fail = false;
};

struct Notices {
    std::vector<std::string> shown;
    // The returned function holds a pointer to this object, which must outlive it and stay in
    // place. Each notice becomes one string, its kind as a number, for example "Replay-Puffer
    // aus|Es wird nichts aufgenommen|bl|2".
    std::function<void(const OverlayNotice&)> show() {
        return [this](const OverlayNotice& n) {
            shown.push_back(fmt::format("{}|{}|{}|{}", n.title, n.text, n.position, static_cast<int>(n.kind)));
        };
    }
};

TEST(ToggleBuffer, SwitchesBothWaysWithTheNoticeInTheSettingsCorner) {
    FakeApply settings;
    settings.live.overlay_pos = "bl";
    Notices notices;
    toggle_buffer(settings, notices.show());
    EXPECT_FALSE(settings.live.buffer_on);
    toggle_buffer(settings, notices.show());
    EXPECT_TRUE(settings.live.buffer_on);
    // Comparing the whole vector checks order and count as well: one notice per toggle, off first
    // because buffer_on starts out true.
    EXPECT_EQ(notices.shown, (std::vector<std::string>{
                                 "Replay-Puffer aus|Es wird nichts aufgenommen|bl|2",
                                 "Replay-Puffer an|Reelvane nimmt wieder im Hintergrund auf|bl|2",
                             }));
}

TEST(ToggleBuffer, WithoutNoticesOrWithAFailedApplyShowsNothing) {
    FakeApply quiet;
    quiet.live.overlay = false;
    Notices none;
    toggle_buffer(quiet, none.show());
    EXPECT_FALSE(quiet.live.buffer_on) << "still switched, silently";
    EXPECT_TRUE(none.shown.empty());

    FakeApply failing;
    failing.fail = true;
    toggle_buffer(failing, none.show());
    // Still the default true, since the failed apply changed nothing.
    EXPECT_TRUE(failing.live.buffer_on);
    EXPECT_TRUE(none.shown.empty());
}

}  // namespace
}  // namespace reelvane
