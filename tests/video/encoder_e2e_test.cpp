// The encoder on this machine (Mesa's llvmpipe, no hardware encoder): the
// ladder's walk to libx264, hardware encoders that are tried for real and
// fail, and a stream made from captured frames that ffprobe and ffmpeg judge.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "platform/process.hpp"
#include "support/harness.hpp"
#include "support/pattern_client.hpp"
#include "support/temp_dir.hpp"
#include "video/capture.hpp"
#include "video/convert.hpp"
#include "video/encoder.hpp"
#include "video/gpu.hpp"
#include "video/gpu_session_test.hpp"
#include "video/monitors.hpp"

namespace reelvane::video {
namespace {

using namespace std::chrono_literals;

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    // The search resumes one character after a hit, so overlapping hits count too: "aa" is found
    // twice in "aaa".
    for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
    return n;
}

// NAL unit types of an Annex-B access unit, in order.
std::vector<int> nal_types(const std::vector<std::uint8_t>& au) {
    std::vector<int> types;
    // Adding to i instead of subtracting from the unsigned size keeps buffers shorter than 3 bytes
    // from wrapping around. A start code at the very end, with no header byte after it, is
    // ignored. Four-byte start codes match as well, from their second zero on.
    for (std::size_t i = 0; i + 3 < au.size(); ++i)
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
            // The type is the low five bits of the header byte: 0x67 gives 7 (SPS), 0x68 gives 8
            // (PPS) and 0x65 gives 5 (a slice of an IDR picture).
            types.push_back(au[i + 3] & 0x1F);
            // Together with the loop's own step this lands on the header byte.
            i += 2;
        }
    return types;
}

class XvfbEncoder : public test::XvfbGpuTest {
protected:
    // The variable belongs to the whole process. Clearing it here covers a test that an ASSERT
    // ends early, so that later tests do not inherit it.
    void TearDown() override { unsetenv("TW_NO_AMF"); }

    // Returns standard output and standard error joined, so a tool run with "-v error" shows its
    // complaints in the result and an empty string means it had none. A program that cannot be run
    // also returns an empty string, but it has failed the test by then.
    std::string run_ok(std::vector<std::string> argv) {
        auto found = test::require_program(argv.front());
        EXPECT_TRUE(found.has_value()) << found.error();
        auto r = platform::run_process(platform::SpawnOptions{.argv = argv, .out = platform::Stdio::pipe, .err = platform::Stdio::pipe}, 60s);
        EXPECT_TRUE(r.has_value()) << r.error();
        if (!r) return {};
        EXPECT_EQ(r->exit_code, 0) << r->err;
        return r->out + r->err;
    }

};

