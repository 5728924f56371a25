#pragma once
// Error texts. Failures travel as std::expected<T, std::string> holding a
// ready-to-show German text; an OS error reads "<system message> (os error N)".

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace reelvane {

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

std::string os_error_text(int errnum);
std::string os_error_text(const std::error_code& ec);

// "{stage}: {cause}".
std::string stage_error(std::string_view stage, std::string_view cause);

}  // namespace reelvane
