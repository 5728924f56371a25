#pragma once
// Whole reads and writes on a file descriptor: interrupted and partial calls
// are retried.

#include <cstdint>
#include <span>

#include "core/errors.hpp"

namespace reelvane::platform {

// Reads out.size() bytes at `offset`: how many were read (fewer only at the
// end of the file), or the system's text.
Result<std::size_t> read_at(int fd, std::span<std::uint8_t> out, std::uint64_t offset);

// Writes every byte at the file position, or gives the system's text.
Status write_all(int fd, std::span<const std::uint8_t> bytes);

}  // namespace reelvane::platform
