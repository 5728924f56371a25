#pragma once
// JSON bodies from servers (update manifest, cloud replies). They are read
// strictly: one value with only white space around it, and no key twice in
// one object, so two readers can never disagree about which copy counts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/errors.hpp"

namespace reelvane {

std::optional<nlohmann::json> parse_server_json(std::string_view body);

// Required fields of an object. Failures describe the fault:
// "missing field `used`", "invalid type for field `used`".
Result<std::string> json_text_field(const nlohmann::json& object, std::string_view key);
// Any non-negative JSON integer; negative or fractional numbers fail.
Result<std::uint64_t> json_u64_field(const nlohmann::json& object, std::string_view key);
std::optional<std::uint64_t> json_u64(const nlohmann::json& value);

}  // namespace reelvane
