#pragma once
// Files of resources/ compiled into the program (logo, icons, fixture-free data).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace reelvane {

// The bytes of resources/<name>, or none when the build holds no such file.
std::optional<std::span<const std::uint8_t>> resource_bytes(std::string_view name);

}  // namespace reelvane
