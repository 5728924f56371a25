#pragma once
// A PipeWire video consumer: connects over a given remote (the portal's fd)
// to one node and takes its pictures as shared-memory buffers in B, G, R, X
// or B, G, R, A byte order. Its loop runs on a thread of its own; the sink
// sees each picture there, and the buffer goes back to the producer as soon
// as the sink returns.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/errors.hpp"
#include "platform/unique_fd.hpp"

namespace reelvane::platform {

struct VideoPicture {
    const std::uint8_t* pixels = nullptr;  // top-left pixel
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;  // bytes per row, at least width × 4
};

struct VideoSink {
    std::function<void(const VideoPicture&)> picture;  // on the stream's thread
    // Once, when the node went away, the link broke or the daemon is gone.
    std::function<void(const std::string& reason)> closed;
};

// Checks a picture's layout against the buffer it lies in: offset and rows
// must fit into `size` bytes and each row must hold width × 4 bytes.
bool picture_fits(std::uint32_t width, std::uint32_t height, std::int32_t stride, std::uint32_t offset, std::uint32_t size,
                  std::uint32_t maxsize);

class PipeWireVideoStream {
public:
    static Result<std::unique_ptr<PipeWireVideoStream>> connect(UniqueFd remote, std::uint32_t node_id, VideoSink sink);
    ~PipeWireVideoStream();  // stops the thread and disconnects
    PipeWireVideoStream(const PipeWireVideoStream&) = delete;
    PipeWireVideoStream& operator=(const PipeWireVideoStream&) = delete;

    struct Loop;

private:
    PipeWireVideoStream() = default;
    std::unique_ptr<Loop> loop_;
};

}  // namespace reelvane::platform
