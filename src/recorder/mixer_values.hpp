#pragma once
// The mixer's live values. The supervisor tick and apply_settings write them
// from the settings; the mixer thread reads them once per block without a
// lock, so a change takes effect on the next block without a restart.

#include <atomic>
#include <cstdint>

namespace reelvane {

inline std::atomic<std::uint32_t> mixer_out_volume{100};  // percent, at most 200
inline std::atomic<std::uint32_t> mixer_mic_volume{100};  // percent, at most 200
inline std::atomic<std::uint32_t> mixer_mic_mode{2};      // 0 off, 1 noise suppression, 2 with gate

}  // namespace reelvane
