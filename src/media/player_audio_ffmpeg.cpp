// The player's audio decoder on FFmpeg: the clip's first audio stream,
// converted by libswresample to the output's rate and channel layout.

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <bit>

#include "media/player_internal.hpp"
#include "media/player_media.hpp"
#include "platform/ffmpeg_demux.hpp"

namespace reelvane {

namespace fs = std::filesystem;
using platform::SwrPtr;

namespace {

// Frees the layout with its owner. Copying is forbidden because a layout can hold allocated
// memory, which two owners would free twice.
struct LayoutOwner {
    AVChannelLayout layout{};
    LayoutOwner() = default;
    LayoutOwner(const LayoutOwner&) = delete;
    LayoutOwner& operator=(const LayoutOwner&) = delete;
    ~LayoutOwner() { av_channel_layout_uninit(&layout); }
};

// The output's layout in FFmpeg's order, and for each device channel the
// index of its FFmpeg channel; empty when the orders agree.
struct OutputLayout {
    std::uint64_t mask = 0;
    std::vector<std::size_t> from_ffmpeg;
};

// Each device channel's FFmpeg index is the number of mask bits below its own, since FFmpeg orders
// a mask's channels by rising bit. Bits {1, 4, 2} give mask 7 and from_ffmpeg {0, 2, 1}.
OutputLayout output_layout(const PlayerSoundFormat& format) {
    OutputLayout out;
    const auto& bits = format.channel_bits;
    // A mask of 0 tells the constructor to fall back on FFmpeg's default layout for the channel
    // count, without reordering.
    if (bits.size() != format.channels) return out;
    std::uint64_t mask = 0;
    for (const std::uint64_t b : bits) {
        if (std::popcount(b) != 1 || (mask & b)) return out;  // unknown or doubled position
        mask |= b;
    }
    out.mask = mask;
    bool identity = true;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        const auto index = static_cast<std::size_t>(std::popcount(mask & (bits[i] - 1)));
        out.from_ffmpeg.push_back(index);
        identity = identity && index == i;
    }
    if (identity) out.from_ffmpeg.clear();
    return out;
}

class FfmpegAudioDecoder final : public PlayerAudioDecoder {
public:
    FfmpegAudioDecoder(PlayerStreamReader reader, const PlayerSoundFormat& out)
        : reader_(std::move(reader)), rate_(static_cast<int>(out.rate)), channels_(static_cast<int>(out.channels)) {
        const OutputLayout layout = output_layout(out);
        if (layout.mask != 0)
            av_channel_layout_from_mask(&out_layout_.layout, layout.mask);
        else
            av_channel_layout_default(&out_layout_.layout, channels_);
        from_ffmpeg_ = layout.from_ffmpeg;
    }

    // Checks up front that the stream's own format converts.
    bool usable() {
        // Later steps divide by rate_ and size their buffers by channels_, so neither may be zero
        // or negative.
        if (rate_ <= 0 || channels_ <= 0) return false;
        const AVCodecContext& c = reader_.codec();
        // The resampler built here is kept, and convert uses it again when the first frame has the
        // same format.
        return configure(c.sample_fmt, c.sample_rate, c.ch_layout);
    }

    void seek(double seconds) override {
        reader_.seek(seconds);
        if (swr_) swr_init(swr_.get());  // drops what the resampler still holds
        // Lets read deliver sound again after an earlier end.
        tail_taken_ = false;
    }

    PlayerRead read(std::vector<float>& samples, double& start) override {
        samples.clear();
        // The tail comes out once; after it, each read reports the end until seek clears the flag.
        if (tail_taken_) return PlayerRead::end;
        switch (reader_.next()) {
            case PlayerStreamReader::Got::frame:
                // A frame that cannot be converted ends the sound, just as a failed read does.
                if (!convert(reader_.frame(), samples, start)) return PlayerRead::end;
                // The resampler may swallow a frame and give nothing back yet; that is no end, so
                // the caller is asked to read again.
                return samples.empty() ? PlayerRead::again : PlayerRead::sample;
            case PlayerStreamReader::Got::again:
                return PlayerRead::again;
            case PlayerStreamReader::Got::ended:
                // What the resampler still holds is the last of the sound.
                tail_taken_ = true;
                return swr_ && take_tail(samples, start) ? PlayerRead::sample : PlayerRead::end;
            case PlayerStreamReader::Got::failed:
                break;
        }
        return PlayerRead::end;
    }

private:
    // Makes swr_ fit the given input format. convert calls it for every frame, so a stream that
    // changes its format midway gets a new resampler.
    bool configure(AVSampleFormat format, int rate, const AVChannelLayout& given) {
        LayoutOwner in;
        // A stream that doesn't say where its channels belong gets the usual layout for their
        // number, taken as at least one.
        if (given.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&given) == 0)
            av_channel_layout_default(&in.layout, std::max(given.nb_channels, 1));
        else if (av_channel_layout_copy(&in.layout, &given) < 0)
            return false;
        if (swr_ && format == in_format_ && rate == in_rate_ && av_channel_layout_compare(&in.layout, &in_layout_.layout) == 0)
            return true;
        // From here until success swr_ is empty, so after a failure the next call builds anew
        // instead of matching the old in_ fields.
        swr_.reset();
        SwrContext* raw = nullptr;
        if (swr_alloc_set_opts2(&raw, &out_layout_.layout, AV_SAMPLE_FMT_FLT, rate_, &in.layout, format, rate, 0,
                                nullptr) < 0)
            return false;
        SwrPtr swr(raw);
        if (swr_init(swr.get()) < 0) return false;
        // The input format is recorded only once the resampler is initialised; the comparison
        // above relies on the two belonging together.
        swr_ = std::move(swr);
        in_format_ = format;
        in_rate_ = rate;
        av_channel_layout_uninit(&in_layout_.layout);
        av_channel_layout_copy(&in_layout_.layout, &in.layout);
        return true;
    }

