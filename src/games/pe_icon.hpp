#pragma once
// The icon of a Windows executable (Proton and Wine games are PE files): the
// first icon group in its resources, the group entry that suits a 64 x 64
// tile, and that entry's picture (a BMP DIB with its AND mask, or a PNG).
// Executables are untrusted input: every offset is checked against the file,
// sizes are capped, and only the few bytes needed are read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "platform/x_windows.hpp"

namespace reelvane {

using platform::RgbaPixels;

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Exactly out.size() bytes at offset, or false.
    virtual bool read(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

class SpanSource final : public ByteSource {
public:
    explicit SpanSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    std::span<const std::uint8_t> bytes_;
};

// One entry of an icon group.
struct IconGroupEntry {
    int width = 0;   // 256 where the group says 0
    int height = 0;
    int bit_count = 0;
    std::uint16_t icon_id = 0;
};

// The entry for a want x want tile: the smallest at least that big (deepest
// colours first among equals), else the largest.
std::optional<IconGroupEntry> choose_icon_entry(std::span<const IconGroupEntry> entries, int want);

// The raw bytes of the chosen RT_ICON resource of the first RT_GROUP_ICON.
std::optional<std::vector<std::uint8_t>> pe_icon_image(const ByteSource& file, int want);

// A BMP DIB icon image (BITMAPINFOHEADER, XOR bitmap, AND mask) or a PNG.
std::optional<RgbaPixels> decode_icon_image(std::span<const std::uint8_t> bytes);

// Both steps on a file.
std::optional<RgbaPixels> pe_file_icon(const std::filesystem::path& exe, int want = 64);

}  // namespace reelvane
