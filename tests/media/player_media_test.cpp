// The player's FFmpeg decoders on clips made by Debian's ffmpeg: picture
// size and byte order, seeks, the formats and files it refuses, the stop
// that ends reads, the hardware opener's switch and the sound's channel
// order and rate. No sound server is needed here.

#include <gtest/gtest.h>

#include <pulse/channelmap.h>
#include <sys/stat.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

#include <atomic>
#include <cmath>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "media/player_internal.hpp"
#include "media/player_media.hpp"
#include "support/harness.hpp"
#include "support/media_tools.hpp"
#include "support/player_pictures.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/tone.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Rgba = test::PictureRgba;
Rgba pixel(const PlayerFrame& f, std::uint32_t x, std::uint32_t y) { return test::picture_pixel(f, x, y); }

// Red, green and blue for one second each, 30 pictures a second.
void red_green_blue(const fs::path& out, const std::string& size = "320x240") {
    std::vector<std::string> args;
    for (const char* c : {"red", "green", "blue"})
        args.insert(args.end(), {"-f", "lavfi", "-i", fmt::format("color=c={}:s={}:r=30:d=1", c, size)});
    // A group of 15 pictures at 30 a second puts key pictures at most half a second apart, which
    // bounds how far before its target a seek can land.
    args.insert(args.end(), {"-filter_complex", "[0:v][1:v][2:v]concat=n=3:v=1[v]", "-map", "[v]", "-c:v", "libx264",
                             "-g", "15", "-pix_fmt", "yuv420p", out.string()});
    test::ffmpeg(args);
}

// Allocates a picture whose samples are not filled in and whose colour tags stay unspecified.
// Tests that look at colours must fill the planes, while tests of sizes can use it as it is.
platform::FramePtr make_picture(AVPixelFormat format, int w, int h) {
    platform::FramePtr f(av_frame_alloc());
    f->format = format;
    f->width = w;
    f->height = h;
    EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
    return f;
}

TEST(PlayerRgba, BytesAreRedGreenBlueAndOpaque) {
    PlayerRgbaScaler scaler;
    auto rgb = make_picture(AV_PIX_FMT_RGB24, 2, 1);
    const std::uint8_t px[] = {10, 20, 30, 200, 100, 50};
    // The picture has a single row, so the samples can be copied in one go without regard to the
    // row length.
    std::copy(std::begin(px), std::end(px), rgb->data[0]);
    const PlayerFrame f = scaler.to_rgba(*rgb);
    ASSERT_EQ(f.width, 2u);
    ASSERT_EQ(f.height, 1u);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(f.pixels.data());
    // The pixels are looked at as bytes in memory, the order a GL upload of unsigned bytes reads
    // them in. Both pixels must have gained an alpha of 255, which the RGB24 source does not have.
    EXPECT_EQ(std::vector<int>(bytes, bytes + 8), (std::vector<int>{10, 20, 30, 255, 200, 100, 50, 255}));

    // Studio-range YUV red, as a camera or encoder hands it over.
    auto yuv = make_picture(AV_PIX_FMT_YUV420P, 4, 4);
    // The whole row length is filled, padding included, and the chroma planes have 2 rows for 4 of
    // luma. With BT.601, Y 81, U 90 and V 240 give a red of 1.164 * 65 + 1.596 * 112, about 254,
    // and green and blue close to 0.
    std::fill_n(yuv->data[0], yuv->linesize[0] * 4, 81);
    std::fill_n(yuv->data[1], yuv->linesize[1] * 2, 90);
    std::fill_n(yuv->data[2], yuv->linesize[2] * 2, 240);
    // Converted by libswscale, and as planes with their matrix.
    for (const PlayerFrame& f : {scaler.to_rgba(*yuv), player_picture(*yuv, scaler)}) {
        SCOPED_TRACE(f.planes ? "planes" : "RGBA");
        // The pixel helper is used on both kinds of frame, so the planes and their matrix must
        // describe the same red as the converted RGBA.
        const Rgba red = pixel(f, 1, 1);
        EXPECT_GT(red.r, 240);
        EXPECT_LT(red.g, 15);
        EXPECT_LT(red.b, 15);
        EXPECT_EQ(red.a, 255);
    }
}

