#pragma once
// The sound test modes of the command line: the list of playing streams with
// their peaks and volumes ("--audio-sessions"), a test tone ("--tone"), the
// AAC packet count test ("--aac-test") and the microphone processing over a
// raw file ("--denoise-test"). Each returns the process's exit code.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/report.hpp"

namespace reelvane {

int run_audio_sessions_mode(const Arguments& args, std::size_t switch_pos);
int run_tone_mode(const Arguments& args, std::size_t switch_pos);
int run_aac_test_mode(const Arguments& args, std::size_t switch_pos);
int run_denoise_test_mode(const Arguments& args, std::size_t switch_pos);

// State of the test tone: 1 kHz at 0.3 on every channel, continuous across calls.
struct TestToneState {
    std::uint32_t channels = 2;
    float rate = 48000.0f;
    std::uint64_t frame = 0;
};
void test_tone_callback(TestToneState& state, std::span<float> buffer);

// One line of the session list.
struct AudioSessionLine {
    std::string name;
    std::uint32_t pid = 0;
    std::string state;
    float peak = 0.0f;
    float volume = -1.0f;  // master volume 0..1, -1 when unknown
    bool muted = false;
    std::string device_id;
};
std::string format_audio_session_line(const AudioSessionLine& line);
// The device part of an endpoint id: the text inside the last pair of braces
// for the usual "{…}.{…}" form, the whole id when it holds no "}".
std::string session_device_text(const std::string& id);

// The denoise test's result text for `samples` samples filtered in `ms` milliseconds.
std::string denoise_result_text(std::size_t samples, double ms);

}  // namespace reelvane
