#pragma once
// Pictures checked by ImageMagick: a PNG against a golden file in tests/data,
// with a small tolerance for rasteriser and font differences.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace reelvane::test {

// Fails (with the package to install) when ImageMagick's compare is missing,
// when the sizes differ, or when more than max_pixels pixels differ by more
// than fuzz_percent. A missing golden fails with the path of the actual
// picture, so that a new golden can be looked at and copied in.
std::expected<void, std::string> compare_with_golden(const std::filesystem::path& actual,
                                                     const std::filesystem::path& golden, double fuzz_percent,
                                                     std::uint64_t max_pixels);

// Where a test keeps the pictures it made, for a look after a failure.
std::filesystem::path picture_output_dir(const std::string& test_group);

}  // namespace reelvane::test
