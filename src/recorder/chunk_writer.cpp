/*
 * Buffers packets in memory and passes them to a chunk file in large writes. append() collects
 * bytes until the next packet would not fit, then flush() hands the buffer to write_out(), which
 * loops until the kernel has taken everything. A write error sets failed_, after which append()
 * and flush() refuse further work, because the file may end in the middle of a packet.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "recorder/ring_internal.hpp"

namespace reelvane {

RamBlock::RamBlock() : bytes(kRamBlockBytes) {}

Result<std::unique_ptr<ChunkWriter>> ChunkWriter::create(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    return std::unique_ptr<ChunkWriter>(new ChunkWriter(platform::UniqueFd(fd)));
}

ChunkWriter::ChunkWriter(platform::UniqueFd fd) : fd_(std::move(fd)) { buffer_.reserve(kChunkWriteBuffer); }

// Runs while fd_ is still open, since members are destroyed after this body. The result is
// dropped, so a caller that needs it must flush first.
ChunkWriter::~ChunkWriter() {
    if (!failed_) (void)flush();
}

Status ChunkWriter::write_out(const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd_.get(), data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
            return std::unexpected(os_error_text(errno));
        }
        if (w == 0) {
            failed_ = true;
            return std::unexpected(os_error_text(EIO));
        }
        // write() may take only a part: of 1000 bytes with 600 accepted, durable_ grows by 600 and
        // the loop goes on with the other 400.
        durable_ += static_cast<std::uint64_t>(w);
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return {};
}

Status ChunkWriter::flush() {
    if (failed_) return std::unexpected(os_error_text(EIO));
    if (buffer_.empty()) return {};
    auto ok = write_out(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
}

Status ChunkWriter::append(std::span<const std::uint8_t> data) {
    if (failed_) return std::unexpected(os_error_text(EIO));
    if (buffer_.size() + data.size() > kChunkWriteBuffer) {
        if (auto ok = flush(); !ok) return ok;
        // A packet at least as large as the buffer goes straight to the file.
        if (data.size() >= kChunkWriteBuffer) return write_out(data.data(), data.size());
    }
    buffer_.insert(buffer_.end(), data.begin(), data.end());
    return {};
}

}  // namespace reelvane
