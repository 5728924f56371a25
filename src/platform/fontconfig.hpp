#pragma once
// Font look-up through fontconfig.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.hpp"

namespace reelvane::platform {

// fontconfig's weights (FC_WEIGHT_*).
inline constexpr int kFontWeightRegular = 80;
inline constexpr int kFontWeightSemiBold = 180;
inline constexpr int kFontWeightBold = 200;
inline constexpr int kFontWeightBlack = 210;

struct FontFile {
    std::filesystem::path path;
    int index = 0;  // face index in the file (named instances included)
};

class FontLibrary {
public:
    // The configuration fontconfig would use now (FONTCONFIG_FILE and
    // FONTCONFIG_PATH are honoured), with its fonts.
    static Result<FontLibrary> load();

    // The upright, normal-width outline face of exactly this family and
    // weight, or none when fontconfig's best match is anything else (a
    // substitute family, another weight, a bitmap-only face).
    std::optional<FontFile> find(std::string_view family, int weight) const;

    FontLibrary(FontLibrary&&) noexcept;
    FontLibrary& operator=(FontLibrary&&) noexcept;
    ~FontLibrary();

private:
    struct Config;
    explicit FontLibrary(std::unique_ptr<Config> config);
    std::unique_ptr<Config> config_;
};

}  // namespace reelvane::platform
