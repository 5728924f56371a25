#pragma once
// "--media-test OPERATION IN OUT [START END]": runs one media function on a
// file and writes "{result} in {ms} ms" to OUT with its extension replaced
// by "result.txt". Operations: "wave", "trim", "thumb", "sound".

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/report.hpp"

namespace reelvane {

// A decimal fraction as the diagnostic modes read it ("+" allowed, the whole
// text must parse); none otherwise.
std::optional<double> parse_fraction(std::string_view text);

// Debug notation of a 64-bit float: shortest round-trip digits, whole
// numbers with ".0" ("5.0", "5.033333333333333").
std::string debug_float(double value);

// OUT with its extension replaced by "result.txt"; empty when OUT names no file.
std::filesystem::path media_test_report_path(const std::filesystem::path& out);

// Exit code 0; failures are in the report.
int run_media_test_mode(const Arguments& args, std::size_t switch_pos);

}  // namespace reelvane
