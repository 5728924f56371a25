/*
 * Keeps the two overlay boxes drawn in a cairo atlas and works out the mouse floats that go with
 * it. create opens the real input sources and hands them to create_with, which fixes the layout,
 * allocates the atlas and writes the tile block once. From then on each update samples keys and
 * mouse, takes a camera picture if one is waiting, redraws the boxes whose content changed and
 * refreshes the mouse block. atlas and blocks expose the state's own memory, so what they return
 * changes with the next update.
 */
#include "video/overlay.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/log.hpp"
#include "platform/swscale.hpp"
#include "video/overlay_internal.hpp"

namespace reelvane::video {

using Clock = std::chrono::steady_clock;

// Everything the renderer owns. The layout stays fixed after construction, which is why the atlas,
// the tile block and the scaled picture never need another size.
struct OverlayRenderer::State {
    OverlayConfig config;
    OverlayLayout layout;
    OverlaySources sources;
    platform::CairoSurfacePtr atlas;
    std::unique_ptr<LabelCache> labels;
    platform::CairoSurfacePtr picture;  // the last facecam picture at the box's size, alpha ignored
    platform::SwsContextPtr scaler;     // for camera pictures of scaler_w × scaler_h (after the cut)
    std::uint32_t scaler_w = 0, scaler_h = 0;

    // The mask of the last sample. Bit k stands for KEY_TABLE[k], and the mouse buttons are read
    // from the same mask.
    std::uint32_t key_mask = 0;
    // The two changed flags ask for a redraw and are cleared together in update. The two drawn
    // flags force the first drawing of a box even when nothing has changed yet.
    bool input_changed = false;
    bool picture_changed = false;
    bool input_drawn = false;
    bool cam_drawn = false;
    MouseDotState mouse;
    // Where the last drawing of the input box put the dot's circle. It is kept so that the dot can
    // move without the box being drawn again.
    MouseDot dot;
    // Floats 0 to 15 are the tile block, 16 to 43 the mouse block.
    OverlayBlocks blocks{};
    std::uint64_t version = 0;
    OverlayStats stats;

    State(const OverlayConfig& c, OverlayLayout l, OverlaySources s, Clock::time_point now)
        : config(c), layout(std::move(l)), sources(std::move(s)), mouse(now) {}

    // Runs before the members are destroyed, so the shared mouse data still exists when it is told
    // to stop.
    ~State() {
        if (sources.mouse) stop_raw_mouse(*sources.mouse);
        // The facecam handle stops its thread as it goes.
    }

    Clock::time_point now() const { return sources.clock ? sources.clock() : Clock::now(); }