// A full-size picture is converted in slices on several threads: every row
// of the result is there, and each slice uses the picture's own matrix
// (BT.709 green reads as a visibly red-tinted green through BT.601's).
TEST(PlayerRgba, EveryRowOfALargePictureGetsItsOwnMatrix) {
    PlayerRgbaScaler scaler;
    auto yuv = make_picture(AV_PIX_FMT_YUV420P, 1920, 1080);
    yuv->colorspace = AVCOL_SPC_BT709;
    yuv->color_range = AVCOL_RANGE_MPEG;
    // With BT.709 this is pure green: 1.164 * 157 - 1.793 * 102 leaves a red of about 0. BT.601's
    // factor of 1.596 would leave about 20, which is over the limit of 8 used below.
    std::fill_n(yuv->data[0], yuv->linesize[0] * 1080, 173);
    std::fill_n(yuv->data[1], yuv->linesize[1] * 540, 42);
    std::fill_n(yuv->data[2], yuv->linesize[2] * 540, 26);
    for (int round = 0; round < 2; ++round) {  // a fresh scaler, then the kept one
        SCOPED_TRACE(round);
        const PlayerFrame f = scaler.to_rgba(*yuv);
        ASSERT_EQ(f.width, 1280u);
        ASSERT_EQ(f.height, 720u);
        // Rows are collected instead of pixels, and the first bad pixel settles its row. A slice
        // that was skipped or got another matrix then shows as a run of rows, with the first one
        // named.
        std::vector<std::uint32_t> wrong_rows;
        for (std::uint32_t y = 0; y < f.height; ++y)
            for (std::uint32_t x = 0; x < f.width; ++x) {
                const Rgba c = pixel(f, x, y);
                if (c.r > 8 || c.g < 245 || c.b > 8 || c.a != 255) {
                    wrong_rows.push_back(y);
                    break;
                }
            }
        EXPECT_TRUE(wrong_rows.empty()) << wrong_rows.size() << " rows off, the first " << wrong_rows.front();
    }
}

// The same scaler is used for all sizes and returns to the first one at the end, so a scaler kept
// from an earlier picture must not decide the size of a later one.
TEST(PlayerRgba, EachPictureGetsThePlayerSizeOfItsOwnSize) {
    PlayerRgbaScaler scaler;
    const struct {
        int w, h;
        std::uint32_t want_w, want_h;
    } cases[] = {{2560, 1440, 1280, 720}, {1366, 768, 1280, 718}, {1280, 720, 1280, 720}, {2560, 1440, 1280, 720}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        auto yuv = make_picture(AV_PIX_FMT_YUV420P, c.w, c.h);
        const PlayerFrame f = scaler.to_rgba(*yuv);
        EXPECT_EQ(f.width, c.want_w);
        EXPECT_EQ(f.height, c.want_h);
        EXPECT_EQ(f.pixels.size(), std::size_t(c.want_w) * c.want_h);
        const PlayerFrame planes = player_picture(*yuv, scaler);
        ASSERT_TRUE(planes.planes);
        EXPECT_EQ(planes.width, c.want_w);
        EXPECT_EQ(planes.height, c.want_h);
        // For planes, width and height are the size to show, while the planes themselves keep the
        // decoded size. Scaling is then left to whoever draws them.
        EXPECT_EQ(planes.planes->width, std::uint32_t(c.w));
    }
}

class PlayerDecoders : public ::testing::Test {
protected:
    test::TempDir dir{"reelvane-player-media"};
    // Both kinds of decoder are opened with this flag. Setting it ends their reading, so a test
    // must put it back to false before opening another decoder.
    std::atomic<bool> stop{false};

    // Opens without a hardware opener, so pictures come from the software decoder. After a failure
    // it returns null, which the caller has to assert on before using the decoder.
    std::unique_ptr<PlayerVideoDecoder> video(const fs::path& clip) {
        auto d = open_ffmpeg_video_decoder(clip, stop, nullptr);
        EXPECT_TRUE(d) << (d ? "" : d.error());
        return d ? std::move(*d) : nullptr;
    }
    // The next picture, or none at the end.
    static std::optional<PlayerFrame> next_picture(PlayerVideoDecoder& d, PlayerVideoSample& s) {
        // Reads until a sample is announced and only then converts, because convert works on the
        // picture the last read has found. A read that answers again is repeated, at most 1000
        // times, after which the result is the same as at the end of the clip.
        for (int i = 0; i < 1000; ++i) {
            const PlayerRead r = d.read(s);
            if (r == PlayerRead::end) return std::nullopt;
            if (r == PlayerRead::sample) {
                // The test has no use for the two figures convert reports, but the call needs
                // somewhere to put them.
                std::uint64_t fetch = 0, convert = 0;
                return d.convert(fetch, convert);
            }
        }
        return std::nullopt;
    }
};