TEST_F(XvfbEncoder, WithoutAHardwareEncoderTheLadderWalksToLibx264) {
    // Passed by reference and carried from one opening to the next; a failed AMD attempt sets it,
    // as the next test shows.
    bool amd_disabled = false;
    auto opened = open_video_encoder(gpu_, EncoderParams{320, 240, 30, 23, 12}, 0, amd_disabled, log_);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(opened->row, 6u);
    EXPECT_EQ(opened->encoder->name(), "libx264");
    EXPECT_EQ(opened->encoder->kind(), VideoEncoderKind::ladder);
    EXPECT_FALSE(amd_disabled);  // llvmpipe is no AMD device: the AMD path was not tried

    const std::string log = test::read_text(log_);
    // Rows 0 to 5 must each leave two lines, the reason for giving up and the step to the next
    // row. The second names row + 1, so the table must have an entry for row 6.
    for (std::size_t row = 0; row < 6; ++row) {
        SCOPED_TRACE(row);
        EXPECT_NE(log.find(fmt::format("Profil {}: Kein Hardware-H.264-Encoder für {} gefunden\n", row, gpu_.description)),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(fmt::format("Profil {} liefert keine Bilder – versuche Profil {} ({})\n", row, row + 1,
                                       encoder_profile_text(kEncoderProfiles[row + 1]))),
                  std::string::npos)
            << log;
    }
    EXPECT_NE(log.find("Encoder-Versuch 0: \"libx264\" · Profil: ohne B-Frames, eigene Qualität, über Arbeitsspeicher, "
                       "Low-Latency, CPU (libx264)\n"),
              std::string::npos)
        << log;
    // At 30 pictures per second the keyframe distance is 120, which is four seconds; the stream
    // test below gets 40 from 10 per second in the same way.
    EXPECT_NE(log.find("Encoder bereit: \"libx264\" (Mesa (Software)) 320×240 @ 30 · Qualitäts-Modus, QP 19, max 12 Mbit/s, "
                       "Keyframe alle 120 Bilder, keine B-Frames, Qualität vor Tempo 0, Low-Latency · liefert Speicher selbst: true\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(opened->encoder->current_qp(), 19u);
}

// Devices of other vendors, made from this one: their encoders exist in
// libavcodec but find no hardware here, and must fail for real.
TEST_F(XvfbEncoder, HardwareEncodersAreTriedForRealAndLeftBehindWhenTheyCannotStart) {
    // Each case changes only vendor, vendor ID and render node of the real device. The wanted
    // texts are pieces of the log that are searched one by one, so their order is not checked.
    const struct {
        const char* name;
        GpuVendor vendor;
        std::uint32_t vendor_id;
        std::string render_node;
        std::vector<std::string> want;
    } cases[] = {
        {"NVIDIA without a driver", GpuVendor::nvidia, 0x10DE, "",
         {"Encoder-Versuch 0: \"h264_nvenc\" · Profil: B-Frames, eigene Qualität, direkt GPU, normal\n",
          "Encoder \"h264_nvenc\" geht nicht: Encoder kann keine GPU-Bilder annehmen\n",
          "Profil 0: Kein Hardware-Encoder ließ sich starten (Encoder kann keine GPU-Bilder annehmen)\n",
          "Encoder-Versuch 0: \"h264_nvenc\" · Profil: ohne B-Frames, eigene Qualität, über Arbeitsspeicher, Low-Latency\n",
          "Encoder \"h264_nvenc\" geht nicht: Start: ",
          "Profil 5 liefert keine Bilder – versuche Profil 6 ("}},
        {"Intel without a driver", GpuVendor::intel, 0x8086, "",
         {"Encoder-Versuch 0: \"h264_qsv\" · Profil: ohne B-Frames, ohne Einstellungen, über Arbeitsspeicher, Low-Latency\n",
          "Encoder \"h264_qsv\" geht nicht: Start: ", "Profil 5 liefert keine Bilder – versuche Profil 6 ("}},
        {"AMD whose render node is gone", GpuVendor::amd, 0x1002, "/dev/dri/renderD199",
         {"AMD VA-API nicht nutzbar (VA-API-Kontext: /dev/dri/renderD199 öffnen: ",
          ") – nehme Standard-Encoder\n", "Encoder-Suche: FEHLER /dev/dri/renderD199 öffnen: ",
          "Profil 0: Kein Hardware-H.264-Encoder für ", "Profil 5 liefert keine Bilder – versuche Profil 6 ("}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh log per case; otherwise lines of the case before could satisfy the search, and
        // the count of "Encoder bereit" would grow.
        std::filesystem::remove(log_);
        GpuDevice other = gpu_;
        other.vendor = c.vendor;
        other.vendor_id = c.vendor_id;
        other.render_node = c.render_node;
        // Starts as false for each case, so a flag set by one vendor cannot leak into the next.
        bool amd_disabled = false;
        auto opened = open_video_encoder(other, EncoderParams{320, 240, 30, 23, 12}, 0, amd_disabled, log_);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        EXPECT_EQ(opened->row, 6u);
        EXPECT_EQ(opened->encoder->name(), "libx264");
        // The direct AMD path is tried for this vendor ID alone, and its failure must switch it
        // off for the openings that follow.
        EXPECT_EQ(amd_disabled, c.vendor_id == 0x1002);
        const std::string log = test::read_text(log_);
        for (const auto& line : c.want) {
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        }
        // Exactly one encoder may report itself ready; a hardware encoder that had started on the
        // way down would add a second line.
        EXPECT_EQ(count_of(log, "Encoder bereit: "), 1u) << log;
    }

    // TW_NO_AMF keeps an AMD device off the AMD path.
    std::filesystem::remove(log_);
    setenv("TW_NO_AMF", "1", 1);
    GpuDevice amd = gpu_;
    amd.vendor = GpuVendor::amd;
    amd.vendor_id = 0x1002;
    EXPECT_FALSE(amd_path_wanted(amd, false));
    bool amd_disabled = false;
    // Opening at row 6 goes straight to libx264, so the log must not mention the AMD path at all,
    // not even as a failed attempt.
    auto opened = open_video_encoder(amd, EncoderParams{320, 240, 30, 23, 12}, 6, amd_disabled, log_);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(test::read_text(log_).find("AMD VA-API"), std::string::npos);
    // Cleared before the next checks, which need the path to be wanted again. They then show that
    // the flag from an earlier failure vetoes it on its own.
    unsetenv("TW_NO_AMF");
    EXPECT_TRUE(amd_path_wanted(amd, false));
    EXPECT_FALSE(amd_path_wanted(amd, true));
    GpuDevice other_amd = amd;
    other_amd.vendor_id = 0x1022;  // AMD too, but not the AMD path's device
    EXPECT_FALSE(amd_path_wanted(other_amd, false));
}

TEST_F(XvfbEncoder, CapturedFramesBecomeAStreamThatFfprobeAndFfmpegAccept) {
    constexpr std::uint32_t kFps = 10;  // GOP 40
    constexpr int kFrames = 100;
    // Lies between the regular keyframes at 40 and 80, so the test can tell whether a forced
    // keyframe restarts the count.
    constexpr int kForced = 55;
    // Time stamps count ten million ticks to the second, so one picture at 10 per second lasts
    // 1,000,000.
    constexpr std::int64_t kDuration = 10'000'000 / kFps;

    auto window = test::start_pattern_window(*session_, {"--size", "320x240", "--pattern", "moving", "--fps", "30"});
    ASSERT_TRUE(window.has_value()) << window.error();
    auto capture = start_window_capture(window->window, log_);
    ASSERT_TRUE(capture.has_value()) << capture.error();
    auto converter = converter_new(gpu_, 320, 240, kFps, false, log_);
    ASSERT_TRUE(converter.has_value()) << converter.error();
    auto encoder = open_profile_encoder(gpu_, EncoderParams{320, 240, kFps, 23, 12}, 6, log_);
    ASSERT_TRUE(encoder.has_value()) << encoder.error();
    VideoEncoder& enc = **encoder;

    std::vector<EncodedPacket> packets;
    for (int i = 0; i < kFrames; ++i) {
        std::optional<CapturedFrame> frame;
        // An empty result just means that no frame is there yet, so the capture is asked again for
        // up to 10 s.
        ASSERT_TRUE(test::wait_until([&] { return (frame = (*capture)->next_frame(log_)).has_value(); }, 10s));
        auto converted = (*converter)->convert(*frame, nullptr, log_);
        // Two layers: the outer one carries an error, the inner one is empty when the pool has no
        // free picture. Both must hold before the picture is used.
        ASSERT_TRUE(converted.has_value()) << converted.error();
        ASSERT_TRUE(converted->has_value()) << "no free picture at frame " << i;
        // The request comes before the submit, so it applies to this very picture and the keyframe
        // is expected at index 55.
        if (i == kForced) {
            ASSERT_TRUE(enc.force_keyframe());
        }
        if (i == 30) enc.adapt_qp(24'000'000, 12'000'000, log_);  // twice the cap: QP 19 → 22, libx264 takes it while running
        // The stamp comes from the loop index and not from a clock, so waiting and sleeping in the
        // loop cannot shift it.
        auto taken = enc.submit_frame(**converted, i * kDuration);
        ASSERT_TRUE(taken.has_value()) << taken.error();
        EXPECT_TRUE(*taken);
        EXPECT_FALSE((*converted)->in_use->load()) << "picture still held after its bytes were copied";
        ASSERT_TRUE(enc.take_packets(packets).has_value());
        std::this_thread::sleep_for(5ms);
    }
    // Packets may still be inside the encoder after the last submit, so the count is compared only
    // after the drain.
    ASSERT_TRUE(enc.drain(packets, 5s).has_value());
    EXPECT_EQ(enc.current_qp(), 22u);
    ASSERT_EQ(packets.size(), static_cast<std::size_t>(kFrames));
    const std::string stats = enc.stats_line();
    EXPECT_TRUE(stats.starts_with("Encoder-Meldungen: ")) << stats;
    EXPECT_TRUE(stats.ends_with("× will Bild, 100× hat Ausgabe, andere [], Bilder übergeben 100, Eingabe-Fehler ")) << stats;

    // Time stamps are the frame slots; keyframes come every GOP pictures and
    // on request, each led by SPS and PPS.
    std::set<int> keyframes;
    // Without B-frames, packets leave in the order of the pictures, so packet i belongs to picture
    // i.
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        const auto& p = packets[static_cast<std::size_t>(i)];
        EXPECT_EQ(p.ts, i * kDuration);
        EXPECT_EQ(p.duration, kDuration);
        const auto types = nal_types(p.data);
        if (p.keyframe) {
            keyframes.insert(i);
            // SPS, PPS and at least one slice. Other units may lie between them, so only the first
            // two and the last are fixed; this check also guards the indexing below.
            ASSERT_GE(types.size(), 3u);
            EXPECT_EQ(types[0], 7);
            EXPECT_EQ(types[1], 8);
            EXPECT_EQ(types.back(), 5);
        } else {
            EXPECT_EQ(std::count(types.begin(), types.end(), 7), 0);
        }
    }
    // Expected are 0, 40, 55 and 95. The absence of 80 shows that the distance of 40 is counted
    // anew from the forced keyframe.
    EXPECT_EQ(keyframes, (std::set<int>{0, 40, kForced, kForced + 40})) << "keyframe placement";

    test::TempDir dir;
    const auto file = dir / "stream.h264";
    {
        // The packets joined together are already a playable Annex-B stream. The block closes the
        // file, so all bytes are written before ffprobe opens it.
        std::ofstream out(file, std::ios::binary);
        for (const auto& p : packets) out.write(reinterpret_cast<const char*>(p.data.data()), static_cast<std::streamsize>(p.data.size()));
    }
    const std::string streams = run_ok({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_streams", "-of", "default=nw=1", file.string()});
    // The colour entries must name limited range and BT.709, the same conversion that the
    // converter's reference computes; a player would otherwise show wrong colours.
    for (const char* want : {"codec_name=h264\n", "profile=High\n", "width=320\n", "height=240\n", "color_range=tv\n",
                             "color_space=bt709\n", "color_transfer=bt709\n", "color_primaries=bt709\n", "has_b_frames=0\n"}) {
        EXPECT_NE(streams.find(want), std::string::npos) << want << streams;
    }

    const std::string frames = run_ok({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                       "frame=key_frame,pict_type", "-of", "csv=p=0", file.string()});
    std::istringstream lines(frames);
    std::set<int> probed_keys;
    int n = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;  // the first picture's side data (libx264's SEI) ends in a line of its own
        // Searching backwards from position 0 is a test for the start of the line, where ffprobe
        // prints the key_frame value.
        if (line.rfind("1,", 0) == 0) probed_keys.insert(n);
        EXPECT_EQ(line.find('B'), std::string::npos) << "B picture at " << n;
        ++n;
    }
    EXPECT_EQ(n, kFrames);
    // ffprobe's keyframes are compared with those the encoder flagged on its packets, so a wrong
    // flag on either side shows.
    EXPECT_EQ(probed_keys, keyframes);

    // Decodes the whole stream and throws the pictures away; any message at error level makes the
    // text non-empty and fails the test.
    EXPECT_EQ(run_ok({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", "null", "-"}), "");
}

}  // namespace
}  // namespace reelvane::video
