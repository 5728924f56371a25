/*
 * Counts the pixels in which two pictures differ with ImageMagick's compare and turns that count
 * into a pass or an error text. The checks run from cheap to costly: the program, the golden file,
 * then the run itself. picture_output_dir is independent of the comparison and creates the
 * directory it returns.
 */
#include "support/image_compare.hpp"

#include <charconv>

#include "platform/process.hpp"
#include "support/harness.hpp"

namespace reelvane::test {

namespace fs = std::filesystem;

std::expected<void, std::string> compare_with_golden(const fs::path& actual, const fs::path& golden,
                                                     double fuzz_percent, std::uint64_t max_pixels) {
    if (auto found = require_program("compare"); !found) return std::unexpected(found.error());
    if (!fs::exists(golden))
        return std::unexpected("keine Vorlage " + golden.string() + " (neues Bild: " + actual.string() + ")");
    platform::SpawnOptions o;
    o.argv = {"compare", "-metric", "AE", "-fuzz", std::to_string(fuzz_percent) + "%", golden.string(), actual.string(),
              "null:"};
    o.out = platform::Stdio::pipe;
    o.err = platform::Stdio::pipe;
    auto r = platform::run_process(std::move(o), std::chrono::seconds(60));
    if (!r) return std::unexpected(r.error());
    // 0 same, 1 different, 2 failed (also for different sizes).
    if (r->exit_code != 0 && r->exit_code != 1)
        return std::unexpected("compare " + actual.string() + ": " + r->err);
    // Large counts come in exponent notation ("1.5e+06").
    double differing = 0;
    const auto& text = r->err;
    // Parsing stops at the first character that is not part of a number, so text after the count
    // is ignored; empty stderr gives an error code and so a failure.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), differing);
    if (ec != std::errc() || end == text.data()) return std::unexpected("compare gab keine Zahl: " + text);
    // Exit code 1 alone is no failure: with max_pixels 50, a count of 50 passes and 51 fails.
    if (differing > static_cast<double>(max_pixels))
        return std::unexpected(std::to_string(static_cast<std::uint64_t>(differing)) + " Pixel weichen von " + golden.string() + " ab (" +
                               actual.string() + ")");
    return {};
}

fs::path picture_output_dir(const std::string& test_group) {
    const fs::path dir = fs::path(REELVANE_BINARY_DIR) / "test-pictures" / test_group;
    fs::create_directories(dir);
    return dir;
}

}  // namespace reelvane::test