    // A new camera picture, cut and scaled into the box's own size with
    // libswscale's bicubic filter, so that drawing the box copies it 1:1.
    Status take_picture() {
        if (!sources.facecam || !layout.cam) return {};
        auto frame = sources.facecam->take_picture();
        // No new picture is the normal case between camera frames: it counts as success and the
        // last picture stays.
        if (!frame || !frame->pixels) return {};
        const auto& pixels = *frame->pixels;
        // The buffer must hold exactly four bytes per pixel, 640 × 480 × 4 = 1228800, because
        // sws_scale reads by the dimensions alone. Other pictures are dropped without an error.
        // The cast makes the product 64 bits wide on 64-bit platforms.
        if (frame->width == 0 || frame->height == 0 ||
            pixels.size() != static_cast<std::size_t>(frame->width) * frame->height * 4)
            return {};
        const auto bw = static_cast<std::uint32_t>(layout.cam->box.w);
        const auto bh = static_cast<std::uint32_t>(layout.cam->box.h);
        if (bw == 0 || bh == 0) return {};
        const auto crop = facecam_crop(frame->width, frame->height, bw, bh);
        // Only the size of the cut can change, for instance when the camera switches its
        // resolution; the box size is fixed and needs no comparison.
        if (!scaler || scaler_w != crop.w || scaler_h != crop.h) {
            scaler.reset(sws_getContext(static_cast<int>(crop.w), static_cast<int>(crop.h), AV_PIX_FMT_BGRA,
                                        static_cast<int>(bw), static_cast<int>(bh), AV_PIX_FMT_BGRA, SWS_BICUBIC,
                                        nullptr, nullptr, nullptr));
            if (!scaler)
                return std::unexpected(fmt::format("Facecam-Bild: libswscale kann {}×{} nicht auf {}×{} bringen",
                                                   crop.w, crop.h, bw, bh));
            scaler_w = crop.w;
            scaler_h = crop.h;
        }
        // Allocated once and reused. RGB24 has the same four-byte pixels as BGRA on little-endian
        // machines, with the fourth byte ignored.
        if (!picture) {
            platform::CairoSurfacePtr s(
                cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(bw), static_cast<int>(bh)));
            if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
                return std::unexpected(stage_error(fmt::format("Facecam-Bild {}×{}", bw, bh),
                                                   cairo_status_to_string(cairo_surface_status(s.get()))));
            picture = std::move(s);
        }
        // Cairo requires a flush before its pixels are written directly and mark_dirty afterwards;
        // otherwise it may go on using stale content.
        cairo_surface_flush(picture.get());
        const std::size_t src_stride = static_cast<std::size_t>(frame->width) * 4;
        // Starts at the corner of the cut but steps by the full row of the camera picture. With a
        // width of 640 and a cut at (80, 10) the offset is 10 × 2560 + 320 = 25920 bytes.
        const std::uint8_t* src[4] = {pixels.data() + crop.y * src_stride + std::size_t{crop.x} * 4};
        const int src_strides[4] = {static_cast<int>(src_stride)};
        std::uint8_t* dst[4] = {cairo_image_surface_get_data(picture.get())};
        const int dst_strides[4] = {cairo_image_surface_get_stride(picture.get())};
        sws_scale(scaler.get(), src, src_strides, 0, static_cast<int>(crop.h), dst, dst_strides);
        cairo_surface_mark_dirty(picture.get());
        picture_changed = true;
        return {};
    }

    // Redraws only the requested regions: index 0 is the facecam box, index 1 the input box.
    Status draw(bool cam, bool input) {
        platform::CairoPtr cr(cairo_create(atlas.get()));
        for (int i = 0; i < 2; ++i) {
            const auto& r = layout.regions[static_cast<std::size_t>(i)];
            if (!r.present || (i == 0 ? !cam : !input)) continue;
            cairo_save(cr.get());
            // Maps frame pixels to atlas pixels. A region at left 1600, top 40 with atlas_top 300
            // is shifted by (-1600, 260), so its corner lands on (0, 300).
            cairo_translate(cr.get(), static_cast<double>(-r.left), static_cast<double>(r.atlas_top - r.top));
            cairo_rectangle(cr.get(), static_cast<double>(r.left), static_cast<double>(r.top),
                            static_cast<double>(r.width), static_cast<double>(r.height));
            // Keeps the clearing below, and anything drawn past the region, away from the other
            // box's pixels.
            cairo_clip(cr.get());
            // The old content has to go first, because the translucent panels and shadows would
            // otherwise add up with every redraw.
            cairo_set_operator(cr.get(), CAIRO_OPERATOR_CLEAR);
            cairo_paint(cr.get());
            cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
            if (i == 0) {
                draw_facecam_box(cr.get(), *layout.cam, config.cam_style, layout.H, picture.get());
            } else {
                dot = draw_input_box(cr.get(), *layout.input, layout.metrics,
                                     InputState{key_mask, mouse.wheel_direction()}, *labels);
            }
            cairo_restore(cr.get());
        }
        // A cairo context keeps its first error, so one check at the end covers all the drawing.
        // It must be read before the context is released.
        const auto status = cairo_status(cr.get());
        cr.reset();
        cairo_surface_flush(atlas.get());
        // Raised even after an error, since pixels may already have changed.
        ++version;
        ++stats.draws;
        if (status != CAIRO_STATUS_SUCCESS) return std::unexpected(stage_error("Zeichnen", cairo_status_to_string(status)));
        return {};
    }

