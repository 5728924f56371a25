#pragma once
// Turning a device's samples into 48000 Hz interleaved stereo float: the
// sample formats we take, the downmix of up to eight channels (in the
// WAVE_FORMAT_EXTENSIBLE channel order FL FR FC LFE BL BR SL SR, which is the
// order we ask the server for) and the linear resampler.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace reelvane {

enum class SampleFormat { s16, s32, u16, f32 };

// The name in the source's description ("16-Bit", "32-Bit", "16-Bit vorzeichenlos", "32-Bit Float").
std::string_view sample_format_name(SampleFormat format);
std::size_t sample_format_bytes(SampleFormat format);

// Native-endian samples of `format` in `bytes` to float: 32-bit float as it
// is, x·2^-31, x·2^-15, (x − 32768)·2^-15. A trailing part of a sample is ignored.
void samples_to_float(SampleFormat format, std::span<const std::uint8_t> bytes, std::vector<float>& out);

inline constexpr float kDownmixGain = 0.70710677f;

// One frame of `channels` samples (only the first 8 are read; a frame with
// fewer has zeros in their place) to (left, right). Not limited.
std::pair<float, float> downmix_frame(std::span<const float> frame, std::size_t channels);

// Interleaved frames of `channels` samples to interleaved stereo, frame by frame.
void downmix_to_stereo(std::span<const float> samples, std::size_t channels, std::vector<float>& out);

// Linear interpolation from a device rate to 48000 Hz, continuous across calls.
class StereoResampler {
public:
    explicit StereoResampler(double ratio) : ratio_(ratio) {}  // input frames per output frame
    double ratio() const { return ratio_; }
    // Appends the resampled frames of `stereo` (interleaved pairs) to `out`.
    template <class Out>
    void process(std::span<const float> stereo, Out& out);

private:
    double ratio_;
    double pos_ = 1.0;
    float last_l_ = 0.0f;
    float last_r_ = 0.0f;
};

template <class Out>
void StereoResampler::process(std::span<const float> stereo, Out& out) {
    const std::size_t n = stereo.size() / 2;
    if (n == 0) return;
    if (ratio_ - 1.0 < 1e-9 && 1.0 - ratio_ < 1e-9) {
        out.insert(out.end(), stereo.begin(), stereo.begin() + static_cast<std::ptrdiff_t>(2 * n));
        return;
    }
    const double frames = static_cast<double>(n);
    while (pos_ <= frames) {
        const auto i = static_cast<std::size_t>(pos_);  // floor: pos_ is never negative
        float al, ar;
        if (i == 0) {
            al = last_l_;
            ar = last_r_;
        } else {
            al = stereo[2 * (i - 1)];
            ar = stereo[2 * (i - 1) + 1];
        }
        float bl = al, br = ar;
        if (i < n) {
            bl = stereo[2 * i];
            br = stereo[2 * i + 1];
        }
        const auto t = static_cast<float>(pos_ - static_cast<double>(i));
        out.push_back(al + (bl - al) * t);
        out.push_back(ar + (br - ar) * t);
        pos_ += ratio_;
    }
    pos_ -= frames;
    last_l_ = stereo[2 * (n - 1)];
    last_r_ = stereo[2 * (n - 1) + 1];
}

}  // namespace reelvane
