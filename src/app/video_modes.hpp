#pragma once
// The diagnostic modes of the video path: "--bench [REPORT]", "--stretch-test
// IMAGE", "--encoder-diag LOG" and "--enc-test IN OUT [W H FPS]".

#include <cstddef>
#include <string>
#include <vector>

#include "app/recorder_engine.hpp"
#include "core/benchmark_progress.hpp"
#include "core/report.hpp"

namespace reelvane {

// One line per measured level, then "Empfohlen: {}".
std::vector<std::string> bench_report_lines(const BenchmarkState& state);

// The benchmark records through the engine.
int run_bench_mode(const Arguments& args, std::size_t switch_pos, RecorderEngine& engine);
// Exit code 1 when the self-test failed (its error is on standard error).
int run_stretch_test_mode(const Arguments& args, std::size_t switch_pos);
int run_encoder_diag_mode(const Arguments& args, std::size_t switch_pos);
int run_enc_test_mode(const Arguments& args, std::size_t switch_pos);

}  // namespace reelvane
