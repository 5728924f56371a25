/*
 * Words a length by whether it is below, exactly or above one minute: 45 gives "45 Sekunden", 65
 * gives "1:05 Minuten".
 */
#include "core/clip_length.hpp"

#include <fmt/format.h>

namespace reelvane {

std::string clip_length_label(std::uint32_t seconds) {
    if (seconds < 60) return fmt::format("{} Sekunden", seconds);
    // Must come before the modulo test, which would yield "1 Minuten".
    if (seconds == 60) return "Minute";
    if (seconds % 60 == 0) return fmt::format("{} Minuten", seconds / 60);
    return fmt::format("{}:{:02} Minuten", seconds / 60, seconds % 60);
}

}  // namespace reelvane
