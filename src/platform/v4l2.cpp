#include "platform/v4l2.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

#include <cerrno>
#include <utility>

namespace reelvane::platform {

int v4l2_ioctl(int fd, unsigned long request, void* arg) noexcept {
    int rc = 0;
    do {
        rc = ::ioctl(fd, request, arg);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

V4l2Open open_v4l2_node(const std::filesystem::path& node) noexcept {
    V4l2Open out;
    out.fd.reset(::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!out.fd) out.error = errno;
    return out;
}

std::uint32_t v4l2_node_caps(const v4l2_capability& cap) noexcept {
    return (cap.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? cap.device_caps : cap.capabilities;
}

Result<V4l2Mapping> V4l2Mapping::map(int fd, std::size_t length, std::uint32_t offset) {
    if (length == 0) return std::unexpected(std::string("Puffer ohne Länge"));
    void* addr = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset));
    if (addr == MAP_FAILED) return std::unexpected(os_error_text(errno));
    V4l2Mapping m;
    m.addr_ = addr;
    m.length_ = length;
    return m;
}

V4l2Mapping::V4l2Mapping(V4l2Mapping&& o) noexcept
    : addr_(std::exchange(o.addr_, nullptr)), length_(std::exchange(o.length_, 0)) {}

V4l2Mapping& V4l2Mapping::operator=(V4l2Mapping&& o) noexcept {
    if (this != &o) {
        if (addr_ != nullptr) ::munmap(addr_, length_);
        addr_ = std::exchange(o.addr_, nullptr);
        length_ = std::exchange(o.length_, 0);
    }
    return *this;
}

V4l2Mapping::~V4l2Mapping() {
    if (addr_ != nullptr) ::munmap(addr_, length_);
}

}  // namespace reelvane::platform
