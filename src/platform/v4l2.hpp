#pragma once
// Thin owners for V4L2 video devices: the device node, its ioctls and the
// driver's mmap'd capture buffers.

#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "base/errors.hpp"
#include "platform/unique_fd.hpp"

namespace reelvane::platform {

// ioctl on a V4L2 node, repeated while a signal interrupts it. -1 with errno
// set on failure.
int v4l2_ioctl(int fd, unsigned long request, void* arg) noexcept;

// A device node opened read-write, non-blocking (reads wait in poll, which
// has a time-out) and close-on-exec. The errno of a failed open is kept for
// the caller's text.
struct V4l2Open {
    UniqueFd fd;
    int error = 0;
};
V4l2Open open_v4l2_node(const std::filesystem::path& node) noexcept;

// The capabilities of the node itself (device_caps where the driver reports
// them, else the capabilities of the whole device).
std::uint32_t v4l2_node_caps(const v4l2_capability& cap) noexcept;

// One driver buffer mapped into our memory (read only: camera bytes are
// only ever read).
class V4l2Mapping {
public:
    V4l2Mapping() = default;
    static Result<V4l2Mapping> map(int fd, std::size_t length, std::uint32_t offset);
    V4l2Mapping(V4l2Mapping&& o) noexcept;
    V4l2Mapping& operator=(V4l2Mapping&& o) noexcept;
    V4l2Mapping(const V4l2Mapping&) = delete;
    V4l2Mapping& operator=(const V4l2Mapping&) = delete;
    ~V4l2Mapping();

    std::span<const std::uint8_t> bytes() const noexcept { return {static_cast<const std::uint8_t*>(addr_), length_}; }

private:
    void* addr_ = nullptr;
    std::size_t length_ = 0;
};

}  // namespace reelvane::platform
