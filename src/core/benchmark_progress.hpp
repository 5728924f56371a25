#pragma once
// The benchmark's records: the three quality levels it measures, one
// measured result per level, and the progress record of one run, shared
// between the run (which writes it) and the settings page (which reads it at
// any time). The benchmark board keeps the record of the latest run.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/guarded.hpp"

namespace reelvane {

struct QualityLevel {
    std::string name;          // "Leistung", "Ausgewogen", "Qualität"
    std::string description;
    std::uint32_t fps = 0;
    std::uint32_t quality = 0;     // the `quality` setting (QP scale)
    std::uint32_t max_height = 0;  // 0 = no limit

    bool operator==(const QualityLevel&) const = default;
};

struct BenchmarkResult {
    std::optional<float> gpu_load;      // percent above our idle load; none without GPU counters
    std::optional<float> encoder_load;  // percent
    std::optional<std::string> error;   // the recording did not start or died
    QualityLevel level;                 // with the frame rate actually tried
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float fps = 0;                      // frames encoded per second
    float skipped_percent = 0;          // of the frame slots
    float cpu_load = 0;                 // percent of all processors, above our idle load
    float bitrate_mbps = 0;

    bool operator==(const BenchmarkResult&) const = default;
};

struct BenchmarkState {
    std::string status;                 // empty when finished
    double progress = 0;                // 0 … 1
    std::vector<BenchmarkResult> results;  // in the order tested
    std::optional<std::size_t> best;    // index into results; none when no level passed
    std::optional<std::string> game;    // display name of the game running at the start
    bool finished = false;
};

struct BenchmarkProgress {
    Guarded<BenchmarkState> state;
};

using BenchmarkProgressRef = std::shared_ptr<BenchmarkProgress>;

}  // namespace reelvane
