/*
 * Picks a camera and one of its formats, then runs the loop that turns camera buffers into BGRA
 * pictures for the overlay. The capture thread goes through run_facecam: open, choose and set a
 * format, build a converter, start the stream, then read, convert and publish until the stop flag
 * is set. It meets the Facecam handle only in the shared stop flag and the mutex-guarded slot,
 * where a new picture replaces an untaken one. Both are held by shared_ptr on each side, so the
 * thread may outlive the handle.
 */
#include "video/facecam.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/threads.hpp"
#include "video/facecam_internal.hpp"

namespace reelvane::video {

namespace {

constexpr int kMaxReadFailures = 50;
// With 50 tolerated failures, the pauses add up to 2.5 s before the 51st failed read ends the
// thread.
constexpr auto kFailurePause = std::chrono::milliseconds(50);

}  // namespace

// ---- format choice ----

double format_fps(const NativeFormat& f) {
    // A format without a rate counts as 30 fps, so format_score does not rank it among the slow
    // ones.
    if (!f.frame_rate) return 30.0;
    const auto [num, den] = *f.frame_rate;
    return static_cast<double>(num) / static_cast<double>(den == 0 ? 1 : den);
}

std::int64_t format_score(const NativeFormat& f) {
    const auto h = static_cast<std::int64_t>(f.height);
    // The score climbs to 720 lines and falls again above: 480 gives 480, 720 gives 720, 1080
    // gives 360 and 2160 gives -720. The bonus for 29 fps and up outweighs the height, so 480
    // lines at 30 fps (10480) beat 720 at 10 fps (720). The limit of 29 lets 30000/1001 through.
    std::int64_t score = h <= 720 ? h : 1440 - h;
    if (format_fps(f) >= 29.0) score += 10000;
    return score;
}

std::optional<std::size_t> choose_native_format(std::span<const NativeFormat> formats) {
    std::optional<std::size_t> best;
    std::int64_t best_score = 0;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        if (formats[i].width == 0 || formats[i].height == 0) continue;
        const auto score = format_score(formats[i]);
        // The !best test lets a negative score win when nothing else is there. The strict
        // comparison keeps the earlier format on a tie.
        if (!best || score > best_score) {
            best = i;
            best_score = score;
        }
    }
    return best;
}

PictureSize facecam_output_size(std::uint32_t width, std::uint32_t height) {
    if (width <= 640) return {width, height};
    // Keeps the aspect ratio and rounds the height down to an even number: 1920×1080 gives
    // 640×360, 1366×768 gives 359 and then 358.
    const auto h = static_cast<std::uint64_t>(height) * 640 / width;
    return {640, static_cast<std::uint32_t>(h) & ~1u};
}

// ---- copying pictures ----

void copy_picture_rows(std::span<const std::uint8_t> src, std::int64_t stride, std::size_t row_bytes,
                       std::size_t rows, std::span<std::uint8_t> dst) {
    const auto step = static_cast<std::uint64_t>(stride < 0 ? -stride : stride);
    for (std::size_t r = 0; r < rows && (r + 1) * row_bytes <= dst.size(); ++r) {
        // A negative stride means that the bottom row comes first in memory: with 3 rows and
        // stride -8, output row 0 is read from offset 16.
        const std::uint64_t from_row = stride < 0 ? rows - 1 - r : r;
        const std::uint64_t offset = from_row * step;
        // Rows outside the source are skipped and leave dst as it was. The first test keeps the
        // subtraction from wrapping. It continues rather than stops, since with a negative stride
        // a later row may still fit.
        if (offset > src.size() || src.size() - offset < row_bytes) continue;
        std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(offset), row_bytes,
                    dst.begin() + static_cast<std::ptrdiff_t>(r * row_bytes));
    }
}

void make_opaque(std::span<std::uint8_t> bgra) {
    for (std::size_t i = 3; i < bgra.size(); i += 4) bgra[i] = 255;
}

// ---- the slot and the handle ----

void put_facecam_picture(FacecamSlot& slot, std::vector<std::uint8_t> pixels, std::uint32_t width,
                         std::uint32_t height) {
    std::optional<std::vector<std::uint8_t>> old;
    {
        std::lock_guard lock(slot.mutex);
        old = std::exchange(slot.frame.pixels, std::move(pixels));
        // The size changes under the same lock as the pixels, so take_picture cannot pair a buffer
        // with another picture's dimensions.
        slot.frame.width = width;
        slot.frame.height = height;
    }
    // An untaken picture is freed outside the lock.
}

Facecam::Facecam(std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<FacecamSlot> slot,
                 std::optional<std::thread> thread)
    : stop_(std::move(stop)), slot_(std::move(slot)), thread_(std::move(thread)) {}

Facecam::~Facecam() {
    stop_->store(true);
    if (!thread_) return;
    // std::function wants a copyable body, hence the shared owner.
    auto camera = std::make_shared<std::thread>(std::move(*thread_));
    try {
        start_detached([camera] { camera->join(); });
    } catch (const std::system_error&) {
        // Without a helper the thread is left to end by itself.
        camera->detach();
    }
}

