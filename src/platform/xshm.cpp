/*
 * Sets up memory shared with the X server, trying a memfd first and falling back to System V.
 * query_shm finds out what the server can do, and create uses that answer to map a segment and
 * attach it under one X id. The mapping and the server's attachment end separately, through the
 * destructor and detach.
 */
#include "platform/xshm.hpp"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.hpp"
#include "platform/xcb.hpp"

namespace reelvane::platform {

ShmSupport query_shm(xcb_connection_t* c) {
    ShmSupport support;
    // XCB closes the connection on a request for a missing extension, so the version is asked only
    // after this check.
    if (!extension_opcode(c, &xcb_shm_id)) return support;
    XcbReply<xcb_shm_query_version_reply_t> v{xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr)};
    if (!v) return support;
    support.present = true;
    support.fd_passing = v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 2);
    return support;
}

Result<std::shared_ptr<ShmSegment>> ShmSegment::create(xcb_connection_t* c, const ShmSupport& support,
                                                       std::size_t bytes) {
    if (!support.present) return std::unexpected(std::string("MIT-SHM fehlt auf dem X-Server"));
    // Both mmap and shmget reject a length of zero.
    if (bytes == 0) bytes = 4;
    std::shared_ptr<ShmSegment> seg(new ShmSegment());
    seg->size_ = bytes;
    seg->seg_ = xcb_generate_id(c);

    if (support.fd_passing) {
        UniqueFd fd(::memfd_create("reelvane-capture", MFD_CLOEXEC));
        if (fd && ::ftruncate(fd.get(), static_cast<off_t>(bytes)) == 0) {
            void* map = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
            if (map != MAP_FAILED) {
                seg->data_ = static_cast<std::uint8_t*>(map);
                // xcb closes the descriptor once it has been sent.
                auto sent = check_request(c, xcb_shm_attach_fd_checked(c, seg->seg_, fd.release(), 0));
                if (sent) {
                    seg->attached_ = true;
                    return seg;
                }
                ::munmap(map, bytes);
                // Cleared so that the destructor cannot unmap the same address again if the System
                // V path fails too. seg_ is reused there, as the failed attach left the id free.
                seg->data_ = nullptr;
            }
        }
        // A server that cannot take descriptors (not on a local socket) still takes System V segments.
    }

    const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return std::unexpected("shmget: " + os_error_text(errno));
    void* map = ::shmat(id, nullptr, 0);
    if (map == reinterpret_cast<void*>(-1)) {
        // shmctl may overwrite errno, so the cause is saved first.
        const int err = errno;
        ::shmctl(id, IPC_RMID, nullptr);
        return std::unexpected("shmat: " + os_error_text(err));
    }
    // Set before the attach is tried, so that on failure the destructor releases the mapping, with
    // shmdt.
    seg->data_ = static_cast<std::uint8_t*>(map);
    seg->sysv_ = true;
    // Waits for the server's answer, which is what allows the id to be removed next: the server
    // has attached by then or has refused.
    auto attached = check_request(c, xcb_shm_attach_checked(c, seg->seg_, static_cast<std::uint32_t>(id), 0));
    // Removed now: the segment lives on while mapped, and nothing else can attach it.
    ::shmctl(id, IPC_RMID, nullptr);
    if (!attached) return std::unexpected("MIT-SHM anhängen: " + attached.error());
    seg->attached_ = true;
    return seg;
}

// A second call sends nothing, because attached_ is cleared. The request is only queued here, not
// flushed.
void ShmSegment::detach(xcb_connection_t* c) noexcept {
    if (attached_ && c != nullptr) xcb_shm_detach(c, seg_);
    attached_ = false;
}

ShmSegment::~ShmSegment() {
    if (data_ == nullptr) return;
    if (sysv_)
        ::shmdt(data_);
    else
        ::munmap(data_, size_);
}

}  // namespace reelvane::platform
