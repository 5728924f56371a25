// The facecam without a camera: the format choice, the picture copy, the
// conversion of untrusted camera buffers, and the capture thread's rules
// (camera choice, the slot, the 51 failed reads) against a fake camera.

#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <deque>
#include <mutex>
#include <thread>

#include "base/log.hpp"
#include "support/harness.hpp"
#include "support/temp_dir.hpp"
#include "video/facecam_internal.hpp"

namespace reelvane::video {
namespace {

using namespace std::chrono_literals;

// The rate is numerator and denominator, pictures over seconds, and nullopt stands for a camera
// that states none.
NativeFormat fmt(std::uint32_t w, std::uint32_t h, std::optional<std::pair<std::uint32_t, std::uint32_t>> rate,
                 std::uint32_t fourcc = V4L2_PIX_FMT_YUYV) {
    return {fourcc, w, h, rate};
}
using Rate = std::pair<std::uint32_t, std::uint32_t>;

// The scores at the end of this test fit 10000 for about 30 pictures a second or more, plus 720
// minus the distance of the height from 720. The bonus outweighs the height part at these sizes,
// so 320×240 at 30 beats 640×480 at 15 by 10240 to 480.
TEST(FacecamFormat, ScoreFavoursFrameRateThenHeightsNearSevenTwenty) {
    const struct {
        const char* name;
        std::vector<NativeFormat> formats;
        // An index into the list as given, skipped entries included: after two entries with a zero
        // side the answer is 2.
        std::optional<std::size_t> chosen;
        PictureSize output;
    } cases[] = {
        {"1080p30 beats 720p15", {fmt(1920, 1080, Rate{30, 1}), fmt(1280, 720, Rate{15, 1})}, 0, {640, 360}},
        {"720p30 beats 480p30", {fmt(640, 480, Rate{30, 1}), fmt(1280, 720, Rate{30, 1})}, 1, {640, 360}},
        {"equal scores: the first", {fmt(1280, 720, Rate{30, 1}, V4L2_PIX_FMT_MJPEG), fmt(1280, 720, Rate{30, 1})}, 0,
         {640, 360}},
        {"4K alone is still taken", {fmt(3840, 2160, Rate{30, 1})}, 0, {640, 360}},
        {"no rate counts as 30", {fmt(640, 480, Rate{15, 1}), fmt(320, 240, std::nullopt)}, 1, {320, 240}},
        {"29.97 counts as 30", {fmt(640, 480, Rate{15, 1}), fmt(320, 240, Rate{30000, 1001})}, 1, {320, 240}},
        {"a denominator of 0 counts as 1", {fmt(640, 480, Rate{15, 1}), fmt(320, 240, Rate{30, 0})}, 1, {320, 240}},
        {"zero sizes are skipped", {fmt(0, 720, Rate{30, 1}), fmt(640, 0, Rate{30, 1}), fmt(160, 120, Rate{5, 1})}, 2,
         {160, 120}},
        {"nothing left", {fmt(0, 0, Rate{30, 1})}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen = choose_native_format(c.formats);
        EXPECT_EQ(chosen, c.chosen);
        // With no format chosen there is no index to look up, so the output size is checked just
        // for a real choice.
        if (chosen) {
            EXPECT_EQ(facecam_output_size(c.formats[*chosen].width, c.formats[*chosen].height), c.output);
        }
    }
    // 4K at 30: 10000 + 720 − 1440 = 9280. Its height part is negative, but the bonus still keeps
    // it far above the 720 of a perfect height at 15 pictures a second.
    EXPECT_EQ(format_score(fmt(3840, 2160, Rate{30, 1})), 9280);
    EXPECT_EQ(format_score(fmt(1920, 1080, Rate{30, 1})), 10360);
    EXPECT_EQ(format_score(fmt(1280, 720, Rate{15, 1})), 720);
}

TEST(FacecamFormat, OutputIsAtMost640WideWithAnEvenHeight) {
    EXPECT_EQ(facecam_output_size(1366, 768), (PictureSize{640, 358}));  // 359.8 → 359 → 358
    // Rounding down to an even height belongs to the scaling step. A picture that is already
    // narrow enough keeps its odd height.
    EXPECT_EQ(facecam_output_size(640, 481), (PictureSize{640, 481}));   // not scaled: kept as is
    EXPECT_EQ(facecam_output_size(1280, 1024), (PictureSize{640, 512}));
    // 3 × 640 / 4000 = 0.48, which rounds down to a height of 0; the function returns that size
    // and reports no error.
    EXPECT_EQ(facecam_output_size(4000, 3), (PictureSize{640, 0}));
}

TEST(FacecamCopy, RowsFollowTheStrideAndMissingRowsStayZero) {
    // Three rows of two bytes, each source row padded to four bytes.
    const std::vector<std::uint8_t> src = {1, 2, 0xEE, 0xEE, 3, 4, 0xEE, 0xEE, 5, 6};
    const struct {
        const char* name;
        // A negative stride means the buffer starts with the bottom row, so the first output row
        // is read from offset 2 × 4 = 8.
        std::int64_t stride;
        std::size_t available;
        std::vector<std::uint8_t> want;
    } cases[] = {
        {"top-down", 4, 10, {1, 2, 3, 4, 5, 6}},
        {"bottom-up rows come out upright", -4, 10, {5, 6, 3, 4, 1, 2}},
        {"short buffer: the last row stays zero", 4, 9, {1, 2, 3, 4, 0, 0}},
        {"short bottom-up buffer: the top row stays zero", -4, 9, {0, 0, 3, 4, 1, 2}},
        {"nothing at all", 4, 0, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> dst(6, 0);
        // Rows are copied whole or not at all. The last source row needs bytes 8 and 9; with 9
        // bytes available byte 8 is there, yet its value 5 does not appear in the result. The
        // buffer may also end without padding after the last row, hence 10 bytes and not 12.
        copy_picture_rows(std::span(src).first(c.available), c.stride, 2, 3, dst);
        EXPECT_EQ(dst, c.want);
    }
}

// B, G, R, X pixels of a w × h picture whose pixel (x, y) is (x, y, x + y).
std::vector<std::uint8_t> bgrx_picture(std::uint32_t w, std::uint32_t h, std::size_t stride) {
    // The padding is filled with 0xAB so that a reader that ignores the stride picks up wrong
    // pixels. The stride must be at least w × 4, or the last row would be written past the end.
    std::vector<std::uint8_t> out(stride * h, 0xAB);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            auto* p = out.data() + y * stride + x * 4;
            // Values wrap at 256, so in wide pictures the pattern repeats; the tests that compare
            // single pixels use 8 × 4.
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x + y);
            // The unused fourth byte is 0 on purpose: the slot test below expects 255 there, which
            // must then come from the code under test.
            p[3] = 0;
        }
    return out;
}

TEST(FacecamConvert, BgrxPicturesKeepTheirPixelsAndShortBuffersEndBlack) {
    const StreamFormat stream{V4L2_PIX_FMT_XBGR32, 8, 4, 40};  // rows padded to 40 bytes
    auto conv = FacecamConverter::create(stream, {8, 4});
    ASSERT_TRUE(conv.has_value()) << conv.error();
    const auto full = bgrx_picture(8, 4, 40);
    auto out = (*conv)->convert(full);
    ASSERT_TRUE(out);
    // The output has no padding: 8 × 4 × 4 = 128 bytes from a 160-byte input, so its rows are 32
    // bytes apart, not 40.
    ASSERT_EQ(out->size(), 8u * 4 * 4);
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            const auto* p = out->data() + (y * 8 + x) * 4;
            EXPECT_EQ(p[0], x);
            EXPECT_EQ(p[1], y);
            EXPECT_EQ(p[2], x + y);
        }

