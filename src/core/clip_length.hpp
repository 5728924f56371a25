#pragma once
// The German text for a clip length, as the notices and the settings show it.

#include <cstdint>
#include <string>

namespace reelvane {

// "{} Sekunden" below a minute, "Minute" for 60 s, "{} Minuten" for whole
// minutes, else "{}:{:02} Minuten".
std::string clip_length_label(std::uint32_t seconds);

}  // namespace reelvane
