#pragma once
// The built-in line icons: tiny white SVG drawings in a 24 x 24 view box,
// rasterised at the pixel size they are drawn at and tinted when painted.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"

namespace reelvane::ui {

// Every id with a drawing of its own (case-sensitive).
std::span<const std::string_view> icon_ids();

// The SVG body of the id; any other id gets the fallback dot.
std::string_view icon_svg_body(std::string_view id);

// The body inside the kit's svg element (namespace, view box, white round strokes).
std::string icon_svg_document(std::string_view id);

// The icon as premultiplied RGBA at width x height pixels.
Result<std::vector<std::uint8_t>> rasterize_icon(std::string_view id, int width, int height);

}  // namespace reelvane::ui