TEST_F(PlayerDecoders, PicturesComeInColourOrderAndASeekLandsOnTheTarget) {
    const auto clip = dir / "rgb.mp4";
    red_green_blue(clip);
    auto d = video(clip);
    ASSERT_TRUE(d);
    d->seek(0);
    PlayerVideoSample s;
    auto first = next_picture(*d, s);
    ASSERT_TRUE(first);
    EXPECT_NEAR(s.time, 0.0, 1e-6);
    EXPECT_NEAR(s.duration, 1.0 / 30, 1e-6);
    const Rgba red = pixel(*first, 160, 120);
    // The bounds are loose because the colour went through a lossy encoder and through YUV, yet
    // they still tell red from blue if the byte order is swapped.
    EXPECT_GT(red.r, 200);
    EXPECT_LT(red.g, 60);
    EXPECT_LT(red.b, 60);
    EXPECT_EQ(red.a, 255);

    d->seek(2.5);
    auto landed = next_picture(*d, s);
    ASSERT_TRUE(landed);
    EXPECT_LE(s.time, 2.5);  // the key picture before the target
    // The decoder goes back to a key picture and leaves skipping forward to the caller. From 2.0
    // on the clip is blue, so the colour check below holds for any key picture in this window.
    EXPECT_GE(s.time, 2.0);
    const Rgba blue = pixel(*landed, 10, 10);
    EXPECT_GT(blue.b, 200);
    EXPECT_LT(blue.r, 60);

    // Counting starts at 1 for the picture the seek landed on. From 2.5 on there are 15 pictures
    // left, and from 2.0 on 30, so more than 10 must come in either case.
    int count = 1;
    double last = s.time;
    while (next_picture(*d, s)) {
        // Times must strictly increase, so a picture handed out twice or in decoding order instead
        // of display order fails here.
        EXPECT_GT(s.time, last);
        last = s.time;
        ++count;
    }
    // The clip has 90 pictures, and the last one starts at 89 / 30, about 2.967. Reaching it shows
    // that the pictures the decoder still holds at the end of the file are handed out too.
    EXPECT_NEAR(last, 3.0 - 1.0 / 30, 1e-3);  // up to the last picture, then the end
    EXPECT_GT(count, 10);
}

// A window whose GL converts on the CPU asks for RGBA with its first
// texture; the decoder hands RGBA from the next picture on.
TEST_F(PlayerDecoders, ATextureThatTakesNoPlanesTurnsTheDecoderToRgba) {
    // A texture that stores nothing and only answers whether it takes planes. Its size is that of
    // the clip, so an update sees no change of size.
    struct Texture final : PlayerTexture {
        explicit Texture(bool planes) : planes(planes) {}
        void replace(const PlayerFrame&) override {}
        void respecify(const PlayerFrame&) override {}
        std::uint32_t width() const override { return 320; }
        std::uint32_t height() const override { return 240; }
        std::uintptr_t handle() const override { return 1; }
        bool takes_planes() const override { return planes; }
        bool planes;
    };
    struct Ui final : PlayerUi {
        explicit Ui(bool planes) : planes(planes) {}
        std::unique_ptr<PlayerTexture> create_texture(const PlayerFrame&) override {
            return std::make_unique<Texture>(planes);
        }
        void request_repaint_after(std::chrono::milliseconds) override {}
        bool planes;
    };
    const auto clip = dir / "rgb.mp4";
    red_green_blue(clip);
    for (const bool gpu : {true, false}) {
        SCOPED_TRACE(gpu ? "shader on a GPU" : "software rasteriser");
        Player player;
        player.shared = std::make_shared<PlayerShared>(3, nullptr, steady_player_clock());
        // The decoder gets the address of the flag in the player's shared state. That is how the
        // window's side, which alone knows the texture, reaches a decoder that is already running.
        auto d = open_ffmpeg_video_decoder(clip, stop, nullptr, &player.shared->rgba_pictures);
        ASSERT_TRUE(d) << d.error();
        PlayerVideoSample s;
        auto first = next_picture(**d, s);
        ASSERT_TRUE(first);
        // No texture exists yet, so both rounds begin with planes. The window can only ask for
        // RGBA after it has been given something to create its texture from.
        EXPECT_TRUE(first->planes);
        player.shared->frame_slot.replace(std::move(*first));
        Ui ui(gpu);
        // This update creates the texture and passes its answer on to the shared flag. It has to
        // run before the second picture is converted, as the decoder looks at the flag for each
        // picture.
        player_update_texture(player, ui);
        ASSERT_TRUE(player.texture);
        auto second = next_picture(**d, s);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->planes.has_value(), gpu);
        if (!gpu) {
            // An RGBA picture has one word for each pixel shown, and the colour is checked again
            // to see that the change of path left it alone.
            EXPECT_EQ(second->pixels.size(), std::size_t(second->width) * second->height);
            const Rgba red = pixel(*second, 160, 120);
            EXPECT_GT(red.r, 200);
            EXPECT_LT(red.g, 60);
        }
    }
}

