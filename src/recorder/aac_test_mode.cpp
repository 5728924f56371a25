/*
 * Encodes about one minute of a synthetic sine through the AAC encoder in several block sizes and
 * compares the length of the sound fed in with the length the returned packets stand for. Each
 * case gets a fresh encoder, so no leftover samples pass from one to the next. The result lines
 * are collected and written as one report at the end; an encoder error returns 1 before that.
 */
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "recorder/aac_encoder.hpp"
#include "recorder/audio_modes.hpp"

namespace reelvane {

// ---- AAC packet count ----

int run_aac_test_mode(const Arguments& args, std::size_t switch_pos) {
    std::string report = arg_or_empty(args, switch_pos, 1);
    if (report.empty()) report = "aac.txt";
    std::error_code ec;
    const auto log = std::filesystem::temp_directory_path(ec) / "aac-test.log";
    struct Case {
        const char* name;
        std::vector<std::size_t> blocks;
    };
    const Case cases[] = {
        {"960 (20 ms)", {960}},
        {"4800 (100 ms)", {4800}},
        {"gemischt bis 3 s", {960, 4800, 144000, 1234, 48000, 7, 9600}},
    };
    std::vector<std::string> lines;
    for (const auto& c : cases) {
        auto encoder = aac_encoder_create(48000, log);
        if (!encoder) return 1;
        std::uint64_t fed = 0, packets = 0;
        std::vector<float> samples;
        std::vector<EncodedPacket> out;
        // The bound is tested before a block is fed, so the last one may overshoot: blocks of 960
        // stop at exactly 2880000 frames, the mixed case at 2910807.
        for (std::size_t i = 0; fed < 2880000; ++i) {
            const std::size_t k = c.blocks[i % c.blocks.size()];
            samples.resize(2 * k);
            for (std::size_t j = 0; j < k; ++j) {
                const float v = std::sin(static_cast<float>(fed + j) * 0.05f) * 0.3f;
                samples[2 * j] = v;
                samples[2 * j + 1] = v;
            }
            // aac_encode appends, so packets left in here would be counted twice.
            out.clear();
            if (!aac_encode(**encoder, samples, out)) return 1;
            packets += out.size();
            fed += k;
        }
        const double in_s = static_cast<double>(fed) / 48000.0;
        const double out_s = static_cast<double>(packets) * 1024.0 / 48000.0;
        lines.push_back(fmt::format("{}: rein {:.3f} s, raus {:.3f} s, Differenz {:.3f} s", c.name, in_s, out_s, in_s - out_s));
    }
    write_report(report, lines);
    return 0;
}

}  // namespace reelvane
