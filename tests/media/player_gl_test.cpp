// The player's GL texture on Mesa's software rasteriser: RGBA pictures kept
// as they are, YUV planes converted by the shader and read back against
// libswscale's RGBA of the same frame, and the window's GL state left as the
// conversion found it.

#include <gtest/gtest.h>

#include <span>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "media/player_internal.hpp"
#include "media/player_media.hpp"
#include "platform/egl.hpp"
#include "platform/gl_api.hpp"
#include "support/media_tools.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;

// Reads level 0 of the texture into client memory, one 32-bit word per pixel. The 2D binding of
// the active unit is saved first and put back afterwards, so a check made between two reads still
// sees the binding it set itself.
PlayerPixels read_back(const PlayerTexture& t) {
    PlayerPixels px(std::size_t(t.width()) * t.height());
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t.handle()));
    // With a pack alignment of 1 the rows follow one another without padding, which is what the
    // vector's size of width times height expects. At an alignment of 8, a row of 3 pixels would
    // take 16 bytes instead of 12.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return px;
}

PlayerFrame picture(std::uint32_t w, std::uint32_t h, std::uint32_t first) {
    PlayerFrame f;
    f.width = w;
    f.height = h;
    // Each pixel is one step brighter in all four bytes, so a shifted, swapped or missing pixel
    // shows. The sum wraps: from 0xff000010 the second pixel is 0x00010111, so alpha varies too
    // and must come back as it was given.
    for (std::uint32_t i = 0; i < w * h; ++i) f.pixels.push_back(first + i * 0x01010101u);
    return f;
}

class PlayerGl : public ::testing::Test {
protected:
    // The surfaceless EGL context needs no window or display server. When an assertion fails here,
    // googletest skips the test body but still calls TearDown.
    void SetUp() override {
        auto opened = platform::EglContext::open(platform::EglSource::surfaceless);
        ASSERT_TRUE(opened) << opened.error() << " (libegl-mesa0, libgl1-mesa-dri)";
        gl = std::move(*opened);
        ASSERT_TRUE(gl->make_current());
    }
    void TearDown() override {
        // The context is null when SetUp could not open one, and TearDown runs in that case as
        // well.
        if (gl) gl->release_current();
    }
    std::shared_ptr<platform::EglContext> gl;
};

TEST_F(PlayerGl, RgbaPicturesAreKeptAndTheTextureFollowsTheirSize) {
    // The GL name is kept outside the inner block, so that it can still be asked about after the
    // texture object is gone.
    unsigned name = 0;
    {
        const PlayerFrame first = picture(3, 2, 0xff000010u);
        auto made = make_gl_player_texture(first);
        ASSERT_TRUE(made) << made.error();
        auto& t = *made;
        // The name is taken right after creation and compared again after the size has changed.
        name = static_cast<unsigned>(t->handle());
        EXPECT_EQ(read_back(*t), first.pixels);
        GLint filter = 0;
        glBindTexture(GL_TEXTURE_2D, name);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        EXPECT_EQ(filter, GL_LINEAR);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &filter);
        EXPECT_EQ(filter, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);

        const PlayerFrame same = picture(3, 2, 0xff200000u);
        t->replace(same);
        EXPECT_EQ(read_back(*t), same.pixels);
        const PlayerFrame larger = picture(4, 4, 0xff003000u);
        // A picture of another size goes through respecify, which must give the existing texture
        // new storage and update the width and height it reports. replace above was given the size
        // the texture already had.
        t->respecify(larger);
        EXPECT_EQ(t->width(), 4u);
        EXPECT_EQ(t->height(), 4u);
        EXPECT_EQ(read_back(*t), larger.pixels);
        // The GL name must survive the change of size, since whoever draws the picture may still
        // hold this handle.
        EXPECT_EQ(t->handle(), name);
        EXPECT_TRUE(glIsTexture(name));
    }
    // The block's end destroyed the texture object while the context was still current, and that
    // must have deleted the GL name with it.
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_FALSE(make_gl_player_texture(PlayerFrame{}));  // no pixels: refused, not uploaded
}

// ---- YUV planes through the shader ----

