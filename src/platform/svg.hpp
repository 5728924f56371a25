#pragma once
// SVG rasterising with librsvg into cairo.

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/errors.hpp"

namespace reelvane::platform {

// The document scaled into a width x height image (its view box fitted,
// aspect kept). Result: premultiplied RGBA rows, tightly packed.
Result<std::vector<std::uint8_t>> rasterize_svg(std::string_view document, int width, int height);

}  // namespace reelvane::platform