    // Two and a half rows: rows 2 and 3 are missing, the library never reads past the buffer.
    auto cut = (*conv)->convert(std::span(full).first(40 * 2 + 20));
    ASSERT_TRUE(cut);
    for (std::uint32_t x = 0; x < 8; ++x) {
        EXPECT_EQ((*cut)[(1 * 8 + x) * 4 + 1], 1);
        // Byte 2 of row 2 would be x + 2 and so never 0, which makes a 0 proof that the row was
        // not copied.
        EXPECT_EQ((*cut)[(2 * 8 + x) * 4 + 2], 0);
        EXPECT_EQ((*cut)[(3 * 8 + x) * 4 + 0], 0);
    }
}

TEST(FacecamConvert, YuyvIsScaledDownToTheOutputSize) {
    // A stride of 0 goes with rows packed without gaps, here 1280 × 2 = 2560 bytes each.
    const StreamFormat stream{V4L2_PIX_FMT_YUYV, 1280, 720, 0};
    auto conv = FacecamConverter::create(stream, facecam_output_size(1280, 720));
    ASSERT_TRUE(conv.has_value()) << conv.error();
    // Limited-range white on the left half, black on the right half.
    std::vector<std::uint8_t> yuyv(1280 * 720 * 2);
    for (std::size_t y = 0; y < 720; ++y)
        for (std::size_t x = 0; x < 1280; x += 2) {
            // YUYV stores two pixels in four bytes, a luma value for each and one shared pair of
            // colour values, so x moves in steps of 2. Colour values of 128 mean grey.
            auto* p = yuyv.data() + (y * 1280 + x) * 2;
            const std::uint8_t luma = x < 640 ? 235 : 16;
            p[0] = luma;
            p[1] = 128;
            p[2] = luma;
            p[3] = 128;
        }
    auto out = (*conv)->convert(yuyv);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 640u * 360 * 4);
    // Pixels are addressed in the scaled picture, where the edge between the halves lies at x =
    // 320. Columns 100 and 540 are far enough away that the filter cannot mix both sides.
    auto px = [&](std::size_t x, std::size_t y) { return out->data() + (y * 640 + x) * 4; };
    for (int c = 0; c < 3; ++c) {
        // Limited range has to be stretched, 235 to 255 and 16 to 0. Passing the luma on unchanged
        // would give 235 and 16 and miss both bounds.
        EXPECT_GE(px(100, 180)[c], 250) << c;
        EXPECT_LE(px(540, 180)[c], 5) << c;
    }
}

