#pragma once
// The facecam: the webcam picture that the overlay draws into the video. A
// thread "tw-kamera" reads the chosen V4L2 camera, turns each picture into
// small BGRA (at most 640 wide) and keeps only the newest one in a slot, from
// which the overlay renderer takes it once per video frame. The thread runs
// only while a recording with the facecam on runs.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/channel.hpp"

namespace reelvane::video {

// One camera picture: 4 bytes per pixel in the memory order blue, green,
// red, alpha (always 255), top row first, rows back to back (width × 4 bytes).
struct FacecamFrame {
    std::optional<std::vector<std::uint8_t>> pixels;  // none = nothing new since the renderer last took one
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Written by "tw-kamera" only, emptied by the renderer only; the lock is held
// just to swap a buffer in or out.
struct FacecamSlot {
    std::mutex mutex;
    FacecamFrame frame;
};

// The handle the overlay renderer owns. Dropping it stops "tw-kamera"
// without waiting for it: the thread is joined on a short-lived helper
// thread, since a read in progress may take up to one poll time-out.
class Facecam {
public:
    Facecam(std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<FacecamSlot> slot,
            std::optional<std::thread> thread);
    ~Facecam();
    Facecam(const Facecam&) = delete;
    Facecam& operator=(const Facecam&) = delete;

    // The picture put into the slot since the last call, if any.
    std::optional<FacecamFrame> take_picture();
    bool has_thread() const noexcept { return thread_.has_value(); }

private:
    std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<FacecamSlot> slot_;
    std::optional<std::thread> thread_;
};

// A camera of the system.
struct CameraEntry {
    std::string name;             // the driver's card name, or "Kamera {n}"
    std::filesystem::path node;   // its /dev/video* node
};

// The V4L2 capture devices in the order of their node numbers. Never fails:
// a system without cameras (or whose /dev cannot be read) gives none.
std::vector<CameraEntry> list_cameras();

// Not enabled: none. Enabled: the handle, with "tw-kamera" reading the camera
// named device_name (byte for byte; empty or unknown = the first camera).
// When the thread cannot start, the handle comes without it and its slot
// stays empty. Every failure of the thread is one line "Facecam: {}" in
// log_path and ends only the thread.
std::unique_ptr<Facecam> spawn_facecam_thread(bool enabled, const std::string& device_name,
                                              const std::filesystem::path& log_path);

}  // namespace reelvane::video
