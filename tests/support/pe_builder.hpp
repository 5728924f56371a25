#pragma once
// Builds tiny Windows executables (PE32+, one ".rsrc" section) that hold icon
// resources, for the icon tests. Nothing runs them; only their bytes matter.

#include <cstdint>
#include <functional>
#include <vector>

namespace reelvane::test {

struct PeResource {
    std::uint16_t type = 0;  // 3 = RT_ICON, 14 = RT_GROUP_ICON
    std::uint16_t id = 0;
    std::vector<std::uint8_t> data;
};

std::vector<std::uint8_t> build_pe(const std::vector<PeResource>& resources);

struct GroupEntry {
    int width = 0;  // 256 is written as 0
    int height = 0;
    int bit_count = 32;
    std::uint16_t icon_id = 0;
    std::uint32_t bytes = 0;
};
std::vector<std::uint8_t> group_icon(const std::vector<GroupEntry>& entries);

// A 32-bit BMP icon image: BITMAPINFOHEADER, bottom-up BGRA rows, AND mask.
// argb(x, y) gives the pixel (top row y = 0); mask(x, y) true = transparent.
std::vector<std::uint8_t> icon_dib_32(int w, int h, const std::function<std::uint32_t(int, int)>& argb,
                                      const std::function<bool(int, int)>& mask = {});
// A 24-bit one: no alpha channel, transparency from the mask alone.
std::vector<std::uint8_t> icon_dib_24(int w, int h, const std::function<std::uint32_t(int, int)>& rgb,
                                      const std::function<bool(int, int)>& mask);
// A PNG of straight ARGB pixels (written with cairo).
std::vector<std::uint8_t> icon_png(int w, int h, const std::function<std::uint32_t(int, int)>& argb);

// A PE whose first icon group holds one 32-bit icon of the given size.
std::vector<std::uint8_t> pe_with_icon(int side, const std::function<std::uint32_t(int, int)>& argb);

}  // namespace reelvane::test
