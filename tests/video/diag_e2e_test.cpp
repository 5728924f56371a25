// The diagnosis modes through the program under the harness's Xvfb (Mesa's
// llvmpipe, no hardware encoder), and the AMD section's encoder loop run on
// libx264 where no AMD device exists.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sstream>

#include "support/harness.hpp"
#include "support/media_tools.hpp"
#include "support/temp_dir.hpp"
#include "support/x_session_test.hpp"
#include "video/convert.hpp"
#include "video/convert_reference.hpp"
#include "video/diag.hpp"
#include "video/diag_internal.hpp"
#include "video/gpu_session_test.hpp"
#include "video/gpu.hpp"
#include "video/monitors.hpp"

namespace reelvane::video {
namespace {

namespace fs = std::filesystem;

// The log's messages without their time and "[eigen] " prefix.
std::vector<std::string> log_messages(const fs::path& log) {
    std::vector<std::string> out;
    std::istringstream in(test::read_text(log));
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find("[eigen] ");
        // A line without the prefix fails the test but is kept whole, so later checks still see
        // it.
        EXPECT_NE(at, std::string::npos) << line;
        // 8 is the length of the prefix with its trailing space.
        out.push_back(at == std::string::npos ? line : line.substr(at + 8));
    }
    return out;
}

// Starts the built program inside the test's X session and judges it from outside, by exit code,
// standard error and the files it leaves in the session's folder.
class DiagnosisModes : public test::XSessionTest {
protected:
    platform::RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), REELVANE_EXE);
        auto r = session_->run(args, std::chrono::seconds(120));
        // ASSERT macros cannot be used in a function that returns a value, so a failed start
        // throws, which gtest reports as a failure of the test. A timeout is only an EXPECT, and
        // the caller still gets the result.
        if (!r) throw std::runtime_error(r.error());
        EXPECT_FALSE(r->timed_out);
        return *r;
    }
    fs::path dir() const { return session_->root(); }
};