std::vector<std::uint8_t> encode_jpeg(int w, int h) {
    auto pixels = bgrx_picture(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), static_cast<std::size_t>(w) * 4);
    tjhandle enc = tjInitCompress();
    // A null pointer and no flags let turbojpeg allocate the output itself, so it has to be freed
    // with tjFree, after the bytes have been copied out.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(enc, pixels.data(), w, w * 4, h, TJPF_BGRX, &jpeg, &size, TJSAMP_422, 95, 0), 0);
    std::vector<std::uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(enc);
    return out;
}

TEST(FacecamConvert, MjpegDecodesAndBrokenPicturesAreDropped) {
    const StreamFormat stream{V4L2_PIX_FMT_MJPEG, 1280, 720, 0};
    auto conv = FacecamConverter::create(stream, facecam_output_size(1280, 720));
    ASSERT_TRUE(conv.has_value()) << conv.error();
    const auto jpeg = encode_jpeg(1280, 720);
    auto out = (*conv)->convert(jpeg);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), 640u * 360 * 4);
    // A picture of another size than agreed is still scaled to the output.
    auto other = (*conv)->convert(encode_jpeg(320, 200));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->size(), 640u * 360 * 4);

    std::vector<std::uint8_t> garbage(5000, 0x5A);
    // A damaged, empty or cut JPEG gives no picture at all, unlike the raw formats, where a short
    // buffer still gives a picture with black rows.
    EXPECT_FALSE((*conv)->convert(garbage));
    EXPECT_FALSE((*conv)->convert({}));
    EXPECT_FALSE((*conv)->convert(std::span(jpeg).first(100)));
}

// ---- the capture thread against a fake camera ----

