#pragma once
// The encoder test bank ("--enc-test"): the video path without the screen.
// A video file is decoded in-process into BGRA pictures of the given size,
// each is converted by the recorder's converter and encoded with one row of
// the encoder ladder, the packets go through a replay ring, and the recorder's
// own MP4 writer writes the result. With TW_BENCH_RAW the converted NV12
// pictures are written instead. The outcome is one line in recorder.log:
// "TESTBANK OK: …" or "TESTBANK FEHLER: …".

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/errors.hpp"

namespace reelvane::video {

// The bit-rate cap in Mbit/s: TW_NATIVE_CAP as it is, else the pixel rate's
// share of 50 Mbit/s at 1080p60, kept within 30 … 150.
std::uint32_t test_bank_cap(std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                            std::optional<std::uint32_t> native_cap);
// The ladder row from TW_PROFILE: above 6 is 6, not a number is 0.
std::size_t test_bank_profile_row(std::optional<std::uint32_t> tw_profile);
// Even sizes from 16 to 8192, 1 to 240 frames per second.
Status check_test_bank_format(std::uint32_t width, std::uint32_t height, std::uint32_t fps);

struct TestBankJob {
    std::filesystem::path input;
    std::filesystem::path output;
    std::uint32_t width = 1280;
    std::uint32_t height = 720;
    std::uint32_t fps = 60;
};

// The run itself: the result text, or the error text of the failing step.
// The output appears under its name only when the run succeeded.
Result<std::string> run_test_bank(const TestBankJob& job, const std::filesystem::path& log_path);

// Runs the test bank and writes its one line into recorder.log.
void encoder_test_bank(const TestBankJob& job);

}  // namespace reelvane::video
