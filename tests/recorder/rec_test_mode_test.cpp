// The self-test's recording as the environment asks for it.

#include <gtest/gtest.h>

#include <map>

#include "recorder/rec_test_mode.hpp"

namespace reelvane {
namespace {

RecorderConfig config_for(std::uint32_t seconds, std::map<std::string, std::string> vars) {
    return rec_test_config(
        seconds, "/base",
        [vars](const char* name) -> std::optional<std::string> {
            // An absent name gives nullopt but a variable set to "" gives an empty string; the
            // switches below depend on that difference.
            const auto it = vars.find(name);
            return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
        },
        [](std::string_view monitor) -> std::optional<FrameSize> {
            // Differs from the size of other monitors, so a stretched target reveals which monitor
            // was asked for.
            if (monitor == "HDMI-1") return FrameSize{2560, 1440};
            return FrameSize{1920, 1080};
        });
}

TEST(RecTestConfig, FromTheEnvironment) {
    const RecorderConfig plain = config_for(20, {});
    EXPECT_EQ(plain.fps, 60u);
    EXPECT_EQ(plain.quality, 15u);
    EXPECT_EQ(plain.clip_seconds, 20u);
    EXPECT_EQ(plain.ring_dir, std::filesystem::path("/base/buffer-test"));
    EXPECT_EQ(plain.overlay, OverlayConfig{});
    EXPECT_FALSE(plain.target_size.has_value());
    EXPECT_FALSE(plain.mic || plain.audio_tracks || plain.buffer_ram);

    // A short test still buffers 5 s.
    EXPECT_EQ(config_for(3, {}).clip_seconds, 5u);
    // Above the minimum the seconds pass through unchanged.
    EXPECT_EQ(config_for(6, {}).clip_seconds, 6u);

    // Switches such as TW_TEST_MIC count as on by being set, even to an empty string. The frame
    // rate may carry a plus sign.
    const RecorderConfig all = config_for(10, {{"TW_TEST_OUTDEV", "game"},
                                               {"TW_TEST_INDEV", "mic"},
                                               {"TW_TEST_MONITOR", "HDMI-1"},
                                               {"TW_TEST_STRETCH", ""},
                                               {"TW_TEST_FPS", "+30"},
                                               {"TW_TEST_PID", "123"},
                                               {"TW_TEST_AUDIOPID", "456"},
                                               {"TW_TEST_MIC", ""},
                                               {"TW_TEST_TRACKS", ""},
                                               {"TW_TEST_RAM", ""},
                                               {"TW_TEST_OVERLAY", "input"},
                                               {"TW_TEST_STYLE", "3"}});
    EXPECT_EQ(all.audio_output, "game");
    EXPECT_EQ(all.audio_input, "mic");
    EXPECT_EQ(all.monitor, "HDMI-1");
    EXPECT_EQ(all.target_size, (FrameSize{2560, 1440}));
    EXPECT_EQ(all.fps, 30u);
    EXPECT_EQ(all.window_pid, 123u);
    EXPECT_EQ(all.loopback_pid, 456u);
    EXPECT_TRUE(all.mic && all.audio_tracks && all.buffer_ram);
    // The one style variable sets both styles, hence 3 twice; "input" leaves the facecam off.
    EXPECT_EQ(all.overlay, (OverlayConfig{"", "br", "round", "bl", 2, 3, 3, false, true}));

    // Any other overlay value, the empty one too, asks for both boxes; a bad number is the default.
    EXPECT_EQ(config_for(10, {{"TW_TEST_OVERLAY", ""}, {"TW_TEST_STYLE", "x"}}).overlay,
              (OverlayConfig{"", "br", "round", "bl", 2, 1, 1, true, true}));
    // With no monitor named, the lookup's 1920×1080 is the target.
    EXPECT_EQ(config_for(10, {{"TW_TEST_STRETCH", "1"}}).target_size, (FrameSize{1920, 1080}));
    // A negative rate falls back to 60 rather than wrapping to a huge unsigned number.
    EXPECT_EQ(config_for(10, {{"TW_TEST_FPS", "-5"}}).fps, 60u);
}

}  // namespace
}  // namespace reelvane
