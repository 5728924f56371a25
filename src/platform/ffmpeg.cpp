/*
 * Turns an FFmpeg error code into text, with the bare number when av_strerror has no description.
 */
#include "platform/ffmpeg.hpp"

#include <fmt/format.h>

namespace reelvane::platform {

std::string av_error_text(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(error, text, sizeof text) < 0) return fmt::format("FFmpeg-Fehler {}", error);
    return text;
}

}  // namespace reelvane::platform
