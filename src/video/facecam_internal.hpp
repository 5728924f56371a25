#pragma once
// The facecam's pieces below its public face: the format choice, the picture
// copy, the converter to BGRA, and the camera backend that the capture
// thread drives (V4L2 in the program, a fake in the tests).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.hpp"
#include "video/facecam.hpp"

namespace reelvane::video {

// ---- format choice ----

// One size and rate of one pixel format the camera offers, in the order the
// driver enumerates them.
struct NativeFormat {
    std::uint32_t fourcc = 0;  // V4L2 pixel format
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Frames per second as a fraction; none when the driver names no rate
    // (counts as 30/1). A denominator of 0 counts as 1.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> frame_rate;
};

double format_fps(const NativeFormat& f);
// The height up to 720, above that 1440 minus the height; plus 10000 from
// 29 frames per second on.
std::int64_t format_score(const NativeFormat& f);
// The first format with the highest score; sizes with a 0 are skipped. None
// when nothing is left.
std::optional<std::size_t> choose_native_format(std::span<const NativeFormat> formats);

struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PictureSize&) const = default;
};
// At most 640 wide with the aspect kept, the height cut down to even.
PictureSize facecam_output_size(std::uint32_t width, std::uint32_t height);

// ---- copying pictures ----

// Copies `rows` rows of `row_bytes` bytes from src into dst (rows back to
// back, dst holds rows × row_bytes bytes and arrives zero-filled). Output
// row r comes from offset (r, or rows − 1 − r when stride is negative, the
// rows then lying bottom-up) × |stride|. A row whose source range does not lie
// wholly inside src stays zero.
void copy_picture_rows(std::span<const std::uint8_t> src, std::int64_t stride, std::size_t row_bytes,
                       std::size_t rows, std::span<std::uint8_t> dst);

// Sets the alpha byte of every BGRA pixel to 255.
void make_opaque(std::span<std::uint8_t> bgra);

// ---- conversion to BGRA ----

// What the driver settled on for the stream.
struct StreamFormat {
    std::uint32_t fourcc = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytes_per_line = 0;  // of the first plane; 0 = tightly packed
};

// The pixel formats a camera picture can arrive in here.
bool facecam_format_supported(std::uint32_t fourcc);

// Turns one camera buffer into a BGRA picture of the output size (libswscale
// for raw formats, libjpeg-turbo for MJPEG). A buffer shorter than its
// picture has its missing rows black; one that does not decode gives none.
class FacecamConverter {
public:
    static Result<std::unique_ptr<FacecamConverter>> create(const StreamFormat& stream, PictureSize output);
    virtual ~FacecamConverter() = default;
    virtual std::optional<std::vector<std::uint8_t>> convert(std::span<const std::uint8_t> buffer) = 0;
    PictureSize output() const { return output_; }

protected:
    explicit FacecamConverter(PictureSize output) : output_(output) {}
    PictureSize output_;
};

// ---- the camera backend ----

// One read of the stream. A sample's bytes stay valid until the next read.
struct CameraRead {
    enum class Kind { failed, nothing, sample } kind = Kind::nothing;
    std::span<const std::uint8_t> bytes;
};

class CameraDevice {
public:
    virtual ~CameraDevice() = default;
    virtual std::vector<NativeFormat> native_formats() = 0;
    // Error texts carry their own stage.
    virtual Result<StreamFormat> set_format(const NativeFormat& format) = 0;
    virtual Status start_stream() = 0;
    // Waits at most a short time-out for a picture (nothing when none came).
    virtual CameraRead read() = 0;
};

class CameraSystem {
public:
    virtual ~CameraSystem() = default;
    virtual std::vector<CameraEntry> cameras() = 0;
    virtual Result<std::unique_ptr<CameraDevice>> open(const CameraEntry& camera) = 0;
    virtual void pause(std::chrono::milliseconds time) = 0;
};

// The V4L2 cameras of this machine.
std::shared_ptr<CameraSystem> v4l2_camera_system();

// A node under /dev seen by the camera list.
struct CameraNode {
    std::filesystem::path path;
    unsigned number = 0;   // N of videoN
    bool denied = false;   // it exists but we may not open it
    bool capture = false;  // a video-capture node with streaming
    std::string card;      // the driver's name, as the driver wrote it
};
// The camera list from the nodes: capture nodes and nodes we may not open
// (so that the facecam can tell the user about the access), ordered by
// number, named by their card when it is valid text, else "Kamera {n}".
std::vector<CameraEntry> camera_entries(std::vector<CameraNode> nodes);

// The capture thread's work, up to its end: an error text for the
// "Facecam: {}" line, or success when the stop flag was seen.
Status run_facecam(CameraSystem& system, const std::string& device_name, const std::filesystem::path& log_path,
                   const std::atomic<bool>& stop, FacecamSlot& slot);

// Puts a picture into the slot; one not taken yet is replaced.
void put_facecam_picture(FacecamSlot& slot, std::vector<std::uint8_t> pixels, std::uint32_t width,
                         std::uint32_t height);

std::unique_ptr<Facecam> spawn_facecam_thread_on(std::shared_ptr<CameraSystem> system, const std::string& device_name,
                                                 const std::filesystem::path& log_path);

}  // namespace reelvane::video