struct FakeCamera {
    // One raw format at 30 pictures a second, so tests that don't care about the choice get
    // 1280×720 scaled to 640×360.
    std::vector<NativeFormat> formats = {fmt(1280, 720, Rate{30, 1}, V4L2_PIX_FMT_XBGR32)};
    // What successive reads give; once used up, reads give nothing.
    std::deque<CameraRead::Kind> reads;
    std::vector<std::uint8_t> picture;  // the bytes of every sample
    // Runs at the start of each read, before the queue is looked at, so it can change the picture
    // about to be delivered or set the stop flag.
    std::function<void()> on_read;
};

struct FakeLog {
    // Guards reads, the one field a test polls while a spawned thread is running. The others are
    // written without it, so look at them once run() has returned.
    std::mutex mutex;
    std::vector<std::string> opened;
    int reads = 0;
    int pauses = 0;
    std::optional<NativeFormat> set;
};

class FakeDevice final : public CameraDevice {
public:
    // The device keeps references into the FakeSystem that opened it, so the system has to outlive
    // it.
    FakeDevice(FakeCamera& cam, FakeLog& log) : cam_(cam), log_(log) {}
    std::vector<NativeFormat> native_formats() override { return cam_.formats; }
    Result<StreamFormat> set_format(const NativeFormat& f) override {
        log_.set = f;
        // The camera agrees to exactly what was asked for and reports a stride of 0, so the test
        // pictures need rows without padding.
        return StreamFormat{f.fourcc, f.width, f.height, 0};
    }
    Status start_stream() override { return {}; }
    CameraRead read() override {
        {
            std::lock_guard lock(log_.mutex);
            // The lock covers just the counter and is released before on_read, which may sleep and
            // would otherwise hold up the polling test.
            ++log_.reads;
        }
        if (cam_.on_read) cam_.on_read();
        if (cam_.reads.empty()) return {};
        const auto kind = cam_.reads.front();
        cam_.reads.pop_front();
        // The span points into the shared picture rather than a copy, so its bytes change when a
        // later on_read marks the picture. Kinds other than sample carry no bytes.
        return {kind, kind == CameraRead::Kind::sample ? std::span<const std::uint8_t>(cam_.picture)
                                                       : std::span<const std::uint8_t>()};
    }

private:
    FakeCamera& cam_;
    FakeLog& log_;
};

class FakeSystem final : public CameraSystem {
public:
    std::vector<CameraEntry> entries = {{"Integrierte Kamera", "/dev/video0"}, {"USB Cam", "/dev/video2"}};
    FakeCamera camera;
    FakeLog log;
    std::vector<CameraEntry> cameras() override { return entries; }
    Result<std::unique_ptr<CameraDevice>> open(const CameraEntry& c) override {
        log.opened.push_back(c.name);
        return std::unique_ptr<CameraDevice>(new FakeDevice(camera, log));
    }
    // Pauses are counted and not slept, so the 50 pauses of the failure test cost no time.
    void pause(std::chrono::milliseconds) override { ++log.pauses; }
};

class FacecamThread : public ::testing::Test {
protected:
    // Runs the capture loop on the test's own thread. It returns when stop_ is set or the loop
    // gives up, so every test needs one of the two to happen.
    Status run(const std::string& device = {}) { return run_facecam(system_, device, log_path(), stop_, slot_); }
    std::filesystem::path log_path() const { return dir_ / "recorder.log"; }
    std::string log_text() const {
        // A log that does not exist yet reads as empty, so a test can poll for a line before the
        // thread has written anything.
        return std::filesystem::exists(log_path()) ? test::read_text(log_path()) : std::string();
    }
    // Stops the loop once the fake has nothing more to give.
    void stop_when_drained() {
        system_.camera.on_read = [this] {
            if (system_.camera.reads.empty()) stop_ = true;
        };
    }

    test::TempDir dir_;
    FakeSystem system_;
    std::atomic<bool> stop_{false};
    FacecamSlot slot_;
};

