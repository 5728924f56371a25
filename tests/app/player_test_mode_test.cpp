// The line of one step of the player self-test.

#include <gtest/gtest.h>

#include "app/player_test_mode.hpp"

namespace reelvane {
namespace {

TEST(PlayerStepLine, NamesTheFirstPictureTheRateTheClockAndTheGap) {
    // The rate is new_pictures over seconds: 151 / 2.5 prints 60.4, and 1 / 0.5 prints 2 without
    // decimals. The gap is clock_end minus last_picture_s in milliseconds: 5.0 - 4.75 gives 250. A
    // first_picture_ms without a value prints a dash and no unit.
    const struct {
        const char* label;
        PlayerStepFacts facts;
        const char* want;
    } cases[] = {
        {"Öffnen",
         {.first_picture_ms = 254, .new_pictures = 1, .seconds = 0.5, .clock_start = 0, .clock_end = 0, .last_picture_s = 0},
         "Öffnen: erstes Bild nach 254 ms · 2 Bilder/s · Uhr 0.00 -> 0.00 s · letztes Bild bei 0.00 s (Abstand Bild/Ton 0 ms)"},
        {"Springen auf 2.5 s (läuft)",
         {.first_picture_ms = 9, .new_pictures = 151, .seconds = 2.5, .clock_start = 2.5, .clock_end = 5.0, .last_picture_s = 4.75},
         "Springen auf 2.5 s (läuft): erstes Bild nach 9 ms · 60.4 Bilder/s · Uhr 2.50 -> 5.00 s · letztes Bild bei 4.75 s "
         "(Abstand Bild/Ton 250 ms)"},
        {"Springen pausiert",
         {.first_picture_ms = std::nullopt, .new_pictures = 0, .seconds = 1.0, .clock_start = 1.5, .clock_end = 1.5, .last_picture_s = 1.5},
         "Springen pausiert: erstes Bild nach – · 0 Bilder/s · Uhr 1.50 -> 1.50 s · letztes Bild bei 1.50 s (Abstand Bild/Ton 0 ms)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The whole text is compared, so a changed unit, separator or number of decimals fails the
        // case; the trace names the step it belongs to.
        EXPECT_EQ(player_step_line(c.label, c.facts), c.want);
    }
}

}  // namespace
}  // namespace reelvane
