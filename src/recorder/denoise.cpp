/*
 * Wraps WebRTC's audio processing as a NoiseSuppressor. make_noise_suppressor() switches the other
 * stages off, sets up noise suppression and fixes the format at 48 kHz mono; a step that reports
 * an error yields an error text instead of an object. process() then scales a frame down, runs it
 * and scales it back.
 */
#include "recorder/denoise.hpp"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>

#include <fmt/format.h>

namespace reelvane {
namespace {

class WebRtcSuppressor final : public NoiseSuppressor {
public:
    // Takes ownership of apm, which the factory releases from its own pointer in the same call.
    explicit WebRtcSuppressor(webrtc::AudioProcessing* apm) : apm_(apm) {}

    float process(const DenoiseFrame& in, DenoiseFrame& out) override {
        // The float interface takes [-1, 1]; the frame arrives in the 16-bit range.
        for (std::size_t i = 0; i < kDenoiseFrame; ++i) buffer_[i] = in[i] * (1.0f / 32768.0f);
        // Source and destination are the same buffer, so the frame is processed in place and `in`
        // stays untouched for the fallback copy.
        const float* src[1] = {buffer_.data()};
        float* dst[1] = {buffer_.data()};
        const webrtc::StreamConfig mono(48000, 1);
        if (apm_->ProcessStream(src, mono, mono, dst) != webrtc::AudioProcessing::kNoError) {
            out = in;
            return 1.0f;  // an unprocessed frame keeps the gate open rather than muting speech
        }
        for (std::size_t i = 0; i < kDenoiseFrame; ++i) out[i] = buffer_[i] * 32768.0f;
        // The probability belongs to the frame just run, so it has to be read after ProcessStream.
        return std::clamp(apm_->noise_suppression()->speech_probability(), 0.0f, 1.0f);
    }

private:
    std::unique_ptr<webrtc::AudioProcessing> apm_;
    DenoiseFrame buffer_{};
};

}  // namespace

Result<std::unique_ptr<NoiseSuppressor>> make_noise_suppressor() {
    webrtc::Config config;
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(config));
    if (!apm) return std::unexpected(std::string("Rauschunterdrückung: nicht verfügbar"));
    apm->high_pass_filter()->Enable(false);
    apm->echo_cancellation()->Enable(false);
    apm->echo_control_mobile()->Enable(false);
    apm->gain_control()->Enable(false);
    apm->level_estimator()->Enable(false);
    apm->voice_detection()->Enable(false);
    if (int rc = apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kHigh); rc != 0)
        return std::unexpected(fmt::format("Rauschunterdrückung: Stufe ({})", rc));
    if (int rc = apm->noise_suppression()->Enable(true); rc != 0)
        return std::unexpected(fmt::format("Rauschunterdrückung: einschalten ({})", rc));
    webrtc::ProcessingConfig pc;
    // Every stream gets the format process() passes. 10 ms at 48000 Hz are the 480 samples of
    // kDenoiseFrame, the chunk length ProcessStream works on.
    for (auto& s : pc.streams) s = webrtc::StreamConfig(48000, 1);
    if (int rc = apm->Initialize(pc); rc != 0)
        return std::unexpected(fmt::format("Rauschunterdrückung: Start ({})", rc));
    return std::make_unique<WebRtcSuppressor>(apm.release());
}

}  // namespace reelvane