    // The order matters: inputs and camera first, because they set the changed flags, then the
    // drawing, which sets dot, and last the mouse block, which is computed from dot.
    Result<bool> update() {
        const auto start = now();
        ++stats.frames;
        if (config.input_overlay) {
            std::uint32_t mask = 0;
            // With a fixed test mask the mouse is simulated through the same counters that
            // take_raw_mouse reads: a loop of about 2π / 0.08 ≈ 79 frames and a wheel step every
            // 30 frames.
            if (sources.demo_keys) {
                mask = *sources.demo_keys;
                if (sources.mouse) {
                    const double a = static_cast<double>(stats.frames) * 0.08;
                    sources.mouse->dx.fetch_add(static_cast<std::int32_t>(std::cos(a) * 30));
                    sources.mouse->dy.fetch_add(static_cast<std::int32_t>(std::sin(a) * 18));
                    if (stats.frames % 30 == 0) sources.mouse->wheel.fetch_add(1);
                }
            } else if (sources.keys) {
                mask = sources.keys->sample();
            }
            if (mask != key_mask) {
                key_mask = mask;
                input_changed = true;
            }
        }
        const MouseMotion motion = sources.mouse ? take_raw_mouse(*sources.mouse) : MouseMotion{};
        // Applied on every frame with its start time, even without a mouse or any motion.
        if (mouse.apply(motion, start)) input_changed = true;
        if (auto taken = take_picture(); !taken) return std::unexpected(taken.error());

        const bool want_input = config.input_overlay && (input_changed || !input_drawn);
        const bool want_cam = config.facecam && (picture_changed || !cam_drawn);
        input_changed = picture_changed = false;
        bool changed = false;
        if (want_input || want_cam) {
            if (auto drawn = draw(want_cam, want_input); !drawn) return std::unexpected(drawn.error());
            input_drawn = input_drawn || want_input;
            cam_drawn = cam_drawn || want_cam;
            changed = true;
        }

        // Seven quadruples, three for the mouse and four for the trail. Without a dot they stay
        // zero.
        std::array<float, 28> block{};
        if (config.input_overlay && dot.present) block = mouse.block(dot, stats.frames, layout.W, layout.H);
        // Counts as a change only if a float differs, so an identical block does not make a
        // repeated frame be converted again.
        if (!std::equal(block.begin(), block.end(), blocks.begin() + 16)) {
            std::copy(block.begin(), block.end(), blocks.begin() + 16);
            changed = true;
        }

        // Updates that ended early with an error are in frames but not in this sum.
        stats.update_us += static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(now() - start).count());
        return changed;
    }
};

Result<std::unique_ptr<OverlayRenderer>> OverlayRenderer::create(const OverlayConfig& config, std::uint32_t W,
                                                                 std::uint32_t H,
                                                                 const std::filesystem::path& log_path) {
    // Checked before anything is started, so a bad size leaves no thread behind.
    if (W == 0 || H == 0) return std::unexpected(fmt::format("Bildgröße {}×{}", W, H));
    OverlaySources sources;
    sources.demo_keys = env_u32("TW_TEST_KEYS");
    // The X11 key source is opened before the threads are spawned; if it fails, there is nothing
    // to stop. A test mask makes it unnecessary.
    if (config.input_overlay && !sources.demo_keys) {
        auto keys = x11_key_state_source();
        if (!keys) return std::unexpected(keys.error());
        sources.keys = std::move(*keys);
    }
    sources.facecam = spawn_facecam_thread(config.facecam, config.cam_device, log_path);
    sources.mouse = spawn_raw_mouse_thread(config.input_overlay);
    return create_with(config, W, H, log_path, std::move(sources));
}