TEST_F(PlayerDecoders, WideClipsDecodeAtMost1280Wide) {
    const auto clip = dir / "wide.mp4";
    // A clip that is not 16:9 shows the cut to an even height on the whole way through the
    // decoder, not just in the scaler.
    test::make_clip(clip, {.seconds = 0.2, .size = "1366x768", .audio_tracks = 0});
    auto d = video(clip);
    ASSERT_TRUE(d);
    PlayerVideoSample s;
    auto f = next_picture(*d, s);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, 1280u);
    EXPECT_EQ(f->height, 718u);
}

TEST_F(PlayerDecoders, OnlyRegularClipFilesOfTheClipFormatsAreOpened) {
    const auto ts = dir / "stream.mp4";  // MPEG-TS under a clip's name
    test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x120:d=0.5", "-c:v", "libx264", "-f", "mpegts", ts.string()});
    const auto fifo = dir / "x.mp4";
    // Opening a FIFO for reading waits until someone opens it for writing, and nobody does here.
    // The file type has to be looked at before the open.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        fs::path path;
        const char* error_part;
    } cases[] = {
        {"a format the player does not read", ts, ""},
        {"a FIFO, whose open would block for ever", fifo, "keine gewöhnliche Datei"},
        {"a missing file", dir / "none.mp4", "os error 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The decoders are opened on another thread, so this one can wait with a limit and report
        // an open that hangs.
        auto opened = std::async(std::launch::async, [&] {
            auto v = open_ffmpeg_video_decoder(c.path, stop, nullptr);
            auto a = open_ffmpeg_audio_decoder(c.path, stop, PlayerSoundFormat{});
            // Each decoder's error text is returned, or an empty string when it opened. Both must
            // refuse the file, but only the video decoder's wording is compared with the table.
            return std::make_pair(v ? std::string() : v.error(), a ? std::string() : a.error());
        });
        ASSERT_EQ(opened.wait_for(20s), std::future_status::ready) << "the open blocked";
        const auto [video_error, audio_error] = opened.get();
        EXPECT_FALSE(video_error.empty());
        EXPECT_FALSE(audio_error.empty());
        EXPECT_NE(video_error.find(c.error_part), std::string::npos) << video_error;
    }
}