// Writes one sample of component c at (x, y) of its plane, at its depth.
void put_sample(AVFrame& f, const AVPixFmtDescriptor& d, int c, int x, int y, double value8) {
    // The descriptor says where a component lives, so planar and interleaved layouts share this
    // code. In NV12, U and V share plane 1 with a step of 2 and offsets 0 and 1, so V at x = 3 is
    // byte 3 * 2 + 1 = 7 of its row.
    const AVComponentDescriptor& comp = d.comp[c];
    std::uint8_t* at = f.data[comp.plane] + std::ptrdiff_t(y) * f.linesize[comp.plane] + std::ptrdiff_t(x) * comp.step +
                       comp.offset;
    const double v = std::clamp(value8, 0.0, 255.0);
    if (comp.depth > 8) {
        // The value is given on the 8-bit scale and multiplied up to the component's depth before
        // rounding: at 10 bits, 128.25 becomes 513, using the extra precision. The result sits in
        // the low bits, so formats that keep their samples in the high bits do not fit this
        // helper.
        const auto wide = static_cast<std::uint16_t>(std::lround(v * (1 << (comp.depth - 8))));
        // The low byte goes first, as the little-endian 10-bit format in the table below stores
        // it.
        at[0] = static_cast<std::uint8_t>(wide & 0xff);
        at[1] = static_cast<std::uint8_t>(wide >> 8);
    } else {
        *at = static_cast<std::uint8_t>(std::lround(v));
    }
}

// Colours that change smoothly over the whole picture and cover most of the
// range: luma rises left to right, U top to bottom, V along the diagonal,
// each with a gentle wave. A wrong matrix, range, plane order, orientation
// or sample position shows everywhere, and no edge makes the two scalers'
// different filters the difference.
platform::FramePtr smooth_picture(AVPixelFormat format, int w, int h, AVColorSpace space, AVColorRange range) {
    platform::FramePtr f(av_frame_alloc());
    f->format = format;
    f->width = w;
    f->height = h;
    f->colorspace = space;
    f->color_range = range;
    // Format and size must be set before this call, as they decide the planes that are allocated.
    // An alignment of 0 lets FFmpeg choose the row length, so a row can be longer than the picture
    // is wide, and samples must be addressed through linesize.
    EXPECT_GE(av_frame_get_buffer(f.get(), 0), 0);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    const double pi = std::numbers::pi;
    // Takes a position as fractions of the picture from 0 to 1, so luma and subsampled chroma
    // planes describe the same scene whatever their own sizes are.
    const auto value = [&](int c, double x, double y) {
        if (d->flags & AV_PIX_FMT_FLAG_RGB) return 40 + 180 * (c == 0 ? x : c == 1 ? y : (x + y) / 2);
        // Luma stays between 22 and 228, and U and V between 26 and 230. All are inside the studio
        // ranges, so no conversion has to clip a sample before its matrix is applied.
        if (c == 0) return 30 + 190 * x + 8 * std::sin(2 * pi * y);
        if (c == 1) return 128 + 96 * (2 * y - 1) + 6 * std::sin(2 * pi * x);
        return 128 + 96 * (x + y - 1) + 6 * std::cos(2 * pi * y);
    };
    for (int c = 0; c < d->nb_components; ++c) {
        const bool chroma = c > 0 && !(d->flags & AV_PIX_FMT_FLAG_RGB);
        // Subsampled planes round up: a picture 321 wide and 241 high has chroma planes of 161 by
        // 121, and the last column and row of samples must be filled too.
        const int pw = chroma ? AV_CEIL_RSHIFT(w, d->log2_chroma_w) : w;
        const int ph = chroma ? AV_CEIL_RSHIFT(h, d->log2_chroma_h) : h;
        // The half added to x and y samples at the centre of each cell, which keeps a chroma
        // sample in the middle of the luma samples it covers.
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) put_sample(*f, *d, c, x, y, value(c, (x + 0.5) / pw, (y + 0.5) / ph));
    }
    return f;
}

struct Difference {
    int max = 0;
    double mean = 0;
    double share_over = 0;  // of the samples differing by more than the limit given
};

// Compares byte by byte, so red, green, blue and alpha count alike. Bytes differing by 0, 30, 0
// and 2 with a limit of 24 give a maximum of 30, a mean of 8 and a share of 0.25. With the default
// limit of 255 the share stays 0, as no two bytes differ by more.
Difference compare(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b, int limit = 255) {
    Difference d;
    // Pictures of different sizes, or two empty ones, get the worst result. A conversion that gave
    // nothing therefore fails the caller's bounds instead of passing as equal.
    if (a.size() != b.size() || a.empty()) return {255, 255, 1};
    const auto* x = reinterpret_cast<const std::uint8_t*>(a.data());
    const auto* y = reinterpret_cast<const std::uint8_t*>(b.data());
    double sum = 0;
    std::size_t over = 0;
    const std::size_t n = a.size() * 4;
    for (std::size_t i = 0; i < n; ++i) {
        const int diff = std::abs(int(x[i]) - int(y[i]));
        d.max = std::max(d.max, diff);
        sum += diff;
        over += diff > limit ? 1 : 0;
    }
    d.mean = sum / static_cast<double>(n);
    d.share_over = static_cast<double>(over) / static_cast<double>(n);
    return d;
}