    bool convert(const AVFrame& f, std::vector<float>& samples, double& start) {
        if (!configure(static_cast<AVSampleFormat>(f.format), f.sample_rate, f.ch_layout)) return false;
        // What the resampler still holds comes out first, so the block starts that much earlier.
        const double held = static_cast<double>(swr_get_delay(swr_.get(), rate_)) / rate_;
        // With 480 output frames held at 48000 Hz (0.01 s) and a frame time of 2.0 s, the block
        // starts at 1.99 s.
        start = reader_.seconds_of(f, next_start_ + held) - held;
        // An upper bound that includes the held samples; finish cuts the buffer down to the n
        // frames really written.
        const int room = swr_get_out_samples(swr_.get(), f.nb_samples);
        if (room < 0) return false;
        samples.resize(std::size_t(room) * channels_);
        // The output format is interleaved, so one plane pointer serves all channels.
        auto* out = reinterpret_cast<std::uint8_t*>(samples.data());
        const int n = swr_convert(swr_.get(), &out, room, const_cast<const std::uint8_t**>(f.extended_data), f.nb_samples);
        if (n < 0) return false;
        finish(samples, n, start);
        return true;
    }

    bool take_tail(std::vector<float>& samples, double& start) {
        const int room = swr_get_out_samples(swr_.get(), 0);
        if (room <= 0) return false;
        samples.resize(std::size_t(room) * channels_);
        auto* out = reinterpret_cast<std::uint8_t*>(samples.data());
        // Null input tells the resampler to flush what it holds.
        const int n = swr_convert(swr_.get(), &out, room, nullptr, 0);
        if (n <= 0) return false;
        // No decoded frame gives the tail a time, so it follows directly on the last block.
        start = next_start_;
        finish(samples, n, start);
        return true;
    }

    // Trims the block to the frames written, notes where the next one should start and puts the
    // channels into device order.
    void finish(std::vector<float>& samples, int frames, double start) {
        samples.resize(std::size_t(frames) * channels_);
        next_start_ = start + static_cast<double>(frames) / rate_;
        if (from_ffmpeg_.empty()) return;
        // Each frame is gathered in a spare row first, because reordering in place would overwrite
        // samples still needed. With from_ffmpeg_ {0, 2, 1}, a frame (a, b, c) becomes (a, c, b).
        std::vector<float> row(static_cast<std::size_t>(channels_));
        for (std::size_t f = 0; f < std::size_t(frames); ++f) {
            float* frame = samples.data() + f * channels_;
            for (std::size_t c = 0; c < row.size(); ++c) row[c] = frame[from_ffmpeg_[c]];
            std::copy(row.begin(), row.end(), frame);
        }
    }

    PlayerStreamReader reader_;
    int rate_;
    int channels_;
    LayoutOwner out_layout_;
    std::vector<std::size_t> from_ffmpeg_;  // device channel → FFmpeg channel; empty: the same order
    SwrPtr swr_;
    AVSampleFormat in_format_ = AV_SAMPLE_FMT_NONE;
    int in_rate_ = 0;
    LayoutOwner in_layout_;
    bool tail_taken_ = false;
    double next_start_ = 0;
};

}  // namespace

Result<std::unique_ptr<PlayerAudioDecoder>> open_ffmpeg_audio_decoder(const fs::path& path,
                                                                      const std::atomic<bool>& stop,
                                                                      const PlayerSoundFormat& format) {
    auto reader = open_player_stream(path, stop, AVMEDIA_TYPE_AUDIO, 1);
    if (!reader) return std::unexpected(reader.error());
    auto decoder = std::make_unique<FfmpegAudioDecoder>(std::move(*reader), format);
    // Tested at open, so that a format the resampler refuses is an error here and not a sound that
    // ends at its first read.
    if (!decoder->usable()) return std::unexpected(std::string("Tonformat nicht umwandelbar"));
    return decoder;
}

}  // namespace reelvane