TEST_F(FacecamThread, ChoosesTheNamedCameraElseTheFirst) {
    // Names have to match exactly: "usb cam" in lower case falls back to the first camera, just
    // like a name that is not plugged in. An unknown name is no error.
    const struct {
        std::string device;
        std::string opened;
    } cases[] = {{"USB Cam", "USB Cam"}, {"", "Integrierte Kamera"}, {"usb cam", "Integrierte Kamera"},
                 {"Abgesteckt", "Integrierte Kamera"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        // The fixture's system serves all cases, so the openings of the previous one have to be
        // cleared before counting.
        system_.log.opened.clear();
        // With the flag already set, the run ends after opening the camera, which is all this test
        // looks at.
        stop_ = true;
        EXPECT_TRUE(run(c.device).has_value());
        ASSERT_EQ(system_.log.opened.size(), 1u);
        EXPECT_EQ(system_.log.opened[0], c.opened);
    }
}

TEST_F(FacecamThread, StopBeforeTheFirstReadEndsQuietlyAfterOpening) {
    stop_ = true;
    EXPECT_TRUE(run().has_value());
    // The stop flag is checked before a read and not after it, so not one read happens.
    EXPECT_EQ(system_.log.reads, 0);
    ASSERT_TRUE(system_.log.set);
    // The camera is opened and set up all the same, and says so.
    EXPECT_NE(log_text().find("Facecam: Integrierte Kamera · Kamera 1280×720 -> 640×360"), std::string::npos)
        << log_text();
}

TEST_F(FacecamThread, NoCameraOrNoFormatEndsTheThreadWithItsText) {
    // The entry is present but has no usable size, so the camera is found and the choice of format
    // fails. The list is emptied afterwards, because without cameras the run would never get as
    // far as the formats.
    system_.camera.formats = {fmt(0, 0, Rate{30, 1})};
    EXPECT_EQ(run(), std::unexpected(std::string("Kamera meldet keine Formate")));
    system_.entries.clear();
    EXPECT_EQ(run(), std::unexpected(std::string("keine Kamera gefunden")));
}

TEST_F(FacecamThread, FiftyOneFailedReadsInTheThreadsLifeEndIt) {
    using K = CameraRead::Kind;
    // A full-sized picture, so that the single good sample can be converted and stored.
    system_.camera.picture = bgrx_picture(1280, 720, 1280 * 4);
    // Successes in between do not reset the count.
    for (int i = 0; i < 30; ++i) system_.camera.reads.push_back(K::failed);
    system_.camera.reads.push_back(K::sample);
    system_.camera.reads.push_back(K::nothing);
    // Four more failures than needed are queued, so a loop that does not stop at the 51st would
    // show up in the read count.
    for (int i = 0; i < 25; ++i) system_.camera.reads.push_back(K::failed);
    const auto done = run();
    EXPECT_EQ(done, std::unexpected(std::string("Kamera liefert keine Bilder mehr (evtl. von anderem Programm belegt)")));
    // 30 failures, a sample, an empty read and 21 more failures make 53 reads, of which 51 failed.
    // The empty read does not count as a failure; otherwise the run would end one read earlier.
    EXPECT_EQ(system_.log.reads, 30 + 2 + 21);
    EXPECT_EQ(system_.log.pauses, 50);  // no pause after the 51st
    // Giving up does not clear the slot: the picture from the middle of the run is still there.
    EXPECT_TRUE(slot_.frame.pixels.has_value());
}

TEST_F(FacecamThread, TheSlotKeepsOnlyTheNewestOpaquePicture) {
    using K = CameraRead::Kind;
    // At 8 × 4 nothing is scaled, so the marked byte reaches the slot unchanged.
    system_.camera.formats = {fmt(8, 4, Rate{30, 1}, V4L2_PIX_FMT_XBGR32)};
    system_.camera.reads = {K::sample, K::sample};
    system_.camera.picture = bgrx_picture(8, 4, 32);
    int samples = 0;
    // The first read delivers a picture marked 100, the second one marked 101. The third finds the
    // queue empty and sets the stop flag, which ends the loop.
    system_.camera.on_read = [&] {
        // Mark each picture so that the slot shows which one it holds.
        if (!system_.camera.reads.empty()) system_.camera.picture[0] = static_cast<std::uint8_t>(100 + samples++);
        else stop_ = true;
    };
    ASSERT_TRUE(run().has_value());
    // The slot is a member of the fixture, so the shared pointer gets a deleter that does nothing.
    // The handle has a stop flag of its own and no thread to end.
    Facecam handle(std::make_shared<std::atomic<bool>>(false), std::shared_ptr<FacecamSlot>(&slot_, [](auto*) {}),
                   std::nullopt);
    auto picture = handle.take_picture();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 8u);
    EXPECT_EQ(picture->height, 4u);
    ASSERT_EQ(picture->pixels->size(), 8u * 4 * 4);
    EXPECT_EQ((*picture->pixels)[0], 101);  // the second picture
    // The source has 0 in every fourth byte, so 255 shows that the pictures are made opaque on
    // their way to the slot.
    for (std::size_t i = 3; i < picture->pixels->size(); i += 4) ASSERT_EQ((*picture->pixels)[i], 255) << i;
    EXPECT_FALSE(handle.take_picture());  // taken: empty until the next one
}

