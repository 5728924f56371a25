#pragma once
// MIT-SHM segments that only we and the X server can reach: a memfd passed
// over the socket (MIT-SHM 1.2), else a System V segment made with
// IPC_PRIVATE and mode 0600 and marked for removal as soon as the server has
// attached it, so no other process can find it and none is left behind.

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/errors.hpp"

namespace reelvane::platform {

// Whether the server offers MIT-SHM at all, and fd passing (1.2).
struct ShmSupport {
    bool present = false;
    bool fd_passing = false;
};
ShmSupport query_shm(xcb_connection_t* c);

class ShmSegment {
public:
    // Creates and attaches a segment of at least bytes bytes.
    static Result<std::shared_ptr<ShmSegment>> create(xcb_connection_t* c, const ShmSupport& support, std::size_t bytes);
    // Unmaps our side only: the server's attachment is ended with detach() on
    // the connection's own thread, while the connection still exists.
    ~ShmSegment();
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    void detach(xcb_connection_t* c) noexcept;

    std::uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    xcb_shm_seg_t id() const noexcept { return seg_; }

private:
    ShmSegment() = default;

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool sysv_ = false;  // mapped with shmat (else mmap of the memfd)
    xcb_shm_seg_t seg_ = 0;
    bool attached_ = false;
};

}  // namespace reelvane::platform
