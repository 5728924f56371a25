// The report of "--bench": one line per level, then the recommendation.

#include "app/video_modes.hpp"

#include <gtest/gtest.h>

namespace reelvane {
namespace {

// Fills a benchmark state by hand with one good and one failed level and compares the report as
// whole strings, so column padding, rounding and line order are all part of the check.
TEST(BenchReport, LevelLinesAndRecommendation) {
    BenchmarkState s;
    BenchmarkResult low;
    low.level = {"Leistung", "", 60, 20, 720};
    low.width = 1280;
    low.height = 720;
    low.fps = 59.96F;
    low.skipped_percent = 0.04F;
    low.cpu_load = 2.26F;
    low.gpu_load = 3.04F;
    // A tie on purpose: the expected Enc Some(13) needs halves rounded away from zero, as rounding
    // to even would give 12.
    low.encoder_load = 12.5F;
    low.bitrate_mbps = 8.04F;
    // The loads stay unset here, which the report shows as None for GPU and Enc but as 0.0% for
    // the CPU.
    BenchmarkResult top;
    top.level = {"Qualität", "", 120, 15, 0};
    top.width = 2560;
    top.height = 1440;
    top.fps = 12;
    top.skipped_percent = 90;
    top.error = "Bildschirmquelle wurde \"geschlossen\"";
    s.results = {low, top};
    s.best = 0;
    EXPECT_EQ(bench_report_lines(s),
              (std::vector<std::string>{
                  "Leistung    1280x720 @60 Q20: 60.0 FPS, 0.0% aus, CPU 2.3%, GPU Some(3.0), Enc Some(13), 8.0 Mbit/s, "
                  "smooth true None",
                  "Qualität    2560x1440 @120 Q15: 12.0 FPS, 90.0% aus, CPU 0.0%, GPU None, Enc None, 0.0 Mbit/s, "
                  "smooth false Some(\"Bildschirmquelle wurde \\\"geschlossen\\\"\")",
                  "Empfohlen: Some(\"Leistung\")"}));
    s.best.reset();
    EXPECT_EQ(bench_report_lines(s).back(), "Empfohlen: None");
    s.best = 7;
    EXPECT_EQ(bench_report_lines(s).back(), "Empfohlen: None") << "an index outside the list names nothing";
}

}  // namespace
}  // namespace reelvane