// The window's side of player_update_texture, with the program's texture.
class GlUi final : public PlayerUi {
public:
    std::unique_ptr<PlayerTexture> create_texture(const PlayerFrame& first) override {
        auto t = make_gl_player_texture(first);
        EXPECT_TRUE(t) << t.error();
        // A failed creation is reported by the expectation above and gives a null pointer, so the
        // test goes on and fails on the picture too.
        return t ? std::move(*t) : nullptr;
    }
    void request_repaint_after(std::chrono::milliseconds) override {}
};

// The picture the window would show for this frame, through one player whose
// texture lives across the calls.
struct Shown {
    Player player;
    GlUi ui;
    // The player is put together by hand, without player_open, so no decode thread runs and the
    // frame slot holds only what show puts there.
    Shown() { player.shared = std::make_shared<PlayerShared>(10, nullptr, steady_player_clock()); }
    // Goes the window's way: the frame is put into the shared slot, player_update_texture takes it
    // to the texture, and the texture is read back. Without a texture the result is empty, which
    // compare rates as the worst difference.
    PlayerPixels show(PlayerFrame frame) {
        player.shared->frame_slot.replace(std::move(frame));
        player_update_texture(player, ui);
        return player.texture ? read_back(*player.texture) : PlayerPixels{};
    }
};

TEST_F(PlayerGl, ShaderPicturesLookAsLibswscaleMakesThemForEachLayoutAndColourTag) {
    const struct {
        const char* name;
        AVPixelFormat format;
        int w, h;
        AVColorSpace space;
        AVColorRange range;
        bool planes;  // converted by the shader, not by libswscale
    } cases[] = {
        {"our clips: BT.709 studio range, 1080p shown at 720p", AV_PIX_FMT_YUV420P, 1920, 1080, AVCOL_SPC_BT709,
         AVCOL_RANGE_MPEG, true},
        {"untagged: BT.601 as libswscale takes it", AV_PIX_FMT_YUV420P, 640, 360, AVCOL_SPC_UNSPECIFIED,
         AVCOL_RANGE_UNSPECIFIED, true},
        {"full range", AV_PIX_FMT_YUVJ420P, 640, 360, AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, true},
        {"NV12 from a hardware decoder", AV_PIX_FMT_NV12, 1280, 720, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, true},
        {"4:4:4", AV_PIX_FMT_YUV444P, 320, 240, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, true},
        {"4:2:2", AV_PIX_FMT_YUV422P, 320, 240, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, true},
        {"odd size: rows padded, chroma rounded up", AV_PIX_FMT_YUV420P, 321, 241, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG,
         true},
        {"wider than 1280 and not 16:9", AV_PIX_FMT_YUV420P, 1366, 768, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, true},
        {"BT.2020", AV_PIX_FMT_YUV420P, 640, 360, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, true},
        {"NV21 has V first: libswscale", AV_PIX_FMT_NV21, 320, 240, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, false},
        {"10 bits: libswscale", AV_PIX_FMT_YUV420P10LE, 640, 360, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, false},
        {"with alpha: libswscale", AV_PIX_FMT_YUVA420P, 320, 240, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, false},
        {"RGB: libswscale", AV_PIX_FMT_RGB24, 320, 240, AVCOL_SPC_RGB, AVCOL_RANGE_JPEG, false},
        {"back to our clips after all that", AV_PIX_FMT_YUV420P, 1920, 1080, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, true},
    };
    // One window serves all cases, so its texture has to follow each change of size, layout,
    // matrix and range. The last case repeats the first to show that nothing of the ones between
    // is left behind.
    Shown window;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = smooth_picture(c.format, c.w, c.h, c.space, c.range);
        // Two scalers keep the reference independent: whatever the window's path leaves in its own
        // scaler cannot reach the picture it is compared with.
        PlayerRgbaScaler for_window, reference;
        PlayerFrame made = player_picture(*frame, for_window);
        EXPECT_EQ(made.planes.has_value(), c.planes);
        const PlayerFrame want = reference.to_rgba(*frame);
        ASSERT_EQ(made.width, want.width);
        // The picture carries the size it is shown at, not the decoded one, so 1920x1080 must
        // already be 1280x720 on both sides before pixels can be compared.
        ASSERT_EQ(made.height, want.height);
        const auto shown = window.show(std::move(made));
        const Difference d = compare(shown, want.pixels);
        // The maximum catches a local fault such as one bad row or edge, and the mean a small
        // error spread over the whole picture. Each message prints the other figure to tell the
        // two apart.
        EXPECT_LE(d.max, 6) << "mean " << d.mean;
        EXPECT_LT(d.mean, 1.5) << "max " << d.max;
    }
}

