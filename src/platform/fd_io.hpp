#pragma once
// Whole reads and writes on a file descriptor: interrupted and partial calls
// are retried.

#include <cstdint>
#include <span>

#include "base/errors.hpp"

namespace reelvane::platform {

// Reads out.size() bytes at `offset`: how many were read (fewer only at the
// end of the file), or the system's text.
Result<std::size_t> read_at(int fd, std::span<std::uint8_t> out, std::uint64_t offset);

// Writes every byte at the file position, or gives the system's text.
Status write_all(int fd, std::span<const std::uint8_t> bytes);

// Writes every byte at `offset`, the file position left alone.
Status write_all_at(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset);

// Asks the kernel to start writing the range to the disk now and returns at
// once (a later fsync waits only for what is still in flight). A hint:
// file systems that do not take it just go on.
void start_writeback(int fd, std::uint64_t offset, std::uint64_t length);

}  // namespace reelvane::platform
