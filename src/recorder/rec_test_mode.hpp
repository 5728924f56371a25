#pragma once
// "--rec-test [seconds]": a recording self-test driven by the environment.
// It records for the given seconds plus two, saves the last seconds as a
// test clip and logs every step into the self-test log (TW_SELFTEST_LOG, else
// "recorder.log" in the program's data folder).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/report.hpp"
#include "recorder/recorder_config.hpp"

namespace reelvane {

// The environment as the self-test reads it (each variable once).
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
// The native size of a monitor, even; none when unknown.
using NativeSizeLookup = std::function<std::optional<FrameSize>(std::string_view monitor)>;

// The recording the self-test runs: devices, monitor, overlay, size, frame
// rate and the switches from TW_TEST_*; quality 15; at least 5 s of buffer.
RecorderConfig rec_test_config(std::uint32_t seconds, const std::filesystem::path& base, const EnvLookup& env,
                               const NativeSizeLookup& native_size);

int run_rec_test_mode(const Arguments& args, std::size_t switch_pos);

}  // namespace reelvane