TEST_F(PlayerDecoders, StopEndsTheReadsOfBothDecoders) {
    const auto clip = dir / "clip.mp4";
    test::make_clip(clip, {.seconds = 10});
    // Reads until the end; what is already buffered may still come out
    // after a stop, but no more is read from the file.
    auto count_reads = [&](bool stopped) {
        // The flag is cleared before opening and set to the wanted value only afterwards, so the
        // stopped round measures reads and not a failed open.
        stop = false;
        auto v = video(clip);
        auto a = open_ffmpeg_audio_decoder(clip, stop, PlayerSoundFormat{});
        EXPECT_TRUE(v && a);
        if (!v || !a) return std::make_pair(0, 0);
        stop = stopped;
        PlayerVideoSample s;
        std::vector<float> samples;
        double start = 0;
        // Answers of again and of a sample both count, so the figures tell how often a decoder was
        // asked before it said end. The cap keeps a decoder that never ends from hanging the test.
        int video_reads = 0, audio_reads = 0;
        while (v->read(s) != PlayerRead::end && video_reads < 100000) ++video_reads;
        while ((*a)->read(samples, start) != PlayerRead::end && audio_reads < 100000) ++audio_reads;
        return std::make_pair(video_reads, audio_reads);
    };
    const auto [video_all, audio_all] = count_reads(false);
    const auto [video_stopped, audio_stopped] = count_reads(true);
    EXPECT_GT(video_all, 300);
    // Half is a generous bound, because pictures and sound already buffered at the stop may still
    // come out.
    EXPECT_LT(video_stopped, video_all / 2);
    EXPECT_LT(audio_stopped, audio_all / 2);
}

TEST_F(PlayerDecoders, TheHardwareOpenerIsAskedUnlessSoftwareIsForcedAndItsFailureIsSilent) {
    const auto clip = dir / "clip.mp4";
    test::make_clip(clip, {.seconds = 1, .audio_tracks = 0});
    for (const bool forced : {true, false}) {
        SCOPED_TRACE(forced ? "TW_PLAYER_SW set" : "TW_PLAYER_SW unset");
        test::ScopedEnv env;
        // The variable is set or removed explicitly in each round, so the environment the tests
        // are started from does not decide the result.
        env.set("TW_PLAYER_SW", forced ? std::optional<std::string>("") : std::nullopt);
        // The counter is shared with the hook and not captured by reference, since a decode thread
        // can outlive player_stop and with it this round of the loop.
        auto calls = std::make_shared<std::atomic<int>>(0);
        PlayerHooks hooks;
        hooks.repaint = [] {};
        // Without an output there is no sound, so the picture alone drives the player.
        hooks.open_output = [](const std::shared_ptr<PlayerShared>&) { return std::nullopt; };
        hooks.open_hw_device = [calls] {
            *calls += 1;
            return open_vaapi_device();  // none on a machine without a GPU
        };
        Player player = player_open(clip, 1.0, hooks);
        // In the unforced round the hardware opener may well find no device. A picture within 20
        // seconds shows that its failure did not stop the clip.
        ASSERT_TRUE(test::wait_until([&] { return player.shared->frames_shown.load() > 0; }, 20s))
            << "no picture from the software path";
        EXPECT_EQ(calls->load(), forced ? 0 : 1);
        player_stop(player);
    }
}

// Left: 1 kHz, right: silence.
void left_tone(const fs::path& out) {
    test::ffmpeg({"-f", "lavfi", "-i", "aevalsrc=sin(2*PI*1000*t)*0.5|0:s=48000:d=2", "-f", "lavfi", "-i",
                  "color=c=black:s=64x64:r=30:d=2", "-map", "1:v", "-map", "0:a", "-c:v", "libx264", "-pix_fmt",
                  "yuv420p", "-c:a", "aac", "-b:a", "128k", out.string()});
}

// Joins all blocks up to the end and reports the start time of the first one. If no block comes,
// first_start keeps the caller's value, so callers begin with -1 to make that visible.
std::vector<float> decode_all(PlayerAudioDecoder& d, double& first_start) {
    std::vector<float> all, block;
    double start = 0;
    bool first = true;
    for (int i = 0; i < 100000; ++i) {
        const PlayerRead r = d.read(block, start);
        if (r == PlayerRead::end) break;
        if (r != PlayerRead::sample) continue;
        if (first) first_start = start;
        first = false;
        all.insert(all.end(), block.begin(), block.end());
    }
    return all;
}