TEST_F(FacecamThread, TheThreadLogsItsEndAndItsHandleNeverWaits) {
    // Shared ownership, because the spawned thread may still use the system after the handle is
    // gone.
    auto system = std::make_shared<FakeSystem>();
    system->entries.clear();
    auto cam = spawn_facecam_thread_on(system, "", log_path());
    ASSERT_TRUE(cam->has_thread());
    EXPECT_TRUE(test::wait_until([&] { return log_text().find("Facecam: keine Kamera gefunden") != std::string::npos; }, 10s));

    // A camera that keeps giving nothing: the handle's drop stops it, a helper joins it.
    auto running = std::make_shared<FakeSystem>();
    // The short sleep keeps the endless loop of empty reads from using a whole core.
    running->camera.on_read = [] { std::this_thread::sleep_for(1ms); };
    auto cam2 = spawn_facecam_thread_on(running, "", log_path());
    EXPECT_TRUE(test::wait_until([&] {
        // The thread is counting at the same time, so the counter is read under the same lock.
        std::lock_guard lock(running->log.mutex);
        return running->log.reads > 3;
    }, 10s));
    cam2.reset();
    cam.reset();
    // The thread lets go of the system once it ended.
    EXPECT_TRUE(test::wait_until([&] { return running.use_count() == 1; }, 10s));
}

// Disabled means a null handle, so callers have to check it before use.
TEST(FacecamDisabled, NoHandleNoThread) { EXPECT_EQ(spawn_facecam_thread(false, "x", "/nonexistent/log"), nullptr); }

TEST(CameraList, CaptureNodesInNumberOrderNamedByTheirCard) {
    // The nodes come out of order on purpose: number 10 stands first and must end last, which
    // sorting by path would get wrong, as "video10" comes before "video2" there.
    std::vector<CameraNode> nodes = {
        {"/dev/video10", 10, false, true, "HD Webcam C920"},
        {"/dev/video2", 2, false, true, "  Integrated Camera: Integrated C\n"},
        {"/dev/video3", 3, false, false, "Integrated Camera: Metadata"},  // a metadata node
        {"/dev/video4", 4, true, false, ""},                              // not ours to open
        {"/dev/video5", 5, false, true, std::string("\xff\xfe", 2)},       // not text
        {"/dev/video6", 6, false, true, ""},
    };
    // Card names are trimmed, and an empty or unreadable one is replaced by "Kamera" and the
    // entry's position in the result. The metadata node takes no number, so video4 becomes "Kamera
    // 2". That node is listed although it could not be opened.
    const auto list = camera_entries(nodes);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"Integrated Camera: Integrated C", "/dev/video2"},
        {"Kamera 2", "/dev/video4"},
        {"Kamera 3", "/dev/video5"},
        {"Kamera 4", "/dev/video6"},
        {"HD Webcam C920", "/dev/video10"},
    };
    // The loop below indexes list by the length of want, so a difference in size has to end the
    // test here.
    ASSERT_EQ(list.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(list[i].name, want[i].first);
        EXPECT_EQ(list[i].node, want[i].second);
    }
}

}  // namespace
}  // namespace reelvane::video
