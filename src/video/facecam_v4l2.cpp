// The facecam's cameras on V4L2: capture nodes under /dev, their formats,
// sizes and rates, and mmap streaming read through poll with a short
// time-out, so that the capture thread sees its stop flag at once.

#include <linux/videodev2.h>
#include <poll.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "platform/v4l2.hpp"
#include "video/facecam_internal.hpp"

namespace reelvane::video {
namespace {

namespace fs = std::filesystem;

// Only a request: the driver may grant another number, and start_stream goes by the count it
// answers.
constexpr std::uint32_t kBufferCount = 4;
// Upper bound in milliseconds for one read without a picture, and so for how long the capture
// thread stays blocked in poll before it can look at its stop flag.
constexpr int kPollTimeoutMs = 100;
// Bounds for drivers that never end an enumeration.
constexpr std::uint32_t kMaxEnumIndex = 256;
// Caps the whole list. Formats, sizes and rates are nested loops of up to 256 steps each, which
// alone would still allow 256 × 256 × 256 entries.
constexpr std::size_t kMaxFormats = 4096;

// Where the Windows original asks about its camera privacy setting, the
// question here is whether the user may open the device node.
constexpr const char* kOpenStage = "Kamera öffnen (Zugriff auf das Kameragerät erlaubt?)";

// The card name is a fixed-size field; strnlen stops at its end even when no terminator fits in
// it.
std::string card_text(const v4l2_capability& cap) {
    const auto* card = reinterpret_cast<const char*>(cap.card);
    return std::string(card, ::strnlen(card, sizeof cap.card));
}

// Accepts "video" followed by digits alone: "video0" gives 0 and "video12" gives 12. "video",
// "video1a", "video-1" and a number too large for unsigned give none, because from_chars has to
// succeed and to consume the whole rest.
std::optional<unsigned> video_node_number(const std::string& name) {
    if (!name.starts_with("video") || name.size() == 5) return std::nullopt;
    unsigned n = 0;
    const char* first = name.data() + 5;
    const char* last = name.data() + name.size();
    const auto [end, ec] = std::from_chars(first, last, n);
    if (ec != std::errc() || end != last) return std::nullopt;
    return n;
}

// Both bits are needed: start_stream and read work through mapped buffers, which a capture node
// without streaming does not offer.
bool is_capture_node(std::uint32_t caps) {
    return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0 && (caps & V4L2_CAP_STREAMING) != 0;
}

// Lists the videoN nodes in directory order, unsorted. A directory that can't be read gives an
// empty list, and an error on the way ends the scan with the nodes found up to then.
std::vector<CameraNode> scan_nodes(const fs::path& dev) {
    std::vector<CameraNode> nodes;
    std::error_code ec;
    for (fs::directory_iterator it(dev, ec), end; !ec && it != end; it.increment(ec)) {
        const auto number = video_node_number(it->path().filename().string());
        if (!number) continue;
        CameraNode node{.path = it->path(), .number = *number};
        auto opened = platform::open_v4l2_node(node.path);
        if (!opened.fd) {
            // Other failures, such as a node that vanished or is busy, leave denied and capture
            // both false.
            node.denied = opened.error == EACCES || opened.error == EPERM;
        } else {
            v4l2_capability cap{};
            if (platform::v4l2_ioctl(opened.fd.get(), VIDIOC_QUERYCAP, &cap) == 0) {
                node.capture = is_capture_node(platform::v4l2_node_caps(cap));
                node.card = card_text(cap);
            }
        }
        // Nodes that are neither capture nor denied are passed on too; sorting them out is the job
        // of camera_entries.
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// Sizes of a stepwise or continuous range: its largest, and the usual webcam
// sizes inside it.
std::vector<std::pair<std::uint32_t, std::uint32_t>> stepwise_sizes(const v4l2_frmsize_stepwise& s) {
    // Example: 160×120 to 1920×1080 in steps of 16×8 gives 1920×1080, 1280×720 and 640×480, the
    // maximum not being repeated. With steps of 16×16 only the maximum is left, since 720 − 120 =
    // 600 and 480 − 120 = 360 are no multiples of 16.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out{{s.max_width, s.max_height}};
    const std::pair<std::uint32_t, std::uint32_t> usual[] = {{1920, 1080}, {1280, 720}, {640, 480}};
    auto on_step = [](std::uint32_t v, std::uint32_t min, std::uint32_t max, std::uint32_t step) {
        // The order of the tests matters: v >= min comes first so that the unsigned v - min can't
        // wrap, and step == 0 comes before the modulo, which would otherwise divide by zero.
        return v >= min && v <= max && (step == 0 || (v - min) % step == 0);
    };
    for (const auto& [w, h] : usual)
        if ((w != s.max_width || h != s.max_height) && on_step(w, s.min_width, s.max_width, s.step_width) &&
            on_step(h, s.min_height, s.max_height, s.step_height))
            out.emplace_back(w, h);
    return out;
}

// One opened capture node. The calls build on each other: native_formats, set_format with one of
// its entries, start_stream once, then read again and again from one thread. At most one dequeued
// buffer is out at a time, kept in held_.
class V4l2Camera final : public CameraDevice {
public:
    explicit V4l2Camera(platform::UniqueFd fd) : fd_(std::move(fd)) {}

    ~V4l2Camera() override {
        // Set only after STREAMON worked, so a camera that was merely asked for its formats, or
        // whose start failed, sends no STREAMOFF. The stream stops before the mappings that the
        // driver fills are removed.
        if (streaming_) {
            int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            platform::v4l2_ioctl(fd_.get(), VIDIOC_STREAMOFF, &type);
        }
        // Mappings go before the fd; the driver frees the buffers with the last of both.
        maps_.clear();
    }

    // Keeps the driver's order of formats, then sizes, then rates. That order counts, because
    // choose_native_format takes the first of several entries with the same score.
    std::vector<NativeFormat> native_formats() override {
        std::vector<NativeFormat> out;
        for (std::uint32_t i = 0; i < kMaxEnumIndex && out.size() < kMaxFormats; ++i) {
            v4l2_fmtdesc desc{};
            desc.index = i;
            desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (platform::v4l2_ioctl(fd_.get(), VIDIOC_ENUM_FMT, &desc) != 0) break;
            // Dropped before sizes and rates are asked for, so a format the converter can't read
            // is never offered for choosing.
            if (!facecam_format_supported(desc.pixelformat)) continue;
            for (const auto& [w, h] : sizes(desc.pixelformat)) add_rates(desc.pixelformat, w, h, out);
        }
        return out;
    }

    // Has to run before start_stream, since the driver lays out its buffers for the format in
    // force when they are requested. Another size than the wanted one is accepted and reported
    // back; another pixel format or a size of 0 is an error. Callers must therefore go on with the
    // returned StreamFormat, not with what they asked for.
    Result<StreamFormat> set_format(const NativeFormat& want) override {
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = want.width;
        fmt.fmt.pix.height = want.height;
        fmt.fmt.pix.pixelformat = want.fourcc;
        fmt.fmt.pix.field = V4L2_FIELD_ANY;
        if (platform::v4l2_ioctl(fd_.get(), VIDIOC_S_FMT, &fmt) != 0)
            return std::unexpected(stage_error("Kamera-Format", os_error_text(errno)));
        // The driver may answer with something else than was asked for.
        if (fmt.fmt.pix.pixelformat != want.fourcc || fmt.fmt.pix.width == 0 || fmt.fmt.pix.height == 0)
            return std::unexpected(stage_error("Kamera-Format", fmt::format("Treiber liefert {}×{} in 0x{:08X}",
                                                                            fmt.fmt.pix.width, fmt.fmt.pix.height,
                                                                            fmt.fmt.pix.pixelformat)));
        if (want.frame_rate && want.frame_rate->first != 0) {
            v4l2_streamparm parm{};
            parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            // V4L2 wants the time per frame, so the fraction is turned over: 30/1 frames per
            // second becomes 1/30 second. A rate denominator of 0 is taken as 1, as NativeFormat
            // lays down.
            parm.parm.capture.timeperframe.numerator = want.frame_rate->second == 0 ? 1 : want.frame_rate->second;
            parm.parm.capture.timeperframe.denominator = want.frame_rate->first;
            // Drivers without rate control keep their own rate.
            platform::v4l2_ioctl(fd_.get(), VIDIOC_S_PARM, &parm);
        }
        // The driver may pad its rows, so its line length is handed on instead of being worked out
        // from the width.
        return StreamFormat{fmt.fmt.pix.pixelformat, fmt.fmt.pix.width, fmt.fmt.pix.height, fmt.fmt.pix.bytesperline};
    }

    // Each buffer is queried, mapped and queued before STREAMON, so the driver has somewhere to
    // put the first picture. On a failure half way, the mappings made so far stay in maps_ until
    // the destructor.
    Status start_stream() override {
        auto fail = [](std::string cause) { return std::unexpected(stage_error("Leser", cause)); };
        v4l2_requestbuffers req{};
        req.count = kBufferCount;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (platform::v4l2_ioctl(fd_.get(), VIDIOC_REQBUFS, &req) != 0) return fail(os_error_text(errno));
        if (req.count == 0) return fail("keine Puffer");
        for (std::uint32_t i = 0; i < req.count && i < kMaxEnumIndex; ++i) {
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            buf.index = i;
            if (platform::v4l2_ioctl(fd_.get(), VIDIOC_QUERYBUF, &buf) != 0) return fail(os_error_text(errno));
            auto map = platform::V4l2Mapping::map(fd_.get(), buf.length, buf.m.offset);
            if (!map) return fail(map.error());
            // Pushed in index order, so maps_[i] is the driver's buffer i; read relies on this
            // when it looks up a dequeued buffer.
            maps_.push_back(std::move(*map));
            if (platform::v4l2_ioctl(fd_.get(), VIDIOC_QBUF, &buf) != 0) return fail(os_error_text(errno));
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (platform::v4l2_ioctl(fd_.get(), VIDIOC_STREAMON, &type) != 0) return fail(os_error_text(errno));
        streaming_ = true;
        return {};
    }

    // Gives back the buffer of the previous read first, which is the moment its bytes stop being
    // valid, then waits for the next one. A time-out, an interrupting signal or a damaged picture
    // counts as nothing and the caller may simply read again; poll and dequeue errors count as
    // failed.
    CameraRead read() override {
        requeue_held();
        pollfd pfd{fd_.get(), POLLIN, 0};
        const int ready = ::poll(&pfd, 1, kPollTimeoutMs);
        if (ready < 0) return {errno == EINTR ? CameraRead::Kind::nothing : CameraRead::Kind::failed, {}};
        if (ready == 0) return {};
        if ((pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return {CameraRead::Kind::failed, {}};

        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        if (platform::v4l2_ioctl(fd_.get(), VIDIOC_DQBUF, &buf) != 0)
            return {errno == EAGAIN ? CameraRead::Kind::nothing : CameraRead::Kind::failed, {}};
        if (buf.index >= maps_.size()) return {};  // not one of ours: nothing to give back
        // Noted before the checks below, so that a damaged or empty buffer is queued again by the
        // next read as well. Otherwise each one would be lost to the driver, and with four buffers
        // the stream would dry up after four of them.
        held_ = buf;
        // A buffer the driver marks as damaged, or an empty one, is no picture.
        if ((buf.flags & V4L2_BUF_FLAG_ERROR) != 0 || buf.bytesused == 0) return {};
        const auto bytes = maps_[buf.index].bytes();
        // bytesused comes from the driver, so the span is cut to the mapped length. For MJPEG it
        // is usually far shorter than the buffer.
        return {CameraRead::Kind::sample, bytes.first(std::min<std::size_t>(buf.bytesused, bytes.size()))};
    }

private:
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes(std::uint32_t fourcc) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (std::uint32_t i = 0; i < kMaxEnumIndex; ++i) {
            v4l2_frmsizeenum size{};
            size.index = i;
            size.pixel_format = fourcc;
            if (platform::v4l2_ioctl(fd_.get(), VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                out.emplace_back(size.discrete.width, size.discrete.height);
            } else {
                // A stepwise or continuous range is the driver's one and only answer for the
                // format, so there is no next index to ask for.
                for (const auto& s : stepwise_sizes(size.stepwise)) out.push_back(s);
                break;
            }
        }
        if (out.empty()) {
            // Drivers without size enumeration: the size they are set to now.
            v4l2_format fmt{};
            fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (platform::v4l2_ioctl(fd_.get(), VIDIOC_G_FMT, &fmt) == 0 && fmt.fmt.pix.pixelformat == fourcc)
                out.emplace_back(fmt.fmt.pix.width, fmt.fmt.pix.height);
        }
        return out;
    }

    // Adds one entry per rate of this size. A range of intervals adds just its shortest interval,
    // hence its highest rate: 1/60 to 1/5 second gives the single entry 60/1.
    void add_rates(std::uint32_t fourcc, std::uint32_t w, std::uint32_t h, std::vector<NativeFormat>& out) {
        bool any = false;
        for (std::uint32_t i = 0; i < kMaxEnumIndex && out.size() < kMaxFormats; ++i) {
            v4l2_frmivalenum ival{};
            ival.index = i;
            ival.pixel_format = fourcc;
            ival.width = w;
            ival.height = h;
            if (platform::v4l2_ioctl(fd_.get(), VIDIOC_ENUM_FRAMEINTERVALS, &ival) != 0) break;
            // An interval is seconds per frame; its reciprocal is the rate.
            const v4l2_fract t = ival.type == V4L2_FRMIVAL_TYPE_DISCRETE ? ival.discrete : ival.stepwise.min;
            out.push_back({fourcc, w, h, std::pair{t.denominator, t.numerator}});
            any = true;
            if (ival.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
        }
        // A size without any named rate must still be selectable, so it goes in once with no rate.
        if (!any && out.size() < kMaxFormats) out.push_back({fourcc, w, h, std::nullopt});
    }

    void requeue_held() {
        if (!held_) return;
        platform::v4l2_ioctl(fd_.get(), VIDIOC_QBUF, &*held_);
        held_.reset();
    }

    platform::UniqueFd fd_;
    // Indexed by the driver's buffer number; filled by start_stream only.
    std::vector<platform::V4l2Mapping> maps_;
    std::optional<v4l2_buffer> held_;  // the buffer whose bytes the last read handed out
    bool streaming_ = false;
};

class V4l2CameraSystem final : public CameraSystem {
public:
    std::vector<CameraEntry> cameras() override { return camera_entries(scan_nodes("/dev")); }

    // The descriptor passes to the camera only once the node has proved to be a capture node.
    // Failures share one stage text, which points the user to the access rights.
    Result<std::unique_ptr<CameraDevice>> open(const CameraEntry& camera) override {
        auto opened = platform::open_v4l2_node(camera.node);
        if (!opened.fd) return std::unexpected(stage_error(kOpenStage, os_error_text(opened.error)));
        // The node may have been given to another device since the list was made.
        v4l2_capability cap{};
        if (platform::v4l2_ioctl(opened.fd.get(), VIDIOC_QUERYCAP, &cap) != 0)
            return std::unexpected(stage_error(kOpenStage, os_error_text(errno)));
        if (!is_capture_node(platform::v4l2_node_caps(cap)))
            return std::unexpected(stage_error(kOpenStage, fmt::format("{} nimmt keine Bilder auf", camera.node.string())));
        return std::unique_ptr<CameraDevice>(new V4l2Camera(std::move(opened.fd)));
    }

    void pause(std::chrono::milliseconds time) override { std::this_thread::sleep_for(time); }
};

}  // namespace

std::shared_ptr<CameraSystem> v4l2_camera_system() { return std::make_shared<V4l2CameraSystem>(); }

}  // namespace reelvane::video