TEST_F(DiagnosisModes, StretchTestWritesTheConvertedLumaWithinTwoOfTheReference) {
    const fs::path image = dir() / "t.pgm";
    const auto r = run({"--stretch-test", image.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Success must leave standard error empty; the failure test below expects the opposite.
    EXPECT_EQ(r.err, "");

    const auto facts = test::identify_image(image);
    EXPECT_EQ(facts.format, "PGM");
    EXPECT_EQ(facts.width, 1920);
    EXPECT_EQ(facts.height, 1080);

    const std::string pgm = test::read_text(image);
    const std::string header = "P5\n1920 1080\n255\n";
    ASSERT_EQ(pgm.substr(0, header.size()), header);
    // The exact size, 17 header bytes and 2073600 pixels, rules out trailing data and keeps the
    // index into pgm in the loop below within range.
    ASSERT_EQ(pgm.size(), header.size() + 1920u * 1080u);

    // 1440 → 1920 changes only the width: horizontal Lanczos-3 into the
    // 8-bit intermediate picture, then sharpening at 0.8.
    const auto picture = selftest_picture();
    const test::RgbImage img = test::image_from_bgrx(picture, 1440, 1080, 1440 * 4);
    // The intermediate picture is computed once, as the sharpening below reads five positions of
    // it for each output pixel.
    const auto filtered = test::rendered_8bit(1920, 1080, [&](double u, double v) { return test::lanczos3(img, u, v); });
    int worst = 0;
    std::size_t off = 0;
    std::string first;
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) {
            // Intermediate and output have the same size, so the steps of 1 / 1920 and 1 / 1080
            // land on neighbouring texel centres and the five taps are single pixels.
            const auto c = test::sharpened(filtered, (x + 0.5) / 1920, (y + 0.5) / 1080, 1.0 / 1920, 1.0 / 1080, 0.8);
            // Where char is signed, a luma of 235 would read as -21 without this cast.
            const int got = static_cast<unsigned char>(pgm[header.size() + static_cast<std::size_t>(y) * 1920 + x]);
            const int d = std::abs(got - test::y_code(c));
            worst = std::max(worst, d);
            // The increment runs only for pixels that are off by more than 2, and the text is
            // built for the first of them alone. Counting goes on, so a single EXPECT after the
            // loop reports the whole picture instead of one failure per pixel.
            if (d > 2 && off++ == 0) first = fmt::format("({}, {}): {} instead of {}", x, y, got, test::y_code(c));
        }
    EXPECT_EQ(off, 0u) << first << ", largest difference " << worst;

    // The log lies beside the image and the image is no log.
    EXPECT_TRUE(fs::exists(dir() / "t.log"));
}

TEST_F(DiagnosisModes, StretchTestNamedLikeALogKeepsImageAndLogApart) {
    // The image already bears the extension that the log would get by replacement, so both would
    // share one path. The log is expected at picture.log.log instead.
    const fs::path image = dir() / "picture.log";
    ASSERT_EQ(run({"--stretch-test", image.string()}).exit_code, 0);
    EXPECT_EQ(test::read_text(image).substr(0, 3), "P5\n");
    EXPECT_NE(test::read_text(dir() / "picture.log.log").find("GPU-Gerät auf: "), std::string::npos);
    // The two plain cases of the rule: an extension is replaced, and a name without one has .log
    // appended.
    EXPECT_EQ(selftest_log_path("a/b.pgm"), fs::path("a/b.log"));
    EXPECT_EQ(selftest_log_path("noext"), fs::path("noext.log"));
}

TEST_F(DiagnosisModes, StretchTestFailureGoesToStandardError) {
    // A folder that does not exist: the image cannot be written.
    const auto r = run({"--stretch-test", (dir() / "missing" / "t.pgm").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_FALSE(r.err.empty());
    // A failed run must not leave an image behind at the path it was given.
    EXPECT_FALSE(fs::exists(dir() / "missing" / "t.pgm"));
}

TEST_F(DiagnosisModes, EncoderDiagnosisWritesItsSectionsInOrder) {
    const fs::path report = dir() / "r.txt";
    ASSERT_EQ(run({"--encoder-diag", report.string()}).exit_code, 0);
    const auto lines = log_messages(report);
    // Each section's first line, in order; the lines between them are checked below.
    const std::vector<std::string> order = {
        "===== Reelvane ", "Linux: ", "Monitor: ", "Tarnwick ", "GPU 0: ",
        "Hardware-H.264-Encoder: KEINE gefunden (Treiber zu alt oder keine GPU-Unterstützung?)",
        "--- AMD VA-API (direkter AMD-Encoder) ---", "AMD VA-API: kein AMD-Gerät gefunden", "===== Diagnose fertig ====="};
    // The position only moves forward, and the step after a match keeps one log line from serving
    // two entries. A section in the wrong place is therefore passed over, and the search runs to
    // the end and fails as if it were missing.
    std::size_t at = 0;
    for (const auto& want : order) {
        while (at < lines.size() && !lines[at].starts_with(want)) ++at;
        ASSERT_LT(at, lines.size()) << "missing or out of order: " << want << "\n" << test::read_text(report);
        ++at;
    }
    // The search above would accept extra lines before the first section and after the last, so
    // both ends are compared exactly. The log cannot be empty here, as the ASSERTs in the loop
    // found lines in it.
    EXPECT_EQ(lines.front(), "===== Reelvane 0.6.16 · Encoder-Diagnose =====");
    EXPECT_EQ(lines.back(), "===== Diagnose fertig =====");
    // Returns the first line with this prefix, or an empty string, which then fails the comparison
    // and not the lookup.
    const auto find = [&](const std::string& prefix) {
        for (const auto& l : lines)
            if (l.starts_with(prefix)) return l;
        return std::string();
    };
    EXPECT_EQ(find("Monitor: "), "Monitor: Monitor 1 · 1920×1080 · Gerät screen · nativ None") << find("Monitor: ");
    EXPECT_EQ(find("Tarnwick "), "Tarnwick 0.6.16 · Linux-Diagnose");
    // llvmpipe: the software adapter, marked so, driving no monitor.
    bool found = false;
    // The software adapter may have any GPU number, so the line is found by its name and its
    // ending, and one match is enough.
    for (const auto& l : lines)
        found = found || (l.starts_with("GPU ") && l.find(": llvmpipe") != std::string::npos &&
                          l.ends_with(" · Mesa (Software) (Vendor 0000, Device 0000) · 0 MB VRAM · DRM – · Software · "
                                      "Monitore: keine"));
    EXPECT_TRUE(found) << test::read_text(report);
}

// The text functions get values made by hand, so this needs no display and no GPU.
TEST(DiagnosisLines, AdaptersAndOutputs) {
    MonitorInfo left{.device_name = "DP-1", .width = 2560, .height = 1440};
    // Neither monitor sets the primary flag. The two differ in name, size and left offset, and the
    // one without an offset is expected to be marked (Haupt).
    MonitorInfo right{.device_name = "HDMI-1", .width = 1920, .height = 1080, .left = 2560};
    const std::vector<MonitorInfo> monitors = {left, right};
    EXPECT_EQ(output_text(left), "DP-1 2560×1440 (Haupt)");
    EXPECT_EQ(output_text(right), "HDMI-1 1920×1080");

    // 16 << 30 bytes are 16384 MB; the ull suffix is needed because the value does not fit into 32
    // bits.
    AdapterInfo amd{.description = "AMD Radeon RX 7800 XT (radeonsi, navi32, LLVM 15.0.6, DRM 3.54, 6.5.0)",
                    .render_node = "/dev/dri/renderD128", .vendor_id = 0x1002, .device_id = 0x747E,
                    .vendor = GpuVendor::amd, .vram_bytes = 16ull << 30};
    // The second argument is the render node that drives the screen. When it equals the adapter's
    // own node, the adapter gets all monitors, otherwise none.
    const auto outputs = adapter_outputs(amd, "/dev/dri/renderD128", monitors);
    EXPECT_EQ(adapter_diag_line(0, amd, outputs),
              "GPU 0: AMD Radeon RX 7800 XT (radeonsi, navi32, LLVM 15.0.6, DRM 3.54, 6.5.0) · AMD (Vendor 1002, Device 747E) "
              "· 16384 MB VRAM · DRM /dev/dri/renderD128 · Monitore: DP-1 2560×1440 (Haupt), HDMI-1 1920×1080");
    EXPECT_TRUE(adapter_outputs(amd, "/dev/dri/renderD129", monitors).empty()) << "another adapter drives the screen";
    // No render node is named on either side in this case, so a bare comparison of the two must
    // not be enough to hand the monitors to the software adapter.
    AdapterInfo cpu{.description = "llvmpipe (LLVM 15.0.6, 256 bits)", .vendor = GpuVendor::software, .software = true};
    EXPECT_TRUE(adapter_outputs(cpu, "", monitors).empty()) << "the software rasteriser drives no monitor";

    MonitorInfo with_native = left;
    with_native.native_size = PixelSize{3840, 2160};
    with_native.primary = true;
    // The index counts from 0 and the text from 1, so index 1 reads as Monitor 2.
    EXPECT_EQ(monitor_diag_line(1, with_native), "Monitor: Monitor 2 · 2560×1440 (Hauptmonitor) · Gerät DP-1 · nativ Some((3840, 2160))");
}

TEST(SelftestPicture, ThreeBandsOfGrey) {
    const auto px = selftest_picture();
    ASSERT_EQ(px.size(), 1440u * 1080u * 4u);
    // Reading a sample also checks that the pixel is grey and opaque, so the comparisons below
    // need one channel only.
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = &px[(std::size_t{y} * 1440 + x) * 4];
        EXPECT_TRUE(p[0] == p[1] && p[1] == p[2] && p[3] == 255);
        return p[0];
    };
    // Columns 0 and 1 are bright and column 2 is dark, so the stripes are two pixels wide. Row 359
    // is the last row of the first band.
    EXPECT_EQ(at(0, 0), 230);
    EXPECT_EQ(at(1, 0), 230);
    EXPECT_EQ(at(2, 359), 30);
    // The second band has squares of 8 pixels: row 360 lies in square 45. Column 8 lies in square
    // 1, and 1 + 45 is even, so the colour flips.
    EXPECT_EQ(at(0, 360), 40) << "row square 45 is odd, column square 0 even";
    EXPECT_EQ(at(8, 360), 220);
    EXPECT_EQ(at(0, 720), 240);
    EXPECT_EQ(at(3, 723), 25);
    EXPECT_EQ(at(25, 743), 240) << "row 744 - 1 is not a line, column 25 is";
    // Two pixels per row with a stride of 3: the 9s are padding and must not reach the file. The
    // expected length of 15 is 11 header bytes and 4 pixels.
    const std::uint8_t luma[] = {1, 2, 9, 3, 4, 9};
    EXPECT_EQ(pgm_image(2, 2, luma, 3), std::string("P5\n2 2\n255\n\x01\x02\x03\x04", 15));
}

// The AMD section's loop, on libx264 with pictures through memory.
class VariantLoop : public test::XvfbGpuTest {};

// Calls the loop directly and not through the program; its log is the only thing judged.
TEST_F(VariantLoop, CountsEveryInputAndPacketAndEndsWithItsResultLine) {
    auto converter = GpuConverter::create(gpu_, 1920, 1080, 60, false, log_);
    ASSERT_TRUE(converter.has_value()) << converter.error();
    std::vector<std::uint8_t> pixels(1920u * 1080u * 4u, 90);
    // Built from a pointer into pixels, so the vector has to outlive both runs below.
    const CapturedFrame picture{pixels.data(), 1920, 1080, 1920 * 4, 1, nullptr};

    // One group of each kind: an option the encoder takes, one it does not know, and one marked as
    // not supported. They must show up in this order as OK, as an error text and as "nicht
    // unterstützt".
    detail::EncoderVariant ok{"x264 · Test", "libx264", false,
                              {{"Preset", {{"preset", "ultrafast"}}, true},
                               {"Nonsense", {{"no_such_option", "1"}}, true},
                               {"Usage", {}, false}}};
    detail::run_encoder_variant(ok, gpu_, **converter, picture, log_);
    // A name libavcodec does not know must end in a logged error line, without a throw or a crash
    // that would stop the test.
    detail::EncoderVariant missing{"AV1 · Transcoding", "av1_no_such_encoder", false, {}};
    detail::run_encoder_variant(missing, gpu_, **converter, picture, log_);

    const auto lines = log_messages(log_);
    const auto find = [&](const std::string& prefix) {
        for (const auto& l : lines)
            if (l.starts_with(prefix)) return l;
        return std::string();
    };
    EXPECT_EQ(find("· Test x264"), "· Test x264 · Test (libx264)");
    const std::string props = find("  Eigenschaften: ");
    EXPECT_TRUE(props.starts_with("  Eigenschaften: Preset=OK, Nonsense=no_such_option=1: ")) << props;
    EXPECT_TRUE(props.ends_with(", Usage=nicht unterstützt")) << props;
    EXPECT_TRUE(find("  Init NV12 1920×1080: OK in ").ends_with(" ms"));
    const std::string result = find("  ERGEBNIS x264 · Test: ");
    // As many packets as inputs shows that the drain brought out what the encoder still held.
    EXPECT_TRUE(result.starts_with("  ERGEBNIS x264 · Test: 120/120 eingegeben, 120 Pakete, ")) << result;
    EXPECT_NE(result.find(" Mbit/s bei 60 FPS), Keyframes "), std::string::npos) << result;
    // The count itself is left open, but at least one keyframe must have been seen.
    EXPECT_EQ(result.find("Keyframes 0,"), std::string::npos) << result;
    EXPECT_NE(result.find(" Bilder/s, Drain EOF · erstes Paket nach "), std::string::npos) << result;
    // The first bytes must be an Annex-B start code.
    EXPECT_NE(result.find(" Bytes, Anfang 00 00 00 01 "), std::string::npos) << result;
    EXPECT_EQ(find("  FEHLER AV1"), "  FEHLER AV1 · Transcoding: Encoder: libavcodec kennt av1_no_such_encoder nicht");
}

}  // namespace
}  // namespace reelvane::video
