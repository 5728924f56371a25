#pragma once
// Whole-file replacement that never leaves a half-written file under the
// final name: a temporary file in the same folder (unique, O_EXCL), fsync,
// rename, fsync of the folder. A failed write leaves the old file.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/errors.hpp"

namespace reelvane {

// mode 0600 for anything that holds a secret.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes, mode_t mode = 0644);
// The same for callers that report the OS error number themselves.
std::expected<void, std::error_code> write_file_atomic_code(const std::filesystem::path& target, std::string_view bytes,
                                                            mode_t mode = 0644);

// rename(2) that fails with std::errc::file_exists instead of replacing.
std::expected<void, std::error_code> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Reads a whole regular file of at most max_bytes, following links; larger
// files, FIFOs and devices are an error (read_regular_file's rules).
Result<std::string> read_file_capped(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace reelvane
