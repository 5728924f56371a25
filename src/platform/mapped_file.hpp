#pragma once
// Read-only memory views of whole files.

#include <cstddef>
#include <filesystem>

#include "base/errors.hpp"

namespace reelvane::platform {

struct MappedView {
    const std::byte* data = nullptr;
    std::size_t size = 0;
};

// Maps the whole file read-only (MAP_PRIVATE). The view is never unmapped:
// it is meant for data that lives as long as the process (font files). An
// empty file is an error, as there is nothing to map.
Result<MappedView> map_file_for_process(const std::filesystem::path& path);

}  // namespace reelvane::platform
