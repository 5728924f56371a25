/*
 * Maps a regular file into memory read-only and returns its address and size, or an error text
 * naming the path.
 */
#include "platform/mapped_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/unique_fd.hpp"

namespace reelvane::platform {

Result<MappedView> map_file_for_process(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(stage_error(path.string(), os_error_text(errno)));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(stage_error(path.string(), os_error_text(errno)));
    // Also refuses files that report size 0 despite having content, as many under /proc do.
    if (!S_ISREG(st.st_mode) || st.st_size <= 0)
        return std::unexpected(stage_error(path.string(), "leere oder keine normale Datei"));
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (p == MAP_FAILED) return std::unexpected(stage_error(path.string(), os_error_text(errno)));
    // The mapping keeps its own reference to the file, so the view stays valid without the
    // descriptor.
    return MappedView{static_cast<const std::byte*>(p), static_cast<std::size_t>(st.st_size)};
}

}  // namespace reelvane::platform
