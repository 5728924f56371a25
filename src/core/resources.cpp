#include "core/resources.hpp"

#include <cstddef>

namespace reelvane {
namespace detail {
struct Resource {
    std::string_view name;
    std::span<const std::uint8_t> bytes;
};
extern const Resource kResources[];
extern const std::size_t kResourceCount;
}  // namespace detail

std::optional<std::span<const std::uint8_t>> resource_bytes(std::string_view name) {
    for (std::size_t i = 0; i < detail::kResourceCount; ++i)
        if (detail::kResources[i].name == name) return detail::kResources[i].bytes;
    return std::nullopt;
}

}  // namespace reelvane
