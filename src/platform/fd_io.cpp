/*
 * Loops around the POSIX read and write calls, which may handle fewer bytes than asked or be
 * interrupted by a signal. Each loop counts the finished bytes and asks again for the rest; the
 * two write functions share one loop and differ only in the call they pass to it.
 */
#include "platform/fd_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace reelvane::platform {

// With 8 bytes wanted at offset 4 of a 10-byte file, the first pread can give 6, the next gives 0
// for the end, and the result is 6. After an error the count read so far is not reported.
Result<std::size_t> read_at(int fd, std::span<std::uint8_t> out, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t r = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error_text(errno));
        }
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

namespace {

// Calls `write_from(done)` until every byte is written: interrupted calls
// are retried, a call that writes nothing is an error.
template <typename WriteFrom>
Status write_every_byte(std::size_t size, WriteFrom write_from) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t w = write_from(done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error_text(errno));
        }
        // Without this a call that keeps writing nothing would loop forever; errno is not set in
        // that case, so EIO stands in.
        if (w == 0) return std::unexpected(os_error_text(EIO));
        done += static_cast<std::size_t>(w);
    }
    return {};
}

}  // namespace

// After an error part of the bytes may be written and the file position moved.
Status write_all(int fd, std::span<const std::uint8_t> bytes) {
    return write_every_byte(bytes.size(),
                            [&](std::size_t done) { return ::write(fd, bytes.data() + done, bytes.size() - done); });
}

Status write_all_at(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    return write_every_byte(bytes.size(), [&](std::size_t done) {
        return ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    });
}

// To sync_file_range a length of 0 means everything from the offset to the end of the file.
void start_writeback(int fd, std::uint64_t offset, std::uint64_t length) {
    (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

}  // namespace reelvane::platform