std::optional<FacecamFrame> Facecam::take_picture() {
    FacecamFrame out;
    {
        std::lock_guard lock(slot_->mutex);
        if (!slot_->frame.pixels) return std::nullopt;
        // Exchanged for nullopt rather than just moved from: a moved-from optional still holds a
        // value, and the next call would return an empty picture as new.
        out.pixels = std::exchange(slot_->frame.pixels, std::nullopt);
        out.width = slot_->frame.width;
        out.height = slot_->frame.height;
    }
    return out;
}

// ---- the camera list ----

std::vector<CameraEntry> camera_entries(std::vector<CameraNode> nodes) {
    std::ranges::sort(nodes, {}, &CameraNode::number);
    std::vector<CameraEntry> out;
    for (auto& node : nodes) {
        // Nodes that were denied stay in the list although their capture ability is unconfirmed.
        if (!node.capture && !node.denied) continue;
        // Counts the kept entries, not the node numbers: if video0 and video2 are kept without a
        // usable name and video1 is dropped, they become "Kamera 1" and "Kamera 2".
        const auto n = out.size() + 1;
        std::string name = is_valid_utf8(node.card) ? trim_white_space(node.card) : std::string();
        if (name.empty()) name = fmt::format("Kamera {}", n);
        out.push_back({std::move(name), std::move(node.path)});
    }
    return out;
}

std::vector<CameraEntry> list_cameras() { return v4l2_camera_system()->cameras(); }

// ---- the capture thread ----

Status run_facecam(CameraSystem& system, const std::string& device_name, const std::filesystem::path& log_path,
                   const std::atomic<bool>& stop, FacecamSlot& slot) {
    const auto cameras = system.cameras();
    if (cameras.empty()) return std::unexpected(std::string("keine Kamera gefunden"));
    const CameraEntry* camera = &cameras.front();
    if (!device_name.empty()) {
        // Of several cameras with the same name, the first in the list is taken.
        const auto named = std::ranges::find(cameras, device_name, &CameraEntry::name);
        if (named != cameras.end()) camera = &*named;
    }

    auto device = system.open(*camera);
    if (!device) return std::unexpected(device.error());

    const auto formats = (*device)->native_formats();
    const auto chosen = choose_native_format(formats);
    if (!chosen) return std::unexpected(std::string("Kamera meldet keine Formate"));
    auto stream = (*device)->set_format(formats[*chosen]);
    if (!stream) return std::unexpected(stream.error());

    // The wanted size first; a converter that cannot scale gets the camera's own size.
    auto converter = FacecamConverter::create(*stream, facecam_output_size(stream->width, stream->height));
    if (!converter) converter = FacecamConverter::create(*stream, {stream->width, stream->height});
    if (!converter) return std::unexpected(stage_error("RGB anfordern", converter.error()));
    const auto output = (*converter)->output();

    if (auto started = (*device)->start_stream(); !started) return std::unexpected(started.error());
    recorder_log(log_path, fmt::format("Facecam: {} · Kamera {}×{} -> {}×{}", camera->name, stream->width,
                                       stream->height, output.width, output.height));

    // Counted over the thread's whole life: 51 failed reads end it.
    int failures = 0;
    while (!stop.load()) {
        const auto read = (*device)->read();
        if (read.kind == CameraRead::Kind::failed) {
            if (++failures > kMaxReadFailures)
                return std::unexpected(std::string("Kamera liefert keine Bilder mehr (evtl. von anderem Programm belegt)"));
            system.pause(kFailurePause);
            continue;
        }
        if (read.kind == CameraRead::Kind::nothing) continue;
        auto picture = (*converter)->convert(read.bytes);
        // A picture that cannot be converted is dropped without counting as a failed read; the
        // slot keeps what it had.
        if (!picture) continue;
        make_opaque(*picture);
        put_facecam_picture(slot, std::move(*picture), output.width, output.height);
    }
    return {};
}

std::unique_ptr<Facecam> spawn_facecam_thread_on(std::shared_ptr<CameraSystem> system, const std::string& device_name,
                                                 const std::filesystem::path& log_path) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto slot = std::make_shared<FacecamSlot>();
    std::optional<std::thread> thread;
    try {
        // The lambda copies the shared pointers, so they stay valid for the thread after the
        // handle has gone, and the moves into Facecam below take nothing from it.
        thread = start_thread("tw-kamera", [system, device_name, log_path, stop, slot] {
            if (auto done = run_facecam(*system, device_name, log_path, *stop, *slot); !done)
                recorder_log(log_path, fmt::format("Facecam: {}", done.error()));
        });
    } catch (const std::system_error&) {
    }
    return std::make_unique<Facecam>(std::move(stop), std::move(slot), std::move(thread));
}

std::unique_ptr<Facecam> spawn_facecam_thread(bool enabled, const std::string& device_name,
                                              const std::filesystem::path& log_path) {
    if (!enabled) return nullptr;
    return spawn_facecam_thread_on(v4l2_camera_system(), device_name, log_path);
}

}  // namespace reelvane::video