TEST_F(PlayerGl, ADecodedClipOfOursLooksAsLibswscaleMakesIt) {
    // Sharp edges, text and colour bars, tagged as the recorder tags its
    // clips; 1080p, shown at 720p.
    test::TempDir dir{"reelvane-player-gl"};
    const fs::path clip = dir / "clip.mp4";
    test::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=0.2", "-c:v", "libx264", "-pix_fmt",
                  "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range",
                  "tv", clip.string()});
    std::atomic<bool> stop{false};
    auto reader = open_player_stream(clip, stop, AVMEDIA_TYPE_VIDEO, 1);
    ASSERT_TRUE(reader) << reader.error();
    PlayerStreamReader::Got got = PlayerStreamReader::Got::again;
    // A decoder may need several packets before it gives a picture and answers again until then.
    // The bound of 1000 turns a reader that gives none into a failed assertion instead of an
    // endless loop.
    for (int i = 0; i < 1000 && got == PlayerStreamReader::Got::again; ++i) got = reader->next();
    ASSERT_EQ(got, PlayerStreamReader::Got::frame);
    const AVFrame& frame = reader->frame();
    // The tag must have come through the encoder and the container, or the comparison below would
    // run with the matrix for untagged pictures.
    EXPECT_EQ(frame.colorspace, AVCOL_SPC_BT709);

    PlayerRgbaScaler for_window, reference;
    PlayerFrame made = player_picture(frame, for_window);
    ASSERT_TRUE(made.planes);
    const PlayerFrame want = reference.to_rgba(frame);
    Shown window;
    const auto shown = window.show(std::move(made));
    // The two scalers filter edges differently; the colours agree.
    const Difference d = compare(shown, want.pixels, 24);
    // The maximum is printed but not bounded, since a single hard edge can differ a lot between
    // two filters. A wrong matrix would shift whole areas, and so raise the mean and the share of
    // bytes more than 24 apart.
    EXPECT_LT(d.mean, 2.0) << "max " << d.max;
    EXPECT_LT(d.share_over, 0.02) << "mean " << d.mean;
}

TEST_F(PlayerGl, TheConversionLeavesTheWindowsGlStateAsItFoundIt) {
    // What the GUI toolkit may have bound or enabled when the page updates.
    GLuint fbo = 0, target = 0, bound[3] = {};
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    glGenTextures(3, bound);
    // Units 0 to 2 each get a texture name of their own, so a binding that is lost or put back on
    // the wrong unit shows up in the checks.
    for (GLenum i = 0; i < 3; ++i) {
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, bound[i]);
    }
    // The values from here on differ from GL's defaults where they can: unit 1 is active, the
    // viewport is off the origin, blending and scissoring are on. Code that merely reset the state
    // to its defaults would be caught.
    glActiveTexture(GL_TEXTURE1);
    glViewport(1, 2, 5, 6);
    glEnable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);

    const auto frame = smooth_picture(AV_PIX_FMT_YUV420P, 64, 48, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG);
    PlayerRgbaScaler scaler;
    {
        // The window dies at the end of this block, before the state is checked, so deleting its
        // GL objects counts as part of what must leave the state alone.
        Shown window;
        EXPECT_FALSE(window.show(player_picture(*frame, scaler)).empty());
        window.show(player_picture(*frame, scaler));  // the second picture replaces the first
    }

    GLint v = 0, viewport[4] = {};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &v);
    EXPECT_EQ(v, static_cast<GLint>(fbo));
    // The active unit is read before the loop below, because the loop changes it to look at each
    // unit's binding.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &v);
    EXPECT_EQ(v, GL_TEXTURE1);
    for (GLenum i = 0; i < 3; ++i) {
        glActiveTexture(GL_TEXTURE0 + i);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &v);
        EXPECT_EQ(v, static_cast<GLint>(bound[i])) << "unit " << i;
    }
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{1, 2, 5, 6}));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    glGetIntegerv(GL_CURRENT_PROGRAM, &v);
    // The test never makes a program current, so 0 is the value that was found and the one to go
    // back to.
    EXPECT_EQ(v, 0);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &v);
    EXPECT_EQ(v, 4);
    // GL keeps an error until it is asked for, so this one call covers the setup, both conversions
    // and the deletion together.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &target);
    glDeleteTextures(3, bound);
}

}  // namespace
}  // namespace reelvane