TEST_F(PlayerDecoders, SoundComesInTheDevicesChannelOrder) {
    const auto clip = dir / "left.mp4";
    left_tone(clip);
    // The bits name the device's channels in the order it wants them interleaved. The tone is only
    // on the left, so the side it ends up on tells which order was used.
    const struct {
        const char* name;
        std::vector<std::uint64_t> bits;
        bool tone_left;
    } cases[] = {
        {"FFmpeg's own order", {AV_CH_FRONT_LEFT, AV_CH_FRONT_RIGHT}, true},
        {"a device with the right channel first", {AV_CH_FRONT_RIGHT, AV_CH_FRONT_LEFT}, false},
        {"positions FFmpeg does not know: its default order", {0, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = open_ffmpeg_audio_decoder(clip, stop, PlayerSoundFormat{48000, 2, c.bits});
        ASSERT_TRUE(d) << d.error();
        double start = -1;
        const auto all = decode_all(**d, start);
        // More than one second of stereo must have come out, so that an almost empty decode cannot
        // pass on noise.
        ASSERT_GT(all.size(), 48000u * 2);
        std::vector<float> left, right;
        for (std::size_t i = 0; i + 1 < all.size(); i += 2) {
            left.push_back(all[i]);
            right.push_back(all[i + 1]);
        }
        // goertzel reads the left of interleaved pairs: give it each channel doubled.
        auto doubled = [](const std::vector<float>& ch) {
            // Each sample is written twice, because the measuring function takes only the first of
            // every pair. The right channel can then be measured with the same function.
            std::vector<float> out;
            for (float v : ch) out.insert(out.end(), {v, v});
            return out;
        };
        const double l = test::goertzel(doubled(left), 1000);
        const double r = test::goertzel(doubled(right), 1000);
        if (c.tone_left) {
            // The silent side is compared with the tone instead of with zero, as lossy sound
            // coding can leave a little noise in a silent channel.
            EXPECT_GT(l, 100 * r);
        } else {
            EXPECT_GT(r, 100 * l);
        }
    }
}

TEST_F(PlayerDecoders, SoundIsResampledToTheDeviceRateOnTheClipsTimeline) {
    const auto clip = dir / "left.mp4";
    left_tone(clip);
    auto d = open_ffmpeg_audio_decoder(clip, stop, PlayerSoundFormat{44100, 2, {}});
    ASSERT_TRUE(d) << d.error();
    double start = -1;
    const auto all = decode_all(**d, start);
    // Some slack is needed because AAC works in frames of 1024 samples, about 21 ms at 48 kHz.
    EXPECT_NEAR(start, 0.0, 0.03);
    // The floats are halved to frames and divided by the device's rate. If the clip's 96000 frames
    // came through without resampling, this would give 2.18 seconds instead of 2.
    EXPECT_NEAR(static_cast<double>(all.size() / 2) / 44100.0, 2.0, 0.05);

    (*d)->seek(1.5);
    std::vector<float> block;
    PlayerRead r = PlayerRead::again;
    for (int i = 0; i < 100 && r != PlayerRead::sample; ++i) r = (*d)->read(block, start);
    ASSERT_EQ(r, PlayerRead::sample);
    // A seek lands on a block that starts at or shortly before the target, so the caller can cut
    // the rest off and begin exactly there.
    EXPECT_LE(start, 1.5);
    EXPECT_GE(start, 1.3);
}

TEST(PlayerChannels, PulsePositionsMapToFfmpegBits) {
    const std::vector<int> positions = {PA_CHANNEL_POSITION_FRONT_LEFT,  PA_CHANNEL_POSITION_FRONT_RIGHT,
                                        PA_CHANNEL_POSITION_REAR_LEFT,   PA_CHANNEL_POSITION_REAR_RIGHT,
                                        PA_CHANNEL_POSITION_FRONT_CENTER, PA_CHANNEL_POSITION_LFE,
                                        PA_CHANNEL_POSITION_MONO,        PA_CHANNEL_POSITION_AUX0};
    // The result has one entry for each position, in the same order. Mono is played as the front
    // centre, and a position without an FFmpeg counterpart becomes 0 and keeps its place, which is
    // the case the sound test above feeds to the decoder.
    EXPECT_EQ(player_channel_bits(positions),
              (std::vector<std::uint64_t>{AV_CH_FRONT_LEFT, AV_CH_FRONT_RIGHT, AV_CH_BACK_LEFT, AV_CH_BACK_RIGHT,
                                          AV_CH_FRONT_CENTER, AV_CH_LOW_FREQUENCY, AV_CH_FRONT_CENTER, 0}));
}

}  // namespace
}  // namespace reelvane
