#include "base/errors.hpp"

#include <cstring>

#include <fmt/format.h>

namespace reelvane {

std::string os_error_text(int errnum) {
    char buffer[256];
    // GNU strerror_r returns the text, which need not be in buffer.
    const char* text = strerror_r(errnum, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", text, errnum);
}

std::string os_error_text(const std::error_code& ec) {
    if (ec.category() == std::system_category() || ec.category() == std::generic_category())
        return os_error_text(ec.value());
    return ec.message();
}

std::string stage_error(std::string_view stage, std::string_view cause) { return fmt::format("{}: {}", stage, cause); }

}  // namespace reelvane
