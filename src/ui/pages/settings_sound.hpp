#pragma once
// Section "Ton" of the settings page: the device whose sound goes into the
// clip, the microphone with its volume, tracks and noise suppression, and
// the live level bars. These are the parts that need no toolkit.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/recorder_status.hpp"
#include "ui/kit/widgets.hpp"

namespace reelvane::ui {

inline constexpr float kLevelFallPerFrame = 0.06f;

// A peak (largest absolute sample) as a bar level, −60 dB..0 dB → 0..1. A
// peak that is not above 0, NaN included, is silence.
float level_from_peak(float peak);
// What the bar shows: the new level, or the previous one fallen by 0.06 when
// that is higher. A NaN previous bar counts as lower.
float falling_level(float level, float previous);

// "gerade: …" while the recorder runs, else that it does not run.
std::string sound_status_text(const RecorderStatus& status);

// The options of a device dropdown. Their ids are their indices: two
// devices may carry the same name, and a device may be named "".
struct DeviceOptions {
    std::vector<DropdownOption> options;
    std::vector<std::string> names;  // the device name each option stores; "" = the system's default
    std::size_t selected = 0;
};
// The system default first ("System-Standard (X)" when its name is known),
// then each device, then the stored name when it is not among them.
DeviceOptions device_options(std::span<const std::string> devices, std::string_view default_name,
                             std::string_view stored);
// The toast's detail after choosing option i: its label, for the default
// the plain "System-Standard".
std::string device_choice_label(const DeviceOptions& d, std::size_t i);

std::string_view denoise_hint(std::uint32_t mic_denoise);

}  // namespace reelvane::ui
