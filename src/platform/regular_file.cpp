/*
 * Opens a path once and then judges the descriptor, not the path, so the file that was checked is
 * the file that gets read. open_regular_file applies the rules for links, type and size;
 * read_regular_file builds on it and applies the cap again to the bytes it really gets.
 */
#include "platform/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/errors.hpp"
#include "base/text.hpp"

namespace reelvane::platform {
namespace {

FileRefusal os_refusal(int err) { return FileRefusal{err, os_error_text(err)}; }

FileRefusal too_large(std::uint64_t max_bytes) { return FileRefusal{0, fmt::format("Datei größer als {} Bytes", max_bytes)}; }

}  // namespace

// ENOTDIR counts too: if a parent in the path is a plain file, nothing can exist below it.
bool FileRefusal::missing() const { return error == ENOENT || error == ENOTDIR; }

FileResult<RegularFile> open_regular_file(const std::filesystem::path& path, const FileRules& rules) {
    // O_NONBLOCK: opening a FIFO without a writer returns at once instead of
    // waiting for one; O_NOCTTY: a terminal never becomes ours.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (rules.links == Links::refuse) flags |= O_NOFOLLOW;
    UniqueFd fd(::open(path.c_str(), flags));
    if (!fd) {
        // Saved first, since later calls may overwrite errno.
        const int err = errno;
        // O_NOFOLLOW reports a link as ELOOP. Under Links::follow the same code means too many
        // links in a row and keeps the system's text.
        if (err == ELOOP && rules.links == Links::refuse) return std::unexpected(FileRefusal{err, "symbolischer Link"});
        return std::unexpected(os_refusal(err));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_refusal(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(FileRefusal{0, "keine gewöhnliche Datei"});
    const auto size = static_cast<std::uint64_t>(st.st_size < 0 ? 0 : st.st_size);
    if (size > rules.max_bytes) return std::unexpected(too_large(rules.max_bytes));
    // Reads of a regular file never wait on O_NONBLOCK's account, but the
    // descriptor goes on to code that need not know that.
    if (const int fl = ::fcntl(fd.get(), F_GETFL); fl >= 0) (void)::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
    return RegularFile{std::move(fd), size};
}

std::string skipped_file_line(const std::filesystem::path& path, const FileRefusal& refusal) {
    return fmt::format("Datei übersprungen: {} ({})", to_valid_utf8(path.string()), refusal.text);
}

FileResult<std::string> read_regular_file(const std::filesystem::path& path, const FileRules& rules) {
    auto file = open_regular_file(path, rules);
    if (!file) return std::unexpected(std::move(file.error()));
    std::string out;
    out.reserve(static_cast<std::size_t>(file->size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file->fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_refusal(errno));
        }
        if (n == 0) break;
        // Tested before the append, so out never passes the cap even if the file grew after fstat.
        // With a cap of 100000, a first read of 65536 bytes fits; 34465 more would make 100001 and
        // are refused.
        if (out.size() + static_cast<std::size_t>(n) > rules.max_bytes) return std::unexpected(too_large(rules.max_bytes));
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace reelvane::platform
