/*
 * Replaces whole files by way of a temporary sibling, and adds a rename that refuses to overwrite
 * and a size-limited read. write_file_atomic_code does the replacing in a fixed order: write,
 * sync, close, rename, then sync the folder; write_file_atomic wraps it and turns the error code
 * into text with the path.
 */
#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "platform/regular_file.hpp"
#include "platform/unique_fd.hpp"

namespace reelvane {
namespace {

// Returns 0 or the errno. write() may accept only part of the bytes, so the loop drops what was
// taken and continues with the rest.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Makes the rename itself durable. The new file is already in place by then, so a failure here is
// not reported.
void sync_folder(const std::filesystem::path& folder) {
    platform::UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
}

}  // namespace

std::expected<void, std::error_code> write_file_atomic_code(const std::filesystem::path& target, std::string_view bytes,
                                                            mode_t mode) {
    const auto folder = target.parent_path();
    // rename() cannot cross file systems, hence the target's own folder. For a/clip.wave the
    // pattern is a/.clip.wave.tmp-XXXXXX.
    std::string pattern = (folder / fmt::format(".{}.tmp-XXXXXX", target.filename().string())).string();
    // mkostemp writes the chosen name back into this buffer, so it must be writable and end in
    // NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    platform::UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd) return std::unexpected(std::error_code(errno, std::generic_category()));
    const std::string temp(name.data());
    // Takes the error by value, because unlink may overwrite errno.
    auto fail = [&](int err) -> std::expected<void, std::error_code> {
        ::unlink(temp.c_str());
        return std::unexpected(std::error_code(err, std::generic_category()));
    };
    // mkostemp creates the file with 0600; fchmod then sets exactly mode, whatever the umask.
    if (::fchmod(fd.get(), mode) != 0) return fail(errno);
    if (const int err = write_all(fd.get(), bytes); err != 0) return fail(err);
    if (::fsync(fd.get()) != 0) return fail(errno);
    // release() comes first so that the UniqueFd does not close the same number again. close() can
    // still report a failed write.
    if (::close(fd.release()) != 0) return fail(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);
    sync_folder(folder);
    return {};
}

Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
    if (auto ok = write_file_atomic_code(target, bytes, mode); !ok)
        return std::unexpected(fmt::format("{}: {}", target.string(), os_error_text(ok.error())));
    return {};
}

std::expected<void, std::error_code> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    const int err = errno;
    // These two errors mean the flag or the call is not supported. Others, such as EEXIST, are the
    // real answer and go to the caller.
    if (err != EINVAL && err != ENOSYS) return std::unexpected(std::error_code(err, std::generic_category()));
    // File systems without RENAME_NOREPLACE: link() refuses an existing
    // target just as atomically; then the old name goes.
    if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    ::unlink(from.c_str());
    return {};
}

Result<std::string> read_file_capped(const std::filesystem::path& path, std::size_t max_bytes) {
    auto bytes = platform::read_regular_file(path, {.max_bytes = max_bytes, .links = platform::Links::follow});
    if (!bytes) return std::unexpected(std::move(bytes.error().text));
    return std::move(*bytes);
}

}  // namespace reelvane