Result<std::unique_ptr<OverlayRenderer>> OverlayRenderer::create_with(const OverlayConfig& config, std::uint32_t W,
                                                                      std::uint32_t H,
                                                                      const std::filesystem::path& log_path,
                                                                      OverlaySources sources) {
    if (W == 0 || H == 0) {
        // No State owns the sources yet, so the mouse has to be stopped by hand. On later failures
        // the State destructor does it.
        if (sources.mouse) stop_raw_mouse(*sources.mouse);
        return std::unexpected(fmt::format("Bildgröße {}×{}", W, H));
    }
    auto layout = overlay_layout(config, W, H);
    // Has to be read before sources is moved into the state.
    const Clock::time_point now = sources.clock ? sources.clock() : Clock::now();
    auto state = std::make_unique<State>(config, std::move(layout), std::move(sources), now);
    const auto& l = state->layout;
    state->atlas.reset(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(l.atlas_width), static_cast<int>(l.atlas_height)));
    // Cairo reports a failed allocation through the surface's status, not through a null pointer.
    if (const auto st = cairo_surface_status(state->atlas.get()); st != CAIRO_STATUS_SUCCESS)
        return std::unexpected(stage_error(fmt::format("Atlas {}×{}", l.atlas_width, l.atlas_height),
                                           cairo_status_to_string(st)));
    state->labels = std::make_unique<LabelCache>(l.u);
    const auto tiles = tile_block(l);
    std::copy(tiles.begin(), tiles.end(), state->blocks.begin());

    const std::string cam = config.facecam ? fmt::format("Facecam ({}, Größe {}, {}) ", config.cam_pos, config.cam_size,
                                                         config.cam_shape)
                                           : std::string();
    const std::string input = config.input_overlay ? fmt::format("Tastatur/Maus ({})", config.input_pos) : std::string();
    recorder_log(log_path, fmt::format("Einblendungen im Clip: {}{} – Kacheln {}×{}", cam, input, l.atlas_width,
                                       l.atlas_height));
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<OverlayRenderer>(new OverlayRenderer(std::move(state)));
}

// For 60 frames, 90000 µs and 30 draws within 2 seconds this gives 1.50 ms and 15 per second. An
// interval without frames or length shows 0 instead of dividing by zero.
std::string overlay_status_text(const OverlayStats& now, const OverlayStats& before, double seconds) {
    const auto frames = now.frames - before.frames;
    const auto us = now.update_us - before.update_us;
    const double mean_ms = frames == 0 ? 0.0 : static_cast<double>(us) / static_cast<double>(frames) / 1000.0;
    const double draws = seconds > 0 ? static_cast<double>(now.draws - before.draws) / seconds : 0.0;
    return fmt::format("Einblendung Ø {:.2f} ms/Bild, {:.0f} Neuzeichnungen/s", mean_ms, draws);
}

OverlayRenderer::OverlayRenderer(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, where State is a complete type, as the unique_ptr needs for deleting it.
OverlayRenderer::~OverlayRenderer() = default;

Result<bool> OverlayRenderer::update() { return state_->update(); }

// Points straight into the cairo surface without copying; the stride comes from cairo and can
// exceed width × 4.
OverlayAtlasView OverlayRenderer::atlas() const {
    cairo_surface_t* s = state_->atlas.get();
    return {cairo_image_surface_get_data(s), static_cast<std::uint32_t>(cairo_image_surface_get_width(s)),
            static_cast<std::uint32_t>(cairo_image_surface_get_height(s)),
            static_cast<std::uint32_t>(cairo_image_surface_get_stride(s)), state_->version};
}

const OverlayBlocks& OverlayRenderer::blocks() const { return state_->blocks; }
OverlayStats OverlayRenderer::stats() const { return state_->stats; }
std::uint32_t OverlayRenderer::key_mask() const { return state_->key_mask; }

}  // namespace reelvane::video
